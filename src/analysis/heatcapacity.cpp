#include "heatcapacity.h"

#include <cmath>

#include "anastate.h"
#include "linfit.h"

namespace analysis {

bool LineGivesHeatCapacity() {
  // NaN compares false, so a NaN slope gives no heat capacity either. With
  // the output off at the interval's last record U_H is 0, and so would C_P
  // be: no heat capacity without the heater (MissingFor).
  return LinFitB && std::fabs(A) > 1e-10 && std::fabs(U_H) >= kHeaterOn;
}

void DeriveHeatCapacity() {
  if (LineGivesHeatCapacity()) {
    C_P = U_H * U_H / R / A;  // heater power (W) over heating rate (degC/s)
    C_P_CurrentB = true;
  }
  // Only a C_P of this measurement gives an ALPHA; the start-up 1.0 or the
  // heat capacity of another measurement would give a plainly wrong one.
  if (ExpFitB && C_P_CurrentB) {
    ALPHA = BETA * C_P;  // W/degC
    ALPHA_CurrentB = true;
  }
}

}  // namespace analysis
