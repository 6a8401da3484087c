// Micro-benchmarks of the two inner loops: expanding a candidate and one
// level walk, each over a fixed mix of candidates on a benchmark level.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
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

// The same candidates in step form: ns per command of the stream it describes.
void BM_ExpandSteps(benchmark::State& state) {
  CWorkerHolder holder(static_cast<int>(state.range(0)));
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const CCandidate& c : kMix) {
      holder.Load(c);
      ExpandSteps(holder.w);
      codes += holder.w->stepStream.length;
      benchmark::DoNotOptimize(holder.w->stepStream.rotations[0]);
    }
  }
  state.counters["ns/code"] = benchmark::Counter(static_cast<double>(codes),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpandSteps)->Arg(50)->Arg(200)->Arg(1000);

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

// Step-form walks of the same streams on four levels at once, as the search
// groups them: ns per command of the plain stream and level, comparable with
// BM_LevelWalk.
void BM_StepWalk(benchmark::State& state) {
  // One worker per candidate, each holding its expanded stream.
  std::vector<std::unique_ptr<CWorkerHolder>> holders;
  for (const CCandidate& c : kMix) {
    holders.emplace_back(new CWorkerHolder(static_cast<int>(state.range(0))));
    holders.back()->Load(c);
    ExpandSteps(holders.back()->w);
  }
  const char* names[] = {"minefield", "open", "walls", "spiral"};
  std::vector<std::unique_ptr<CZorbelLevel>> levels;
  std::vector<const CZorbelLevel*> group;
  for (const char* name : names) {
    levels.emplace_back(new CZorbelLevel(name, std::string(ZORBEL_BENCH_SET "/") + name + ".txt", "unused"));
    group.push_back(levels.back().get());
  }
  std::int32_t collected[4];
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const auto& holder : holders) {
      WalkSteps(holder->w->stepStream, holder->w->visitMarks, group.data(), 4, collected);
      benchmark::DoNotOptimize(collected[0]);
      codes += 4 * static_cast<std::int64_t>(holder->w->stepStream.length);
    }
  }
  state.counters["ns/command"] = benchmark::Counter(static_cast<double>(codes),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepWalk)->Arg(50)->Arg(200)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
