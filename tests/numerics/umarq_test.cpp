// Marquardt: the order of objective and Hessian calls, the damping, and what
// each exit leaves in X, F_min, H_inv and the error state.
#include "umarq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testmatrix.h"

namespace numerics {
namespace {

struct Call {
  char kind;  // 'F' objective, 'H' Hessian
  double x1, x2;
};
std::vector<Call> Calls;

// Least squares of y = b1 exp(-b2 t) on five exact points of 2 exp(-0.5 t),
// with G and H as half the gradient and the Gauss-Newton Hessian.
const double Ts[5] = {0, 1, 2, 3, 4};
double Ys(int k) {
  return 2 * std::exp(-0.5 * Ts[k]) + (k % 2 ? 1e-3 : -1e-3);
}

double ExpSSQ(TVector B) {
  Calls.push_back({'F', B[1], B[2]});
  double s = 0;
  for (int k = 0; k < 5; ++k) {
    const double r = Ys(k) - B[1] * std::exp(-B[2] * Ts[k]);
    s += r * r;
  }
  return s;
}

void ExpHessGrad(TVector B, TVector G, TMatrix H) {
  Calls.push_back({'H', B[1], B[2]});
  G[1] = G[2] = H[1][1] = H[1][2] = H[2][2] = 0;
  for (int k = 0; k < 5; ++k) {
    const double e = std::exp(-B[2] * Ts[k]);
    const double r = Ys(k) - B[1] * e;
    const double d1 = e, d2 = -Ts[k] * B[1] * e;
    G[1] -= d1 * r;
    G[2] -= d2 * r;
    H[1][1] += d1 * d1;
    H[1][2] += d1 * d2;
    H[2][2] += d2 * d2;
  }
  H[2][1] = H[1][2];
}

// u^2 + 2 v^2 + u v + Offset with u = x1 - 1, v = x2 + 2: an exact
// quadratic, minimum at (1, -2), Hessian ((2, 1), (1, 4)).
constexpr double Q1 = 1.0, Q2 = -2.0;
double Offset = 1.0;
double Quad(TVector X) {
  Calls.push_back({'F', X[1], X[2]});
  const double u = X[1] - Q1, v = X[2] - Q2;
  return u * u + 2 * v * v + u * v + Offset;
}
void QuadHessGrad(TVector X, TVector G, TMatrix H) {
  Calls.push_back({'H', X[1], X[2]});
  const double u = X[1] - Q1, v = X[2] - Q2;
  G[1] = 2 * u + v;
  G[2] = 4 * v + u;
  H[1][1] = 2;
  H[1][2] = H[2][1] = 1;
  H[2][2] = 4;
}

// Hessian that is zero: every solve is singular.
void ZeroHessGrad(TVector X, TVector G, TMatrix H) {
  Calls.push_back({'H', X[1], X[2]});
  G[1] = G[2] = 1;
  H[1][1] = H[1][2] = H[2][1] = H[2][2] = 0;
}

struct Problem {
  TVector X;
  TVector G;
  TMatrix H_inv;
  double F_min = -1, Det = -1;
  Problem(double x1, double x2) {
    X = MakeVector({0, x1, x2});
    DimVector(G, 2);
    DimMatrix(H_inv, 2, 2);
    for (int i = 0; i <= 2; ++i)
      for (int j = 0; j <= 2; ++j) H_inv[i][j] = 77;
  }
  void Run(TFuncNVar f, THessGrad hg, int MaxIter, double Tol = 1e-8) {
    Calls.clear();
    Marquardt(f, hg, X, 1, 2, MaxIter, Tol, F_min, G, H_inv, Det);
  }
};

bool SamePoint(const Call& a, const Call& b) {
  return a.x1 == b.x1 && a.x2 == b.x2;
}

TEST(MarquardtTest, CallOrderOfObjectiveAndHessian) {
  Problem p(1.0, 0.1);
  p.Run(ExpSSQ, ExpHessGrad, 1000);
  ASSERT_EQ(MathErr(), OptOk);
  EXPECT_NEAR(p.X[1], 2.0, 1e-2);
  EXPECT_NEAR(p.X[2], 0.5, 1e-2);

  // F at the start, then per iteration H and its line searches (at least
  // four calls each), then the closing H and one F at the returned point.
  ASSERT_GE(Calls.size(), 7u);
  EXPECT_EQ(Calls[0].kind, 'F');
  EXPECT_EQ(Calls[0].x1, 1.0);
  EXPECT_EQ(Calls[0].x2, 0.1);
  EXPECT_EQ(Calls[1].kind, 'H');
  EXPECT_TRUE(SamePoint(Calls[1], Calls[0]));
  const Call& last = Calls.back();
  EXPECT_EQ(last.kind, 'F');
  EXPECT_EQ(last.x1, p.X[1]);
  EXPECT_EQ(last.x2, p.X[2]);
  EXPECT_EQ(Calls[Calls.size() - 2].kind, 'H');
  EXPECT_EQ(p.F_min, ExpSSQ(p.X));

  // Every later H comes at a point one of the preceding line searches
  // returned, which is always one of their trial points.
  size_t prevH = 1;
  int hessians = 1;
  for (size_t i = 2; i + 1 < Calls.size(); ++i) {
    if (Calls[i].kind != 'H') continue;
    ++hessians;
    EXPECT_GE(i - prevH - 1, 4u) << "call " << i;
    bool found = false;
    for (size_t j = prevH + 1; j < i; ++j) found = found || SamePoint(Calls[j], Calls[i]);
    EXPECT_TRUE(found) << "call " << i;
    prevH = i;
  }
  EXPECT_GE(hessians, 3);
}

TEST(MarquardtTest, FirstDirectionSolvesTheDampedSystem) {
  // From (0, 0): G = (0, 7), H = ((2, 1), (1, 4)) with the diagonal times 1.01.
  Problem p(0.0, 0.0);
  p.Run(Quad, QuadHessGrad, 1);
  ASSERT_GE(Calls.size(), 4u);
  const double a = 2.02, b = 1, d = 4.04, det = a * d - b * b;
  const double g1 = 0, g2 = 7;
  const double dx1 = (d * -g1 - b * -g2) / det, dx2 = (a * -g2 - b * -g1) / det;
  const double norm = std::sqrt(dx1 * dx1 + dx2 * dx2);
  // The line search's second trial is at factor 0.1 times the length.
  EXPECT_NEAR(Calls[3].x1, 0.1 * norm * dx1, 1e-14);
  EXPECT_NEAR(Calls[3].x2, 0.1 * norm * dx2, 1e-14);
}

TEST(MarquardtTest, ConvergesOnAQuadraticWithTheUndampedInverse) {
  Problem p(0.0, 0.0);
  p.Run(Quad, QuadHessGrad, 1000);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_NEAR(p.X[1], Q1, 1e-12);
  EXPECT_NEAR(p.X[2], Q2, 1e-12);
  // Inverse of ((2, 1), (1, 4)), determinant 7.
  EXPECT_NEAR(p.H_inv[1][1], 4.0 / 7.0, 1e-15);
  EXPECT_NEAR(p.H_inv[1][2], -1.0 / 7.0, 1e-15);
  EXPECT_NEAR(p.H_inv[2][2], 2.0 / 7.0, 1e-15);
  EXPECT_NEAR(p.Det, 7.0, 1e-14);
  EXPECT_EQ(p.H_inv[0][0], 77);  // outside Lb..Ub untouched
}

TEST(MarquardtTest, NoIterationGivesInverseHessianAtStart) {
  Problem p(0.5, -1.0);
  p.Run(Quad, QuadHessGrad, 0);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_EQ(p.X[1], 0.5);
  EXPECT_EQ(p.X[2], -1.0);
  EXPECT_EQ(p.F_min, 0.25 + 2 - 0.5 + 1);  // u = -0.5, v = 1
  EXPECT_NEAR(p.H_inv[1][1], 4.0 / 7.0, 1e-15);
  EXPECT_NEAR(p.H_inv[2][1], -1.0 / 7.0, 1e-15);
  ASSERT_EQ(Calls.size(), 2u);
  EXPECT_EQ(Calls[0].kind, 'F');
  EXPECT_EQ(Calls[1].kind, 'H');

  Problem s(0.5, -1.0);
  s.Run(Quad, ZeroHessGrad, -3);
  EXPECT_EQ(MathErr(), OptSing);
  EXPECT_EQ(s.X[1], 0.5);
  EXPECT_EQ(s.H_inv[1][1], 77);
  EXPECT_EQ(s.G[1], 1.0);
}

TEST(MarquardtTest, SingularHessianDuringIteration) {
  Problem p(0.5, -1.0);
  p.Run(Quad, ZeroHessGrad, 10);
  EXPECT_EQ(MathErr(), OptSing);
  EXPECT_EQ(p.X[1], 0.5);
  EXPECT_EQ(p.X[2], -1.0);
  EXPECT_EQ(p.H_inv[1][1], 77);  // the caller's contents: no solve succeeded
}

TEST(MarquardtTest, IterationLimitEndsRightAfterTheNextHessian) {
  Problem p(1.0, 0.1);
  p.Run(ExpSSQ, ExpHessGrad, 1);
  EXPECT_EQ(MathErr(), OptNonConv);
  ASSERT_GE(Calls.size(), 3u);
  EXPECT_EQ(Calls.back().kind, 'H');
  // The second H is the last call, at the accepted point, which X holds.
  EXPECT_EQ(Calls.back().x1, p.X[1]);
  EXPECT_EQ(Calls.back().x2, p.X[2]);
  int hessians = 0;
  for (const Call& c : Calls) hessians += c.kind == 'H';
  EXPECT_EQ(hessians, 2);
}

TEST(MarquardtTest, PerfectFitEndsWithBigLambdaAfterSixLineSearches) {
  // Zero at the start and never negative: 0 < 0 fails every acceptance test.
  Offset = 0.0;
  Problem p(Q1, Q2);
  p.Run(Quad, QuadHessGrad, 1000);
  Offset = 1.0;
  EXPECT_EQ(MathErr(), OptBigLambda);
  // The gradient is zero, so every search makes four calls, all at the
  // start point: F, H, then six searches with damping 0.01 to 1000.
  EXPECT_EQ(Calls.size(), 1u + 1u + 6u * 4u);
  int hessians = 0;
  for (const Call& c : Calls) {
    hessians += c.kind == 'H';
    EXPECT_EQ(c.x1, Q1);
    EXPECT_EQ(c.x2, Q2);
  }
  EXPECT_EQ(hessians, 1);
}

TEST(MarquardtTest, ZeroGradientConvergesInPlace) {
  Problem p(Q1, Q2);
  Calls.clear();
  TVector G;
  DimVector(G, 2);
  TMatrix H;
  DimMatrix(H, 2, 2);
  QuadHessGrad(p.X, G, H);
  ASSERT_EQ(G[1], 0.0);
  ASSERT_EQ(G[2], 0.0);
  p.Run(Quad, QuadHessGrad, 1000);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_EQ(p.X[1], Q1);
  EXPECT_EQ(p.X[2], Q2);
  // F, H, one line search of four calls, closing H and F.
  ASSERT_EQ(Calls.size(), 1u + 1u + 4u + 1u + 1u);
  EXPECT_EQ(Calls[6].kind, 'H');
  EXPECT_EQ(Calls[7].kind, 'F');
}

}  // namespace
}  // namespace numerics
