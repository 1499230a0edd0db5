// Command-line parsing of calorimetry-sim (see options.h).
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace options {

const char* const USAGE =
    "Usage: calorimetry-sim [OPTION]...\n"
    "Stands in for the calorimetry station's instrument on a pseudo-terminal.\n"
    "Prints \"calorimetry-sim: serving on PTY linked as LINK\" (or \"... not linked\")\n"
    "once it answers; ends on SIGINT or SIGTERM and removes its link.\n"
    "\n"
    "Link:\n"
    "  --link PATH          name the terminal PATH with a symlink (default /dev/ttyACM0)\n"
    "  --crlf               end every line sent with CR LF instead of LF\n"
    "  --exit-after S       end after S real seconds\n"
    "  --log FILE           append every command received and every data block sent\n"
    "\n"
    "Physics:\n"
    "  --c J/C              heat capacity of the calorimeter (default 120)\n"
    "  --alpha W/C          heat loss coefficient to the outside (default 0.08)\n"
    "  --resistance OHM     heater resistance on the output (default 4.6)\n"
    "  --outside C          temperature outside the chamber (default 22)\n"
    "  --start-temp C       sample temperature at start (default: the outside temperature)\n"
    "  --noise SIGMA        standard deviation of every measured reading, C or V\n"
    "                       (default 0.002; 0 gives exact values)\n"
    "  --seed N             seed of the noise and of lost lines (default 1)\n"
    "  --speed N            simulated seconds per real second (default 1)\n"
    "  --drop-at S          at measurement time S (simulated s) drop a sample, held at\n"
    "                       the heater block's temperature, into the calorimeter\n"
    "  --drop-c J/C         heat capacity of that sample (needed with --drop-at)\n"
    "\n"
    "Faults:\n"
    "  --banner TEXT        answer RESET with TEXT instead of \"Starting Vessomat\"\n"
    "  --stray N            send \"Info\", a line, \"End\" before every N-th data block\n"
    "  --lose-line P        leave out each value line of a data block with probability P\n"
    "  --silence-after S    after S real seconds obey and answer nothing\n"
    "  --hangup-after S     after S real seconds vanish like an unplugged device and end\n"
    "  --restart-after S    after S real seconds restart as after RESET, unasked: the\n"
    "                       measurement stops, its time is 0 again, the banner comes\n"
    "\n"
    "  --help               print this text\n"
    "  --version            print the version\n";

namespace {

// Succeeds only when the whole text is one finite number, so "1.5x", "", "inf" and "nan" are
// refused; on failure `value` keeps what it held.
bool ReadDouble(std::string_view text, double& value) {
  double v = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// Takes only plain digits: from_chars on an unsigned type refuses a sign, so "-1" and "+1" fail,
// and a number beyond 64 bits reports out of range and fails too.
bool ReadCount(std::string_view text, std::uint64_t& value) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  value = v;
  return true;
}

// Always returns false, so a caller can write `return Fail(...)` and end parsing with the message
// printed.
bool Fail(const std::string& name, const char* why) {
  std::fprintf(stderr, "calorimetry-sim: --%s %s (see --help)\n", name.c_str(), why);
  return false;
}

}  // namespace

// Each option comes as "--name=value" or as "--name value"; a repeated option overwrites the
// earlier one. `--help` and `--version` only set flags, and parsing still checks the rest of the
// line.
bool Parse(int argc, char** argv, Options& opt) {
  bool start_temp_given = false;
  bool drop_at_given = false;
  bool drop_c_given = false;
  vessomat::Setup& s = opt.Setup;

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Short forms such as "-h" and bare words are refused here, before any lookup.
    if (!arg.starts_with("--")) {
      std::fprintf(stderr, "calorimetry-sim: unexpected argument %s (see --help)\n", argv[i]);
      return false;
    }
    std::string name = arg.substr(2);
    std::string value;
    bool has_value = false;
    // The split is at the first '=' only, so "--banner=a=b" gives "a=b". "--link=" gives an empty
    // value that still counts as given, so the next argument is not taken.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
      has_value = true;
    }

    if (name == "help" || name == "version" || name == "crlf") {
      if (has_value) return Fail(name, "takes no value");
      (name == "help" ? opt.HelpB : name == "version" ? opt.VersionB : opt.CrlfB) = true;
      continue;
    }
    // Every valued name handled below must be listed here; a name left out would be reported as
    // unknown before its branch is reached.
    static const char* const VALUED[] = {
        "link",         "log",        "banner",     "seed",          "stray",        "c",
        "alpha",        "resistance", "outside",    "start-temp",    "noise",        "speed",
        "drop-at",      "drop-c",     "exit-after", "silence-after", "hangup-after", "lose-line",
        "restart-after"};
    if (std::find(std::begin(VALUED), std::end(VALUED), name) == std::end(VALUED)) {
      std::fprintf(stderr, "calorimetry-sim: unknown option --%s (see --help)\n", name.c_str());
      return false;
    }
    // The next argument is taken whatever it looks like: "--link --crlf" sets the link to
    // "--crlf".
    if (!has_value) {
      if (i + 1 >= argc) return Fail(name, "needs a value");
      value = argv[++i];
    }

    // Real quantities: name, target, smallest value, whether the smallest is allowed.
    struct Real {
      const char* Name;
      double* Target;
      double Min;
      bool MinAllowedB;
    };
    // For example, "--c 0" fails as "must be above zero" while "--alpha 0" is accepted; "--outside
    // -273.15" is accepted and "-274" is below its range.
    const Real reals[] = {
        {"c", &s.C, 0.0, false},
        {"alpha", &s.ALPHA, 0.0, true},
        {"resistance", &s.R, 0.0, false},
        {"outside", &s.T_OUTSIDE, -273.15, true},
        {"start-temp", &s.T_START, -273.15, true},
        {"noise", &s.NOISE, 0.0, true},
        {"speed", &opt.Speed, 0.0, false},
        {"drop-at", &s.DROP_AT, 0.0, true},
        {"drop-c", &s.DROP_C, 0.0, false},
        {"exit-after", &opt.ExitAfter, 0.0, true},
        {"silence-after", &opt.SilenceAfter, 0.0, true},
        {"hangup-after", &opt.HangupAfter, 0.0, true},
        {"restart-after", &opt.RestartAfter, 0.0, true},
        {"lose-line", &opt.LoseLine, 0.0, true},
    };
    bool done = false;
    // The names are distinct, so at most one entry matches, and `done` tells the string and count
    // options apart from these.
    for (const Real& r : reals) {
      if (name != r.Name) continue;
      double v = 0.0;
      if (!ReadDouble(value, v)) return Fail(name, "needs a number");
      if (v < r.Min || (v == r.Min && !r.MinAllowedB))
        return Fail(name, r.MinAllowedB ? "is below its range" : "must be above zero");
      *r.Target = v;
      done = true;
    }
    if (done) {
      // These flags are set only for a value that passed its range check, since a failed one has
      // already returned.
      start_temp_given |= name == "start-temp";
      drop_at_given |= name == "drop-at";
      drop_c_given |= name == "drop-c";
      // A probability has an upper bound as well, checked after the store; exactly 1 is allowed.
      if (name == "lose-line" && opt.LoseLine > 1.0) return Fail(name, "is a probability, 0 to 1");
      continue;
    }

    // The link and the log need a non-empty value, while the banner may be empty.
    if (name == "link") {
      if (value.empty()) return Fail(name, "needs a path");
      opt.Link = value;
    } else if (name == "log") {
      if (value.empty()) return Fail(name, "needs a file name");
      opt.LogFile = value;
    } else if (name == "banner") {
      opt.Banner = value;
    } else if (name == "seed") {
      if (!ReadCount(value, opt.Seed)) return Fail(name, "needs a whole number");
    } else if (name == "stray") {
      if (!ReadCount(value, opt.Stray)) return Fail(name, "needs a whole number");
    }
  }

  // Applied after the loop, so the order of `--outside` and `--start-temp` does not matter:
  // "--outside 30" alone starts the sample at 30.
  if (!start_temp_given) s.T_START = s.T_OUTSIDE;
  // A drop needs both its time and its heat capacity; one without the other is refused rather than
  // guessed.
  if (drop_at_given != drop_c_given) {
    std::fprintf(stderr, "calorimetry-sim: --drop-at and --drop-c go together (see --help)\n");
    return false;
  }
  // DropB is set only here, so the drop stays off unless both options were given.
  s.DropB = drop_at_given;
  return true;
}

}  // namespace options
