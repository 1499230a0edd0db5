// Small helpers of the toolkit; the solvers use FSwap.
#pragma once

namespace numerics {

inline void FSwap(double& X, double& Y) {
  const double t = X;
  X = Y;
  Y = t;
}

}  // namespace numerics
