// The integral step: sample minus outside temperature integrated over the
// marked interval, and the heat exchanged during it.
#include "integral.h"

#include "anastate.h"

namespace analysis {

void Integral(const DATA_T* list) {
  const int N = N1 - N0;
  // Left-endpoint rule over records N0+1..N1-1, each weighted with the time
  // to the next record: it covers the time from record N0+1 to record N1.
  // Record N0 contributes nothing. degC*s.
  INT = 0;
  for (int i = 1; i <= N - 1; ++i) {
    const DATA_T& r = list[N0 + i];
    INT += (r.T - r.T_OUT) * (list[N0 + i + 1].MTIME - r.MTIME);
  }
  // The trapezoid rule over every step from record N0 to N1, for the size
  // of the sum's own error.
  double trapezoid = 0;
  for (int k = N0; k < N1; ++k)
    trapezoid += 0.5 * ((list[k].T - list[k].T_OUT) + (list[k + 1].T - list[k + 1].T_OUT)) *
                 (list[k + 1].MTIME - list[k].MTIME);
  INT_RECT_ERROR = INT - trapezoid;
  T1 = list[N0].T;
  T_INFT = list[N1].T;
  T_CHAM = list[N0].TC;
  DELTAT = list[N1].T - list[N0].T;
  // Heat lost to the surroundings plus heat stored in the calorimeter, J.
  // C_P and ALPHA are those the overlay last derived (1.0 if it never did).
  Q = ALPHA * INT + C_P * DELTAT;
  // Q is fixed now; it is a result only if both coefficients are this
  // measurement's. ALPHA is current only if the C_P it used was, so a later
  // linear fit cannot make an old ALPHA count.
  Q_CurrentB = C_P_CurrentB && ALPHA_CurrentB;
  IntB = true;
}

}  // namespace analysis
