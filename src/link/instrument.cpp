// The instrument's command set: the argument format of the commands and the
// reader of the data block that answers "GETDATA". Numbers go both ways with
// "." as the decimal point whatever locale the process runs under, because
// the instrument knows only that one.
#include "instrument.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <iostream>
#include <limits>
#include <string_view>

#include "comusb.h"
#include "linkhealth.h"

namespace instrument {

int ReplyTimeoutMs = 1000;

namespace {

// When the last "GETDATA" went out.
std::chrono::steady_clock::time_point RequestTime;

// The fields of a data block, in the order its value lines arrive.
constexpr double DATA_T::*BlockFields[] = {
    &DATA_T::UOUT_SET, &DATA_T::UOUT,  &DATA_T::T_TARGET, &DATA_T::TC,
    &DATA_T::T,        &DATA_T::T_OUT, &DATA_T::POWER,    &DATA_T::MTIME,
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Skips a run of digits from i; returns how many there were.
std::size_t SkipDigits(const std::string& s, std::size_t& i) {
  const std::size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return i - start;
}

// The value of a well-formed number beyond a double's exponent range, as
// rounding to the nearest double gives it: an infinity when it is huge, a zero
// when it is tiny. mantissa has no sign and is not all zeros.
double OutOfRange(std::string_view mantissa, bool negative) {
  const std::size_t e = std::min(mantissa.find_first_of("eE"), mantissa.size());
  const std::string_view digits = mantissa.substr(0, e);
  const std::size_t point = std::min(digits.find('.'), digits.size());
  const std::size_t lead = digits.find_first_not_of("0.");
  // The value is about 10^order.
  long long order = lead < point ? static_cast<long long>(point - lead)
                                 : -static_cast<long long>(lead - point - 1);
  long long exponent = 0;
  bool expNegative = false;
  std::size_t i = e + 1;
  if (i < mantissa.size() && (mantissa[i] == '+' || mantissa[i] == '-')) {
    expNegative = mantissa[i++] == '-';
  }
  // Saturated far beyond any double's range and any line's length: no run of
  // digits in the mantissa can outweigh it, and the sum cannot overflow.
  for (; i < mantissa.size(); ++i) {
    if (exponent < 1'000'000'000'000'000) exponent = exponent * 10 + (mantissa[i] - '0');
  }
  order += expNegative ? -exponent : exponent;
  const double magnitude = order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

// Echoes drained lines to the console until "End". The instrument may be
// silent or gone, and then "End" never comes: a time-out or a long run of
// lines without it also ends the drain, so a tick of the acquisition cycle
// stays bounded.
void Drain(const LineSource& nextLine) {
  for (int n = 0; n < MaxDrainLines; ++n) {
    const std::optional<std::string> next = nextLine(LineTimeout);
    if (!next) return;
    const std::string& line = *next;
    if (line == "timeout") return;
    std::cout << line << '\n' << std::flush;
    if (line == "End") return;
  }
}

}  // namespace

std::string F(double x) {
  // to_chars never looks at the locale: a German desktop still sends "25.500".
  // 309 integer digits for the largest double, a sign, a point, three decimals.
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 3);
  if (ec != std::errc{}) return "0.000";  // cannot happen with this buffer
  return std::string(buf, end);
}

std::string TTarget(double x) {
  return "TTARGET " + F(x);
}

std::string UOut(double x) {
  return "UOUT " + F(x);
}

double ReadNumber(const std::string& line) {
  // Validate the whole grammar first; from_chars alone would stop happily at
  // a trailing blank or at the comma of "25,5".
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  const std::size_t mantissa = i;
  // At least one digit before the point: "5." is a number, ".5" is not.
  if (SkipDigits(line, i) == 0) return 0;
  if (i < line.size() && line[i] == '.') {
    ++i;
    SkipDigits(line, i);
  }
  if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
    ++i;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
    if (SkipDigits(line, i) == 0) return 0;
  }
  if (i != line.size()) return 0;

  // from_chars takes no '+'; the sign was consumed above and is applied here.
  const char* first = line.data() + mantissa;
  const char* last = line.data() + line.size();
  double value = 0;
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    return OutOfRange(std::string_view(first, last - first), negative);
  }
  if (ec != std::errc{} || end != last) return 0;
  return negative ? -value : value;
}

bool ReadDataBlock(DATA_T& cur) {
  return ReadDataBlock(cur, [](int T) -> std::optional<std::string> {
    // With no port open GetUSB answers at once with nothing: no line comes.
    if (comusb::SerialHandler < 0) return std::nullopt;
    return comusb::GetUSB(T);
  });
}

bool ReadDataBlock(DATA_T& cur, const LineSource& nextLine) {
  if (nextLine(FirstLineTimeout) != "Data") {
    Drain(nextLine);
    return false;
  }
  // No resynchronisation inside a block: a missing or garbled line costs its
  // field a 0, and whatever arrives late is drained by the next read.
  for (double DATA_T::*field : BlockFields) {
    cur.*field = ReadNumber(nextLine(LineTimeout).value_or(std::string()));
  }
  // The "End" line, taken on trust.
  nextLine(LineTimeout);
  return true;
}

Reply TakeReply(std::string& text, DATA_T& cur, bool lastChance) {
  // Lines are taken from a copy and the copy kept only once a reply is
  // complete, so a block that is still arriving is read whole next time.
  std::string rest = text;
  std::string line;
  Reply reply = Reply::Waiting;
  if (!comusb::TakeLine(rest, line)) {
    rest = text;
  } else if (line == "Data") {
    std::string lines[9];
    int got = 0;
    while (got < 9 && comusb::TakeLine(rest, lines[got])) ++got;
    if (got < 9 && !lastChance) return Reply::Waiting;
    // Missing lines read as a time-out would: 0.
    for (int i = got; i < 9; ++i) lines[i] = "timeout";
    int i = 0;
    for (double DATA_T::*field : BlockFields) cur.*field = ReadNumber(lines[i++]);
    reply = Reply::Block;
  } else {
    // The line that started the drain is not echoed; the closing "End" is.
    for (int n = 0; n < MaxDrainLines && comusb::TakeLine(rest, line); ++n) {
      std::cout << line << '\n';
      if (line == "End") break;
    }
    std::cout << std::flush;
    reply = Reply::Drained;
  }
  // Once the time is up, a line cut short is worthless, as after a time-out;
  // whole lines stay for the next read.
  std::string probe = rest;
  if (lastChance && !comusb::TakeLine(probe, line)) rest.clear();
  text = std::move(rest);
  return reply;
}

void RequestData() {
  comusb::SendUSB(GETDATA);
  RequestTime = std::chrono::steady_clock::now();
}

Answer TakeData(DATA_T& cur) {
  // Nothing here waits: a reply not yet complete is looked at again on the
  // next tick, until its time is up.
  const bool late =
      std::chrono::steady_clock::now() - RequestTime >= std::chrono::milliseconds(ReplyTimeoutMs);
  Reply reply = TakeReply(comusb::Pending, cur, late);
  // Whatever came before the block is skipped at once, however much it is:
  // a chattering device must not push the data blocks back.
  for (int n = 0; reply == Reply::Drained && n < 1000; ++n)
    reply = TakeReply(comusb::Pending, cur, late);
  if (reply == Reply::Block) {
    linkhealth::NoteReply();
    return Answer::Block;
  }
  // A reply that was not a data block has been drained, or none is complete
  // yet: read again on the next tick without a new request.
  if (!late) return Answer::NotYet;
  linkhealth::NoteMissedReply();
  return Answer::Missed;
}

}  // namespace instrument
