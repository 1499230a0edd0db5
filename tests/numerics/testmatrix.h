// Builds toolkit containers from literals for the toolkit's tests.
#pragma once

#include <initializer_list>

#include "utypes.h"

namespace numerics {

// Rows given from index Lb on; rows and columns below Lb are left at 0.0.
inline TMatrix MakeMatrix(std::initializer_list<std::initializer_list<double>> rows, int Lb = 0,
                          int ExtraCols = 0) {
  const int n = static_cast<int>(rows.size());
  int cols = 0;
  for (const auto& r : rows) cols = static_cast<int>(r.size());
  TMatrix A;
  DimMatrix(A, Lb + n - 1, Lb + cols - 1 + ExtraCols);
  int i = Lb;
  for (const auto& r : rows) {
    int j = Lb;
    for (double x : r) A[i][j++] = x;
    ++i;
  }
  return A;
}

inline TVector MakeVector(std::initializer_list<double> xs, int Lb = 0) {
  TVector V;
  DimVector(V, Lb + static_cast<int>(xs.size()) - 1);
  int i = Lb;
  for (double x : xs) V[i++] = x;
  return V;
}

}  // namespace numerics
