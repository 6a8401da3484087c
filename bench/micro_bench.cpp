// Micro-benchmarks of the two inner loops: expanding a candidate and one
// level walk, each over a fixed mix of candidates on a benchmark level.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/worker.h"
#include "eval/expansion.h"
#include "eval/simulation.h"
#include "level/zorbel_level.h"

#ifndef ZORBEL_BENCH_SET
#define ZORBEL_BENCH_SET "bench/set"
#endif

namespace {

struct CCandidate {
  const char* a;
  const char* b;
  const char* c;
  const char* d;
};

// A spread of shapes: short and long arguments, turns at the joins, one X or several.
constexpr CCandidate kMix[] = {
    {"X", "Xs", "", ""},       {"Xs", "XX", "", ""},    {"sXr", "lXs", "s", ""},
    {"rXsX", "sX", "ll", "s"}, {"XlsX", "Xsr", "rs", "l"}, {"sX", "XXs", "", "r"},
    {"lX", "sXl", "srs", ""},  {"XsXr", "Xs", "sl", ""},
};

void Put(std::uint8_t* part, std::int32_t* length, const char* letters) {
  *length = static_cast<std::int32_t>(std::strlen(letters));
  for (std::int32_t i = 0; i < *length; ++i) {
    part[i] = static_cast<std::uint8_t>(std::string("lrsX").find(letters[i]));
  }
}

struct CWorkerHolder {
  CSearchWorker* w;
  explicit CWorkerHolder(int depth) {
    g_Settings = CSettings();
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
    g_Settings.maximumDepth = depth;
    w = CreateWorker();
  }
  ~CWorkerHolder() { DestroyWorker(w); }
  void Load(const CCandidate& c) {
    Put(w->partA, &w->lengthA, c.a);
    Put(w->partB, &w->lengthB, c.b);
    Put(w->partC, &w->lengthC, c.c);
    Put(w->partD, &w->lengthD, c.d);
  }
};

void BM_ExpandProgram(benchmark::State& state) {
  CWorkerHolder holder(static_cast<int>(state.range(0)));
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const CCandidate& c : kMix) {
      holder.Load(c);
      ExpandProgram(holder.w);
      codes += holder.w->streamLength;
      benchmark::DoNotOptimize(holder.w->stream[0]);
    }
  }
  state.counters["ns/code"] = benchmark::Counter(static_cast<double>(codes),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpandProgram)->Arg(50)->Arg(200)->Arg(1000);

void BM_LevelWalk(benchmark::State& state) {
  CWorkerHolder holder(static_cast<int>(state.range(0)));
  CZorbelLevel level("minefield", ZORBEL_BENCH_SET "/minefield.txt", "unused");
  std::vector<std::vector<std::uint8_t>> streams;
  for (const CCandidate& c : kMix) {
    holder.Load(c);
    ExpandProgram(holder.w);
    streams.emplace_back(holder.w->stream, holder.w->stream + holder.w->streamLength);
  }
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const auto& stream : streams) {
      benchmark::DoNotOptimize(SimulateLevel(level, stream.data(), static_cast<std::int32_t>(stream.size()),
                                             holder.w->visitMarks));
      codes += static_cast<std::int64_t>(stream.size());
    }
  }
  state.counters["ns/command"] = benchmark::Counter(static_cast<double>(codes),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LevelWalk)->Arg(50)->Arg(200)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
