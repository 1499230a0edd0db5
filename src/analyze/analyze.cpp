// calorimetry-analyze: re-analyses stored measurements without the window.
// It loads each file as "Redrow" does, places the markers at the given times
// and runs the same linear fit, exponential fit and integral as the window,
// and on request the heating fit with heat loss, then prints the result
// overlay's rows and the derived quantities with their standard errors, or
// every value at full precision as one JSON object per file for scripts.
//
//   calorimetry-analyze [--lin T0 T1] [--exp T0 T1] [--int T0 T1]
//                       [--heating T0 T1] [--lag] [--resistance OHMS] [--mass GRAMS] [--drop T]
//                       [--json | --csv [--decimal-comma]]
//                       [--plot IMAGE] [--residuals IMAGE] [--report PDF]
//                       [--mask N,M,...] [-j JOBS] FILE...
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
#include <filesystem>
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
#include "recordmask.h"
#include "runviews.h"
#include "settingsfile.h"
#include "uheap.h"
#include "uncertainty.h"
#include "unmasked.h"
#include "workers.h"

namespace {

constexpr const char* kUsage =
    "usage: calorimetry-analyze [--lin T0 T1] [--exp T0 T1] [--int T0 T1]\n"
    "                           [--heating T0 T1] [--lag] [--resistance OHMS]\n"
    "                           [--mass GRAMS] [--drop T]\n"
    "                           [--json | --csv [--decimal-comma] [--full-precision]]\n"
    "                           [--plot IMAGE] [--residuals IMAGE] [--report PDF]\n"
    "                           [--mask N,M,...] [-j JOBS] FILE...\n"
    "  FILE...           measurement files as the program saves them; each is\n"
    "                    analysed with the settings saved beside it (\"run.dat\":\n"
    "                    \"run.settings.ini\": markers, mass, resistance, masked\n"
    "                    records, the drop's time) unless the options below say\n"
    "                    otherwise\n"
    "  --lin T0 T1       linear fit between the markers at T0 and T1 (seconds)\n"
    "  --exp T0 T1       exponential fit between T0 and T1\n"
    "  --int T0 T1       integral between T0 and T1\n"
    "  --heating T0 T1   heat capacity and heat loss from the heating between T0\n"
    "                    and T1, fitted with Newton's law of cooling\n"
    "  --resistance OHMS heater resistance instead of the one in \"param.dat\"\n"
    "  --lag             the heating fit models a thermometer that lags the sample\n"
    "                    (without it, only when the records call for it)\n"
    "  --mass GRAMS      the sample's mass: its specific heat in J/(g K) with the\n"
    "                    standard error, loss-corrected from --heating and --int\n"
    "                    (C_SPECIFIC_HEAT), uncorrected from --lin, --exp, --int\n"
    "  --drop T          the sample was dropped in at T seconds (otherwise --int\n"
    "                    finds the drop as the largest jump towards the chamber)\n"
    "  --json            every value at full precision, one JSON object per file\n"
    "  --csv             one table for a spreadsheet: a header of column names with\n"
    "                    units, then one row per file (a file that cannot be read\n"
    "                    gets a row with its error); commas, dot as decimal point\n"
    "  --decimal-comma   with --csv: semicolons and decimal commas instead\n"
    "  --full-precision  with --csv: every digit instead of each value rounded to\n"
    "                    its standard error\n"
    "  --plot IMAGE      the chart as the window shows it after the analyses, as a\n"
    "                    PNG or JPEG file (by the extension); with several files\n"
    "                    each image is named after its file: chart_run1.png\n"
    "  --residuals IMAGE the residuals of each fit against time, PNG or JPEG\n"
    "  --report PDF      a report to hand in (A4): settings, chart and residuals,\n"
    "                    every value with its standard error, methods, warnings;\n"
    "                    with several files named after each file as --plot\n"
    "  --mask N,M,...    leave the records numbered N, M, ... (1 is the first\n"
    "                    record line of the file) out of every analysis, as if\n"
    "                    their lines were deleted from the file\n"
    "  -j, --jobs JOBS   analyse up to JOBS files at once, in worker processes\n"
    "                    (default: the number of processors); the output is the\n"
    "                    same, in the order of the files, as with -j 1\n"
    "  --                every argument after it is a file, even one starting with -\n"
    "  --help            print this text\n"
    "  --version         print the version\n"
    "Any of --lin, --exp, --int, --heating replaces the analyses of the settings\n"
    "files; --mass and --resistance replace theirs. The analyses run in the order\n"
    "linear, exponential, heating, integral, as in the window.\n";

using analysis::FileRun;
using Markers = analysis::MarkerTimes;

struct Args : analysis::RunRequest {
  std::vector<std::string> files;
  std::optional<double> resistance;
  bool json = false, lagOn = false;
  bool csv = false, decimalComma = false, fullPrecision = false;
  std::string plot, residuals, report;
  int jobs = 0;  // 0: one per processor
  std::optional<std::vector<int>> mask;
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
    {"--drop", nullptr, &Args::dropAt, nullptr},
    {"--csv", nullptr, nullptr, &Args::csv},
    {"--decimal-comma", nullptr, nullptr, &Args::decimalComma},
    {"--full-precision", nullptr, nullptr, &Args::fullPrecision},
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
    } else if (arg == "--mask") {
      if (args.mask) return arg + " given twice";
      if (i + 1 >= argc) return arg + " needs record numbers";
      std::vector<int> numbers;
      const std::string list = argv[++i];
      std::size_t at = 0;
      while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        int n = 0;
        const auto res = std::from_chars(list.data() + at, list.data() + comma, n);
        if (res.ec != std::errc() || res.ptr != list.data() + comma || !(n >= 1))
          return arg + ": \"" + list + "\" is not a list of record numbers from 1 on";
        numbers.push_back(n);
        at = comma + 1;
      }
      args.mask = numbers;
    } else if (arg == "--report") {
      if (!args.report.empty()) return arg + " given twice";
      if (i + 1 >= argc) return arg + " needs a file name";
      const std::string name = argv[i + 1];
      if (name.size() < 5 ||
          (name.substr(name.size() - 4) != ".pdf" && name.substr(name.size() - 4) != ".PDF"))
        return arg + ": \"" + name + "\" is no .pdf";
      args.report = argv[++i];
    } else if (arg == "-j" || arg == "--jobs" || (arg.rfind("-j", 0) == 0 && arg.size() > 2)) {
      const std::string text = arg.size() > 2 && arg[1] == 'j' ? arg.substr(2)
                               : i + 1 < argc                  ? argv[++i]
                                                               : "";
      int jobs = 0;
      const auto res = std::from_chars(text.data(), text.data() + text.size(), jobs);
      if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || jobs < 1)
        return arg + ": the number of jobs must be a whole number from 1 on";
      args.jobs = jobs;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      args.files.push_back(arg);
    }
  }
  if (args.resistance && !(*args.resistance > 0))
    return "--resistance: the heater resistance must be above 0 ohms";
  if (args.lagOn && !args.heating) return "--lag needs --heating";
  if (args.dropAt && !args.integral) return "--drop needs --int";
  if (args.lagOn) args.lag = analysis::HeatLag::On;
  if (args.files.empty()) return "no measurement file given";
  if (args.csv && args.json) return "--csv and --json exclude each other";
  if (args.decimalComma && !args.csv) return "--decimal-comma needs --csv";
  if (args.fullPrecision && !args.csv) return "--full-precision needs --csv";
  if (args.mass && !(*args.mass > 0)) return "--mass: the mass must be above 0 grams";
  const bool analyses = args.lin || args.exp || args.integral || args.heating;
  if (analyses && !args.residuals.empty() && !args.lin && !args.exp && !args.heating)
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

