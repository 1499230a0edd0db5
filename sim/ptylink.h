// The simulator's end of the serial line: a pseudo-terminal whose slave side
// stands in for the instrument's device node, and the symlink that gives it the
// device's name. Used by main.cpp.
#pragma once

#include <string>

namespace ptylink {

struct Pty {
  int Master = -1;   // the instrument's side, non-blocking
  int Slave = -1;    // held open so that the master never sees a hang-up
  std::string Path;  // the slave's node, e.g. /dev/pts/3
  std::string Link;  // the symlink made to it; empty when none could be made
};

// Opens a pseudo-terminal with its slave in raw mode. Returns false (with the
// reason on stderr) when the system has none to give.
bool Open(Pty& pty);

// Links `link` to the terminal. An existing symlink there is taken for a
// leftover of an earlier run and replaced; anything else is left alone.
// Says on stderr why the link could not be made.
bool MakeLink(Pty& pty, const std::string& link);

// Removes the link, but only while it still points at this terminal.
void RemoveLink(Pty& pty);

// A device node loses its exclusive mode (TIOCEXCL) when the last program
// that has it open closes it; the slave this end holds keeps the terminal
// open, so the mode would outlive a program that was killed. Clears it once
// no other process has the terminal open. Returns true when it did.
bool ReleaseStaleExclusive(Pty& pty);

// Closes both sides, as an unplugged device does.
void Close(Pty& pty);

}  // namespace ptylink
