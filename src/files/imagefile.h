// The name of an exported chart image: folder, local date and time, running
// number. Used by the window's "Save image".
#pragma once

#include <string>

namespace imagefile {

// "Y_M_D:h_m_" with no leading zeros, e.g. "2025_1_1:9_5_".
std::string Times(int year, int month, int day, int hour, int minute);

// dir + Times(...) + number + "_image.jpg".
std::string ImageFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                      int number);

// dir + Times(...) + number + "_report.pdf": the report of "Save report",
// named like the images.
std::string ReportFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                       int number);

}  // namespace imagefile