// What one file is analysed with: the options where given, else the
// settings saved beside the file.
struct FilePlan {
  analysis::RunRequest request;
  double R = 0;
  std::string resistanceSource;
  std::string error;  // why the file cannot be analysed
};

FilePlan PlanFor(const Args& args, const std::string& file, const settingsfile::Settings& s,
                 double paramR, const std::string& paramSource) {
  FilePlan plan;
  plan.request = args;
  if (!args.lin && !args.exp && !args.integral && !args.heating) {
    auto markers = [](const std::optional<settingsfile::Interval>& in) {
      return in ? std::optional(Markers{in->t0, in->t1}) : std::nullopt;
    };
    plan.request.lin = markers(s.lin);
    plan.request.exp = markers(s.exp);
    plan.request.integral = markers(s.integral);
    plan.request.heating = markers(s.heating);
    if (s.lag && s.heating) plan.request.lag = analysis::HeatLag::On;
    if (!plan.request.lin && !plan.request.exp && !plan.request.integral && !plan.request.heating)
      plan.error =
          "no analysis requested: give --lin, --exp, --int or --heating, or save the "
          "measurement with its markers (\"" +
          settingsfile::PathFor(file) + "\")";
  }
  if (!args.mass) plan.request.mass = s.mass;
  if (!args.dropAt) plan.request.dropAt = s.drop;
  plan.R = paramR;
  plan.resistanceSource = paramSource;
  if (!args.resistance && s.resistance) {
    plan.R = *s.resistance;
    plan.resistanceSource = "from " + settingsfile::PathFor(file);
  }
  return plan;
}

