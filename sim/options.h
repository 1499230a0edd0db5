// Command line of calorimetry-sim: the simulated set-up, the link, and the
// faults that tests switch on. Used by main.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "vessomat.h"

namespace options {

// Times are real seconds since the simulator started; negative means never.
struct Options {
  std::string Link = "/dev/ttyACM0";
  vessomat::Setup Setup;
  double Speed = 1.0;  // simulated seconds per real second
  std::uint64_t Seed = 1;
  std::string LogFile;  // empty: no log
  double ExitAfter = -1.0;

  // Faults.
  bool CrlfB = false;       // lines end in CR LF
  std::uint64_t Stray = 0;  // a stray block before every Stray-th data block; 0: none
  std::string Banner = "Starting Vessomat";  // the answer to "RESET"
  double SilenceAfter = -1.0;                // from then on nothing is obeyed or answered
  double LoseLine = 0.0;                     // probability that a value line is not sent
  double HangupAfter = -1.0;                 // then the device disappears and the simulator ends
  double RestartAfter = -1.0;                // then it resets itself: banner, MTIME 0 again

  bool HelpB = false;
  bool VersionB = false;
};

extern const char* const USAGE;

// Fills `opt` from argv. On a bad command line says why on stderr and returns false.
bool Parse(int argc, char** argv, Options& opt);

}  // namespace options
