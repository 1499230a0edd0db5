// Why the instrument could not be reached: the lines that follow "Cannot
// connect to USB" for every port that exists but could not be opened, with
// the way out for the usual cause, a user who may not use the port. Built
// from comusb::OpenFailures; used by the window.
#pragma once

#include <string>
#include <vector>

#include "comusb.h"

namespace portreport {

// One port: which, why, and what to do about it. Group is the group that
// owns the device (empty when unknown), User the user running the program.
std::string DescribeOpenFailure(const std::string& Path, int Error, const std::string& Group,
                                const std::string& User);

// The lines for every failure of the last search, each ending in a line
// feed; empty when every port was either missing or opened.
std::string NoLinkDetails(const std::vector<comusb::OpenFailure>& Failures);

}  // namespace portreport
