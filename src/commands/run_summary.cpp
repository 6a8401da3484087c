/*
 * Turns the counters of a search into one plain CRunSummary and prints it as a text table on
 * standard error, as a JSON file, or both. While a search runs, NoteBestSize records program sizes
 * in the run context under its mutex; SummaryOf later joins them with the monitor's figures, the
 * run's statistics and the global levels. SummaryText and SummaryJson format that same summary, so
 * both outputs agree on their numbers. ReportSummary decides which of the two are produced.
 */
#include "commands/run_summary.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "app/driver.h"
#include "app/run_context.h"
#include "core/diagnostics.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"

namespace {

// The attribute has the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not take it there on a definition.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  // Output past 255 characters is cut, so text of unbounded length, such as a level's tag, is
  // appended by the callers outside Printf.
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// std::int64_t is long on some platforms and long long on others; the cast makes %lld right on
// both.
long long Ll(std::int64_t value) { return static_cast<long long>(value); }

}  // namespace

// The latest call wins, without comparing sizes. Entries are keyed by the level's address, so the
// level must stay in place until the summary is made.
void NoteBestSize(CRunContext& run, const CZorbelLevel& level, std::int32_t size) {
  std::lock_guard<std::mutex> lock(run.bestSizes.mutex);
  run.bestSizes.byLevel[&level] = size;
}

// Returns 0 when no size was noted for the level; both outputs treat 0 as unknown.
std::int32_t BestSizeOf(const CRunContext& run, const CZorbelLevel& level) {
  std::lock_guard<std::mutex> lock(run.bestSizes.mutex);
  const auto found = run.bestSizes.byLevel.find(&level);
  return found == run.bestSizes.byLevel.end() ? 0 : found->second;
}

CRunSummary SummaryOf(const CRunMonitor& monitor, const CRunContext& run, int threads, int stopSignal) {
  const CSearchStats& stats = run.stats;
  CRunSummary s;
  s.sizes = monitor.Sizes();
  s.seconds = monitor.Seconds();
  s.threads = threads;
  s.stopSignal = stopSignal;
  // Counts from the ordinal the run started at: from 1000 to 1500 gives 500. The clamp keeps a
  // position before the start from showing as a negative count.
  s.candidates = std::max<std::int64_t>(0, monitor.Done() - monitor.StartOrdinal());
  s.evaluated = stats.evaluated;
  s.walks = stats.walks;
  s.moves = stats.moves;
  s.seenSkips = stats.seenSkips;
  s.dominatedSkips = stats.dominatedSkips;
  s.solvedSkips = stats.solvedSkips;
  for (const auto& level : g_Levels) {
    CRunSummary::CLevel row;
    row.tag = level->tag;
    row.best = level->best.load(std::memory_order_relaxed);
    row.points = level->points;
    // A level with no points yet reports no size, even if one was noted.
    row.size = row.best > 0 ? BestSizeOf(run, *level) : 0;
    row.solved = row.best >= level->points;
    s.levels.push_back(row);
  }
  return s;
}

std::string SummaryText(const CRunSummary& s) {
  std::string text = "mpZorbel: summary";
  if (s.stopSignal != 0) text += Printf(" (stopped by signal %d)", s.stopSignal);
  text += "\n  size   candidates    evaluated      seconds\n";
  for (const CSizeRecord& size : s.sizes) {
    text += Printf("  %4lld %12llu %12lld %12.3f\n", Ll(size.size), static_cast<unsigned long long>(size.candidates),
                   Ll(size.evaluated), size.seconds);
  }
  // Evaluated candidates, not all those passed in the sequence: 3000 in 1.5 s gives 2000. A run of
  // zero seconds gives 0 instead of dividing by it.
  const double rate = s.seconds > 0 ? static_cast<double>(s.evaluated) / s.seconds : 0;
  text += Printf("  total: %lld candidates of the sequence, %lld evaluated on %d thread%s in %.3f s, %.0f per second\n",
                 Ll(s.candidates), Ll(s.evaluated), s.threads, s.threads == 1 ? "" : "s", s.seconds, rate);
  text += Printf("  level walks: %lld run (%lld table lookups); skipped: %lld stream already walked, %lld level "
                 "dominated, %lld level solved\n",
                 Ll(s.walks), Ll(s.moves), Ll(s.seenSkips), Ll(s.dominatedSkips), Ll(s.solvedSkips));
  // Starts at the length of "level", so the unsigned width - 5 below cannot wrap. With a longest
  // tag of 8 bytes the heading gets 3 spaces of padding.
  std::size_t width = 5;
  for (const auto& level : s.levels) width = std::max(width, Printable(level.tag).size());
  text += "  " + std::string("level") + std::string(width - 5, ' ') + "   best  size  solved\n";
  for (const auto& level : s.levels) {
    const std::string tag = Printable(level.tag);
    text += "  " + tag + std::string(width - tag.size(), ' ') +
            Printf(" %6d  %4s  %s\n", level.best, level.size > 0 ? std::to_string(level.size).c_str() : "-",
                   level.solved ? "yes" : "no");
  }
  return text;
}

nlohmann::json SummaryJson(const CRunSummary& s) {
  nlohmann::json sizes = nlohmann::json::array();
  for (const CSizeRecord& size : s.sizes) {
    sizes.push_back({{"size", size.size},
                     {"candidates", size.candidates},
                     {"evaluated", size.evaluated},
                     {"seconds", size.seconds}});
  }
  nlohmann::json levels = nlohmann::json::array();
  for (const auto& level : s.levels) {
    // An unknown size becomes null here, where the text table shows "-".
    levels.push_back({{"tag", level.tag},
                      {"best", level.best},
                      {"points", level.points},
                      {"size", level.size > 0 ? nlohmann::json(level.size) : nlohmann::json(nullptr)},
                      {"solved", level.solved}});
  }
  return {{"stopSignal", s.stopSignal},
          {"threads", s.threads},
          {"computersCount", g_Settings.computersCount},
          {"computerId", g_Settings.computerId},
          {"sizes", sizes},
          {"total",
           {{"seconds", s.seconds},
            {"candidates", s.candidates},
            {"evaluated", s.evaluated},
            {"candidatesPerSecond", s.seconds > 0 ? static_cast<double>(s.evaluated) / s.seconds : 0.0},
            {"walks", s.walks},
            {"moves", s.moves},
            {"skipped", {{"seen", s.seenSkips}, {"dominated", s.dominatedSkips}, {"solved", s.solvedSkips}}}}},
          {"levels", levels}};
}

bool WriteSummaryJson(const std::string& path, const CRunSummary& summary, std::string* reason) {
  // Tags are bytes; a byte that is no UTF-8 becomes U+FFFD rather than
  // losing the whole file.
  const std::string text = SummaryJson(summary).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return ReplaceFile(path, text, reason);
}

void ReportSummary(const CRunOptions& o, const std::string& statsJsonPath, const CRunSummary& summary) {
  // Being stopped by a signal prints the table even without the stats option, but quiet suppresses
  // it in both cases. The JSON file does not depend on quiet.
  if (!o.quiet && (o.stats || summary.stopSignal != 0)) {
    std::fputs(SummaryText(summary).c_str(), stderr);
    std::fflush(stderr);
  }
  std::string reason;
  // A failed write ends in a warning; nothing is returned, so the caller does not learn of it.
  if (!statsJsonPath.empty() && !WriteSummaryJson(statsJsonPath, summary, &reason)) {
    SayWarning("cannot write the statistics '" + Printable(statsJsonPath) + "': " + reason);
  }
}
