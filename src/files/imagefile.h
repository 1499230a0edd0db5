// The name of an exported chart image or report: folder, local date and
// time, running number. Used by the window's "Save image" and "Save report".
#pragma once

#include <string>

namespace imagefile {

// "YYYY-MM-DD_hh-mm-ss_" with leading zeros, e.g. "2025-01-01_09-05-00_":
// sorts by time and holds no ':', which FAT and NTFS refuse in a name.
std::string Times(int year, int month, int day, int hour, int minute, int second);

// dir + Times(...) + number + "_image.jpg".
std::string ImageFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                      int second, int number);

// dir + Times(...) + number + "_report.pdf": the report of "Save report",
// named like the images.
std::string ReportFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                       int second, int number);

}  // namespace imagefile
