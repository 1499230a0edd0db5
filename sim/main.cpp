// calorimetry-sim: the instrument simulator. Serves the instrument's side of the
// serial protocol on a pseudo-terminal for the demo, the end-to-end tests and
// trying the program without hardware. One thread, one poll() loop: it sleeps
// until a line arrives, an answer falls due or a run-time limit is reached.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "options.h"
#include "ptylink.h"
#include "vessomat.h"

namespace {

// The instrument needs a moment to restart after "RESET" before it greets.
constexpr double BANNER_DELAY = 0.2;  // real s
// Longest command line kept; anything longer is no command of ours.
constexpr std::size_t MAX_LINE = 256;
// Output the program does not read piles up at most this far, then is dropped,
// as a device's full send buffer would drop it.
constexpr std::size_t MAX_PENDING = 65536;
// Longest sleep between integrations, real s: bounds the steps done per wake-up.
constexpr double MAX_SLEEP = 1.0;
// How often a stale exclusive mode is looked for, in s.
constexpr double EXCLUSIVE_CHECK = 0.5;
double NextExclusiveCheck = 0.0;

// Whole-run state.
options::Options Opt;
ptylink::Pty Port;
vessomat::State Box;
std::mt19937_64 NoiseGen;
std::mt19937_64 LossGen;  // apart from the noise, so that --lose-line leaves the values alone
std::FILE* Log = nullptr;
timespec RealZero{};
std::string InLine;  // the line being received
bool InLineTooLongB = false;
double LastDataAt = -1.0;  // when the last data block went out, s
std::string OutQueue;      // answered but not yet taken by the terminal
double BannerDue = -1.0;   // real s; >= 0 while the instrument restarts
std::uint64_t BlocksSent = 0;

// Real seconds since the start.
double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec - RealZero.tv_sec) + 1e-9 * double(t.tv_nsec - RealZero.tv_nsec);
}

bool Reached(double deadline, double now) {
  return deadline >= 0.0 && now >= deadline;
}

void LogLine(const std::string& text) {
  if (Log == nullptr) return;
  std::fputs(text.c_str(), Log);
  std::fputc('\n', Log);
}

void FlushOut() {
  while (!OutQueue.empty()) {
    ssize_t n = write(Port.Master, OutQueue.data(), OutQueue.size());
    if (n <= 0) return;  // full (EAGAIN) or gone: poll() tells when to try again
    OutQueue.erase(0, std::size_t(n));
  }
}

// Queues a text of whole lines and sends what the terminal takes now.
void Send(const std::string& text) {
  if (OutQueue.size() + text.size() > MAX_PENDING) return;
  OutQueue += text;
  FlushOut();
}

std::string Eol() {
  return Opt.CrlfB ? "\r\n" : "\n";
}

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Full(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

void SendStray() {
  std::string line = "calorimetry-sim stray block " + std::to_string(BlocksSent);
  Send("Info" + Eol() + line + Eol() + "End" + Eol());
  LogLine("stray " + line);
}

// The answer to "GETDATA". Temperatures, voltages and power carry 4 decimals
// (0.1 mK, far below the noise), the time 3 (1 ms); the log also keeps the
// values at full precision so that tests can tell rounding from error.
void SendData() {
  ++BlocksSent;
  if (Opt.Stray > 0 && BlocksSent % Opt.Stray == 0) SendStray();

  const vessomat::Reading r = vessomat::Measure(Opt.Setup, Box, NoiseGen);
  const double values[8] = {r.UOUT_SET, r.UOUT, r.T_TARGET, r.TC, r.T, r.T_OUT, r.POWER, r.MTIME};
  std::bernoulli_distribution lost(Opt.LoseLine);

  std::string block = "Data" + Eol();
  std::string sent_log;
  std::string full_log;
  for (int i = 0; i < 8; ++i) {
    const std::string text = Fixed(values[i], i == 7 ? 3 : 4);
    if (Opt.LoseLine > 0.0 && lost(LossGen)) {
      sent_log += " -";
    } else {
      block += text + Eol();
      sent_log += " " + text;
    }
    full_log += " " + Full(values[i]);
  }
  block += "End" + Eol();
  // One write for the whole block, as the device sends it in one burst.
  Send(block);
  LastDataAt = Now();
  LogLine("data " + std::to_string(BlocksSent) + sent_log + " |" + full_log);
}

void HandleLine(const std::string& line, double now) {
  LogLine("recv " + line);
  if (Reached(Opt.SilenceAfter, now)) return;
  // While it restarts the instrument hears nothing but another reset.
  if (BannerDue >= 0.0 && line != "RESET") return;

  switch (vessomat::Obey(Opt.Setup, Box, line)) {
    case vessomat::Answer::Banner:
      BannerDue = now + BANNER_DELAY;
      break;
    case vessomat::Answer::Data:
      SendData();
      break;
    case vessomat::Answer::None:
      break;
  }
}

void ReceiveLines(double now) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(Port.Master, buf, sizeof buf);
    if (n <= 0) return;  // EAGAIN: all taken
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (c == '\n') {
        if (!InLineTooLongB) HandleLine(InLine, now);
        InLine.clear();
        InLineTooLongB = false;
      } else if (c == '\r') {
        // dropped wherever it stands
      } else if (InLine.size() < MAX_LINE) {
        InLine += c;
      } else {
        InLineTooLongB = true;
      }
    }
  }
}

