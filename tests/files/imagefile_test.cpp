#include "imagefile.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageFileTest, NamesHaveNoLeadingZeros) {
  struct Case {
    int year, month, day, hour, minute;
    const char* times;
  };
  const Case cases[] = {
      {2025, 1, 1, 9, 5, "2025_1_1:9_5_"},
      {2024, 3, 5, 9, 7, "2024_3_5:9_7_"},
      {2024, 12, 31, 23, 59, "2024_12_31:23_59_"},
      {2024, 10, 10, 0, 0, "2024_10_10:0_0_"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(imagefile::Times(c.year, c.month, c.day, c.hour, c.minute), c.times) << c.times;
}

TEST(ImageFileTest, FileNameJoinsFolderTimesAndNumber) {
  EXPECT_EQ(imagefile::ImageFile("prints/", 2024, 3, 5, 9, 7, 1),
            "prints/2024_3_5:9_7_1_image.jpg");
  // The number only rises within a run: the same minute still gives new names.
  EXPECT_EQ(imagefile::ImageFile("prints/", 2024, 3, 5, 9, 7, 12),
            "prints/2024_3_5:9_7_12_image.jpg");
  // A report is named the same way.
  EXPECT_EQ(imagefile::ReportFile("prints/", 2024, 3, 5, 9, 8, 2),
            "prints/2024_3_5:9_8_2_report.pdf");
}

}  // namespace
