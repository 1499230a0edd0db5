// One copy of the program per working folder: a lock file in the folder,
// held with an advisory flock for as long as the process lives and holding
// the PID of its owner, so that a second copy can say who uses the station.
// The file is never followed through a symbolic link nor written when it is
// not a regular file; one this user cannot write is locked read-only.
#pragma once

#include <sys/types.h>
#include <string>

namespace stationlock {

// The lock file, relative to the working directory.
extern std::string Path;

struct Claim {
  bool ok = false;     // this process holds the station now
  pid_t holder = 0;    // when not: the process that holds it (0 when unknown)
  std::string reason;  // when not and nobody holds it: why the file could not be used
  bool named = false;  // when ok: our process number is in the file for others to read
};

// Takes the station for this process (once; later calls answer the same).
// Never waits: a lock held by another process is reported at once.
Claim Take();

// The command name of a process ("calorimetry"), empty when unknown.
std::string ProcessName(pid_t pid);

// Lets the station go (tests; the process's end does it otherwise).
void Release();

}  // namespace stationlock
