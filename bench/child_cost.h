// What every benchmark job costs, measured in a child process, and the ratio of ours to the
// Assimp run of the same case just before it.
//
// A job runs in a child process, so every case starts from the same heap as a fresh program
// would and leaves nothing behind for the next. It reports its wall time, its processor
// time ("cpu_s") and the peak of resident memory it added ("peak_MB", from VmHWM after
// clearing the high-water mark); ours also reports its ratios to the Assimp run
// ("x_assimp_time", "x_assimp_cpu", "x_assimp_peak").
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <string>

namespace kola_bench {

// Resident memory in kB as /proc/self/status gives it: the current size or the peak.
inline long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

struct Cost {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system: steadier than wall time on a busy machine
  double peakMB = 0;
};

inline double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Time and added peak memory of one run of `job` in a child process, after `setup` (not
// measured) has run there.
inline Cost Measure(const std::function<bool()>& job, const std::function<bool()>& setup = {}) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    Cost cost;
    if (!setup || setup()) {
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
      const long before = StatusKb("VmRSS");
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = CpuSeconds();
      cost.ok = job();
      cost.cpuSeconds = CpuSeconds() - cpuStart;
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      cost.seconds = took.count();
      cost.peakMB = static_cast<double>(StatusKb("VmHWM") - before) / 1024.0;
    }
    const bool sent = ::write(channel[1], &cost, sizeof cost) == static_cast<ssize_t>(sizeof cost);
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  Cost cost;
  if (child < 0 || ::read(channel[0], &cost, sizeof cost) != static_cast<ssize_t>(sizeof cost)) cost = {};
  ::close(channel[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return cost;
}

// The Assimp run of each case and size, for the ratio of ours that runs next.
inline std::map<std::string, Cost>& Peers() {
  static std::map<std::string, Cost> peers;
  return peers;
}

// Runs one iteration of `job` (after `setup`) and reports its cost; `peer` marks the Assimp
// run that the next run of the same `key` is compared with. Returns the cost.
inline Cost Run(benchmark::State& state, const std::string& key, bool peer, const std::function<bool()>& job,
                const std::function<bool()>& setup = {}) {
  Cost cost;
  for (auto _ : state) {
    cost = Measure(job, setup);
    if (!cost.ok) state.SkipWithError("the job failed");
    state.SetIterationTime(cost.seconds);
    state.counters["peak_MB"] = cost.peakMB;
    state.counters["cpu_s"] = cost.cpuSeconds;
    if (peer) {
      Peers()[key] = cost;
    } else if (const auto it = Peers().find(key); it != Peers().end()) {
      state.counters["x_assimp_time"] = cost.seconds / it->second.seconds;
      if (it->second.cpuSeconds > 0) state.counters["x_assimp_cpu"] = cost.cpuSeconds / it->second.cpuSeconds;
      if (it->second.peakMB > 0) state.counters["x_assimp_peak"] = cost.peakMB / it->second.peakMB;
    }
  }
  return cost;
}

}  // namespace kola_bench
