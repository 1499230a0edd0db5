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

// Reads the first text of fd, the characters up to the first one with code
// <= 32 after skipping such characters. Returns 0 or a positive code.
int ReadFirstText(int fd, std::string& token, bool& sawAnything) {
  char buf[4096];
  sawAnything = false;
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ParamCannotRead;
    }
    if (got == 0) return 0;  // end of file
    sawAnything = true;
    for (ssize_t k = 0; k < got; ++k) {
      // Codes above 127 count as text: compare as unsigned.
      const bool blank = static_cast<unsigned char>(buf[k]) <= 32;
      if (blank) {
        if (!token.empty()) return 0;
      } else {
        token.push_back(buf[k]);
        if (token.size() > MaxToken) return ParamNotNumber;
      }
    }
  }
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
  std::string token;
  bool sawAnything = false;
  int code = ReadFirstText(fd, token, sawAnything);
  close(fd);
  if (found) *found = token.substr(0, 40);

  if (code == 0) {
    if (!sawAnything) {
      code = ParamEmpty;
    } else if (token.empty()) {
      // Blanks and line breaks alone read as the number 0 without a failure.
      R = 0;
      return 0;
    } else if (numtext::ReadDecimal(token, R)) {
      return 0;
    } else {
      code = ParamNotNumber;
    }
  }
  R = 0;
  return code;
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
    default:
      what = "its first text \"" + found + "\" is not a number";
      break;
  }
  return "The parameter file \"" + S + "\" holds no heater resistance: " + what +
         ". The resistance is taken as 0 ohms, so heat capacities cannot be computed until the "
         "file is fixed (the first number in it is the resistance in ohms, for example 4.6).";
}

}  // namespace paramfile
