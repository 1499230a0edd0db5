// calorimetry-analyze: re-analyses stored measurements without the window.
// It loads each file as "Redrow" does, places the markers at the given times
// and runs the same linear fit, exponential fit and integral as the window,
// and on request the heating fit with heat loss, then prints the result
// overlay's rows and the derived quantities with their standard errors, or
// every value at full precision as one JSON object per file for scripts.
//
//   calorimetry-analyze [--lin T0 T1] [--exp T0 T1] [--int T0 T1]
//                       [--heating T0 T1] [--resistance OHMS] [--json]
//                       [--plot IMAGE] [--residuals IMAGE] FILE...
//
// Exit code, the worst over all files: 0 when every requested analysis
// succeeded, 1 when one failed (its reason on stderr), 2 for bad arguments,
// an unreadable parameter file or a file that cannot be read.
#include <unistd.h>

#include <algorithm>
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
#include "heatfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"
#include "measfile.h"
#include "overlay.h"
#include "paramfile.h"
#include "plots.h"
#include "uncertainty.h"

namespace {

constexpr const char* kUsage =
    "usage: calorimetry-analyze [--lin T0 T1] [--exp T0 T1] [--int T0 T1]\n"
    "                           [--heating T0 T1] [--resistance OHMS] [--json]\n"
    "                           [--plot IMAGE] [--residuals IMAGE] FILE...\n"
    "  FILE...           measurement files as the program saves them; each is\n"
    "                    analysed the same way\n"
    "  --lin T0 T1       linear fit between the markers at T0 and T1 (seconds)\n"
    "  --exp T0 T1       exponential fit between T0 and T1\n"
    "  --int T0 T1       integral between T0 and T1\n"
    "  --heating T0 T1   heat capacity and heat loss from the heating between T0\n"
    "                    and T1, fitted with Newton's law of cooling\n"
    "  --resistance OHMS heater resistance instead of the one in \"param.dat\"\n"
    "  --json            every value at full precision, one JSON object per file\n"
    "  --plot IMAGE      the chart as the window shows it after the analyses, as a\n"
    "                    PNG or JPEG file (by the extension); with several files\n"
    "                    each image is named after its file: chart_run1.png\n"
    "  --residuals IMAGE the residuals of each fit against time, PNG or JPEG\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "At least one analysis is needed; they run in the order linear, exponential,\n"
    "heating, integral, as in the window.\n";

// Marker positions of one analysis, in seconds of the measurement.
struct Markers {
  double pos1, pos2;
};

struct Args {
  std::vector<std::string> files;
  std::optional<Markers> lin, exp, integral, heating;
  std::optional<double> resistance;
  bool json = false;
  std::string plot, residuals;
};

// The options, each with what it takes and where that goes.
struct OptionEntry {
  const char* name;
  std::optional<Markers> Args::*markers;  // two times
  std::optional<double> Args::*number;    // one number
  bool Args::*flag;                       // nothing
};

constexpr OptionEntry kOptions[] = {
    {"--lin", &Args::lin, nullptr, nullptr},
    {"--exp", &Args::exp, nullptr, nullptr},
    {"--int", &Args::integral, nullptr, nullptr},
    {"--heating", &Args::heating, nullptr, nullptr},
    {"--resistance", nullptr, &Args::resistance, nullptr},
    {"--json", nullptr, nullptr, &Args::json},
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
    const OptionEntry* option = nullptr;
    for (const OptionEntry& o : kOptions)
      if (arg == o.name) option = &o;
    if (option && option->markers) {
      std::optional<Markers>& slot = args.*(option->markers);
      if (slot) return arg + " given twice";
      Markers m{};
      if (auto err = number(m.pos1); !err.empty()) return err;
      if (auto err = number(m.pos2); !err.empty()) return err;
      slot = m;
    } else if (option && option->number) {
      std::optional<double>& slot = args.*(option->number);
      if (slot) return arg + " given twice";
      double v = 0;
      if (auto err = number(v); !err.empty()) return err;
      slot = v;
    } else if (option && option->flag) {
      args.*(option->flag) = true;
    } else if (arg == "--plot" || arg == "--residuals") {
      std::string& slot = arg == "--plot" ? args.plot : args.residuals;
      if (!slot.empty()) return arg + " given twice";
      if (i + 1 >= argc) return arg + " needs a file name";
      if (plots::ImageFormat(argv[i + 1]).empty())
        return arg + ": \"" + argv[i + 1] + "\" is neither .png nor .jpg";
      slot = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      args.files.push_back(arg);
    }
  }
  if (args.files.empty()) return "no measurement file given";
  if (!args.lin && !args.exp && !args.integral && !args.heating) return "no analysis requested";
  if (!args.residuals.empty() && !args.lin && !args.exp && !args.heating)
    return "--residuals needs --lin, --exp or --heating";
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

// One requested fit: what became of it and the records it used, so that its
// curve and residuals can be drawn again.
struct FitRun {
  bool requested = false;
  analysis::FitOutcome outcome;
  int N0 = 0, N1 = 0;
};

// Everything one file gave: the fits' outcomes, the values of the analysis
// state after them (kept here, since the next file overwrites the state),
// and the derived quantities with their standard errors.
struct FileRun {
  std::string file;
  int exitCode = 0;
  std::string error;  // why the file could not be analysed at all
  int DataNum = 0;
  double timeMax = 0;  // the time axis after loading, as "Redrow" sets it
  FitRun lin, exp, integral;
  bool heatRequested = false;
  analysis::HeatResult heat;
  std::vector<analysis::OverlayRow> rows;
  // A snapshot of the analysis state after the run.
  int N0 = 0, N1 = 0;
  double A = 0, T_ZERO = 0, U_H = 0, SE_A = 0, SE_T_ZERO = 0;
  double BETA = 0, T_0 = 0, T_OUT = 0, SE_T_0 = 0, SE_BETA = 0, SE_T_OUT = 0;
  double INT = 0, DELTAT = 0, T1 = 0, T_INFT = 0, T_CHAM = 0;
  bool LinFitB = false, ExpFitB = false, IntB = false;
  analysis::Derived derived;
  analysis::HeatDerived heatDerived;
};

// Runs the requested analyses on the records list[1..DataNum], in the
// window's order, each followed by a repaint of the overlay, which derives
// C_P and ALPHA for the next one. Reasons of failed analyses and notes on
// values left out go to stderr.
void RunAnalyses(const Args& args, const DATA_T* list, FileRun& run) {
  using namespace analysis;
  const std::string who = "calorimetry-analyze: " + (args.files.size() > 1 ? run.file + ": " : "");
  auto report = [&](const FitOutcome& out) {
    if (!out.ok) {
      std::cerr << who << out.reason << "\n";
      run.exitCode = std::max(run.exitCode, 1);
    }
  };
  auto interval = [&](const Markers& m, FitRun& fit) {
    fit.requested = true;
    GetInterval(list, run.DataNum, m.pos1, m.pos2);
    fit.N0 = N0;
    fit.N1 = N1;
  };

  // The list now holds this file: nothing derived from another one counts.
  NewMeasurement();
  {
    StdoutToStderr redirect;
    if (args.lin) {
      interval(*args.lin, run.lin);
      run.lin.outcome = LinFit(list);
      report(run.lin.outcome);
      OverlayRows();
    }
    if (args.exp) {
      interval(*args.exp, run.exp);
      run.exp.outcome = ExpFit(list);
      report(run.exp.outcome);
      OverlayRows();
    }
    if (args.heating) {
      run.heatRequested = true;
      GetInterval(list, run.DataNum, args.heating->pos1, args.heating->pos2);
      run.heat = HeatFit(list);
      report(run.heat.outcome);
      // The fit holds the power and the outside temperature constant.
      const HeatResult& h = run.heat;
      if (h.outcome.points > 0 && h.U_SPREAD > 0.05 * h.U)
        std::cerr << who << "warning: the output voltage varies by " << h.U_SPREAD
                  << " V between the heating's markers; the fit takes its mean, " << h.U << " V\n";
      if (h.outcome.points > 0 && h.T_OUT_SPREAD > 0.5)
        std::cerr << who << "warning: the outside temperature varies by " << h.T_OUT_SPREAD
                  << " C between the heating's markers; the fit takes its mean, " << h.T_OUT
                  << " C\n";
    }
    if (args.integral) {
      interval(*args.integral, run.integral);
      Integral(list);
      run.integral.outcome.ok = true;
      run.integral.outcome.points = N1 - N0;
      OverlayRows();
    }
  }
  run.rows = OverlayRows();
  // Values left out for want of a fit of this file: say which.
  if (ExpFitB && !ALPHA_CurrentB)
    std::cerr << who << "note: no ALPHA without the heat capacity C_P of a linear fit (--lin)\n";
  if (IntB && !Q_CurrentB) {
    std::string missing = C_P_CurrentB ? "" : "a linear fit (--lin)";
    // In this order of analyses ALPHA is missing for want of C_P or of a
    // successful exponential fit.
    if (!run.exp.outcome.ok)
      missing += std::string(missing.empty() ? "" : " and ") + "an exponential fit (--exp)";
    std::cerr << who << "note: no Q and C_SAMPLE without " << missing << "\n";
  }

  run.N0 = N0;
  run.N1 = N1;
  run.A = A, run.T_ZERO = T_ZERO, run.U_H = U_H, run.SE_A = SE_A, run.SE_T_ZERO = SE_T_ZERO;
  run.BETA = BETA, run.T_0 = T_0, run.T_OUT = T_OUT;
  run.SE_T_0 = SE_T_0, run.SE_BETA = SE_BETA, run.SE_T_OUT = SE_T_OUT;
  run.INT = INT, run.DELTAT = DELTAT, run.T1 = T1, run.T_INFT = T_INFT, run.T_CHAM = T_CHAM;
  run.LinFitB = LinFitB, run.ExpFitB = ExpFitB, run.IntB = IntB;

  // The derived quantities of this file only: a fit that failed or was not
  // asked for leaves its inputs out.
  DerivedInputs in;
  if (LinFitB) in.A = A, in.SE_A = SE_A;
  in.U_H = U_H;
  in.R = R;
  if (ExpFitB) in.BETA = BETA, in.SE_BETA = SE_BETA;
  if (IntB) in.INT = INT;
  in.DELTAT = DELTAT, in.T_CHAM = T_CHAM, in.T_INFT = T_INFT;
  run.derived = Derive(in);
  if (IntB && run.heat.outcome.ok)
    run.heatDerived = DeriveHeat({run.heat.C, run.heat.SE_C}, {run.heat.ALPHA, run.heat.SE_ALPHA},
                                 run.heat.COV_C_ALPHA, INT, DELTAT, T_CHAM, T_INFT);
}

// Loads one file and analyses it.
FileRun AnalyzeFile(const Args& args, const std::string& file, std::vector<DATA_T>& list) {
  FileRun run;
  run.file = file;
  const measfile::LoadResult load = measfile::LoadRecords(file, list.data());
  if (load.status == measfile::LoadResult::Failed) {
    run.error = load.reason;
    run.exitCode = 2;
    std::cerr << "calorimetry-analyze: " << load.reason << "\n";
    return run;
  }
  if (load.status == measfile::LoadResult::Partial)
    std::cerr << "calorimetry-analyze: warning: " << load.reason << "; analysing the " << load.count
              << " records read\n";
  run.DataNum = load.count;
  run.timeMax = load.timeMax;
  RunAnalyses(args, list.data(), run);
  return run;
}

// ---- output -----------------------------------------------------------------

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

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string JsonEstimate(const std::optional<analysis::Estimate>& e, bool se) {
  return e ? JsonNumber(true, se ? e->se : e->value) : "null";
}

void PrintJson(const FileRun& r) {
  const bool loaded = r.error.empty();
  const bool linOk = loaded && r.LinFitB, expOk = loaded && r.ExpFitB, intOk = loaded && r.IntB;
  const bool heatOk = loaded && r.heat.outcome.ok;
  const bool heatRun = loaded && r.heatRequested;
  const analysis::Derived& d = r.derived;
  const analysis::HeatDerived& h = r.heatDerived;
  const std::pair<const char*, std::string> fields[] = {
      {"FILE", JsonString(r.file)},
      {"ERROR", loaded ? "null" : JsonString(r.error)},
      {"N0", JsonInt(loaded, r.N0)},
      {"N1", JsonInt(loaded, r.N1)},
      {"A", JsonNumber(linOk, r.A)},
      {"T_ZERO", JsonNumber(linOk, r.T_ZERO)},
      {"U_H", JsonNumber(linOk, r.U_H)},
      {"C_P", JsonEstimate(d.C_P, false)},
      {"BETA", JsonNumber(expOk, r.BETA)},
      {"T_0", JsonNumber(expOk, r.T_0)},
      {"T_OUT", JsonNumber(expOk, r.T_OUT)},
      {"ALPHA", JsonEstimate(d.ALPHA, false)},
      {"INT", JsonNumber(intOk, r.INT)},
      {"DELTAT", JsonNumber(intOk, r.DELTAT)},
      {"T1", JsonNumber(intOk, r.T1)},
      {"T_INFT", JsonNumber(intOk, r.T_INFT)},
      {"T_CHAM", JsonNumber(intOk, r.T_CHAM)},
      {"Q", JsonEstimate(d.Q, false)},
      {"C_SAMPLE", JsonEstimate(d.C_SAMPLE, false)},
      {"LIN_CODE", JsonInt(loaded && r.lin.requested, r.lin.outcome.code)},
      {"EXP_CODE", JsonInt(loaded && r.exp.requested, r.exp.outcome.code)},
      {"LIN_POINTS", JsonInt(loaded && r.lin.requested, r.lin.outcome.points)},
      {"EXP_POINTS", JsonInt(loaded && r.exp.requested, r.exp.outcome.points)},
      {"SE_A", JsonNumber(linOk, r.SE_A)},
      {"SE_T_ZERO", JsonNumber(linOk, r.SE_T_ZERO)},
      {"SE_T_0", JsonNumber(expOk, r.SE_T_0)},
      {"SE_BETA", JsonNumber(expOk, r.SE_BETA)},
      {"SE_T_OUT", JsonNumber(expOk, r.SE_T_OUT)},
      {"SE_C_P", JsonEstimate(d.C_P, true)},
      {"SE_ALPHA", JsonEstimate(d.ALPHA, true)},
      {"SE_Q", JsonEstimate(d.Q, true)},
      {"SE_C_SAMPLE", JsonEstimate(d.C_SAMPLE, true)},
      {"C_HEAT", JsonNumber(heatOk, r.heat.C)},
      {"ALPHA_HEAT", JsonNumber(heatOk, r.heat.ALPHA)},
      {"T_S_HEAT", JsonNumber(heatOk, r.heat.T_S)},
      {"SE_C_HEAT", JsonNumber(heatOk, r.heat.SE_C)},
      {"SE_ALPHA_HEAT", JsonNumber(heatOk, r.heat.SE_ALPHA)},
      {"SE_T_S_HEAT", JsonNumber(heatOk, r.heat.SE_T_S)},
      {"COV_C_ALPHA_HEAT", JsonNumber(heatOk, r.heat.COV_C_ALPHA)},
      {"HEAT_CODE", JsonInt(heatRun && r.heat.fitted, r.heat.outcome.code)},
      {"HEAT_POINTS", JsonInt(heatRun, r.heat.outcome.points)},
      {"U_HEAT", JsonNumber(heatRun, r.heat.U)},
      {"U_HEAT_SPREAD", JsonNumber(heatRun, r.heat.U_SPREAD)},
      {"T_OUT_HEAT", JsonNumber(heatRun, r.heat.T_OUT)},
      {"T_OUT_HEAT_SPREAD", JsonNumber(heatRun, r.heat.T_OUT_SPREAD)},
      {"P_HEAT", JsonNumber(heatRun, r.heat.P)},
      {"REL_SE_P_HEAT", JsonNumber(heatOk, r.heat.REL_SE_P)},
      {"Q_HEAT", JsonEstimate(h.Q, false)},
      {"C_SAMPLE_HEAT", JsonEstimate(h.C_SAMPLE, false)},
      {"SE_Q_HEAT", JsonEstimate(h.Q, true)},
      {"SE_C_SAMPLE_HEAT", JsonEstimate(h.C_SAMPLE, true)},
  };
  std::string line = "{";
  const char* sep = "";
  for (const auto& [key, value] : fields) {
    line += sep;
    line += "\"";
    line += key;
    line += "\": ";
    line += value;
    sep = ", ";
  }
  line += "}\n";
  std::cout << line;
}

// "value ± SE unit" with the overlay's four significant digits.
std::string WithError(const analysis::Estimate& e, const char* unit) {
  return analysis::FormatNumber(e.value) + " \u00b1 " + analysis::FormatNumber(e.se) + " " + unit;
}

void PrintText(const FileRun& r, bool heading) {
  using analysis::FormatNumber;
  std::string out;
  // A file that could not be read has told why on stderr; in a batch its
  // heading stays, so that the output still lists every file.
  if (!r.error.empty() && !heading) return;
  if (heading) out += "== " + r.file + " ==\n";
  if (!r.error.empty()) {
    out += "(not analysed: " + r.error + ")\n";
    std::cout << out;
    return;
  }
  for (const analysis::OverlayRow& row : r.rows) out += analysis::PlainText(row) + "\n";

  const analysis::Derived& d = r.derived;
  if (d.C_P) out += "C_p = " + WithError(*d.C_P, "J/C") + "\n";
  if (d.ALPHA) out += "\u03b1 = " + WithError(*d.ALPHA, "W/C") + "\n";
  if (d.Q) out += "Q = " + WithError(*d.Q, "J") + "\n";
  if (d.C_SAMPLE) out += "C_sample = " + WithError(*d.C_SAMPLE, "J/C") + "\n";

  if (r.heat.outcome.ok) {
    const analysis::HeatResult& h = r.heat;
    out += "Heating: " + std::to_string(h.outcome.points) + " records, U = " + FormatNumber(h.U) +
           " V (spread " + FormatNumber(h.U_SPREAD) + " V), T_out = " + FormatNumber(h.T_OUT) +
           " C (spread " + FormatNumber(h.T_OUT_SPREAD) + " C), P = " + FormatNumber(h.P) + " W\n";
    out += "C_heat = " + WithError({h.C, h.SE_C}, "J/C") + "\n";
    out += "\u03b1_heat = " + WithError({h.ALPHA, h.SE_ALPHA}, "W/C") + "\n";
    if (r.heatDerived.Q) out += "Q_heat = " + WithError(*r.heatDerived.Q, "J") + "\n";
    if (r.heatDerived.C_SAMPLE)
      out += "C_sample_heat = " + WithError(*r.heatDerived.C_SAMPLE, "J/C") + "\n";
  }
  std::cout << out;
}

// With several files each gets images of its own: "chart.png" becomes
// "chart_run1.png" for "measures/run1.txt".
std::string ImageName(const std::string& image, const std::string& file, bool several) {
  if (!several) return image;
  std::string stem =
      file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
  if (const std::size_t dot = stem.find_last_of('.'); dot != std::string::npos && dot > 0)
    stem.erase(dot);
  const std::size_t slash = image.find_last_of('/');
  const std::size_t dot = image.find_last_of('.');
  const std::size_t at =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : image.size();
  return image.substr(0, at) + "_" + stem + image.substr(at);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage;
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "calorimetry-analyze " CALORIMETRY_VERSION "\n";
      return 0;
    }
  }
  Args args;
  if (const std::string err = ParseArgs(argc, argv, args); !err.empty()) {
    std::cerr << "calorimetry-analyze: " << err << "\n" << kUsage;
    return 2;
  }

  if (args.resistance) {
    analysis::R = *args.resistance;
  } else {
    // The window goes on with 0 ohms and says so; here every heat capacity
    // would come out infinite, so the run stops until the file is fixed or
    // --resistance is given.
    std::string found;
    const int code = paramfile::ReadParam("param.dat", analysis::R, &found);
    if (code > 0) {
      std::cerr << "calorimetry-analyze: " << paramfile::ParamNotice("param.dat", code, found)
                << " Or give the resistance with --resistance OHMS.\n";
      return 2;
    }
  }
  analysis::InitArrays();

  // Records live at 1..DataNum as in the window's measurement list; one list
  // serves every file.
  std::vector<DATA_T> list(DATASIZE + 1);
  int exitCode = 0;
  const bool several = args.files.size() > 1;
  for (const std::string& file : args.files) {
    const FileRun run = AnalyzeFile(args, file, list);
    if (args.json)
      PrintJson(run);
    else
      PrintText(run, several);
    exitCode = std::max(exitCode, run.exitCode);
    // The images are drawn from the analysis state, which still holds this
    // file's results; the next file overwrites it.
    if (run.error.empty() && (!args.plot.empty() || !args.residuals.empty())) {
      auto pair = [](const std::optional<Markers>& m) {
        return m ? std::optional(std::pair(m->pos1, m->pos2)) : std::nullopt;
      };
      plots::Request images;
      images.chartFile = args.plot.empty() ? "" : ImageName(args.plot, file, several);
      images.residualsFile = args.residuals.empty() ? "" : ImageName(args.residuals, file, several);
      images.list = list.data();
      images.DataNum = run.DataNum;
      images.timeMax = run.timeMax;
      images.lin = pair(args.lin);
      images.exp = pair(args.exp);
      images.integral = pair(args.integral);
      images.heating = pair(args.heating);
      images.heat = &run.heat;
      if (!plots::WriteImages(images)) exitCode = 2;
    }
  }
  return exitCode;
}
