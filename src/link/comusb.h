// The serial link to the instrument: finding and identifying it on the USB
// serial ports, and line-based sending and receiving with silence time-outs.
// Used by the command set and the window.
#pragma once

#include <atomic>
#include <functional>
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

// What the start-up search is doing, for a window that shows it while the
// search runs on a thread of its own; the window cuts a port short or ends
// the search through it.
struct SearchProgress {
  std::atomic<int> Port{-1};          // index into PortPaths being tried; -1 before the first
  std::atomic<long long> SinceMs{0};  // steady clock in ms when its try began
  std::atomic<bool> Skip{false};      // give up the port being tried, go on with the next
  std::atomic<bool> GiveUp{false};    // end the search as if no port had answered
};
// StartUSB reporting to progress (call it off the window's thread; read
// SerialHandler and OpenFailures only after it has returned).
int StartUSB(SearchProgress& progress);
// The longest one port of the search can take, in s: the settle times, the
// drain and the banner's time-out.
int PortBudgetSeconds();
// The search itself: descriptor of the identified port, or -1.
int GetSerialPort();
// Opens and identifies one port: its descriptor, or -1.
int SS(const std::string& Dev);
// Configures the port in SerialHandler and identifies the instrument on it:
// 0 when the banner came; otherwise the port is closed and -1 returned.
int GetSusceptibility();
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
void CloseInBackground(int fd);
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

// Opens Dev and identifies the instrument on it with a descriptor of its own,
// leaving SerialHandler alone: the descriptor, or -1. The banner is awaited
// for at most BannerTimeout idle polls. The waits end early when *stop
// becomes true (then -1). Used by the search while the instrument is lost,
// from a thread of its own.
int Identify(const std::string& Dev, int BannerTimeout, const std::atomic<bool>* stop);

}  // namespace comusb
