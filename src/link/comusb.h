// The serial link to the instrument: finding and identifying it on the USB
// serial ports, and line-based sending and receiving with silence time-outs.
// Used by the command set and the window.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace comusb {

// Descriptor of the open port; negative when none is open.
extern int SerialHandler;

// Where the search looks, in order: "/dev/ttyACM0" .. "/dev/ttyACM3".
// Tests hand the search another list.
extern std::vector<std::string> PortPaths;

// Idle polls (1 ms each) allowed for the banner after "RESET" (100000, about
// 100 s). Tests shorten it.
extern int IdentTimeout;

// Waits of the identification and the drain, in ms (1000 each). Tests shorten them.
extern int SettleMs;

// A port of the search that exists but could not be opened, and why (the
// errno of open(): EACCES, EBUSY, ...). Ports that do not exist are not listed.
struct OpenFailure {
  std::string Path;
  int Error;
};
// Filled by the last search, in the order of PortPaths; what the operator is
// told beside "Cannot connect to USB" (portreport).
extern std::vector<OpenFailure> OpenFailures;

// 0 when the instrument was found, -1 when not: the search of
// StartUSB(SearchProgress&) with nobody watching it.
int StartUSB();

// What a search is doing, for whoever watches it from another thread (the
// start-up search window, the window's tick while the instrument is lost),
// and how the watcher cuts a port short or ends the search.
struct SearchProgress {
  std::atomic<int> Port{-1};          // index into the paths being tried; -1 before the first
  std::atomic<long long> SinceMs{0};  // steady clock in ms when its try began
  std::atomic<bool> Skip{false};      // give up the port being tried, go on with the next
  std::atomic<bool> GiveUp{false};    // end the search as if no port had answered
};
// The start-up search over PortPaths (GetSerialPort), reporting to progress;
// the port it found becomes the link's (Adopt). Call it off the window's
// thread; read SerialHandler and OpenFailures only after it has returned.
int StartUSB(SearchProgress& progress);
// The longest one port of the search can take, in s: the settle times, the
// drain and the banner's time-out.
int PortBudgetSeconds();
// The search itself, one pass over paths in order: each port is opened and
// identified (SS), and the first that answers ends the pass. Its descriptor,
// which the caller owns, or -1. bannerTimeout: idle polls allowed for each
// banner. Ports that exist but cannot be opened are listed in failures when
// it is given. The start-up search and the search for a lost instrument both
// run this loop; neither touches SerialHandler while it runs.
int GetSerialPort(const std::vector<std::string>& paths, int bannerTimeout,
                  SearchProgress& progress, std::vector<OpenFailure>* failures = nullptr);
// Opens Dev for this program alone and identifies the instrument on it: the
// descriptor, or -1 (the port closed again). openError gets the errno of an
// open that failed, 0 otherwise. The waits end early on progress's Skip or
// GiveUp.
int SS(const std::string& Dev, int bannerTimeout, const SearchProgress* progress = nullptr,
       int* openError = nullptr);
// Configures the port fd and identifies the instrument on it: 0 when the
// banner came; otherwise the port is closed and -1 returned.
int GetSusceptibility(int fd, int bannerTimeout, const SearchProgress* progress = nullptr);
// Waits and discards pending input on SHandler.
void InitUSB(int SHandler);
// Sends S and a line feed in one write. False when nothing could be sent
// (no port open) or the write failed or was cut short; the latter counts as
// a lost instrument (linkhealth::Lose).
bool SendUSB(const std::string& S);
// One line without its line feed (carriage returns dropped, at most 50
// characters), or "timeout" after more than T consecutive idle polls of 1 ms.
std::string GetUSB(int T);
// fsync, discard pending output, close. The port is taken for this program
// alone when it is opened (an advisory flock and the terminal's exclusive
// mode); a port another program holds is skipped untouched and listed in
// OpenFailures with EBUSY. Closing releases it.
void CloseUSB();
// The same on a thread of its own: a stuck USB device can hold close() for
// the terminal's closing wait (30 s), and the window must not wait for it.
// The future is ready once the descriptor is closed.
std::shared_future<void> CloseInBackground(int fd);
// What closes a descriptor in the end (::close); tests slow it down.
extern std::function<int(int)> CloseDescriptor;
// True when text holds the instrument's start-up banner as a whole line:
// while the program runs, the instrument restarted.
bool HoldsBanner(const std::string& text);

// ---- while the program runs ----
// The acquisition cycle never waits on the port: it collects whatever has
// arrived with ReadPending and takes whole lines from Pending.

// Bytes received and not yet taken, at most MaxPending (the oldest are
// dropped first: only a device that floods us gets there).
extern std::string Pending;
constexpr std::size_t MaxPending = 65536;
// Moves what the port has received into Pending without waiting, at most
// 16 KiB per call. False on a hang-up or a read error of the open port,
// which also counts as a lost instrument (linkhealth::Lose); true otherwise,
// also when no port is open.
bool ReadPending();
// Takes the next line from text with GetUSB's framing (ends at a line feed,
// carriage returns dropped, at most 50 characters). False, leaving text
// alone, when no whole line is there yet.
bool TakeLine(std::string& text, std::string& line);
// Makes a port's writes fail at once instead of waiting when the device
// takes no more: a device that does not take a command line is lost, and the
// window must not wait for it.
void SetNonBlocking(int fd);

// Where the port in SerialHandler was opened; empty when none is open or
// the port was handed over without a path.
extern std::string PortPath;
// fd, opened on path, becomes the port that every send and receive uses:
// its writes never wait (SetNonBlocking) and Pending starts empty. The only
// way a descriptor becomes the link's port (StartUSB, portowner).
void Adopt(int fd, const std::string& path);
// The port goes: SerialHandler is -1 at once, the descriptor is closed in
// the background (its future is returned) and what it sent and nobody took
// is forgotten.
std::shared_future<void> Release();

}  // namespace comusb
