// The parameter file: the heater resistance in ohms as the first number of
// "param.dat".
#include "paramfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "numtext.h"

namespace paramfile {

namespace {

// A resistance never needs more; a longer first text is no number, and the
// cap keeps a huge file or a device from being read to its end.
constexpr std::size_t MaxToken = 4096;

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

// Reads the first text of fd. Returns 0 or a positive code.
int ReadFirstText(int fd, FirstText& first) {
  char buf[4096];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ParamCannotRead;
    }
    if (got == 0) return first.code;  // end of file
    if (TakeChunk(first, std::string_view(buf, static_cast<std::size_t>(got)))) return first.code;
  }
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

  const int fd = open(S.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    R = 0;
    return ParamCannotOpen;
  }
  FirstText first;
  const int code = ReadFirstText(fd, first);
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
  return code == 0 && token.empty() ? ParamBlank : code;
}

int ReadParamText(std::string_view text, double& R) {
  FirstText first;
  TakeChunk(first, text);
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
    default:
      what = "its first text \"" + found + "\" is not a number";
      break;
  }
  return "The parameter file \"" + S + "\" holds no heater resistance: " + what +
         ". The resistance is taken as 0 ohms, so heat capacities cannot be computed until the "
         "file is fixed (the first number in it is the resistance in ohms, for example 4.6).";
}

}  // namespace paramfile
