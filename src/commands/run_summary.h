// The summary of a run: per size, in total and per level, as text on
// standard error and as a JSON file.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "commands/progress.h"

class CZorbelLevel;
struct CRunContext;

struct CRunSummary {
  std::vector<CSizeRecord> sizes;
  double seconds = 0;
  int threads = 0;
  int stopSignal = 0;           // 0: the search ran to its end
  std::int64_t candidates = 0;  // of the sequence, passed by this run
  std::int64_t evaluated = 0, walks = 0, moves = 0;
  std::int64_t seenSkips = 0, dominatedSkips = 0, solvedSkips = 0;
  struct CLevel {
    std::string tag;
    std::int32_t best = 0, points = 0;
    std::int32_t size = 0;  // of the best program; 0: not known to this run
    bool solved = false;
  };
  std::vector<CLevel> levels;
};

// The size of a level's best program as the run knows it (its bestSizes):
// from the file it started from, then from every improvement. Any thread,
// any time.
void NoteBestSize(CRunContext& run, const CZorbelLevel& level, std::int32_t size);
std::int32_t BestSizeOf(const CRunContext& run, const CZorbelLevel& level);

// The summary from the monitor's sizes, the run's search totals and best
// sizes, and the levels.
CRunSummary SummaryOf(const CRunMonitor& monitor, const CRunContext& run, int threads, int stopSignal);
std::string SummaryText(const CRunSummary& summary);
nlohmann::json SummaryJson(const CRunSummary& summary);
// Replaces the file at path with the JSON; false with the reason.
bool WriteSummaryJson(const std::string& path, const CRunSummary& summary, std::string* reason);

// The summary at the end of a run: on standard error when asked for or when
// a signal stopped the run (a plain run that ends keeps its standard error
// as it was), and as JSON with --stats-json.
// The JSON goes to statsJsonPath ("": none), --stats-json's path for this
// process.
void ReportSummary(const CRunOptions& options, const std::string& statsJsonPath, const CRunSummary& summary);
