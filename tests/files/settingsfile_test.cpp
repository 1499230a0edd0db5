// The settings file beside a measurement: what is written is read back the
// same, the name follows the measurement's, and a damaged line is reported
// with its number instead of being half taken.
#include "settingsfile.h"

#include <gtest/gtest.h>

#include "tempdir.h"

namespace {

using settingsfile::Annotation;
using settingsfile::Interval;
using settingsfile::ReadResult;
using settingsfile::Settings;

Settings Full() {
  Settings s;
  s.lin = Interval{100, 600.25};
  s.exp = Interval{1500, 3000};
  s.integral = Interval{100, 3000};
  s.heating = Interval{0.1, 1e4};
  s.lag = true;
  s.mass = 12.5;
  s.resistance = 4.6;
  s.student = "Ana Nováková";
  s.group = "B2 = Tuesday";
  s.notes = "lid open at first\nsecond line with a back\\slash # and = signs";
  s.annotations = {{132.5, "sample dropped"}, {600, ""}, {0.1 + 0.2, "  padded  "}};
  s.masked = {3, 17, 18};
  s.drop = 700.3;
  return s;
}

TEST(SettingsFileTest, WhatIsWrittenIsReadBackTheSame) {
  Settings onlyMass;
  onlyMass.mass = 0.1 + 0.2;  // every digit of the double
  Settings padded = Full();
  // Blanks around an annotation's text are not kept: the line is trimmed.
  padded.annotations[2].text = "padded";
  for (const Settings& s : {Settings{}, onlyMass, Full()}) {
    const ReadResult back = settingsfile::Parse(settingsfile::Format(s));
    ASSERT_EQ(back.status, ReadResult::Ok) << back.reason;
    Settings want = s;
    if (s.annotations.size() == 3) want = padded;
    EXPECT_EQ(back.settings, want) << settingsfile::Format(s);
  }
}

TEST_F(TempDirTest, SettingsFileIsWrittenWholeAndReadFromDisk) {
  const std::string path = settingsfile::PathFor(Path("run A.dat"));
  EXPECT_EQ(settingsfile::Read(path).status, ReadResult::Missing);
  ASSERT_TRUE(settingsfile::Write(path, Full()).ok);
  const ReadResult back = settingsfile::Read(path);
  ASSERT_EQ(back.status, ReadResult::Ok) << back.reason;
  EXPECT_EQ(back.settings.mass, 12.5);
  EXPECT_EQ(back.settings.annotations.front(), (Annotation{132.5, "sample dropped"}));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  // Into a folder that is not there: a reason, no file.
  const settingsfile::WriteResult failed =
      settingsfile::Write(Path("nowhere/run.settings.ini"), Full());
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.reason.empty());
}

TEST(SettingsFileTest, NameFollowsTheMeasurement) {
  const std::pair<const char*, const char*> cases[] = {
      {"measures/run A.dat", "measures/run A.settings.ini"},
      {"run.txt", "run.settings.ini"},
      {"measures/run", "measures/run.settings.ini"},
      {"my.dir/run", "my.dir/run.settings.ini"},
      {"measures/.hidden", "measures/.hidden.settings.ini"},
      {"a.b.dat", "a.b.settings.ini"},
  };
  for (const auto& [measurement, settings] : cases)
    EXPECT_EQ(settingsfile::PathFor(measurement), settings) << measurement;
}

TEST(SettingsFileTest, DamagedLineIsNamedAndUnknownKeysAreSkipped) {
  const struct {
    const char* text;
    int badLine;  // 0: reads
  } cases[] = {
      {"# comment\n\nversion = 1\ncolour = blue\nmass = 2\n", 0},
      {"mass = 2\r\nlin = 1 2\r\n", 0},
      {"mass = 0\n", 1},
      {"mass = -3\n", 1},
      {"version = 1\nmass = 1,5\n", 2},
      {"lin = 100\n", 1},
      {"exp = 1 nan\n", 1},
      {"int = 1 2 3\n", 1},
      {"masked = 3 0\n", 1},
      {"masked = 3 x\n", 1},
      {"lag = maybe\n", 1},
      {"drop = inf\n", 1},
      {"annotation = soon sample dropped\n", 1},
      {"# fine\njust a line\n", 2},
  };
  for (const auto& c : cases) {
    const ReadResult r = settingsfile::Parse(c.text);
    EXPECT_EQ(r.status, c.badLine ? ReadResult::Failed : ReadResult::Ok) << c.text;
    EXPECT_EQ(r.badLine, c.badLine) << c.text;
    if (c.badLine) {
      EXPECT_NE(r.reason.find("line " + std::to_string(c.badLine)), std::string::npos) << r.reason;
    }
  }
  EXPECT_EQ(settingsfile::Parse("colour = blue\nmass = 2\n").settings.mass, 2.0);
}

}  // namespace
