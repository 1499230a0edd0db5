// Which data blocks belong to the measurement (see recordgate.h).
#include "recordgate.h"

#include <cstdint>
#include <limits>

namespace recordgate {

namespace {

constexpr std::int64_t Open = std::numeric_limits<std::int64_t>::max();

std::int64_t Requests = 0;      // "GETDATA" sent so far
std::int64_t StartedAfter = 0;  // requests sent before the last "START 1"
std::int64_t StoppedAfter = 0;  // requests sent before its "START 0"; Open while it runs
std::int64_t Answered = 0;      // the request the last block answers

}  // namespace

void Requested() {
  ++Requests;
}

void Started() {
  StartedAfter = Requests;
  StoppedAfter = Open;
}

void Stopped() {
  if (StoppedAfter == Open) StoppedAfter = Requests;
}

void Ended() {
  StoppedAfter = StartedAfter;
}

void BlockRead() {
  Answered = Requests;
}

bool AnswersRun() {
  return Answered > StartedAfter && Answered <= StoppedAfter;
}

bool LastBlockOwed() {
  // Once a request has gone out after the stop, the last one is given up.
  return StoppedAfter != Open && StoppedAfter > StartedAfter && Requests == StoppedAfter &&
         Answered < Requests;
}

Verdict Judge(const DATA_T& block, const DATA_T* last) {
  if (!AnswersRun()) return Verdict::Stale;
  // A time of 0 after records with later times went back too: a restarted
  // instrument counts from 0 again.
  if (last != nullptr && block.MTIME < last->MTIME) return Verdict::Backwards;
  // Not-a-number compares false: such a time is no time.
  if (!(block.MTIME > 0)) return Verdict::NotPositive;
  if (last != nullptr && !(block.MTIME > last->MTIME)) return Verdict::Repeat;
  return Verdict::Store;
}

}  // namespace recordgate
