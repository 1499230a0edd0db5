// The analysis state shared by the markers, the fits, the integral and the
// result overlay, with its values at program start, and the fit work arrays.
#include "anastate.h"

namespace analysis {

int N0 = 0, N1 = 0;

double A = 0, T_ZERO = 0, U_H = 0;
double R = 4.6;
double C_P = 1.0;
double BETA = 0, T_0 = 0, T_OUT = 0;
double ALPHA = 1.0;
double INT = 0, DELTAT = 0, T1 = 0, T_INFT = 0, T_CHAM = 0, Q = 0;
double INT_RECT_ERROR = 0;

bool LinFitB = false, ExpFitB = false, IntB = false;
bool C_P_CurrentB = false, ALPHA_CurrentB = false, Q_CurrentB = false;

double SE_A = 0, SE_T_ZERO = 0;
double SE_T_0 = 0, SE_BETA = 0, SE_T_OUT = 0;
double RHO1_LIN = 0, NOISE_LIN = 0, SE_FACTOR_LIN = 1;
double RHO1_EXP = 0, NOISE_EXP = 0, SE_FACTOR_EXP = 1;
double REL_SE_U_H = 0;

numerics::TMatrix XX;
numerics::TVector YY, XXN, B;
numerics::TMatrix V;

void InitArrays() {
  // Room for a fit of kFitRows records: rows 1..kFitRows are used, row 0
  // and column 0 never are.
  numerics::DimMatrix(XX, kFitRows, 4);
  numerics::DimVector(YY, kFitRows);
  numerics::DimVector(XXN, kFitRows);
  numerics::DimVector(B, 4);
  numerics::DimMatrix(V, 4, 4);
}

void SizeFitArrays(int N) {
  const int rows = N > kFitRows ? N : kFitRows;
  if (XX.Ub() > rows) {
    // The rows of a long XX share one block, which the rows kept would hold
    // on to: they are copied into storage of their own.
    numerics::TMatrix kept;
    numerics::DimDataMatrix(kept, rows, 4);
    for (int i = 0; i <= rows; ++i)
      for (int j = 0; j <= 4 && j <= XX[i].Ub(); ++j) kept[i][j] = XX[i][j];
    XX = kept;
  } else if (XX.Ub() != rows) {
    numerics::DimDataMatrix(XX, rows, 4);
  }
  if (YY.Ub() != rows) numerics::DimDataVector(YY, rows);
  if (XXN.Ub() != rows) numerics::DimDataVector(XXN, rows);
}

void NewMeasurement() {
  LinFitB = false;
  ExpFitB = false;
  IntB = false;
  C_P_CurrentB = false;
  ALPHA_CurrentB = false;
  Q_CurrentB = false;
}

}  // namespace analysis
