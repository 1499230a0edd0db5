// The name of an exported chart image, built from the local date and time and
// the run's image number.
#include "imagefile.h"

#include <cstdio>
#include <string>

namespace imagefile {

std::string Times(int year, int month, int day, int hour, int minute, int second) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d_%02d-%02d-%02d_", year, month, day, hour, minute,
                second);
  return text;
}

std::string ImageFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                      int second, int number) {
  return dir + Times(year, month, day, hour, minute, second) + std::to_string(number) +
         "_image.jpg";
}

std::string ReportFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                       int second, int number) {
  return dir + Times(year, month, day, hour, minute, second) + std::to_string(number) +
         "_report.pdf";
}

}  // namespace imagefile
