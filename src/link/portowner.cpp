// The steps that hand the instrument's port on (see portowner.h).
#include "portowner.h"

#include <future>

#include "comusb.h"
#include "linkhealth.h"

namespace portowner {

Port Collect() {
  // A hang-up or a read error has already lost the instrument.
  if (!comusb::ReadPending()) return Port::Lost;
  if (!comusb::HoldsBanner(comusb::Pending)) return Port::Working;
  linkhealth::Lose(linkhealth::Cause::Restarted);
  return Port::Restarted;
}

void Drop() {
  const std::string path = comusb::PortPath;
  std::shared_future<void> closed = comusb::Release();
  // The search leaves the dropped port alone until its close is done.
  linkhealth::StartSearch(comusb::PortPaths, path, std::move(closed));
}

int AdoptFound(std::string& path) {
  if (linkhealth::Now != linkhealth::State::Searching) return -1;
  const int fd = linkhealth::TakeFound(path);
  if (fd < 0) return -1;
  comusb::Adopt(fd, path);
  linkhealth::Connect();
  return fd;
}

void KeepAfterRestart() {
  comusb::Pending.clear();
  linkhealth::Connect();
}

}  // namespace portowner
