// Micro-benchmarks of the two inner loops: expanding a candidate and one
// level walk, each over a fixed mix of candidates on a benchmark level.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "core/settings.h"
#include "eval/expansion.h"
#include "eval/step_expansion.h"
#include "eval/walks.h"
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

// The settings of the benchmark and one of each buffer for them.
struct CBuffers {
  CProgram program;
  CPlainStream plain;
  CExpander expander;
  std::uint8_t* facings = nullptr;
  std::int32_t visitMarks[kCellCount];
  explicit CBuffers(int depth) {
    g_Settings = CSettings();
    g_Settings.maxParamASize = g_Settings.maxParamBSize = g_Settings.maxParamCSize = 8;
    g_Settings.maximumDepth = depth;
    facings = AllocateStepStream(g_Settings);
    if (!AllocatePlainStream(&plain, g_Settings) || !AllocateExpander(&expander, g_Settings) || !facings) std::abort();
  }
  ~CBuffers() {
    FreePlainStream(&plain);
    FreeExpander(&expander);
    std::free(facings);
  }
  CBuffers(const CBuffers&) = delete;
  CBuffers& operator=(const CBuffers&) = delete;
  void Load(const CCandidate& c) {
    if (!ProgramFromLetters(c.a, c.b, c.c, c.d, &program)) std::abort();
  }
};

void BM_ExpandProgram(benchmark::State& state) {
  CBuffers holder(static_cast<int>(state.range(0)));
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const CCandidate& c : kMix) {
      holder.Load(c);
      ExpandProgram(holder.program, &holder.plain);
      codes += holder.plain.streamLength;
      benchmark::DoNotOptimize(holder.plain.stream[0]);
    }
  }
  state.counters["ns/code"] = benchmark::Counter(static_cast<double>(codes),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpandProgram)->Arg(50)->Arg(200)->Arg(1000);

// The same candidates in step form: ns per command of the stream it describes.
void BM_ExpandSteps(benchmark::State& state) {
  CBuffers holder(static_cast<int>(state.range(0)));
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const CCandidate& c : kMix) {
      holder.Load(c);
      ExpandSteps(&holder.expander, holder.program);
      codes += holder.expander.stream.length;
      benchmark::DoNotOptimize(holder.expander.stream.rotations[0]);
    }
  }
  state.counters["ns/code"] = benchmark::Counter(static_cast<double>(codes),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExpandSteps)->Arg(50)->Arg(200)->Arg(1000);

void BM_LevelWalk(benchmark::State& state) {
  CBuffers holder(static_cast<int>(state.range(0)));
  CZorbelLevel level("minefield", ZORBEL_BENCH_SET "/minefield.txt", "unused");
  std::vector<std::vector<std::uint8_t>> streams;
  for (const CCandidate& c : kMix) {
    holder.Load(c);
    ExpandProgram(holder.program, &holder.plain);
    streams.emplace_back(holder.plain.stream, holder.plain.stream + holder.plain.streamLength);
  }
  std::int64_t codes = 0;
  for (auto _ : state) {
    for (const auto& stream : streams) {
      benchmark::DoNotOptimize(SimulateLevel(level, stream.data(), static_cast<std::int32_t>(stream.size()),
                                             holder.visitMarks));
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
  std::vector<std::unique_ptr<CBuffers>> holders;
  for (const CCandidate& c : kMix) {
    holders.emplace_back(new CBuffers(static_cast<int>(state.range(0))));
    holders.back()->Load(c);
    ExpandSteps(&holders.back()->expander, holders.back()->program);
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
      WalkSteps(holder->expander.stream, holder->facings, holder->visitMarks, group.data(), 4, collected);
      benchmark::DoNotOptimize(collected[0]);
      codes += 4 * static_cast<std::int64_t>(holder->expander.stream.length);
    }
  }
  state.counters["ns/command"] = benchmark::Counter(static_cast<double>(codes),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepWalk)->Arg(50)->Arg(200)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
