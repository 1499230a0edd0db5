// The instrument's command set: command texts, the number format of their
// arguments, and the reader of the data block that answers "GETDATA".
// Used by the window's acquisition cycle and controls.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "datat.h"

namespace instrument {

// x in fixed point with exactly three decimals and "." whatever the locale:
// 25.5 -> "25.500", -0.25 -> "-0.250".
std::string F(double x);

inline const std::string GETDATA = "GETDATA";
inline const std::string START_1 = "START 1";
inline const std::string START_0 = "START 0";
inline const std::string MANUAL_0 = "MANUAL 0";
inline const std::string MANUAL_1 = "MANUAL 1";
inline const std::string TTARGET_18 = "TTARGET 18";
inline const std::string UOUT_0 = "UOUT 0";
inline const std::string UOUTSTART_1 = "UOUTSTART 1";
inline const std::string UOUTSTART_0 = "UOUTSTART 0";
inline const std::string RESET = "RESET";

// "TTARGET " F(x) and "UOUT " F(x).
std::string TTarget(double x);
std::string UOut(double x);

// A value line: optional leading blanks, optional sign, digits with optional
// "." and fraction, optional exponent, nothing after it. Anything else is 0.
double ReadNumber(const std::string& line);

// Time-outs of the reply, in idle polls of 1 ms.
constexpr int FirstLineTimeout = 5000;
constexpr int LineTimeout = 500;
// Time in ms that the acquisition cycle gives the instrument to answer
// "GETDATA" before the request counts as missed (1000: by then the next
// request is due). Tests shorten it.
extern int ReplyTimeoutMs;
// A drain ends at "End", at the first "timeout", or after this many lines.
constexpr int MaxDrainLines = 100;

// Reads the answer to "GETDATA" through comusb::GetUSB, waiting for it.
// Returns true when a data block was read into cur (malformed or missing
// value lines give 0); otherwise drains up to "End", echoing the drained
// lines to standard output, leaves cur untouched and returns false. The
// program never waits: it takes replies with TakeReply below. This blocking
// form is the reference reader the fuzzers compare against (and the reading
// that the tests pin down line by line).
bool ReadDataBlock(DATA_T& cur);

// What TakeReply made of the input so far.
enum class Reply {
  Waiting,  // no whole reply yet; nothing was taken
  Block,    // a data block was read into cur
  Drained,  // lines that were no data block were taken up to "End"
};

// The same reading as ReadDataBlock, without any wait, on input that has
// already arrived (comusb::Pending): whole lines are taken from text only
// when they make a reply. A data block is read once its ten lines are there;
// with lastChance set (the reply's time is up) a block cut short is read as
// far as it came, its missing values 0, as a time-out would give them. Any
// other first line starts a drain up to "End" or the last whole line, the
// drained lines echoed to standard output as ReadDataBlock does. With
// lastChance set, a line cut short is dropped from text, like a time-out
// drops it.
Reply TakeReply(std::string& text, DATA_T& cur, bool lastChance);

// ---- the exchange of the acquisition cycle, one tick at a time ----

// Sends "GETDATA" and notes when: its reply is awaited until ReplyTimeoutMs
// after it.
void RequestData();

// What came of the last request so far.
enum class Answer {
  Block,   // a data block was read into cur, and counts as a reply
  NotYet,  // no data block yet (lines that were none have been drained): look again
  Missed,  // its time is up without a data block; counted as a missed reply
};

// Takes the answer to the last request from comusb::Pending with TakeReply,
// without waiting; a missed reply and a reply go to linkhealth.
Answer TakeData(DATA_T& cur);

// Where a reply's lines come from: the next line, waiting up to T idle polls,
// or "timeout", as GetUSB gives them; no line at all once nothing can come
// any more (no port open).
using LineSource = std::function<std::optional<std::string>(int T)>;

// The same reader on lines from nextLine; ReadDataBlock(cur) is this one on
// the open port.
bool ReadDataBlock(DATA_T& cur, const LineSource& nextLine);

}  // namespace instrument
