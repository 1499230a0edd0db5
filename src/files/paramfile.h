// The parameter file "param.dat": its first number is the heater resistance.
// Read once at start-up by the window, and by the analysis tool.
#pragma once

#include <string>
#include <string_view>

namespace paramfile {

// Positive results of ReadParam: why no number came from an existing entry.
constexpr int ParamCannotOpen = 1;     // the entry exists but cannot be opened (no permission, ...)
constexpr int ParamCannotRead = 2;     // opened, but reading failed (a folder, an I/O error)
constexpr int ParamEmpty = 3;          // the file holds no character at all
constexpr int ParamNotNumber = 4;      // the first text is no decimal number ("4,6", "4.6Ohm")
constexpr int ParamBlank = 5;          // blanks and line breaks alone (ReadParamStrict only)
constexpr int ParamNotRegular = 6;     // a FIFO, a device or a socket: never read
constexpr int ParamNotResistance = 7;  // 0, below 0 or not finite (ReadParamStrict only)

// -1: no entry named S exists, R untouched. 0: the number was read into R (a
// file of blanks alone also gives 0 and sets R to 0). A positive code: the
// entry cannot be opened or read, is empty, or its first text is not a
// number; R is then set to 0.
// When found is given, a positive result leaves there what the entry held in
// place of a number (its first text, at most 40 characters), or "" when
// there was none.
int ReadParam(const std::string& S, double& R, std::string* found = nullptr);

// ReadParam, but a file of blanks and line breaks alone, which ReadParam
// reads as 0 ohms without complaint, gives ParamBlank like a file whose
// first text is no number, and a number that is no resistance (0, below 0,
// not finite) gives ParamNotResistance with R set to 0.
// Only the first 4 KiB of a regular file are read.
int ReadParamStrict(const std::string& S, double& R, std::string* found = nullptr);

// What to tell the operator about a positive result of ReadParam for the
// file S: which file, what it found, and that the heat capacities cannot be
// computed until it is fixed.
std::string ParamNotice(const std::string& S, int code, const std::string& found);

// The same reading on the content of a parameter file already in memory: 0,
// ParamEmpty or ParamNotNumber, with R set as ReadParam sets it.
int ReadParamText(std::string_view text, double& R);

}  // namespace paramfile
