// SPDX-License-Identifier: Apache-2.0
// Per-call time of the four transforms against the limit, the floor and the generic path
// (reference_paths.h), for 1024-, 2048- and 4096-bit keys, and throughput with 1 to 8 threads;
// the ratios are printed at the end.
#include "KWRSADll.h"
#include "bench_keys.h"
#include "reference_paths.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kwrsa::bench;

struct Path {
  const char *name;
  EncodeFn encode, encode_raw;
  DecodeFn decode, decode_raw;
};

const Path kPaths[] = {
    {"library", KWRSAEncode, KWRSAEncode_NoPadding, KWRSADecode, KWRSADecode_NoPadding},
    {"floor", floor_encode, floor_encode_raw, floor_decode, floor_decode_raw},
    {"generic", generic_encode, generic_encode_raw, generic_decode, generic_decode_raw},
    {"limit", limit_encode, limit_encode_raw, limit_decode, limit_decode_raw},
};

const char *const kTransforms[] = {"KWRSAEncode", "KWRSAEncode_NoPadding", "KWRSADecode",
                                   "KWRSADecode_NoPadding"};
const int kSizes[] = {1024, 2048, 4096};
const char kText[] = "0hello, benchmark";  // a leading "0" keeps a raw block below the modulus

// The Base64 input of a decode, made once by the library.
const std::string &base64_for(int bits, bool raw) {
  static std::map<std::pair<int, bool>, std::string> made;
  std::string &b64 = made[{bits, raw}];
  if (b64.empty()) {
    char out[4096];
    const auto fn = raw ? KWRSAEncode_NoPadding : KWRSAEncode;
    if (fn(bench_key(bits).private_pem.c_str(), 0, kText, sizeof kText - 1, out, sizeof out) == 0)
      b64 = out;
  }
  return b64;
}

void run_transform(benchmark::State &state, const Path *path, int transform, int bits) {
  const BenchKey &key = bench_key(bits);
  const bool raw = transform % 2 == 1;
  const std::string &b64 = base64_for(bits, raw);
  char out[4096];
  for (auto _ : state) {
    std::int32_t rc;
    if (transform < 2) {
      rc = (raw ? path->encode_raw : path->encode)(key.private_pem.c_str(), 0, kText,
                                                    sizeof kText - 1, out, sizeof out);
    } else {
      rc = (raw ? path->decode_raw : path->decode)(key.public_pem.c_str(), 0, b64.c_str(), 0, out,
                                                    sizeof out);
    }
    if (rc != 0) {
      state.SkipWithError("the call failed");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}

// Keeps what each benchmark measured, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  struct Figure {
    double seconds_per_call = 0;
    double calls_per_second = 0;
  };
  std::map<std::string, Figure> figures;

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      if (run.error_occurred) continue;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      Figure f;
      f.seconds_per_call = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) f.calls_per_second = it->second.value;
      figures[run.run_name.str()] = f;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

std::string call_name(const char *transform, int bits, const char *path) {
  return std::string(transform) + "/" + std::to_string(bits) + "/" + path;
}

void print_ratios(const RatioReporter &reporter) {
  const auto find = [&](const std::string &name) {
    const auto it = reporter.figures.find(name);
    return it == reporter.figures.end() ? RatioReporter::Figure{} : it->second;
  };
  std::printf("\nPer call (median, microseconds) and ratios\n");
  std::printf("%-22s %5s %10s %10s %10s %10s %14s %14s %16s\n", "transform", "bits", "library",
              "limit", "floor", "generic", "library/limit", "library/floor", "generic/library");
  for (const char *transform : kTransforms) {
    for (int bits : kSizes) {
      const double lib = find(call_name(transform, bits, "library")).seconds_per_call;
      const double flo = find(call_name(transform, bits, "floor")).seconds_per_call;
      const double gen = find(call_name(transform, bits, "generic")).seconds_per_call;
      const double lim = find(call_name(transform, bits, "limit")).seconds_per_call;
      if (lib <= 0 || flo <= 0 || gen <= 0 || lim <= 0) continue;
      std::printf("%-22s %5d %10.1f %10.1f %10.1f %10.1f %14.3f %14.3f %16.2f\n", transform, bits,
                  lib * 1e6, lim * 1e6, flo * 1e6, gen * 1e6, lib / lim, lib / flo, gen / lib);
    }
  }
  std::printf("\nThroughput with threads, 2048-bit keys (calls per second, gain over one thread)\n");
  std::printf("%-22s %7s %12s %7s %12s %7s %18s\n", "transform", "threads", "library", "gain",
              "floor", "gain", "library/floor gain");
  for (const char *transform : {"KWRSAEncode", "KWRSADecode"}) {
    const auto ips = [&](const char *path, int threads) {
      return find("threads/" + call_name(transform, 2048, path) + "/real_time/threads:" +
                  std::to_string(threads))
          .calls_per_second;
    };
    const double lib1 = ips("library", 1), flo1 = ips("floor", 1);
    if (lib1 <= 0 || flo1 <= 0) continue;
    for (int threads : {1, 2, 4, 8}) {
      const double lib = ips("library", threads), flo = ips("floor", threads);
      if (lib <= 0 || flo <= 0) continue;
      std::printf("%-22s %7d %12.0f %7.2f %12.0f %7.2f %18.3f\n", transform, threads, lib,
                  lib / lib1, flo, flo / flo1, (lib / lib1) / (flo / flo1));
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  // Interleaved repetitions, so that a slow spell of a shared machine falls on every path alike.
  std::vector<char *> args(argv, argv + argc);
  static char repetitions[] = "--benchmark_repetitions=9";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  bool has_repetitions = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) has_repetitions = true;
  if (!has_repetitions) {
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  for (int bits : kSizes) bench_key(bits);  // made before anything is timed
  for (int t = 0; t < 4; ++t)
    for (int bits : kSizes)
      for (const Path &path : kPaths)
        benchmark::RegisterBenchmark(call_name(kTransforms[t], bits, path.name).c_str(),
                                     run_transform, &path, t, bits)
            ->Unit(benchmark::kMicrosecond);
  for (int t : {0, 2})
    for (const Path &path : kPaths) {
      // The generic path is slow, and the limit's kept keys serve one thread.
      if (std::strcmp(path.name, "generic") == 0 || std::strcmp(path.name, "limit") == 0) continue;
      benchmark::RegisterBenchmark(("threads/" + call_name(kTransforms[t], 2048, path.name)).c_str(),
                                   run_transform, &path, t, 2048)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime()
          ->Threads(1)
          ->Threads(2)
          ->Threads(4)
          ->Threads(8);
    }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  return 0;
}
