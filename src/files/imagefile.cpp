// The name of an exported chart image, built from the local date and time and
// the run's image number.
#include "imagefile.h"

#include <string>

namespace imagefile {

std::string Times(int year, int month, int day, int hour, int minute) {
  // No leading zeros and no fixed width: 9:05 gives "9_5_".
  return std::to_string(year) + "_" + std::to_string(month) + "_" + std::to_string(day) + ":" +
         std::to_string(hour) + "_" + std::to_string(minute) + "_";
}

std::string ImageFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                      int number) {
  return dir + Times(year, month, day, hour, minute) + std::to_string(number) + "_image.jpg";
}

std::string ReportFile(const std::string& dir, int year, int month, int day, int hour, int minute,
                       int number) {
  return dir + Times(year, month, day, hour, minute) + std::to_string(number) + "_report.pdf";
}

}  // namespace imagefile
