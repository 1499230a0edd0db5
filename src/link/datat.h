// One measurement record as the instrument reports it, and the size of the
// measurement list. Shared by the link, the files, the analysis and the window.
#pragma once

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

// Last index of the measurement list: records live at 1..DataNum, index 0 is
// never filled, so a list is an array of DATASIZE + 1 records.
constexpr int DATASIZE = 20000;
