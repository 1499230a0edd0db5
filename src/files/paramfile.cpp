// The parameter file: the heater resistance in ohms as the first number of
// "param.dat".
#include "paramfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "numtext.h"

namespace paramfile {

namespace {

// A resistance never needs more: at most this many bytes of the file are
// read, blanks included, so a huge or sparse file costs no time. A longer
// first text is no number.
constexpr std::size_t MaxBytes = 4096;
constexpr std::size_t MaxToken = MaxBytes;

// The first text of a parameter file, collected from its content chunk by
// chunk: the characters up to the first one with code <= 32 after skipping
// such characters.
struct FirstText {
  std::string token;
  bool sawAnything = false;  // the content holds at least one character
  int code = 0;              // ParamNotNumber once the text outgrew MaxToken
};

// Takes the next chunk of the content; true once the first text is complete
// (or too long) and nothing after it matters.
bool TakeChunk(FirstText& first, std::string_view chunk) {
  if (!chunk.empty()) first.sawAnything = true;
  for (const char c : chunk) {
    // Codes above 127 count as text: compare as unsigned.
    const bool blank = static_cast<unsigned char>(c) <= 32;
    if (blank) {
      if (!first.token.empty()) return true;
    } else {
      first.token.push_back(c);
      if (first.token.size() > MaxToken) {
        first.code = ParamNotNumber;
        return true;
      }
    }
  }
  return false;
}

// Takes the content's first MaxBytes bytes; more tells that the content goes
// on beyond them. A first text that the cap cuts is no resistance.
void TakePrefix(FirstText& first, std::string_view prefix, bool more) {
  if (!TakeChunk(first, prefix) && more && !first.token.empty()) first.code = ParamNotNumber;
}

// Reads the first text of fd, a regular file of size bytes, from its first
// MaxBytes bytes. Returns 0 or a positive code.
int ReadFirstText(int fd, off_t size, FirstText& first) {
  char buf[MaxBytes];
  std::size_t total = 0;
  while (total < MaxBytes) {
    const ssize_t got = read(fd, buf + total, MaxBytes - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ParamCannotRead;
    }
    if (got == 0) break;  // end of file
    total += static_cast<std::size_t>(got);
  }
  TakePrefix(first, std::string_view(buf, total), size > static_cast<off_t>(total));
  return first.code;
}

// The result and R for a first text read without a failure of the file.
int FromFirstText(const FirstText& first, double& R) {
  if (first.code == 0) {
    if (!first.sawAnything) {
      R = 0;
      return ParamEmpty;
    }
    // Blanks and line breaks alone read as the number 0 without a failure.
    if (first.token.empty()) {
      R = 0;
      return 0;
    }
    if (numtext::ReadDecimal(first.token, R)) return 0;
  }
  R = 0;
  return ParamNotNumber;
}

}  // namespace

int ReadParam(const std::string& S, double& R, std::string* found) {
  struct stat st;
  if (stat(S.c_str(), &st) != 0) return -1;

  // Not blocking: a FIFO under the name must not hold up the start; only a
  // regular file is read (a link to one is fine: the file is only read).
  const int fd = open(S.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    R = 0;
    return ParamCannotOpen;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    R = 0;
    return S_ISDIR(st.st_mode) ? ParamCannotRead : ParamNotRegular;
  }
  FirstText first;
  const int code = ReadFirstText(fd, st.st_size, first);
  close(fd);
  if (found) *found = first.token.substr(0, 40);
  if (code != 0 && code != ParamNotNumber) {
    R = 0;
    return code;
  }
  return FromFirstText(first, R);
}

int ReadParamStrict(const std::string& S, double& R, std::string* found) {
  std::string token;
  const int code = ReadParam(S, R, &token);
  if (found) *found = token;
  if (code == 0 && token.empty()) return ParamBlank;
  // No heater has a resistance of 0, below 0 or beyond every number: such a
  // value would turn every heat capacity into nonsense.
  if (code == 0 && !(std::isfinite(R) && R > 0)) {
    R = 0;
    return ParamNotResistance;
  }
  return code;
}

int ReadParamText(std::string_view text, double& R) {
  FirstText first;
  TakePrefix(first, text.substr(0, MaxBytes), text.size() > MaxBytes);
  return FromFirstText(first, R);
}

std::string ParamNotice(const std::string& S, int code, const std::string& found) {
  std::string what;
  switch (code) {
    case ParamCannotOpen:
      what = "it cannot be opened (no permission?)";
      break;
    case ParamCannotRead:
      what = "it cannot be read (is it a folder?)";
      break;
    case ParamEmpty:
      what = "it is empty";
      break;
    case ParamBlank:
      what = "it holds only blanks and line breaks";
      break;
    case ParamNotRegular:
      what = "it is not a regular file (a FIFO, a device or a socket)";
      break;
    case ParamNotResistance:
      what = "its first number \"" + found + "\" is no resistance (it must be above 0 and finite)";
      break;
    default:
      what = "its first text \"" + found + "\" is not a number";
      break;
  }
  return "The parameter file \"" + S + "\" holds no heater resistance: " + what +
         ". The resistance is taken as 0 ohms, so heat capacities cannot be computed until the "
         "file is fixed (the first number in it is the resistance in ohms, for example 4.6).";
}

}  // namespace paramfile
