// The lines under "Cannot connect to USB" (see portreport.h).
#include "portreport.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace portreport {

namespace {

// Serial ports on Debian belong to dialout; a device node that cannot be
// examined most likely does too.
const std::string UsualGroup = "dialout";

std::string OwnerGroup(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "";
  const group* g = ::getgrgid(st.st_gid);
  return g ? g->gr_name : "";
}

std::string CurrentUser() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw ? pw->pw_name : "";
}

}  // namespace

std::string DescribeOpenFailure(const std::string& Path, int Error, const std::string& Group,
                                const std::string& User) {
  std::string text = Path + " exists but cannot be opened: " + std::strerror(Error) + ".\n";
  if (Error == EACCES || Error == EPERM) {
    const std::string group = Group.empty() ? UsualGroup : Group;
    const std::string user = User.empty() ? "$USER" : User;
    // Membership is read at login: adding the user changes nothing for the
    // session that is already running.
    text += "Your user may not use it. Make " + user + " a member of the group \"" + group +
            "\", which owns the device (sudo adduser " + user + " " + group +
            "), then log out and log in again.\n";
  } else if (Error == EBUSY) {
    text += "Another program holds the port; end it and start again.\n";
  }
  return text;
}

std::string NoLinkDetails(const std::vector<comusb::OpenFailure>& Failures) {
  std::string text;
  for (const comusb::OpenFailure& f : Failures)
    text += DescribeOpenFailure(f.Path, f.Error, OwnerGroup(f.Path), CurrentUser());
  return text;
}

}  // namespace portreport
