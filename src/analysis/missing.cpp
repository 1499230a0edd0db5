// The texts that say what a derived quantity lacks.
#include "missing.h"

#include <cmath>

#include "anastate.h"
#include "linfit.h"

namespace analysis {

namespace {

// Joins two phrases with " and ", dropping an empty one: And("", "x") gives "x", so the list of
// missing fits never starts or ends with a stray "and".
std::string And(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " and " + b;
}

}  // namespace

// Each case first checks whether the quantity is asked for and still missing, and returns ""
// otherwise; only then does it build a text worded for the reader.
std::string MissingFor(Wanted q, const Have& have, Reader reader) {
  const bool tool = reader == Reader::ToolNote, notice = reader == Reader::WindowNotice;
  switch (q) {
    case Wanted::C_P:
      if (!have.lineWithoutHeater) return "";
      return "C_p is not shown: the output voltage is off at the interval's last record (U_H = "
             "0), so the line is no heating. Put the right marker on a record with the heater on.";
    case Wanted::ALPHA:
      if (!have.expFit || have.cp) return "";
      if (notice)
        return "\u03b1 is not shown: it needs the heat capacity C_p from a linear fit of this "
               "measurement. Make the linear fit, then the exponential fit again.";
      return tool ? "no ALPHA without the heat capacity C_P of a linear fit (--lin)"
                  : "no \u03b1 without the heat capacity C_p of a linear fit";
    case Wanted::Q: {
      // No text when there is no integral, when Q was derived, or when the heating route already
      // gives the sample's heat capacity.
      if (!have.integral || have.q || have.heatSample) return "";
      std::string missing;
      if (!have.cp)
        missing = notice ? "a linear fit (for C_p)"
                  : tool ? "a linear fit (--lin)"
                         : "a linear fit";
      // Example: with C_p and α both missing and Reader::ToolNote, this gives "no Q and C_SAMPLE
      // without a linear fit (--lin) and an exponential fit (--exp)".
      if (!have.alpha)
        missing = And(missing, notice ? "an exponential fit (for \u03b1)"
                               : tool ? "an exponential fit (--exp)"
                                      : "an exponential fit");
      const std::string what = tool ? "Q and C_SAMPLE" : "Q and C_sample";
      // Every analysis is there: the integral came before C_P and ALPHA
      // were derived (the window's order of clicks), or they came out as no
      // finite numbers.
      if (missing.empty() && notice)
        return what +
               " are not shown: the integral was made before C_p and \u03b1 of this "
               "measurement were derived. Make the integral again.";
      // Reached with nothing missing only for a note, so the cause named is C_P or ALPHA that are
      // not finite.
      if (missing.empty()) missing = tool ? "finite C_P and ALPHA" : "finite C_p and \u03b1";
      if (notice)
        return what + " are not shown: they need " + missing +
               " of this measurement, made before the integral.";
      return "no " + what + " without " + missing;
    }
    case Wanted::C_SPECIFIC:
      if (!have.mass || have.specific) return "";
      return tool ? "no specific heat without C_SAMPLE_HEAT (--heating and --int, "
                    "loss-corrected) or C_SAMPLE (--lin, --exp and --int, uncorrected)"
                  : "no specific heat without C_sample,heat (heating fit and integral, "
                    "loss-corrected) or C_sample (linear fit, exponential fit and integral, "
                    "uncorrected)";
  }
  // Reached only for a Wanted value outside the four cases.
  return "";
}

Have HaveInState() {
  Have have;
  // Written as !(>= kHeaterOn) so that a NaN U_H also counts as the heater off; U_H = 0.005 V with
  // a nonzero slope gives true. heatSample, mass and specific stay false here.
  have.lineWithoutHeater = LinFitB && std::fabs(A) > 1e-10 && !(std::fabs(U_H) >= kHeaterOn);
  have.cp = C_P_CurrentB;
  have.expFit = ExpFitB;
  have.alpha = ALPHA_CurrentB;
  have.integral = IntB;
  have.q = Q_CurrentB;
  return have;
}

}  // namespace analysis
