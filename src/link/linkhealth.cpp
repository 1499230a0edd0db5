// The health of the link while the program runs, and the search for a lost
// instrument. The search waits on the world (the settle times and the banner
// of each identification), so it runs on a thread of its own with its own
// descriptors; the window's thread only looks at its result, never waits.
#include "linkhealth.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "comusb.h"

namespace linkhealth {

State Now = State::Connected;
Cause LostBy = Cause::None;
std::time_t LostSince = 0;
int MissedReplies = 0;

namespace {

// Pause between two rounds over the ports, in ms: a replugged device shows
// up within this time plus one identification.
constexpr int RoundPauseMs = 250;
// Idle polls of 1 ms that the search waits for a banner. The instrument
// answers "RESET" within a fraction of a second; a device that keeps silent
// longer must not keep the search from the other ports (and from the
// instrument that reappears under another number) as long as the start-up
// search may wait.
constexpr int SearchBannerPolls = 5000;

// The search thread and what it hands over. The descriptor moves from the
// thread to the window under the mutex: one owner at any time. StopSearch
// ends it through progress's GiveUp.
struct Search {
  std::thread worker;
  comusb::SearchProgress progress;
  std::mutex mutex;
  int found = -1;
  std::string foundPath;
};
Search search;

void Run(std::vector<std::string> paths, std::string closedPath, std::shared_future<void> closed) {
  const int bannerPolls = std::min(comusb::IdentTimeout, SearchBannerPolls);
  while (!search.progress.GiveUp) {
    // The lost port is tried once its old descriptor is closed; the others
    // at once, since a replugged device may come back under another number.
    std::vector<std::string> round = paths;
    if (closed.valid() && closed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      std::erase(round, closedPath);
    const int fd = comusb::GetSerialPort(round, bannerPolls, search.progress);
    if (fd >= 0) {
      std::lock_guard lock(search.mutex);
      search.found = fd;
      search.foundPath = round[static_cast<std::size_t>(search.progress.Port.load())];
      return;
    }
    for (int waited = 0; waited < RoundPauseMs && !search.progress.GiveUp; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void Connect() {
  Now = State::Connected;
  LostBy = Cause::None;
  LostSince = 0;
  MissedReplies = 0;
}

void Lose(Cause cause) {
  if (Now != State::Connected) return;
  Now = State::Lost;
  LostBy = cause;
  LostSince = std::time(nullptr);
}

void NoteReply() {
  MissedReplies = 0;
}

void NoteMissedReply() {
  if (++MissedReplies >= MaxMissedReplies) Lose(Cause::Silent);
}

std::string Describe(Cause cause) {
  switch (cause) {
    case Cause::ReadError:
      return "the port reported a read error";
    case Cause::HangUp:
      return "the device went away";
    case Cause::WriteFailed:
      return "a command could not be sent";
    case Cause::Silent:
      return "it stopped answering";
    case Cause::Restarted:
      return "it restarted";
    case Cause::None:
      break;
  }
  return "unknown cause";
}

void StartSearch(const std::vector<std::string>& paths, const std::string& closedPath,
                 std::shared_future<void> closed) {
  StopSearch();
  Now = State::Searching;
  search.progress.GiveUp = false;
  search.progress.Skip = false;
  search.progress.Port = -1;
  // The thread gets its own copy of the paths: the caller's list may change.
  search.worker = std::thread(Run, paths, closedPath, std::move(closed));
}

int TakeFound(std::string& path) {
  int fd = -1;
  {
    std::lock_guard lock(search.mutex);
    if (search.found < 0) return -1;
    fd = search.found;
    path = search.foundPath;
    search.found = -1;
  }
  // The thread returned right after handing over: this join does not wait.
  if (search.worker.joinable()) search.worker.join();
  return fd;
}

void StopSearch() {
  search.progress.GiveUp = true;
  if (search.worker.joinable()) search.worker.join();
  std::lock_guard lock(search.mutex);
  if (search.found >= 0) ::close(search.found);
  search.found = -1;
}

}  // namespace linkhealth
