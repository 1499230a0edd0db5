// Dimensioning of the toolkit's containers and the process-wide error state
// that every reporting routine of the toolkit stores before it returns.
#include "utypes.h"

namespace numerics {

namespace utypes {
// The code of the latest reporting routine; 0 until one has run. Reading it
// does not clear it.
std::int32_t ErrCode = 0;
}  // namespace utypes

namespace {

// A request outside 0..MaxSize leaves the handle empty; a caller that indexes
// it afterwards is at fault.
bool InRange(int Ub) {
  return Ub >= 0 && Ub <= MaxSize;
}

}  // namespace

void DimVector(TVector& V, int Ub) {
  if (!InRange(Ub)) {
    V.Reset();
    return;
  }
  V.Resize(Ub);
}

void DimIntVector(TIntVector& V, int Ub) {
  if (!InRange(Ub)) {
    V.Reset();
    return;
  }
  V.Resize(Ub);
}

void DimMatrix(TMatrix& A, int Ub1, int Ub2) {
  if (!InRange(Ub1) || !InRange(Ub2)) {
    A.Reset();
    return;
  }
  // Kept rows keep their storage (and so their elements); new rows start empty
  // and are given zeros by the row resize.
  A.Resize(Ub1);
  for (int I = 0; I <= Ub1; ++I) A[I].Resize(Ub2);
}

void DimDataVector(TVector& V, int Ub) {
  if (Ub < 0 || Ub > MaxDataSize) {
    V.Reset();
    return;
  }
  V.Resize(Ub);
}

void DimDataMatrix(TMatrix& A, int Ub1, int Ub2) {
  if (Ub1 < 0 || Ub1 > MaxDataSize || !InRange(Ub2)) {
    A.Reset();
    return;
  }
  A.Resize(Ub1);
  // New rows share one block of zeros instead of an allocation each; kept
  // rows keep their storage (and so their elements).
  long fresh = 0;
  for (int I = 0; I <= Ub1; ++I) fresh += A[I].Empty() ? 1 : 0;
  if (fresh > 1) {
    const long width = Ub2 + 1L;
    const TVector block = TVector::Block(fresh * width);
    long at = 0;
    for (int I = 0; I <= Ub1; ++I) {
      if (!A[I].Empty()) continue;
      A[I].View(block, at, Ub2);
      at += width;
    }
  }
  for (int I = 0; I <= Ub1; ++I) A[I].Resize(Ub2);
}

void SetErrCode(int ErrCode) {
  utypes::ErrCode = ErrCode;
}

int MathErr() {
  return utypes::ErrCode;
}

}  // namespace numerics
