// calorimetry-analyze: re-analyses stored measurements without the window.
// It loads each file as "Redrow" does, places the markers at the given times
// and runs the same linear fit, exponential fit and integral as the window,
// and on request the heating fit with heat loss, then prints the result
// overlay's rows and the derived quantities with their standard errors, or
// every value at full precision as one JSON object per file for scripts.
//
//   calorimetry-analyze [--lin T0 T1] [--exp T0 T1] [--int T0 T1]
//                       [--heating T0 T1] [--lag] [--resistance OHMS] [--mass GRAMS]
//                       [--json | --csv [--decimal-comma]]
//                       [--plot IMAGE] [--residuals IMAGE] [--report PDF] FILE...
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

#include "analysisrun.h"
#include "anastate.h"
#include "csvview.h"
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
#include "runviews.h"
#include "uncertainty.h"

namespace {

constexpr const char* kUsage =
    "usage: calorimetry-analyze [--lin T0 T1] [--exp T0 T1] [--int T0 T1]\n"
    "                           [--heating T0 T1] [--lag] [--resistance OHMS]\n"
    "                           [--mass GRAMS] [--json | --csv [--decimal-comma]]\n"
    "                           [--plot IMAGE] [--residuals IMAGE] [--report PDF]\n"
    "                           FILE...\n"
    "  FILE...           measurement files as the program saves them; each is\n"
    "                    analysed the same way\n"
    "  --lin T0 T1       linear fit between the markers at T0 and T1 (seconds)\n"
    "  --exp T0 T1       exponential fit between T0 and T1\n"
    "  --int T0 T1       integral between T0 and T1\n"
    "  --heating T0 T1   heat capacity and heat loss from the heating between T0\n"
    "                    and T1, fitted with Newton's law of cooling\n"
    "  --resistance OHMS heater resistance instead of the one in \"param.dat\"\n"
    "  --lag             the heating fit models a thermometer that lags the sample\n"
    "                    (without it, only when the records call for it)\n"
    "  --mass GRAMS      the sample's mass: its specific heat C_SAMPLE / mass in\n"
    "                    J/(g K) with the standard error (needs --lin, --exp, --int)\n"
    "  --json            every value at full precision, one JSON object per file\n"
    "  --csv             one table for a spreadsheet: a header of column names with\n"
    "                    units, then one row per file (a file that cannot be read\n"
    "                    gets a row with its error); commas, dot as decimal point\n"
    "  --decimal-comma   with --csv: semicolons and decimal commas instead\n"
    "  --plot IMAGE      the chart as the window shows it after the analyses, as a\n"
    "                    PNG or JPEG file (by the extension); with several files\n"
    "                    each image is named after its file: chart_run1.png\n"
    "  --residuals IMAGE the residuals of each fit against time, PNG or JPEG\n"
    "  --report PDF      a report to hand in (A4): settings, chart and residuals,\n"
    "                    every value with its standard error, methods, warnings;\n"
    "                    with several files named after each file as --plot\n"
    "  --                every argument after it is a file, even one starting with -\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "At least one analysis is needed; they run in the order linear, exponential,\n"
    "heating, integral, as in the window.\n";

using analysis::FileRun;
using Markers = analysis::MarkerTimes;

struct Args : analysis::RunRequest {
  std::vector<std::string> files;
  std::optional<double> resistance;
  bool json = false, lagOn = false;
  bool csv = false, decimalComma = false;
  std::string plot, residuals, report;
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
    {"--lag", nullptr, nullptr, &Args::lagOn},
    {"--mass", nullptr, &Args::mass, nullptr},
    {"--csv", nullptr, nullptr, &Args::csv},
    {"--decimal-comma", nullptr, nullptr, &Args::decimalComma},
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
  bool optionsEnd = false;  // after "--" every argument is a file, "-2.txt" too
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnd) {
      args.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    auto number = [&](double& v) -> std::string {
      if (i + 1 >= argc) return arg + " needs more values";
      if (!ParseNumber(argv[i + 1], v)) return arg + ": \"" + argv[i + 1] + "\" is not a number";
      if (!std::isfinite(v)) return arg + ": \"" + argv[i + 1] + "\" is not a finite number";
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
    } else if (arg == "--report") {
      if (!args.report.empty()) return arg + " given twice";
      if (i + 1 >= argc) return arg + " needs a file name";
      const std::string name = argv[i + 1];
      if (name.size() < 5 ||
          (name.substr(name.size() - 4) != ".pdf" && name.substr(name.size() - 4) != ".PDF"))
        return arg + ": \"" + name + "\" is no .pdf";
      args.report = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      args.files.push_back(arg);
    }
  }
  if (args.resistance && !(*args.resistance > 0))
    return "--resistance: the heater resistance must be above 0 ohms";
  if (args.lagOn && !args.heating) return "--lag needs --heating";
  if (args.lagOn) args.lag = analysis::HeatLag::On;
  if (args.files.empty()) return "no measurement file given";
  if (args.csv && args.json) return "--csv and --json exclude each other";
  if (args.decimalComma && !args.csv) return "--decimal-comma needs --csv";
  if (args.mass && !(*args.mass > 0)) return "--mass: the mass must be above 0 grams";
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
  if (load.staleLeftOut)
    std::cerr << "calorimetry-analyze: warning: " << measfile::StaleNotice(load, file) << "\n";
  run.DataNum = load.count;
  run.timeMax = load.timeMax;
  {
    StdoutToStderr redirect;
    analysis::RunAnalyses(args, list.data(), run);
  }
  const std::string who = "calorimetry-analyze: " + (args.files.size() > 1 ? file + ": " : "");
  for (const std::string& line : run.failures) std::cerr << who << line << "\n";
  for (const std::string& line : run.warnings) std::cerr << who << "warning: " << line << "\n";
  for (const std::string& line : run.notes) std::cerr << who << "note: " << line << "\n";
  return run;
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
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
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