// Loads one file and analyses it.
FileRun AnalyzeFile(const Args& args, const std::string& file, RecordList& list, double paramR,
                    std::string& resistanceSource) {
  FileRun run;
  run.file = file;
  const settingsfile::ReadResult settings = settingsfile::Read(settingsfile::PathFor(file));
  if (settings.status == settingsfile::ReadResult::Failed) {
    run.error = settings.reason;
    run.exitCode = 2;
    std::cerr << "calorimetry-analyze: " << settings.reason << "\n";
    return run;
  }
  const FilePlan plan = PlanFor(args, file, settings.settings, paramR, resistanceSource);
  if (!plan.error.empty()) {
    run.error = plan.error;
    run.exitCode = 2;
    std::cerr << "calorimetry-analyze: " << file << ": " << plan.error << "\n";
    return run;
  }
  analysis::R = plan.R;
  resistanceSource = plan.resistanceSource;
  run.student = settings.settings.student;
  run.group = settings.settings.group;
  run.remarks = settings.settings.notes;
  for (const settingsfile::Annotation& a : settings.settings.annotations)
    run.annotations.push_back({a.time, a.text});
  const measfile::LoadResult load = measfile::LoadRecords(file, list);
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
  // The records the operator left out of the fits: --mask, else the file's
  // settings. They leave the list here, before the markers pick theirs: every
  // analysis, image and report of this file sees the file without them.
  recordmask::Assign(args.mask ? *args.mask : settings.settings.masked);
  for (const int k : recordmask::Masked)
    if (k <= load.count) run.masked.push_back(k);
  if (!run.masked.empty()) run.DataNum = analysis::DropMasked(list.data(), load.count);
  {
    StdoutToStderr redirect;
    analysis::RunAnalyses(plan.request, list.data(), run);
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

// Sets R from --resistance or param.dat and says where it came from; false
// (the reason printed) when param.dat cannot give it. The window goes on with
// 0 ohms and says so; here every heat capacity would come out infinite, so the
// run stops until the file is fixed or --resistance is given.
bool TakeResistance(const Args& args, std::string& source) {
  if (args.resistance) {
    analysis::R = *args.resistance;
    source = "given with --resistance";
    return true;
  }
  std::string found;
  const int code = paramfile::ReadParamStrict("param.dat", analysis::R, &found);
  if (code > 0) {
    std::cerr << "calorimetry-analyze: " << paramfile::ParamNotice("param.dat", code, found)
              << " Or give the resistance with --resistance OHMS.\n";
    return false;
  }
  source = code < 0 ? "built in: there is no param.dat" : "from param.dat";
  return true;
}

// The chart, residual and report images that args ask for, of one file's run;
// false when one could not be written (the reason printed).
bool WriteRunImages(const Args& args, const std::string& file, bool several, const RecordList& list,
                    const FileRun& run, const std::string& resistanceSource) {
  if (args.plot.empty() && args.residuals.empty() && args.report.empty()) return true;
  auto pair = [](const std::optional<Markers>& m) {
    return m ? std::optional(std::pair(m->pos1, m->pos2)) : std::nullopt;
  };
  plots::Request images;
  images.chartFile = args.plot.empty() ? "" : ImageName(args.plot, file, several);
  images.residualsFile = args.residuals.empty() ? "" : ImageName(args.residuals, file, several);
  images.list = list.data();
  images.DataNum = run.DataNum;
  images.timeMax = run.timeMax;
  images.lin = pair(run.request.lin);
  images.exp = pair(run.request.exp);
  images.integral = pair(run.request.integral);
  images.heating = pair(run.request.heating);
  images.heat = &run.heat;
  images.reportFile = args.report.empty() ? "" : ImageName(args.report, file, several);
  images.run = &run;
  images.resistanceSource = resistanceSource;
  return plots::WriteImages(images);
}

}  // namespace

int main(int argc, char** argv) {
  numerics::KeepFreedMemory();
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
  // Without analyses on the command line the files' settings give them; when
  // no file has any, nothing at all was asked for.
  if (!args.lin && !args.exp && !args.integral && !args.heating &&
      std::none_of(args.files.begin(), args.files.end(), [](const std::string& f) {
        return std::filesystem::exists(settingsfile::PathFor(f));
      })) {
    std::cerr << "calorimetry-analyze: no analysis requested (and no settings file beside the "
                 "measurements)\n"
              << kUsage;
    return 2;
  }

  // Where R came from, for the report.
  std::string resistanceSource;
  if (!TakeResistance(args, resistanceSource)) return 2;
  analysis::InitArrays();
  if (args.mask) recordmask::Assign(*args.mask);

  // Records live at 1..DataNum as in the window's measurement list, which
  // takes each file whole.
  RecordList list;
  int exitCode = 0;
  const bool several = args.files.size() > 1;
  const csvview::Style csvStyle{args.decimalComma, args.fullPrecision};
  if (args.csv) std::cout << csvview::Header(csvStyle);
  const double paramR = analysis::R;
  const std::string paramSource = resistanceSource;
  // The runs' values, for the class table's summary.
  std::vector<FileRun> done;
  // Each file's analysis, printing and images, in one piece: with -j the
  // pieces run in worker processes, each with its own analysis state.
  auto analyse = [&](int i) {
    const std::string& file = args.files[i];
    int code = 0;
    resistanceSource = paramSource;
    FileRun run = AnalyzeFile(args, file, list, paramR, resistanceSource);
    if (args.csv)
      std::cout << csvview::Row(run, csvStyle) << std::flush;
    else if (args.json)
      runviews::PrintJson(run);
    else
      runviews::PrintText(run, several);
    code = std::max(code, run.exitCode);
    // Right after the analysis: the chart draws the fitted curves from the
    // analysis state, which the next file overwrites.
    if (run.error.empty() && !WriteRunImages(args, file, several, list, run, resistanceSource))
      code = 2;
    if (args.csv) done.push_back(std::move(run));
    return code;
  };
  const int count = static_cast<int>(args.files.size());
  // The class table ends with a summary of every run, which needs their
  // values in this process: its files are analysed here, one after another.
  const int jobs =
      args.csv ? 1 : std::min(args.jobs > 0 ? args.jobs : workers::Processors(), count);
  if (jobs > 1) {
    exitCode =
        workers::RunInOrder(count, jobs, analyse, [&](int i) { return args.files[i].c_str(); });
  } else {
    for (int i = 0; i < count; ++i) exitCode = std::max(exitCode, analyse(i));
  }
  if (args.csv) std::cout << csvview::SummaryRows(done, csvStyle);
  return exitCode;
}
