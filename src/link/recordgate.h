// Which data blocks belong to the measurement. A block counts only when it
// answers a request sent after the measurement's "START 1" and before its
// "START 0" (the block in flight at Start still carries the previous run's
// time; the one in flight at Stop is the measurement's last) and its time is
// above 0 and above the last stored record's. A time that goes back means the
// instrument restarted behind our back. Used by the window's acquisition
// cycle; the requests, the start and the stop are counted here.
#pragma once

#include "datat.h"

namespace recordgate {

// A "GETDATA" went out.
void Requested();
// "START 1" went out: only answers to later requests are the measurement's.
void Started();
// "START 0" went out: answers to earlier requests are still the
// measurement's, answers to later ones are not.
void Stopped();
// The measurement is over for good (the instrument was lost or reset, or the
// list was replaced): no block that comes from now on belongs to it.
void Ended();
// A data block was read; it answers the last request that went out.
void BlockRead();

// The block read last answers a request sent while the measurement ran.
bool AnswersRun();
// The measurement has stopped, and the block for a request sent while it ran
// has not been read yet.
bool LastBlockOwed();

enum class Verdict {
  Store,        // the measurement's next record
  Stale,        // answers a request sent before the measurement started or after it stopped
  NotPositive,  // time 0, negative or not a number
  Repeat,       // the same time as the last stored record
  Backwards,    // earlier than the last stored record: the instrument restarted
};

// What to do with the block read last; last is the last stored record of the
// measurement, or nullptr when none is stored yet.
Verdict Judge(const DATA_T& block, const DATA_T* last);

}  // namespace recordgate
