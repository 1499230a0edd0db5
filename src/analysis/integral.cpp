// The integral step: sample minus outside temperature integrated over the
// marked interval, and the heat exchanged during it.
#include "integral.h"

#include "anastate.h"

namespace analysis {

HeatCoefficients StateCoefficients() {
  // ALPHA is current only if the C_P it used was, so a later linear fit
  // cannot make an old ALPHA count.
  return {C_P, ALPHA, C_P_CurrentB && ALPHA_CurrentB};
}

IntegralResult Integral(const DATA_T* list, Interval marked, HeatCoefficients k) {
  // The interval under the names the analysis state uses; the state itself
  // is written only by Store.
  const int N0 = marked.N0, N1 = marked.N1;
  const int N = N1 - N0;
  IntegralResult res;
  res.outcome.ok = true;
  res.outcome.points = N;
  // Left-endpoint rule over records N0+1..N1-1, each weighted with the time
  // to the next record: it covers the time from record N0+1 to record N1.
  // Record N0 contributes nothing. degC*s.
  double sum = 0;
  for (int i = 1; i <= N - 1; ++i) {
    const DATA_T& r = list[N0 + i];
    sum += (r.T - r.T_OUT) * (list[N0 + i + 1].MTIME - r.MTIME);
  }
  res.INT = sum;
  // The trapezoid rule over every step from record N0 to N1, for the size
  // of the sum's own error.
  double trapezoid = 0;
  for (int j = N0; j < N1; ++j)
    trapezoid += 0.5 * ((list[j].T - list[j].T_OUT) + (list[j + 1].T - list[j + 1].T_OUT)) *
                 (list[j + 1].MTIME - list[j].MTIME);
  res.INT_RECT_ERROR = sum - trapezoid;
  res.T1 = list[N0].T;
  res.T_INFT = list[N1].T;
  res.T_CHAM = list[N0].TC;
  res.DELTAT = list[N1].T - list[N0].T;
  // Heat lost to the surroundings plus heat stored in the calorimeter, J.
  // Q is fixed now; it is a result only if both coefficients are this
  // measurement's.
  res.Q = k.ALPHA * sum + k.C_P * res.DELTAT;
  res.Q_CURRENT = k.current;
  return res;
}

void Store(const IntegralResult& integral) {
  INT = integral.INT;
  INT_RECT_ERROR = integral.INT_RECT_ERROR;
  T1 = integral.T1;
  T_INFT = integral.T_INFT;
  T_CHAM = integral.T_CHAM;
  DELTAT = integral.DELTAT;
  Q = integral.Q;
  Q_CurrentB = integral.Q_CURRENT;
  IntB = true;
}

}  // namespace analysis
