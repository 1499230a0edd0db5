// The analysis settings kept beside a measurement file: "run A.dat" gets
// "run A.settings.ini" with the markers of each analysis, the sample's mass,
// the heater resistance used, the student's name, group and notes, the
// annotations at measurement times and the records left out of the fits.
// The measurement table itself stays as it is (numpy and spreadsheets read
// it); the window's "Save" writes both, "Redrow" and calorimetry-analyze read
// this one back.
//
// The format is plain text, one "key = value" per line, '#' starting a
// comment line:
//
//   # calorimetry analysis settings
//   version = 1
//   student = Ana Novak
//   group = B2
//   mass = 12.5              grams
//   resistance = 4.6         ohms
//   lin = 100 600            marker times in seconds, also exp, int, heating
//   masked = 17 18 40        record numbers, 1-based
//   notes = lid open\nsecond line     \n a line break, \\ a backslash
//   annotation = 132.5 sample dropped  measurement time in s, then the text
//   drop = 700.3             the sample's drop as the operator marked it, s
//
// Numbers use '.' whatever the locale. Keys the reader does not know are
// skipped, so that a newer program's file still loads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settingsfile {

// Marker positions of one analysis, seconds of the measurement.
struct Interval {
  double t0 = 0, t1 = 0;
  bool operator==(const Interval&) const = default;
};

// A note pinned to a moment of the measurement ("sample dropped").
struct Annotation {
  double time = 0;  // measurement time, s
  std::string text;
  bool operator==(const Annotation&) const = default;
};

struct Settings {
  std::optional<Interval> lin, exp, integral, heating;
  bool lag = false;                  // the heating fit models a lagging thermometer
  std::optional<double> mass;        // g
  std::optional<double> resistance;  // ohm, the one the analyses used
  std::string student, group, notes;
  std::vector<Annotation> annotations;
  std::vector<int> masked;     // record numbers left out of every fit
  std::optional<double> drop;  // s: the drop as marked (none: the analysis finds it)
  bool operator==(const Settings&) const = default;
};

// "measures/run A.dat" -> "measures/run A.settings.ini": the last extension
// of the file's name is replaced (a name without one gets it appended).
std::string PathFor(const std::string& measurement);

// The file's text for settings.
std::string Format(const Settings& settings);

struct ReadResult {
  enum Status {
    Missing,  // no settings file: the measurement has none
    Ok,
    Failed  // the file is there but a line could not be read
  };
  Status status = Missing;
  Settings settings;   // what was read (on Failed, the lines before the bad one)
  int badLine = 0;     // 1-based
  std::string reason;  // what is wrong, for the operator
};

// Reads settings from the text of a whole file.
ReadResult Parse(std::string_view text);
// Reads the file at path; Missing when it does not exist.
ReadResult Read(const std::string& path);

struct WriteResult {
  bool ok = false;
  std::string reason;
};
// Writes settings to path, complete or not at all.
WriteResult Write(const std::string& path, const Settings& settings);

}  // namespace settingsfile
