// calorimetry-analyze: re-analyses a stored measurement without the window.
// It loads the file as "Redrow" does, places the markers at the given times
// and runs the same linear fit, exponential fit and integral as the window,
// then prints the result overlay's rows, or every value at full precision as
// JSON for scripts.
//
//   calorimetry-analyze FILE [--lin T0 T1] [--exp T0 T1] [--int T0 T1]
//                       [--resistance OHMS] [--json] [--plot IMAGE] [--residuals IMAGE]
//
// Exit code: 0 when every requested analysis succeeded, 1 when one failed
// (its reason on stderr), 2 for bad arguments or a file that cannot be read.
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "anastate.h"
#include "datat.h"
#include "expfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"
#include "measfile.h"
#include "overlay.h"
#include "paramfile.h"
#include "plots.h"

namespace {

constexpr const char* kUsage =
    "usage: calorimetry-analyze FILE [--lin T0 T1] [--exp T0 T1] [--int T0 T1]\n"
    "                           [--resistance OHMS] [--json] [--plot IMAGE]\n"
    "                           [--residuals IMAGE]\n"
    "  FILE              a measurement file as the program saves it\n"
    "  --lin T0 T1       linear fit between the markers at T0 and T1 (seconds)\n"
    "  --exp T0 T1       exponential fit between T0 and T1\n"
    "  --int T0 T1       integral between T0 and T1\n"
    "  --resistance OHMS heater resistance instead of the one in \"param.dat\"\n"
    "  --json            every value at full precision as one JSON object\n"
    "  --plot IMAGE      the chart as the window shows it after the analyses, as a\n"
    "                    PNG or JPEG file (by the extension)\n"
    "  --residuals IMAGE the residuals of each fit against time, PNG or JPEG\n"
    "At least one analysis is needed; they run in the order linear, exponential,\n"
    "integral, as in the window.\n";

// Marker positions of one analysis, in seconds of the measurement.
struct Markers {
  double pos1, pos2;
};

struct Args {
  std::string file;
  std::optional<Markers> lin, exp, integral;
  std::optional<double> resistance;
  bool json = false;
  std::string plot, residuals;
};

// A whole argument as a decimal number; to_chars/from_chars ignore the
// locale, so "4.6" is read the same everywhere.
bool ParseNumber(const char* text, double& value) {
  const char* end = text + std::strlen(text);
  const auto res = std::from_chars(text, end, value);
  return res.ec == std::errc() && res.ptr == end && res.ptr != text;
}

// Fills args, or returns why the command line is not usable.
std::string ParseArgs(int argc, char** argv, Args& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&](double& v) -> std::string {
      if (i + 1 >= argc) return arg + " needs more values";
      if (!ParseNumber(argv[i + 1], v)) return arg + ": \"" + argv[i + 1] + "\" is not a number";
      ++i;
      return "";
    };
    if (arg == "--lin" || arg == "--exp" || arg == "--int") {
      std::optional<Markers>& slot = arg == "--lin"   ? args.lin
                                     : arg == "--exp" ? args.exp
                                                      : args.integral;
      if (slot) return arg + " given twice";
      Markers m{};
      if (auto err = number(m.pos1); !err.empty()) return err;
      if (auto err = number(m.pos2); !err.empty()) return err;
      slot = m;
    } else if (arg == "--resistance") {
      if (args.resistance) return arg + " given twice";
      double r = 0;
      if (auto err = number(r); !err.empty()) return err;
      args.resistance = r;
    } else if (arg == "--plot" || arg == "--residuals") {
      std::string& slot = arg == "--plot" ? args.plot : args.residuals;
      if (i + 1 >= argc) return arg + " needs a file name";
      if (plots::ImageFormat(argv[i + 1]).empty())
        return arg + ": \"" + argv[i + 1] + "\" is neither .png nor .jpg";
      slot = argv[++i];
    } else if (arg == "--json") {
      args.json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (!args.file.empty()) {
      return "more than one file given: \"" + args.file + "\" and \"" + arg + "\"";
    } else {
      args.file = arg;
    }
  }
  if (args.file.empty()) return "no measurement file given";
  if (!args.lin && !args.exp && !args.integral) return "no analysis requested";
  if (!args.residuals.empty() && !args.lin && !args.exp) return "--residuals needs --lin or --exp";
  return "";
}

// The toolkit's regression writes "TRUE" on standard output when it refuses
// a zero starting value. Our standard output carries only the results, so
// while the analyses run that line goes to stderr instead.
class StdoutToStderr {
 public:
  StdoutToStderr() {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~StdoutToStderr() {
    std::cout.flush();
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
  }
  StdoutToStderr(const StdoutToStderr&) = delete;
  StdoutToStderr& operator=(const StdoutToStderr&) = delete;

 private:
  int saved_ = -1;
};

// One JSON value: a finite number at full precision (as "%.17g", but
// independent of the locale), otherwise null.
std::string JsonNumber(bool known, double v) {
  if (!known || !std::isfinite(v)) return "null";
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return std::string(buf, res.ptr);
}

std::string JsonInt(bool known, int v) {
  return known ? std::to_string(v) : "null";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
  }
  Args args;
  if (const std::string err = ParseArgs(argc, argv, args); !err.empty()) {
    std::cerr << "calorimetry-analyze: " << err << "\n" << kUsage;
    return 2;
  }

