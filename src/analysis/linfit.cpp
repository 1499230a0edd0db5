// The linear fit: sample temperature against absolute measurement time over
// records N0..N1-1, giving the heating or cooling rate A that the overlay
// turns into the calorimeter's heat capacity.
#include "linfit.h"

#include <cmath>
#include <string>

#include "anastate.h"
#include "umulfit.h"

namespace analysis {

FitOutcome LinFit(const DATA_T* list) {
  using namespace numerics;

  // The interval's last record is left out of the fit; its output voltage is
  // the heater voltage of the heat capacity.
  const int N = N1 - N0;
  for (int i = 1; i <= N; ++i) {
    XX[i][1] = list[N0 + i - 1].MTIME;  // s since the start of the run, not of the interval
    XX[i][2] = 1.0;                     // the intercept as a regressor of its own
    YY[i] = list[N0 + i - 1].T;
  }
  MulFit(XX, YY, 1, N, 2, false, B, V);

  FitOutcome out;
  out.code = MathErr();
  out.points = N < 0 ? 0 : N;
  if (out.code == MatErrDim) {
    out.reason = "The linear fit needs at least 3 records between the markers; there are " +
                 std::to_string(out.points) + ".";
    return out;
  }
  if (out.code == MatSing) {
    out.reason = "All records between the markers have the same time; no line can be fitted.";
    return out;
  }
  if (out.code != MatOk) {
    out.reason = "The linear fit failed (toolkit code " + std::to_string(out.code) + ").";
    return out;
  }
  // A NaN or infinite time or temperature in the interval passes through the
  // regression without a singular pivot and shows up only here.
  if (!std::isfinite(B[1]) || !std::isfinite(B[2])) {
    out.reason =
        "The linear fit gave no finite slope; a record between the markers holds a time or "
        "temperature that is not a number.";
    return out;
  }

  A = B[1];
  T_ZERO = B[2];
  U_H = list[N1].UOUT;  // measured output voltage, not its set value

  // B and V are shared with the exponential fit, so the errors are taken now.
  // N >= 3 here, so the variance has at least one degree of freedom.
  double ssr = 0;
  for (int i = 1; i <= N; ++i) {
    const double r = YY[i] - (A * XX[i][1] + T_ZERO);
    ssr += r * r;
  }
  const double s2 = ssr / (N - 2);
  SE_A = std::sqrt(V[1][1] * s2);
  SE_T_ZERO = std::sqrt(V[2][2] * s2);

  LinFitB = true;
  out.ok = true;
  return out;
}

double LinFunc(double X) {
  return A * X + T_ZERO;
}

}  // namespace analysis
