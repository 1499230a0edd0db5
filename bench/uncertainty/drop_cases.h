// The drop cases of the uncertainty benchmark (drop_cases.cpp).
#pragma once

// Prints the drop cases of `runs` runs each, the simulator's three drops and
// the time of the heating fit and drop analysis on 20 000 records; counts
// the goals met.
void PrintDropCases(int runs, int& met, int& goals);
