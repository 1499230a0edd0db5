#include "imagefile.h"

#include <gtest/gtest.h>

namespace {

// Fixed widths with leading zeros, so that the names sort by time, and no
// ':' anywhere, which FAT and NTFS refuse.
TEST(ImageFileTest, TimesSortAndHoldNoColon) {
  struct Case {
    int year, month, day, hour, minute, second;
    const char* times;
  };
  const Case cases[] = {
      {2025, 1, 1, 9, 5, 0, "2025-01-01_09-05-00_"},
      {2026, 12, 17, 10, 42, 7, "2026-12-17_10-42-07_"},
      {2024, 12, 31, 23, 59, 59, "2024-12-31_23-59-59_"},
      {2024, 10, 10, 0, 0, 0, "2024-10-10_00-00-00_"},
  };
  for (const Case& c : cases) {
    const std::string times = imagefile::Times(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(times.find(':'), std::string::npos);
  }
  // Later times give names that sort later, also across a change of digits.
  EXPECT_LT(imagefile::Times(2026, 9, 30, 9, 59, 59), imagefile::Times(2026, 10, 1, 10, 0, 0));
}

TEST(ImageFileTest, FileNameJoinsFolderTimesAndNumber) {
  EXPECT_EQ(imagefile::ImageFile("prints/", 2026, 12, 17, 10, 42, 0, 1),
            "prints/2026-12-17_10-42-00_1_image.jpg");
  // The number only rises within a run: the same second still gives new names.
  EXPECT_EQ(imagefile::ImageFile("prints/", 2026, 12, 17, 10, 42, 0, 12),
            "prints/2026-12-17_10-42-00_12_image.jpg");
  // A report is named the same way.
  EXPECT_EQ(imagefile::ReportFile("prints/", 2024, 3, 5, 9, 8, 30, 2),
            "prints/2024-03-05_09-08-30_2_report.pdf");
}

}  // namespace
