// One measurement record as the instrument reports it, and the measurement
// list that holds a measurement's records. Shared by the link, the files, the
// analysis and the window.
#pragma once

#include <cstddef>
#include <vector>

// Eight values in the order of the instrument's data reply.
struct DATA_T {
  double UOUT_SET = 0;  // set output voltage, V
  double UOUT = 0;      // output voltage, V
  double T_TARGET = 0;  // heater target temperature, degC
  double TC = 0;        // heater temperature, degC
  double T = 0;         // sample temperature, degC
  double T_OUT = 0;     // temperature outside the chamber, degC
  double POWER = 0;     // heater power (shown with the unit " V")
  double MTIME = 0;     // measurement time, s
};

// A measurement list: records at 1..DataNum, index 0 never filled. It grows
// with the measurement; a week at one record a second is 604 800 records.
using RecordList = std::vector<DATA_T>;

// The most records a list takes: over three years at one record a second
// (6.4 GB of records). A file with more loads its first MaxRecords records,
// and a measurement that reaches it stores no more.
constexpr int MaxRecords = 100'000'000;

// Size of the fixed lists that hold one short measurement (tests, fuzzing):
// indices 0..DATASIZE.
constexpr int DATASIZE = 20000;

// Appends x to a list that grows one element at a time, by an eighth of its
// size when it is full instead of doubling: a long measurement keeps at most
// an eighth of spare room, and the copy at each growth stays rare.
template <typename T>
void AppendGrowing(std::vector<T>& list, const T& x) {
  if (list.size() == list.capacity()) list.reserve(list.size() + list.size() / 8 + 1024);
  list.push_back(x);
}
