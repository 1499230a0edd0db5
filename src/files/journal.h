// The journal of the running measurement: every record the window stores in
// its list goes at once to a file in the measurement file format, flushed to
// the disk, so that a crash, a power cut or a killed process loses at most the
// newest record. The window starts it with a measurement, feeds it each stored
// record, removes it once the measurement is saved or knowingly discarded, and
// at start-up recovers what an earlier run left behind.
#pragma once

#include <ctime>
#include <string>

#include "datat.h"

namespace journal {

// Where the journal lives, relative to the working directory: beside the
// measurement files, hidden from the file dialogs.
extern std::string Path;

// True while this run owns the file at Path: it wrote it or recovered it.
// A journal that another run left and this one has not recovered is never
// touched.
extern bool Owned;

// Records 1..Lines of the measurement have been handed to the journal, in
// list order.
extern int Lines;

// True from Begin until Remove, or until TakeFailure has reported a failed
// write. After a failure the writer leaves the journal as it is until the
// next Begin, so a file that cannot be written costs one report, not one per
// record.
extern bool Writing;

// The writes and their fdatasync run on a writer thread of the journal's
// own, in the order they were asked for, so that a slow disk never holds up
// the caller. A record handed over is written at once; a killed process loses
// at most what the writer had not yet taken, a power cut at most the record
// being flushed.

// Starts the journal of a new measurement: the header and records
// list[1..count]. Replaces whatever journal was there.
void Begin(const DATA_T* list = nullptr, int count = 0);
// Writes the current measurement's journal anew from list[1..count].
void Rewrite(const DATA_T* list, int count);

// Brings the journal up to list[1..DataNum] after the caller stored
// list[DataNum]: appends that record when it is new, replaces the last line
// when the caller overwrote its last record, and rewrites the whole journal
// when the list changed in any other way. Does nothing while Writing
// is false.
void Store(const DATA_T* list, int DataNum);

// Deletes the journal when this run owns it, and closes it.
void Remove();

// Why the last write failed (empty: none failed since the last call). A
// failure of the current measurement's journal ends Writing; one of an earlier
// measurement's (found only after the next Begin) leaves the current journal
// alone and sets *earlier. The caller tells the operator.
std::string TakeFailure(bool* earlier = nullptr);

// Waits until every write asked for is done (closing the program, tests).
void Wait();

// Closes the journal and forgets it without deleting it (a test's stand-in
// for the process dying).
void Abandon();

struct Recovery {
  bool found = false;         // a journal was there
  int count = 0;              // complete records loaded into list[1..count]
  double timeMax = 0;         // last record's time x 1.05, as the loader gives it
  std::time_t lastWrite = 0;  // when its newest record was written
  std::string reason;         // why it could not be read, or what was left out
};

// Takes over a journal that an earlier run left at Path: a torn last line (the
// process died while writing it) is cut off, then the complete records are
// read into list[1..] as the measurement file loader reads them. A journal
// with records becomes this run's (Owned, not Writing); one without records
// is deleted.
Recovery Recover(DATA_T* list, int capacity = DATASIZE);
// The same into a list that takes the journal's every record: on success
// list holds them at 1..count.
Recovery Recover(RecordList& list, int capacity = MaxRecords);

}  // namespace journal
