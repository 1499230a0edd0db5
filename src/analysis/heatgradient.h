// The errors of the heat of an integral inside a heating fit (Q_HEAT) and of
// the sample's heat capacity from it, propagated by gradient over the
// readings under the fit's noise.
#pragma once

#include "heatfit.h"

namespace analysis {

// The heat Q = ALPHA INT + C DELTAT of the integral over the heating's
// records at positions a..b (from the heating's N0), with INT and DELTAT as
// the integral took them (from the sample's temperatures the fit gives when
// it models a lagging thermometer). The fitted curve obeys the heat balance,
// so that Q = the heater's energy + ALPHA INT(r) + C DELTAT(r) over the
// fit's residuals r (but for the sum's own small rule error): Q's error
// from the readings' noise is that of a weighted sum of the residuals,
// g'(I - J (J'J)^-1 J') e, whose variance comes under the fit's noise
// (SerialVarianceOf). The fit's C and ALPHA err far more, but in step with
// the readings, so Q is known far better than they would say. The inputs'
// readings (voltage, outside temperature) add through C and ALPHA. C_SAMPLE
// = Q / (T_CHAM - T_INFT) adds T_INFT's reading to the gradient and T_CHAM's
// noise (noiseCham) beside it. False when the fit keeps no gradient.
struct HeatVariances {
  double varQ = 0, varCs = 0;
};
bool HeatGradient(const HeatResult& h, int a, int b, double INT, double DELTAT, double T_CHAM,
                  double T_INFT, double noiseCham, HeatVariances& out);

}  // namespace analysis
