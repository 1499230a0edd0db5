// The serial link to the instrument: finding and identifying it on the USB
// serial ports, and line-based sending and receiving with silence time-outs.
// Used by the command set and the window.
#pragma once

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

// 0 when the instrument was found, -1 when not.
int StartUSB();
// The search itself: descriptor of the identified port, or -1.
int GetSerialPort();
// Opens and identifies one port: its descriptor, or -1.
int SS(const std::string& Dev);
// Configures the port in SerialHandler and identifies the instrument on it:
// 0 when the banner came; otherwise the port is closed and -1 returned.
int GetSusceptibility();
// Waits and discards pending input on SHandler.
void InitUSB(int SHandler);
// Sends S and a line feed in one write; the result is not checked.
void SendUSB(const std::string& S);
// One line without its line feed (carriage returns dropped, at most 50
// characters), or "timeout" after more than T consecutive idle polls of 1 ms.
std::string GetUSB(int T);
// fsync, discard pending output, close.
void CloseUSB();

}  // namespace comusb
