// Pseudo-terminal and device link of the simulator (see ptylink.h).
#include "ptylink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ptylink {

namespace {

void Complain(const char* what, const std::string& path) {
  std::fprintf(stderr, "calorimetry-sim: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
}

// Whether a process other than this one has the terminal open: a look at
// every process's descriptors that this user may read (root: all).
bool OpenElsewhere(const std::string& path) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;  // cannot tell: leave the mode alone
  const std::string self = std::to_string(getpid());
  bool found = false;
  while (!found) {
    const dirent* p = readdir(proc);
    if (p == nullptr) break;
    if (p->d_name[0] < '1' || p->d_name[0] > '9' || self == p->d_name) continue;
    const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    if (fds == nullptr) continue;
    while (const dirent* f = readdir(fds)) {
      char target[4096];
      const std::string link = fdDir + "/" + f->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n > 0 && path.compare(0, std::string::npos, target, n) == 0) {
        found = true;
        break;
      }
    }
    closedir(fds);
  }
  closedir(proc);
  return found;
}

}  // namespace

bool Open(Pty& pty) {
  pty.Master = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty.Master < 0) {
    Complain("cannot open a pseudo-terminal", "/dev/ptmx");
    return false;
  }
  if (grantpt(pty.Master) != 0 || unlockpt(pty.Master) != 0) {
    Complain("cannot unlock the pseudo-terminal", "/dev/ptmx");
    Close(pty);
    return false;
  }
  const char* name = ptsname(pty.Master);
  if (name == nullptr) {
    Complain("cannot name the pseudo-terminal", "/dev/ptmx");
    Close(pty);
    return false;
  }
  pty.Path = name;

  pty.Slave = open(pty.Path.c_str(), O_RDWR | O_NOCTTY);
  if (pty.Slave < 0) {
    Complain("cannot open", pty.Path);
    Close(pty);
    return false;
  }
  // A fresh terminal echoes and turns LF into CR LF: the program's commands
  // would come straight back to it before it sets its own line attributes.
  termios tio{};
  if (tcgetattr(pty.Slave, &tio) == 0) {
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(pty.Slave, TCSANOW, &tio);
  }

  // The program may stop reading (while it is closed, or blocked); a full
  // terminal queue must not stall the instrument.
  int flags = fcntl(pty.Master, F_GETFL);
  fcntl(pty.Master, F_SETFL, flags | O_NONBLOCK);
  return true;
}

bool MakeLink(Pty& pty, const std::string& link) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "calorimetry-sim: %s exists and is not a link; leaving it alone\n",
                   link.c_str());
      return false;
    }
    if (unlink(link.c_str()) != 0) {
      Complain("cannot replace", link);
      return false;
    }
  }
  if (symlink(pty.Path.c_str(), link.c_str()) != 0) {
    Complain("cannot create the link", link);
    return false;
  }
  pty.Link = link;
  return true;
}

void RemoveLink(Pty& pty) {
  if (pty.Link.empty()) return;
  // Another simulator may have taken the name over since; its link stays.
  char target[4096];
  ssize_t n = readlink(pty.Link.c_str(), target, sizeof target - 1);
  if (n >= 0) {
    target[n] = '\0';
    if (pty.Path == target) unlink(pty.Link.c_str());
  }
  pty.Link.clear();
}

bool ReleaseStaleExclusive(Pty& pty) {
  int exclusive = 0;
  if (pty.Slave < 0 || ioctl(pty.Slave, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return false;
  if (OpenElsewhere(pty.Path)) return false;
  return ioctl(pty.Slave, TIOCNXCL) == 0;
}

void Close(Pty& pty) {
  if (pty.Slave >= 0) close(pty.Slave);
  if (pty.Master >= 0) close(pty.Master);
  pty.Slave = -1;
  pty.Master = -1;
}

}  // namespace ptylink
