// The health of the link to the instrument while the program runs: whether
// the port found at start-up still works, since when it is lost and why, and
// the search for the instrument that runs while it is lost. The link's
// readers and writers report failures here; the window only shows the state
// and acts on it from its timer tick.
#pragma once

#include <ctime>
#include <future>
#include <string>
#include <vector>

namespace linkhealth {

// Connected: the port in comusb::SerialHandler works.
// Lost: a failure was seen; the port is still open until the window has
//   acted on it (closed it, told the operator, started the search).
// Searching: no port is open; the search runs on a thread of its own.
enum class State { Connected, Lost, Searching };

// Restarted: the instrument sent its start-up banner, or its measurement time
// went back, while it ran: it reset itself (or something else reset it).
enum class Cause { None, ReadError, HangUp, WriteFailed, Silent, Restarted };

// The link's state, with its values at program start.
extern State Now;
extern Cause LostBy;
extern std::time_t LostSince;  // wall-clock time of the first failure
// Requests in a row that no data block answered.
extern int MissedReplies;

// How many unanswered requests in a row make the instrument count as lost.
// One missed reply is only a missed reply; four (about five seconds of
// silence at one request a second) are not.
constexpr int MaxMissedReplies = 4;

// The port works (again): the failure record and the miss count start over.
void Connect();
// A failure of the working port. Only the first one counts: it says when and
// why the instrument was lost. Ignored unless Connected.
void Lose(Cause cause);
// A data block answered the last request.
void NoteReply();
// The last request went unanswered; after MaxMissedReplies in a row the
// instrument is lost.
void NoteMissedReply();
// A few words on the cause, for the operator.
std::string Describe(Cause cause);

// Starts looking for the instrument on paths, on a thread of its own that
// runs the link's search (comusb::GetSerialPort, its own descriptors) round
// after round, until one answers or StopSearch is called. State becomes
// Searching. Until closed is ready, closedPath (the lost port, still being
// closed) is passed over: a port is never open twice.
void StartSearch(const std::vector<std::string>& paths, const std::string& closedPath = {},
                 std::shared_future<void> closed = {});
// Non-blocking: the descriptor of the identified instrument (its path in
// path), or -1 while the search goes on. Once it has handed over a
// descriptor, the search has ended and the caller owns the descriptor.
int TakeFound(std::string& path);
// Ends a running search and waits for its thread; a descriptor it found but
// nobody took is closed. Returns within a few milliseconds.
void StopSearch();

}  // namespace linkhealth
