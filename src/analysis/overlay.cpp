// The result overlay's rows: the fits' values, and C_P and ALPHA as
// DeriveHeatCapacity left them. The window draws the rows on the chart after
// every repaint; the command-line tool prints them.
#include "overlay.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "anastate.h"
#include "heatcapacity.h"

namespace analysis {

std::string FormatNumber(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  if (v == 0) return "0";  // also -0, which must not show its sign

  // Round once, to 4 significant digits, and read digits and decade from the
  // rounded value: 9999.5 becomes 1.000e+04 and so switches to scientific
  // form. to_chars ignores the locale, so the point stays a point even when
  // the window has set a German one.
  char buf[32];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 3);
  const std::string_view sci(buf, res.ptr - buf);  // "d.dddE+xx"
  const std::string digits{sci[0], sci[2], sci[3], sci[4]};
  int exp10 = 0;
  const auto epos = sci.find('e');
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exp10);

  auto dropZeros = [](std::string s) {
    if (s.find('.') == std::string::npos) return s;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  };

  std::string out = v < 0 ? "-" : "";
  if (exp10 >= 4 || exp10 < -5) {
    out += dropZeros(digits.substr(0, 1) + "." + digits.substr(1));
    out += "E" + std::to_string(exp10);
  } else if (exp10 >= 0) {
    out += dropZeros(digits.substr(0, exp10 + 1) + "." + digits.substr(exp10 + 1));
  } else {
    out += dropZeros("0." + std::string(-exp10 - 1, '0') + digits);
  }
  return out;
}

std::string Fixed(double x, int decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return FormatNumber(x);
  std::string s(buf, res.ptr);
  if (s.find_first_not_of("-0.") == std::string::npos) s = std::string(s, s[0] == '-' ? 1 : 0);
  return s;
}

std::vector<OverlayRow> OverlayRows() {
  std::vector<OverlayRow> rows;
  const auto F = FormatNumber;

  if (LinFitB) {
    rows.push_back({"a", "=", F(A) + " C/s"});
    rows.push_back({"T<sub>zero</sub>= " + F(T_ZERO) + " C"});
    // A flat line gives no heat capacity; C_P then keeps its last value,
    // which the exponential block and the next integral go on using.
    if (LineGivesHeatCapacity()) rows.push_back({"C<sub>p</sub>= " + F(C_P) + "J/C"});
  }
  if (ExpFitB) {
    rows.push_back({"&beta", "=", F(BETA) + " 1/s"});
    rows.push_back({"T<sub>0</sub>= " + F(T_0) + " C"});
    rows.push_back({"T<sub>out</sub>= " + F(T_OUT) + " C"});
    if (C_P_CurrentB) rows.push_back({"&alpha", "=", F(ALPHA) + " W/C"});
  }
  if (IntB) {
    rows.push_back({"Int=", F(INT) + " Cs"});
    rows.push_back({"&Delta", "T= " + F(DELTAT) + " C"});
    rows.push_back({"T<sub>1</sub>=", F(T1) + " C,   T<sub>2</sub>=",
                    F(T_INFT) + " C,   T<sub>chamber</sub>=", F(T_CHAM) + " C"});
    // The sample's heat capacity is shown, never stored; equal chamber and
    // final temperatures make it infinite or NaN, which is shown as such.
    if (Q_CurrentB)
      rows.push_back({"Q=", F(Q) + " J,   C<sub>sample</sub>=", F(Q / (T_CHAM - T_INFT)) + " J/C"});
  }
  return rows;
}

std::string PlainText(const OverlayRow& row) {
  struct Entity {
    std::string_view name, utf8;
  };
  static constexpr Entity entities[] = {
      {"beta", "\u03b2"}, {"alpha", "\u03b1"}, {"Delta", "\u0394"}};

  std::string out;
  for (const std::string& piece : row) {
    std::string_view s = piece;
    while (!s.empty()) {
      if (s.starts_with("<sub>")) {
        out += '_';
        s.remove_prefix(5);
      } else if (s.starts_with("</sub>")) {
        s.remove_prefix(6);
      } else if (s[0] == '&') {
        // A named character ends at ';' or at the end of the piece.
        const auto end = s.find(';');
        const std::string_view name = s.substr(1, end == std::string_view::npos ? end : end - 1);
        bool known = false;
        for (const Entity& e : entities) {
          if (name == e.name) {
            out += e.utf8;
            known = true;
          }
        }
        if (!known) out += s.substr(0, end == std::string_view::npos ? s.size() : end + 1);
        s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
      } else {
        out += s[0];
        s.remove_prefix(1);
      }
    }
  }
  return out;
}

int RowPitch(double heightOfA) {
  // Half to even under the default rounding mode: an "A" 13 px high gives a
  // pitch of 20 (19.5), one 15 px high gives 22 (22.5).
  return static_cast<int>(std::nearbyint(1.5 * heightOfA));
}

Corner OverlayCornerOf(const std::vector<std::pair<int, int>>& points, PlotArea area, int width,
                       int height) {
  // A few pixels clear of the axes, and of a point's 3 px square.
  constexpr int Gap = 6, Square = 2;
  const Corner corners[] = {
      {X0, Y0},
      {std::max(X0, area.right - Gap - width), Y0},
      {X0, std::max(Y0, area.bottom - Gap - height)},
      {std::max(X0, area.right - Gap - width), std::max(Y0, area.bottom - Gap - height)},
  };
  Corner best = corners[0];
  size_t fewest = SIZE_MAX;
  for (const Corner& c : corners) {
    size_t under = 0;
    for (const auto& [x, y] : points)
      under += x >= c.x - Square && x <= c.x + width + Square && y >= c.y - Square &&
               y <= c.y + height + Square;
    if (under < fewest) fewest = under, best = c;
    if (fewest == 0) break;
  }
  return best;
}

}  // namespace analysis
