#include "paramfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "tempdir.h"

namespace {

using ParamFileTest = TempDirTest;

TEST_F(ParamFileTest, ReadsFirstNumberOrGivesCode) {
  struct Case {
    const char* name;
    const char* text;
    double R;
    int code;
  };
  const Case cases[] = {
      {"plain", "5.2\n", 5.2, 0},
      {"words after", "  5.2e0 ohm, measured 2024\nsecond line\n", 5.2, 0},
      {"blank first line", "\n3.9\n", 3.9, 0},
      {"no line feed", "+5.2", 5.2, 0},
      {"tabs and CR", "\t\r\n -1e-3\t", -0.001, 0},
      {"zero", "0\n", 0, 0},
      {"unit attached", "4.6Ohm\n", 0, paramfile::ParamNotNumber},
      {"comma", "4,6\n", 0, paramfile::ParamNotNumber},
      {"word", "R=4.6\n", 0, paramfile::ParamNotNumber},
      {"empty", "", 0, paramfile::ParamEmpty},
      {"blanks alone", "   ", 0, 0},
      {"line breaks alone", "\n\n \r\n", 0, 0},
  };
  for (const Case& c : cases) {
    WriteText("param.dat", c.text);
    double R = 4.6;
    EXPECT_EQ(paramfile::ReadParam(Path("param.dat"), R), c.code) << c.name;
    EXPECT_EQ(R, c.R) << c.name;
    // The content already in memory reads the same.
    double fromText = 4.6;
    EXPECT_EQ(paramfile::ReadParamText(c.text, fromText), c.code) << c.name;
    EXPECT_EQ(fromText, c.R) << c.name;
  }
}

// Only the first 4096 bytes of the file are read and the first text may not
// be longer than that: a number at the limit reads, one character more does not,
// wherever the chunks cut it.
TEST_F(ParamFileTest, LongFirstTextAcrossChunks) {
  const std::string digits4096 = "1" + std::string(4095, '0');  // 1e4095
  const struct {
    const char* name;
    std::string text;
    double R;
    int code;
  } cases[] = {
      {"at the limit", digits4096, std::numeric_limits<double>::infinity(), 0},
      {"after blanks, ending at the limit", std::string(100, ' ') + digits4096.substr(0, 3996),
       std::numeric_limits<double>::infinity(), 0},
      {"small, near the limit", std::string(4080, '\n') + "-2.5e-1 ohm", -0.25, 0},
      // Only the first 4096 bytes count, blanks included.
      {"cut by the limit", std::string(4094, '\n') + "-2.5e-1 ohm", 0, paramfile::ParamNotNumber},
      {"beyond the limit", std::string(4096, ' ') + "4.6", 0, 0},
      {"one over", "0" + digits4096, 0, paramfile::ParamNotNumber},
      {"long word", std::string(100000, 'x'), 0, paramfile::ParamNotNumber},
  };
  for (const auto& c : cases) {
    WriteText("param.dat", c.text);
    double R = 4.6;
    EXPECT_EQ(paramfile::ReadParam(Path("param.dat"), R), c.code) << c.name;
    EXPECT_EQ(R, c.R) << c.name;
    double fromText = 4.6;
    EXPECT_EQ(paramfile::ReadParamText(c.text, fromText), c.code) << c.name;
    EXPECT_EQ(fromText, c.R) << c.name;
  }
}

// What the operator is told about a file without a number: the file, what
// it holds instead, and what follows.
TEST_F(ParamFileTest, NoticeSaysWhatTheFileHolds) {
  struct Case {
    const char* text;
    const char* found;
    const char* said;
  };
  const Case cases[] = {
      {"4,6 ohm\n", "4,6", "its first text \"4,6\" is not a number"},
      {"  R=4.6\n", "R=4.6", "its first text \"R=4.6\" is not a number"},
      {"", "", "it is empty"},
  };
  for (const Case& c : cases) {
    WriteText("param.dat", c.text);
    double R = 4.6;
    std::string found = "?";
    const int code = paramfile::ReadParam(Path("param.dat"), R, &found);
    EXPECT_EQ(found, c.found) << c.text;
    const std::string notice = paramfile::ParamNotice("param.dat", code, found);
    EXPECT_NE(notice.find("\"param.dat\""), std::string::npos) << notice;
    EXPECT_NE(notice.find(c.said), std::string::npos) << notice;
    EXPECT_NE(notice.find("heat capacities cannot be computed"), std::string::npos) << notice;
  }
  // A long first text is cut for the message.
  WriteText("param.dat", std::string(100, 'x'));
  double R = 4.6;
  std::string found;
  paramfile::ReadParam(Path("param.dat"), R, &found);
  EXPECT_EQ(found, std::string(40, 'x'));
}

TEST_F(ParamFileTest, MissingFileLeavesResistance) {
  double R = 4.6;
  EXPECT_EQ(paramfile::ReadParam(Path("param.dat"), R), -1);
  EXPECT_EQ(R, 4.6);
}

TEST_F(ParamFileTest, FolderGivesCodeAndZero) {
  ASSERT_EQ(mkdir(Path("param.dat").c_str(), 0755), 0);
  double R = 4.6;
  EXPECT_EQ(paramfile::ReadParam(Path("param.dat"), R), paramfile::ParamCannotRead);
  EXPECT_EQ(R, 0);
}

TEST_F(ParamFileTest, UnreadableFileGivesCodeAndZero) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads files without read permission";
  WriteText("param.dat", "5.2\n");
  ASSERT_EQ(chmod(Path("param.dat").c_str(), 0), 0);
  double R = 4.6;
  EXPECT_EQ(paramfile::ReadParam(Path("param.dat"), R), paramfile::ParamCannotOpen);
  EXPECT_EQ(R, 0);
}

}  // namespace

