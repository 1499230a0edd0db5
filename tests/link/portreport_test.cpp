// The lines under "Cannot connect to USB": which port, why, and for a user
// who may not use the port, how to get access.
#include "portreport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// One error code with the device group and user passed in, plus the text fragments that must
// appear in this order and those that must not appear at all.
struct Case {
  const char* name;
  int error;
  std::string group;
  std::string user;
  std::vector<std::string> expected;  // parts of the text, in this order
  std::vector<std::string> absent;
};

// Permission errors (EACCES, EPERM) must name the group and give the adduser command; with an
// empty group and user the text falls back to "dialout" and "$USER". EBUSY names whoever holds the
// port and omits adduser, and other errors give only the strerror text.
TEST(PortReport, DescribesWhyAPortCannotBeOpened) {
  const std::vector<Case> cases = {
      {"permission, dialout",
       EACCES,
       "dialout",
       "ada",
       {"/dev/ttyACM1 exists but cannot be opened: ", std::strerror(EACCES),
        "member of the group \"dialout\"", "sudo adduser ada dialout", "log in again"},
       {"holds the port"}},
      {"permission, another group owns the device",
       EACCES,
       "uucp",
       "ada",
       {"/dev/ttyACM1", "group \"uucp\"", "sudo adduser ada uucp", "log in again"},
       {"dialout"}},
      {"permission, owner unknown: the usual group",
       EPERM,
       "",
       "",
       {"/dev/ttyACM1", "group \"dialout\"", "adduser $USER dialout", "log in again"},
       {}},
      {"busy",
       EBUSY,
       "dialout",
       "ada",
       {"/dev/ttyACM1 exists but cannot be opened: ", std::strerror(EBUSY), "holds the port"},
       {"adduser", "log in"}},
      {"another reason",
       ENXIO,
       "dialout",
       "ada",
       {"/dev/ttyACM1 exists but cannot be opened: ", std::strerror(ENXIO)},
       {"adduser", "holds the port"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        portreport::DescribeOpenFailure("/dev/ttyACM1", c.error, c.group, c.user);
    // Each search starts just past the previous match, so order is enforced; for example, "log in
    // again" must follow the adduser command.
    std::size_t at = 0;
    for (const std::string& part : c.expected) {
      const std::size_t found = text.find(part, at);
      EXPECT_NE(found, std::string::npos) << "\"" << part << "\" missing or out of order in:\n"
                                          << text;
      // On a miss the position stays put, so the remaining parts are still checked against the
      // same span.
      if (found != std::string::npos) at = found + part.size();
    }
    for (const std::string& part : c.absent) EXPECT_EQ(text.find(part), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
  }
}

TEST(PortReport, ListsEveryFailedPortInSearchOrder) {
  // No failed ports gives an empty text.
  EXPECT_EQ(portreport::NoLinkDetails({}), "");
  const std::string folder = testing::TempDir();
  // The second entry pairs a directory that exists with EISDIR; its line must come after the first
  // port's line, in input order.
  const std::string text = portreport::NoLinkDetails({{"/dev/ttyACM0", EBUSY}, {folder, EISDIR}});
  const std::size_t first = text.find("/dev/ttyACM0 exists");
  const std::size_t second =
      text.find(folder + " exists but cannot be opened: " + std::strerror(EISDIR));
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
}

}  // namespace