  // Where R came from, for the report.
  std::string resistanceSource = "given with --resistance";
  if (args.resistance) {
    analysis::R = *args.resistance;
  } else {
    // The window goes on with 0 ohms and says so; here every heat capacity
    // would come out infinite, so the run stops until the file is fixed or
    // --resistance is given.
    std::string found;
    const int code = paramfile::ReadParamStrict("param.dat", analysis::R, &found);
    if (code > 0) {
      std::cerr << "calorimetry-analyze: " << paramfile::ParamNotice("param.dat", code, found)
                << " Or give the resistance with --resistance OHMS.\n";
      return 2;
    }
    resistanceSource = code < 0 ? "built in: there is no param.dat" : "from param.dat";
  }
  analysis::InitArrays();

  // Records live at 1..DataNum as in the window's measurement list; one list
  // serves every file.
  std::vector<DATA_T> list(DATASIZE + 1);
  int exitCode = 0;
  const bool several = args.files.size() > 1;
  const csvview::Style csvStyle{args.decimalComma};
  if (args.csv) std::cout << csvview::Header(csvStyle);
  for (const std::string& file : args.files) {
    const FileRun run = AnalyzeFile(args, file, list);
    if (args.csv)
      std::cout << csvview::Row(run, csvStyle) << std::flush;
    else if (args.json)
      runviews::PrintJson(run);
    else
      runviews::PrintText(run, several);
    exitCode = std::max(exitCode, run.exitCode);
    // The images are drawn from the analysis state, which still holds this
    // file's results; the next file overwrites it.
    if (run.error.empty() &&
        (!args.plot.empty() || !args.residuals.empty() || !args.report.empty())) {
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
      images.reportFile = args.report.empty() ? "" : ImageName(args.report, file, several);
      images.run = &run;
      images.resistanceSource = resistanceSource;
      if (!plots::WriteImages(images)) exitCode = 2;
    }
  }
  return exitCode;
}