  // Records live at 1..DataNum as in the window's measurement list.
  std::vector<DATA_T> list(DATASIZE + 1);
  const measfile::LoadResult load = measfile::LoadRecords(args.file, list.data());
  if (load.status == measfile::LoadResult::Failed) {
    std::cerr << "calorimetry-analyze: " << load.reason << "\n";
    return 2;
  }
  if (load.status == measfile::LoadResult::Partial)
    std::cerr << "calorimetry-analyze: warning: " << load.reason << "; analysing the " << load.count
              << " records read\n";
  const int DataNum = load.count;

  if (args.resistance) {
    analysis::R = *args.resistance;
  } else if (paramfile::ReadParam("param.dat", analysis::R) > 0) {
    // The window goes on with 0 ohms as well; say so, since it makes C_P infinite.
    std::cerr << "calorimetry-analyze: warning: \"param.dat\" holds no resistance; using "
              << analysis::R << " ohms\n";
  }
  analysis::InitArrays();

  bool allOk = true;
  analysis::FitOutcome lin, exp;
  {
    StdoutToStderr redirect;
    auto report = [&](const analysis::FitOutcome& out) {
      if (!out.ok) {
        std::cerr << "calorimetry-analyze: " << out.reason << "\n";
        allOk = false;
      }
    };
    // Each analysis is followed by a repaint of the overlay, which derives
    // C_P and ALPHA for the next one, as in the window.
    if (args.lin) {
      analysis::GetInterval(list.data(), DataNum, args.lin->pos1, args.lin->pos2);
      lin = analysis::LinFit(list.data());
      report(lin);
      analysis::OverlayRows();
    }
    if (args.exp) {
      analysis::GetInterval(list.data(), DataNum, args.exp->pos1, args.exp->pos2);
      exp = analysis::ExpFit(list.data());
      report(exp);
      analysis::OverlayRows();
    }
    if (args.integral) {
      analysis::GetInterval(list.data(), DataNum, args.integral->pos1, args.integral->pos2);
      analysis::Integral(list.data());
      analysis::OverlayRows();
    }
  }

  using namespace analysis;
  const std::vector<OverlayRow> rows = OverlayRows();
  if (!args.json) {
    for (const OverlayRow& row : rows) std::cout << PlainText(row) << "\n";
  } else {
    const bool linOk = LinFitB, expOk = ExpFitB, intOk = IntB;
    // C_P is derived only from a sloped line; otherwise it is not this run's.
    const bool cpKnown = linOk && std::fabs(A) > 1e-10;
    const std::pair<const char*, std::string> fields[] = {
        {"N0", JsonInt(true, N0)},
        {"N1", JsonInt(true, N1)},
        {"A", JsonNumber(linOk, A)},
        {"T_ZERO", JsonNumber(linOk, T_ZERO)},
        {"U_H", JsonNumber(linOk, U_H)},
        {"C_P", JsonNumber(cpKnown, C_P)},
        {"BETA", JsonNumber(expOk, BETA)},
        {"T_0", JsonNumber(expOk, T_0)},
        {"T_OUT", JsonNumber(expOk, T_OUT)},
        {"ALPHA", JsonNumber(expOk, ALPHA)},
        {"INT", JsonNumber(intOk, INT)},
        {"DELTAT", JsonNumber(intOk, DELTAT)},
        {"T1", JsonNumber(intOk, T1)},
        {"T_INFT", JsonNumber(intOk, T_INFT)},
        {"T_CHAM", JsonNumber(intOk, T_CHAM)},
        {"Q", JsonNumber(intOk, Q)},
        {"C_SAMPLE", JsonNumber(intOk, Q / (T_CHAM - T_INFT))},
        {"LIN_CODE", JsonInt(args.lin.has_value(), lin.code)},
        {"EXP_CODE", JsonInt(args.exp.has_value(), exp.code)},
        {"LIN_POINTS", JsonInt(args.lin.has_value(), lin.points)},
        {"EXP_POINTS", JsonInt(args.exp.has_value(), exp.points)},
        {"SE_A", JsonNumber(linOk, SE_A)},
        {"SE_T_ZERO", JsonNumber(linOk, SE_T_ZERO)},
        {"SE_T_0", JsonNumber(expOk, SE_T_0)},
        {"SE_BETA", JsonNumber(expOk, SE_BETA)},
        {"SE_T_OUT", JsonNumber(expOk, SE_T_OUT)},
    };
    std::cout << "{";
    const char* sep = "";
    for (const auto& [key, value] : fields) {
      std::cout << sep << "\"" << key << "\": " << value;
      sep = ", ";
    }
    std::cout << "}\n";
  }
  if (!args.plot.empty() || !args.residuals.empty()) {
    auto pair = [](const std::optional<Markers>& m) {
      return m ? std::optional(std::pair(m->pos1, m->pos2)) : std::nullopt;
    };
    const plots::Request images{args.plot,    args.residuals, list.data(),    DataNum,
                                load.timeMax, pair(args.lin), pair(args.exp), pair(args.integral)};
    if (!plots::WriteImages(images)) return 2;
  }
  return allOk ? 0 : 1;
}
