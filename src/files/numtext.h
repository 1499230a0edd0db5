// Reading one number of a data file from its text, the same way whatever the
// locale. Used by the measurement-file and parameter-file readers.
#pragma once

#include <string_view>

namespace numtext {

// Reads text as a decimal number in the usual notation: an optional sign,
// digits with an optional "." and fraction (at least one digit on either side
// of the point), an optional exponent ("e" or "E", optional sign, digits).
// The whole text must match; the decimal point is "." in every locale.
// A value too large for a double gives an infinity, one too small gives 0
// (with its sign). Returns false, x untouched, when the text is no number.
bool ReadDecimal(std::string_view text, double& x);

}  // namespace numtext
