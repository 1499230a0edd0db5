// A measurement list and an analysis state back at their start-up values for
// every test, since the analysis keeps its state process-wide.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "anastate.h"
#include "datat.h"

class AnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace analysis;
    N0 = N1 = 0;
    A = T_ZERO = U_H = 0;
    R = 4.6;
    C_P = 1.0;
    BETA = T_0 = T_OUT = 0;
    ALPHA = 1.0;
    INT = DELTAT = T1 = T_INFT = T_CHAM = Q = 0;
    LinFitB = ExpFitB = IntB = false;
    C_P_CurrentB = ALPHA_CurrentB = Q_CurrentB = false;
    SE_A = SE_T_ZERO = SE_T_0 = SE_BETA = SE_T_OUT = 0;
    InitArrays();
    list_.assign(DATASIZE + 1, DATA_T{});
    DataNum = 0;
  }

  // Appends a record at index DataNum + 1.
  DATA_T& Add(double time, double t, double tOut = 25, double tc = 0, double uOut = 0) {
    DATA_T& r = list_[++DataNum];
    r.MTIME = time;
    r.T = t;
    r.T_OUT = tOut;
    r.TC = tc;
    r.UOUT = uOut;
    return r;
  }

  std::vector<DATA_T> list_;
  int DataNum = 0;
};