int SignalDescriptor() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGHUP);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  return signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
}

void Finish() {
  ptylink::RemoveLink(Port);
  ptylink::Close(Port);
  if (Log != nullptr) std::fclose(Log);
}

}  // namespace

int main(int argc, char** argv) {
  if (!options::Parse(argc, argv, Opt)) return 2;
  if (Opt.HelpB) {
    std::fputs(options::USAGE, stdout);
    return 0;
  }
  if (Opt.VersionB) {
    std::puts("calorimetry-sim " CALORIMETRY_VERSION);
    return 0;
  }

  const int sig_fd = SignalDescriptor();
  if (sig_fd < 0) {
    std::perror("calorimetry-sim: signalfd");
    return 1;
  }
  if (!Opt.LogFile.empty()) {
    Log = std::fopen(Opt.LogFile.c_str(), "a");
    if (Log == nullptr) {
      std::fprintf(stderr, "calorimetry-sim: cannot open the log %s\n", Opt.LogFile.c_str());
      return 1;
    }
    // Line by line, so that a test can read the log while the simulator runs.
    std::setvbuf(Log, nullptr, _IOLBF, 0);
  }
  if (!ptylink::Open(Port)) return 1;

  if (ptylink::MakeLink(Port, Opt.Link)) {
    std::printf("calorimetry-sim: serving on %s linked as %s\n", Port.Path.c_str(),
                Port.Link.c_str());
  } else {
    std::fprintf(stderr, "calorimetry-sim: open the terminal %s itself\n", Port.Path.c_str());
    std::printf("calorimetry-sim: serving on %s not linked\n", Port.Path.c_str());
  }
  std::fflush(stdout);

  NoiseGen.seed(Opt.Seed);
  LossGen.seed(Opt.Seed + 1);
  Box = vessomat::PowerUp(Opt.Setup);
  clock_gettime(CLOCK_MONOTONIC, &RealZero);

  for (;;) {
    double now = Now();
    double wake = now + MAX_SLEEP;
    for (double deadline :
         {BannerDue, Opt.ExitAfter, Opt.HangupAfter, Opt.RestartAfter, NextExclusiveCheck}) {
      if (deadline >= 0.0) wake = std::min(wake, deadline);
    }
    const int timeout_ms = int(std::ceil(std::max(0.0, wake - now) * 1000.0));

    pollfd fds[2] = {
        {Port.Master, short(POLLIN | (OutQueue.empty() ? 0 : POLLOUT)), 0},
        {sig_fd, POLLIN, 0},
    };
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
      std::perror("calorimetry-sim: poll");
      Finish();
      return 1;
    }
    now = Now();
    vessomat::AdvanceTo(Opt.Setup, Box, now * Opt.Speed);

    if (fds[1].revents & POLLIN) break;  // SIGINT, SIGTERM or SIGHUP
    if (Reached(Opt.HangupAfter, now)) {
      // Gone at once, as when the cable is pulled: the program's reads fail,
      // and what it had not read yet is gone with the line. The log says how
      // soon after the last block that was.
      if (LastDataAt >= 0.0)
        LogLine("hangup " + std::to_string(std::lround((now - LastDataAt) * 1000.0)) +
                " ms after the last block");
      ptylink::Close(Port);
      Finish();
      std::fputs("calorimetry-sim: hung up\n", stderr);
      return 0;
    }
    if (Reached(Opt.ExitAfter, now)) break;
    if (Reached(Opt.RestartAfter, now)) {
      // A restart of its own, as a brown-out or a watchdog gives it: the
      // same as after "RESET", nobody asked for it.
      Opt.RestartAfter = -1.0;
      LogLine("restart");
      if (vessomat::Obey(Opt.Setup, Box, "RESET") == vessomat::Answer::Banner)
        BannerDue = now + BANNER_DELAY;
    }
    // The held slave keeps the master from hanging up; if it does anyway, the
    // terminal is broken and polling it again would only spin.
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      std::fputs("calorimetry-sim: the terminal failed\n", stderr);
      Finish();
      return 1;
    }
    if (fds[0].revents & POLLIN) ReceiveLines(now);
    // As a device node does at its last close: a program killed while it
    // held the port leaves it free for the next one.
    if (now >= NextExclusiveCheck) {
      NextExclusiveCheck = now + EXCLUSIVE_CHECK;
      if (ptylink::ReleaseStaleExclusive(Port)) LogLine("exclusive mode released");
    }
    if (Reached(BannerDue, now)) {
      BannerDue = -1.0;
      if (!Reached(Opt.SilenceAfter, now)) {
        Send(Opt.Banner + Eol());
        LogLine("banner " + Opt.Banner);
      }
    }
    FlushOut();
  }

  Finish();
  return 0;
}