namespace {

// What the window and the tool take as the heater resistance: a regular
// file's first number above 0 and finite. Anything else gets the notice of a
// file without a number and R = 0, at once: a device, a FIFO or a huge
// sparse file must neither hang the start nor be read to its end.
TEST_F(ParamFileTest, StrictReadRefusesOddEntriesAndNoResistance) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
    int code;
    double R;
  };
  auto text = [](const char* t) {
    return [t](const std::string& path) {
      std::FILE* f = std::fopen(path.c_str(), "w");
      std::fputs(t, f);
      std::fclose(f);
    };
  };
  const Case cases[] = {
      {"4.6", text("4.6\n"), 0, 4.6},
      {"zero", text("0\n"), paramfile::ParamNotResistance, 0},
      {"negative", text("-4.6\n"), paramfile::ParamNotResistance, 0},
      {"beyond every number", text("1e999\n"), paramfile::ParamNotResistance, 0},
      {"blanks", text("  \n"), paramfile::ParamBlank, 0},
      {"link to /dev/zero",
       [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       paramfile::ParamNotRegular, 0},
      {"FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       paramfile::ParamNotRegular, 0},
      {"3 GB sparse, nothing in front",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_EQ(ftruncate(fd, 3000000000LL), 0);
         close(fd);
       },
       paramfile::ParamBlank, 0},
      {"3 GB sparse, 5.2 in front",
       [](const std::string& p) {
         const int fd = open(p.c_str(), O_WRONLY | O_CREAT, 0644);
         ASSERT_EQ(write(fd, "5.2\n", 4), 4);
         ASSERT_EQ(ftruncate(fd, 3000000000LL), 0);
         close(fd);
       },
       0, 5.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("param.dat");
    unlink(path.c_str());
    c.make(path);
    double R = 4.6;
    std::string found;
    const int code = paramfile::ReadParamStrict(path, R, &found);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(R, c.R);
    if (code > 0) {
      // The operator's notice names the file and what is wrong with it.
      const std::string notice = paramfile::ParamNotice("param.dat", code, found);
      EXPECT_NE(notice.find("holds no heater resistance"), std::string::npos) << notice;
    }
  }
}

}  // namespace
