// The measurement file: a text table with a header line and one line of five
// numbers per record. Used by the window's Save/Redrow and by the analysis tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "datat.h"

namespace measfile {

// The header line, 67 characters, without its line feed.
extern const char* const Header;

// One record line without its line feed: MTIME, T, T_OUT, TC, UOUT, each as
// "%14.6f". A value whose text fills or overflows the 14 characters gets one
// more blank in front so that the reader can always separate it.
std::string FormatRecord(const DATA_T& rec);

struct SaveResult {
  bool ok = false;
  std::string reason;  // why the file could not be written, for the operator
};

// Writes the header and records 1..DataNum of list to path. The text goes to a
// temporary file in the same folder, which is renamed over path only when it
// was written completely.
SaveResult SaveRecords(const std::string& path, const DATA_T* list, int DataNum);

struct LoadResult {
  enum Status {
    Ok,       // every record of the file was loaded
    Partial,  // records were loaded, but a line could not be read or some did not fit
    Failed    // nothing was loaded; list untouched
  };
  Status status = Failed;
  int count = 0;       // records loaded into 1..count
  int badLine = 0;     // 1-based line number of the line that ended the load, 0 if none
  int leftOut = 0;     // records that did not fit into the list
  double timeMax = 0;  // last loaded record's time x 1.05
  std::string reason;  // why the file failed, or what was wrong with the bad line
  // The file's first record was later than the one after it: the stale
  // record that earlier versions of the program stored at the start of a
  // measurement (the last time of the measurement before). It is left out;
  // its time is in staleTime, and StaleNotice says so for the operator.
  bool staleLeftOut = false;
  double staleTime = 0;
};

// The words for the operator about a stale first record left out of file
// name, or the empty text when none was.
std::string StaleNotice(const LoadResult& result, const std::string& name);

// The longest line a reader takes, in bytes without its line feed: a record
// of five of the longest numbers the writer writes (the largest double in
// full, about 320 characters) fits with room to spare.
constexpr std::size_t MaxLineLength = 4096;
// The most blank lines, in bytes, that a reader passes over in a row: a file
// that holds nothing but blanks, or blanks without end after its records, is
// given up there instead of read to its end.
constexpr std::size_t MaxBlankRun = std::size_t(1) << 20;

// Told how far a reading has come (bytes of the file read, its size); false
// cancels the load.
using Progress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Reads the measurement file at path in one pass, block by block, into a new
// list with its records at 1..count (index 0 empty, the three fields that the
// file does not hold 0), at most capacity records. The header line is
// skipped unread; blank lines add no record; a line needs five numbers (more
// are ignored). Reading stops at the first line that cannot be read, at a
// line longer than MaxLineLength (its number and first 80 characters in
// reason) and after more than MaxBlankRun bytes of blank lines. Only a
// regular file is read. On success list holds the records; on Failed it is
// unchanged.
LoadResult LoadRecords(const std::string& path, RecordList& list, int capacity = MaxRecords,
                       const Progress& progress = {});
// The same reading on the text of a whole file already in memory.
LoadResult LoadRecordsText(std::string_view text, RecordList& list, int capacity = MaxRecords);

// The same readings into the fixed list list[0..capacity]: records 1..count
// get their five stored fields, nothing else in list changes. On Failed
// nothing in list is changed.
LoadResult LoadRecords(const std::string& path, DATA_T* list, int capacity = DATASIZE);
LoadResult LoadRecordsText(std::string_view text, DATA_T* list, int capacity = DATASIZE);

// Copies the five fields that a measurement file stores.
void CopyStored(const DATA_T& from, DATA_T& to);

}  // namespace measfile
