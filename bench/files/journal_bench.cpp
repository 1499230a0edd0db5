// The cost of the measurement's journal per record: what the window's timer
// tick pays to hand a record over, what the writer pays to append it and
// flush it to the disk, and the bytes it adds. Goal: handing over costs the
// tick well under 1 ms, so that recording is not slowed down noticeably.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Records = 300;
constexpr double GoalMs = 1.0;

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %8.3f ms   p99 %8.3f ms   max %8.3f ms\n", what, ms[ms.size() / 2],
              ms[ms.size() * 99 / 100], ms.back());
}

}  // namespace

int main() {
  // On the disk of the working folder, where the program keeps measures/.
  char pattern[] = "journal-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::perror("journal-bench");
    return 1;
  }
  const std::string dir = pattern;
  journal::Path = dir + "/.recording.dat";

  std::vector<DATA_T> list(Records + 1);
  for (int I = 1; I <= Records; ++I) {
    list[I].MTIME = I;
    list[I].T = 25 + 0.001 * I;
    list[I].T_OUT = 22.125;
    list[I].TC = 30.5;
    list[I].UOUT = 1.25;
  }

  journal::Begin();
  journal::Wait();
  const auto header = std::filesystem::file_size(journal::Path);

  // A record every second, as the cycle stores them: the caller's share, and
  // the time until the record is on the disk.
  std::vector<double> handOver, durable;
  for (int I = 1; I <= Records; ++I) {
    const auto start = Clock::now();
    journal::Store(list.data(), I);
    const auto handed = Clock::now();
    journal::Wait();
    const auto done = Clock::now();
    handOver.push_back(Ms(handed - start));
    durable.push_back(Ms(done - start));
  }
  const std::string failure = journal::TakeFailure();
  const auto bytes = std::filesystem::file_size(journal::Path) - header;

  // The full list overwrites its last record: the journal replaces its last line.
  std::vector<double> replace;
  for (int k = 0; k < 100; ++k) {
    list[Records].MTIME = Records + k;
    const auto start = Clock::now();
    journal::Store(list.data(), Records);
    journal::Wait();
    replace.push_back(Ms(Clock::now() - start));
  }
  journal::Remove();
  journal::Wait();
  std::filesystem::remove_all(dir);

  if (!failure.empty()) {
    std::printf("journal-bench: the journal failed: %s\n", failure.c_str());
    return 1;
  }
  std::printf("processor: %s\n", CpuModel().c_str());
  std::printf("journal of %d records in %s\n", Records, std::filesystem::current_path().c_str());
  Print("handed over by the tick", handOver);
  Print("appended and flushed (fdatasync)", durable);
  Print("last line replaced and flushed (full list)", replace);
  std::printf("bytes per record: %.1f (header %ju)\n", double(bytes) / Records,
              std::uintmax_t(header));
  std::sort(handOver.begin(), handOver.end());
  std::printf("goal: the tick's share under %.1f ms: %s (max %.3f ms)\n", GoalMs,
              handOver.back() < GoalMs ? "met" : "NOT met", handOver.back());
  return 0;
}
