// Containers, procedure types and the process-wide error state of the
// numerical toolkit. Every other toolkit unit and the analysis code use them.
#pragma once

#include <cstdint>

namespace numerics {

// Error codes. Families share values; a caller reads a code by the routine it called.
constexpr int MatOk = 0;
constexpr int MatNonConv = -1;
constexpr int MatSing = -2;
constexpr int MatErrDim = -3;
constexpr int MatNotPD = -4;

constexpr int OptOk = 0;
constexpr int OptNonConv = -1;
constexpr int OptSing = -2;
constexpr int OptBigLambda = -5;

constexpr int NLMaxPar = -6;
constexpr int NLNullPar = -7;

constexpr int FOk = 0;
constexpr int FDomain = -1;
constexpr int FSing = -2;
constexpr int FOverflow = -3;
constexpr int FUnderflow = -4;
constexpr int FTLoss = -5;
constexpr int FPLoss = -6;

// 2^-52, the spacing of doubles just above 1.
constexpr double MachEp = 2.220446049250313e-16;
// Largest upper bound a dimensioning request accepts.
constexpr int MaxSize = 32767;
// Largest upper bound of the data columns of a fit (DimDataVector,
// DimDataMatrix): a measurement of weeks at one record a second.
constexpr int MaxDataSize = 0x7ffffff0;

// A handle to a 0..Ub array on the heap. Copying the handle shares the
// storage, so a routine given a container works on the caller's elements;
// the storage goes when the last handle to it does. Element access is not
// bounds-checked.
//
// The count of handles is a plain integer, not an atomic: the toolkit runs on
// one thread, and the regression copies a handle into every call of the
// caller's model (hundreds of thousands per fit), where a locked increment
// and decrement would cost more than the model's arithmetic.
template <typename T>
class THandle {
 public:
  THandle() = default;
  THandle(const THandle& o) noexcept : store_(o.store_), data_(o.data_), ub_(o.ub_) {
    if (store_ != nullptr) ++store_->refs;
  }
  THandle(THandle&& o) noexcept : store_(o.store_), data_(o.data_), ub_(o.ub_) {
    o.store_ = nullptr;
    o.data_ = nullptr;
    o.ub_ = -1;
  }
  THandle& operator=(const THandle& o) noexcept {
    THandle keep(o);  // safe when o is this handle or lives in our storage
    Swap(keep);
    return *this;
  }
  THandle& operator=(THandle&& o) noexcept {
    THandle keep(static_cast<THandle&&>(o));
    Swap(keep);
    return *this;
  }
  ~THandle() { Release(); }

  T& operator[](int i) const { return data_[i]; }
  bool Empty() const { return data_ == nullptr; }
  int Ub() const { return ub_; }  // -1 when empty
  T* Data() const { return data_; }

  // Used by the dimensioning operations only.
  void Reset() {
    THandle none;
    Swap(none);
  }
  void Resize(int ub) {
    if (data_ != nullptr && ub == ub_) return;
    THandle fresh;
    fresh.store_ = new Store{1, new T[ub + 1](), nullptr};
    fresh.data_ = fresh.store_->elems;
    fresh.ub_ = ub;
    for (int i = 0; i <= ub && i <= ub_; ++i) fresh.data_[i] = data_[i];
    Swap(fresh);
  }
  // A block of count zeros, only to hand out views of (its Ub means nothing).
  static THandle Block(long count) {
    THandle b;
    b.store_ = new Store{1, new T[count](), nullptr};
    b.data_ = b.store_->elems;
    b.ub_ = 0;
    return b;
  }
  // Makes this handle a view of elements offset..offset+ub of block's
  // storage, which then lives as long as the view does. The rows of a long
  // data matrix share one block this way instead of one allocation each.
  void View(const THandle& block, long offset, int ub) {
    Store* s = new Store{1, block.data_ + offset, block.store_};
    ++block.store_->refs;
    THandle view;
    view.store_ = s;
    view.data_ = s->elems;
    view.ub_ = ub;
    Swap(view);
  }

 private:
  struct Store {
    long refs;
    T* elems;
    Store* block;  // a view's: the store that owns elems; nullptr when this one does
  };

  void Swap(THandle& o) noexcept {
    Store* s = store_;
    store_ = o.store_;
    o.store_ = s;
    T* d = data_;
    data_ = o.data_;
    o.data_ = d;
    const int u = ub_;
    ub_ = o.ub_;
    o.ub_ = u;
  }
  static void Drop(Store* s) noexcept {
    if (--s->refs != 0) return;
    if (s->block != nullptr) {
      Drop(s->block);
    } else {
      delete[] s->elems;
    }
    delete s;
  }
  void Release() noexcept {
    if (store_ != nullptr) Drop(store_);
  }

  Store* store_ = nullptr;
  T* data_ = nullptr;
  int ub_ = -1;
};

using TVector = THandle<double>;
using TIntVector = THandle<std::int32_t>;
// A matrix is a handle to rows; each row is a TVector. A[i][j] is row i, column j.
using TMatrix = THandle<TVector>;

enum TOptAlgo { NL_MARQ = 0, NL_SIMP = 1, NL_BFGS = 2, NL_SA = 3, NL_GA = 4 };
enum TRegMode { OLS = 0, WLS = 1 };

using TFuncNVar = double (*)(TVector X);
using THessGrad = void (*)(TVector X, TVector G, TMatrix H);
using TRegFunc = double (*)(double X, TVector B);
using TDerivProc = void (*)(double X, double Y, TVector B, TVector D);

// Dimensioning: an upper bound below 0 or above MaxSize leaves the handle
// empty. Otherwise existing elements keep their values and new ones are 0.
void DimVector(TVector& V, int Ub);
void DimIntVector(TIntVector& V, int Ub);
void DimMatrix(TMatrix& A, int Ub1, int Ub2);
// The same for the data columns of a fit, which may be longer than MaxSize:
// any upper bound 0..MaxDataSize is accepted (for a matrix, its rows).
void DimDataVector(TVector& V, int Ub);
void DimDataMatrix(TMatrix& A, int Ub1, int Ub2);

// The error state: one process-wide code, 0 at start.
void SetErrCode(int ErrCode);
int MathErr();

}  // namespace numerics
