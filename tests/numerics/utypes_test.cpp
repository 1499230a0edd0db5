// Dimensioning of vectors and matrices, shared storage, and the error state.
#include "utypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace numerics {
namespace {

// Read before any test runs, so that the value is the one the program starts with.
int ErrCodeAtStart = 12345;

class RecordStartState : public ::testing::Environment {
 public:
  void SetUp() override { ErrCodeAtStart = MathErr(); }
};
const auto* const kRecordStart = ::testing::AddGlobalTestEnvironment(new RecordStartState);

TEST(UtypesTest, ErrorStateStartsAtZeroAndKeepsItsCode) {
  EXPECT_EQ(ErrCodeAtStart, 0);
  SetErrCode(-5);
  EXPECT_EQ(MathErr(), -5);
  EXPECT_EQ(MathErr(), -5);  // reading does not clear it
  SetErrCode(MatOk);
  EXPECT_EQ(MathErr(), 0);
}

TEST(UtypesTest, DimVectorGivesZeroedElements) {
  TVector V;
  EXPECT_TRUE(V.Empty());
  DimVector(V, 0);
  ASSERT_FALSE(V.Empty());
  EXPECT_EQ(V.Ub(), 0);
  EXPECT_EQ(V[0], 0.0);

  DimVector(V, MaxSize);
  ASSERT_EQ(V.Ub(), 32767);
  EXPECT_EQ(V[32767], 0.0);
}

TEST(UtypesTest, OutOfRangeRequestsEmptyTheContainerSilently) {
  SetErrCode(-5);
  for (int Ub : {-1, 32768}) {
    TVector V;
    DimVector(V, 3);
    DimVector(V, Ub);
    EXPECT_TRUE(V.Empty()) << Ub;
    TIntVector IV;
    DimIntVector(IV, 3);
    DimIntVector(IV, Ub);
    EXPECT_TRUE(IV.Empty()) << Ub;
  }
  TMatrix A;
  DimMatrix(A, 2, 2);
  DimMatrix(A, 4, 40000);
  EXPECT_TRUE(A.Empty());
  DimMatrix(A, 2, 2);
  DimMatrix(A, -1, 2);
  EXPECT_TRUE(A.Empty());
  EXPECT_EQ(MathErr(), -5);
}

TEST(UtypesTest, RedimensioningKeepsElementsThatRemainValid) {
  struct Case {
    int Ub;
    std::vector<double> expected;
  };
  const std::vector<Case> cases = {
      {6, {1, 2, 3, 4, 5, 0, 0}},
      {2, {1, 2, 3}},
      {4, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    TVector V;
    DimVector(V, 4);
    for (int i = 0; i <= 4; ++i) V[i] = i + 1;
    DimVector(V, c.Ub);
    ASSERT_EQ(V.Ub(), c.Ub);
    for (int i = 0; i <= c.Ub; ++i) EXPECT_EQ(V[i], c.expected[i]) << "Ub " << c.Ub << " i " << i;

    TIntVector IV;
    DimIntVector(IV, 4);
    for (int i = 0; i <= 4; ++i) IV[i] = i + 1;
    DimIntVector(IV, c.Ub);
    ASSERT_EQ(IV.Ub(), c.Ub);
    for (int i = 0; i <= c.Ub; ++i) EXPECT_EQ(IV[i], c.expected[i]) << "Ub " << c.Ub << " i " << i;
  }
}

TEST(UtypesTest, DimMatrixGivesRowsOfZeros) {
  TMatrix A;
  DimMatrix(A, 20000, 4);
  ASSERT_EQ(A.Ub(), 20000);
  for (int i : {0, 1, 20000}) {
    ASSERT_EQ(A[i].Ub(), 4);
    for (int j = 0; j <= 4; ++j) EXPECT_EQ(A[i][j], 0.0);
  }
}

TEST(UtypesTest, DimMatrixKeepsElementsThatRemainValid) {
  TMatrix A;
  DimMatrix(A, 1, 1);
  A[0][0] = 1;
  A[0][1] = 2;
  A[1][0] = 3;
  A[1][1] = 4;

  DimMatrix(A, 2, 2);
  EXPECT_EQ(A[0][0], 1);
  EXPECT_EQ(A[0][1], 2);
  EXPECT_EQ(A[1][0], 3);
  EXPECT_EQ(A[1][1], 4);
  EXPECT_EQ(A[0][2], 0.0);
  EXPECT_EQ(A[1][2], 0.0);
  for (int j = 0; j <= 2; ++j) EXPECT_EQ(A[2][j], 0.0);

  DimMatrix(A, 1, 0);
  ASSERT_EQ(A.Ub(), 1);
  ASSERT_EQ(A[1].Ub(), 0);
  EXPECT_EQ(A[0][0], 1);
  EXPECT_EQ(A[1][0], 3);
}

void Fill(TVector V, double x) {
  V[1] = x;
}

TEST(UtypesTest, HandlesShareStorage) {
  TVector V;
  DimVector(V, 2);
  Fill(V, 7.0);  // a routine given the handle writes the caller's element
  EXPECT_EQ(V[1], 7.0);

  TVector W = V;
  W[2] = 9.0;
  EXPECT_EQ(V[2], 9.0);

  // Storage lives while any handle refers to it.
  V.Reset();
  EXPECT_EQ(W[1], 7.0);
  EXPECT_EQ(W[2], 9.0);

  TMatrix A;
  DimMatrix(A, 1, 1);
  TMatrix B = A;
  B[1][0] = 5.0;
  EXPECT_EQ(A[1][0], 5.0);
}

TEST(UtypesTest, AssignmentReleasesOnlyUnsharedStorage) {
  // Under the sanitizers a storage freed too early or never freed shows here.
  TVector V, W;
  DimVector(V, 3);
  V[3] = 1.5;
  TVector& alias = V;
  V = alias;  // self-assignment keeps the storage
  EXPECT_EQ(V[3], 1.5);

  DimVector(W, 2);
  W = V;  // W's own storage goes, V's is shared
  EXPECT_EQ(W.Data(), V.Data());
  TVector M = static_cast<TVector&&>(W);
  EXPECT_TRUE(W.Empty());
  EXPECT_EQ(M[3], 1.5);

  // Redimensioning one handle gives it new storage; the other keeps the old.
  DimVector(V, 5);
  EXPECT_NE(V.Data(), M.Data());
  EXPECT_EQ(V[3], 1.5);
  EXPECT_EQ(M.Ub(), 3);

  // A row handle outlives its matrix.
  TVector row;
  {
    TMatrix A;
    DimMatrix(A, 2, 2);
    A[2][1] = 4.0;
    row = A[2];
    A = TMatrix();
  }
  EXPECT_EQ(row[1], 4.0);
}

}  // namespace
}  // namespace numerics
