// Who holds the instrument's port while the program runs, and the steps that
// hand it on, each with the step of the link's state (linkhealth::Now) that
// goes with it:
//
//   Connected --a failure (linkhealth::Lose)--> Lost --Drop--> Searching
//   Searching --AdoptFound--> Connected (the port the search found)
//   Lost by a restart --KeepAfterRestart--> Connected (the same port)
//
// The port is the link's (comusb::SerialHandler), the search's while it
// identifies one, or the background close's once dropped; never two of them
// at once. The window calls these from its timer tick and shows the state.
#pragma once

#include <string>

namespace portowner {

// What Collect found.
enum class Port {
  Working,    // the port works; whatever came is in comusb::Pending
  Lost,       // it hung up or failed to read: the instrument is lost
  Restarted,  // the instrument sent its start-up banner: lost by a restart
};

// Takes what the port has received into comusb::Pending without waiting.
// The banner comes only after a reset, and the program sends none while it
// polls, so a banner among the bytes means the instrument restarted.
Port Collect();

// Lost -> Searching: the port goes (closed in the background, whatever it
// sent and nobody took forgotten), and the search for the instrument starts
// on comusb::PortPaths.
void Drop();

// Searching -> Connected once the search has found the instrument: the port
// it found, already reset by its identification, becomes the link's. Its
// descriptor, with where it was found in path; -1 while the search goes on.
int AdoptFound(std::string& path);

// Lost by a restart -> Connected on the same port, which still works; what
// the instrument sent before and with its banner is forgotten.
void KeepAfterRestart();

}  // namespace portowner
