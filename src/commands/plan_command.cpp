#include "commands/plan_command.h"

#include <omp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "app/cluster_hooks.h"
#include "app/config_warnings.h"
#include "app/driver.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "commands/cluster.h"
#include "commands/options.h"
#include "commands/progress.h"
#include "commands/run_command.h"
#include "search/subtree_counts.h"

namespace {

// A split of more computers than this shows the first and the last few.
constexpr std::int64_t kListedComputers = 16;
// Sizes past the configuration's looked at for a budget: each size holds
// some four times the candidates of the one before, so a dozen more is far
// past any budget.
constexpr std::int64_t kBudgetSizes = 12;

// The calibration keeps what it finds to itself: best scores move as in a
// real run, so that solved levels are skipped as they would be, but nothing
// is printed and no file is written.
void KeepBest(CZorbelLevel& level, std::int32_t score, const CProgram&, std::int64_t ordinal) {
  if (!BeatsBest(level, score, ordinal)) return;
#pragma omp critical
  {
    if (BeatsBest(level, score, ordinal)) SetBest(level, score, ordinal);
  }
}
void NoBanner(std::int64_t) {}
bool NoClosingLine() { return false; }

struct CCalibration {
  double seconds = 0;  // how long it ran
  int threads = 0;
  std::vector<CSizeRecord> sizes;  // every size it began, the last perhaps not to its end
  bool complete = false;           // it searched every size
  double rate = 0;                 // candidates of this computer a second
  std::int64_t rateFrom = 0, rateTo = 0;  // the sizes the rate was measured on
  double lastPercent = 0;          // of the last size when it was not complete
};

// The real search from size 7, as a run starts, for `seconds`; the rate is
// that of its last half or so, on the largest sizes it reached: the first
// sizes are over in milliseconds and say nothing of the rate.
CCalibration Calibrate(double seconds, const CSequencePlan& plan) {
  CCalibration c;
  const CClusterHooks saved = g_ClusterHooks;
  g_ClusterHooks.report = KeepBest;
  g_ClusterHooks.sizeStarted = NoBanner;
  g_ClusterHooks.closingLine = NoClosingLine;
  c.threads = omp_get_max_threads();
  std::unique_ptr<CThreadProgress[]> slots(new CThreadProgress[static_cast<std::size_t>(c.threads)]);
  CSearchControl control;
  control.progress = slots.get();
  CRunMonitor monitor(plan, slots.get(), c.threads, EProgressMode::kNever, 1e9, false);
  std::mutex mutex;
  std::condition_variable wake;
  bool over = false;
  std::thread timer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!wake.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return over; })) {
      g_StopRequested.store(true);
    }
  });
  monitor.Start();
  RunParallelSearch(control);
  monitor.Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    over = true;
  }
  wake.notify_all();
  timer.join();
  c.complete = !g_StopRequested.load();
  g_StopRequested.store(false);
  g_ClusterHooks = saved;
  c.seconds = monitor.Seconds();
  c.sizes = monitor.Sizes();
  if (!c.sizes.empty() && !c.complete) {
    const CSizeRecord& last = c.sizes.back();
    const std::uint64_t begin = plan.Before(last.size), count = plan.OfSize(last.size);
    const std::uint64_t done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, monitor.Done()));
    c.lastPercent = count == 0 ? 100 : 100.0 * static_cast<double>(std::min(done, begin + count) - std::min(done, begin)) /
                                          static_cast<double>(count);
  }
  double evaluated = 0, spent = 0;
  for (auto size = c.sizes.rbegin(); size != c.sizes.rend(); ++size) {
    evaluated += static_cast<double>(size->evaluated);
    spent += size->seconds;
    c.rateFrom = size->size;
    if (c.rateTo == 0) c.rateTo = size->size;
    if (spent >= c.seconds / 2) break;
  }
  if (spent > 0) c.rate = evaluated / spent;
  return c;
}

struct CSizePlan {
  std::int64_t size = 0;
  std::uint64_t candidates = 0;  // of the sequence
  std::uint64_t share = 0;       // of this computer
  double seconds = 0;            // this computer's, estimated or measured
  bool measured = false;         // searched to its end by the calibration
  bool beyond = false;           // past the configuration's MaxProgramSize
};

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

int PlanCommand(const CRunOptions& o) {
  if (o.threads > 0) omp_set_num_threads(o.threads);
  std::vector<std::string> warnings;
  g_WarningSink = &warnings;
  const bool loaded = LoadConfiguration(o) && ApplyClusterOptions(o);
  g_WarningSink = nullptr;
  if (!loaded) {
    PrintWarnings(warnings);
    return 1;
  }
  // An MPI job of P processes on each computer: process r of computer c is
  // computer c x P + r of ComputersCount x P.
  CSettings settings = g_Settings;
  const std::int64_t computers = std::int64_t{settings.computersCount} * o.processes;
  if (computers > std::numeric_limits<std::int32_t>::max()) {
    std::fprintf(stderr, "mpZorbel: plan: %lld computers of %d processes each are more than the search can "
                         "number\n",
                 static_cast<long long>(settings.computersCount), o.processes);
    return 1;
  }
  settings.computersCount = static_cast<std::int32_t>(computers);
  settings.computerId = static_cast<std::int32_t>(std::int64_t{g_Settings.computerId} * o.processes);
  g_Settings = settings;

  // Counts past MaxProgramSize too, for the budget and for what comes next.
  const std::int64_t partSum = std::int64_t{settings.maxParamASize} + settings.maxParamBSize +
                               settings.maxParamCSize + 4 + (settings.maxParamDSize != 0 ? 1 : 0);
  CSettings wide = settings;
  wide.maxProgramSize = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(settings.maxProgramSize, std::min<std::int64_t>(partSum, settings.maxProgramSize + kBudgetSizes)),
      std::numeric_limits<std::int32_t>::max() - 1));
  if (!BuildSubtreeCounts(wide) || !SubtreeCountsReady(wide)) {
    std::fprintf(stderr, "mpZorbel: plan: these limits are too large to count the candidates of each size\n");
    return 1;
  }
  const CSequencePlan widePlan(wide);
  std::vector<CSequencePlan> computerPlans;
  const std::int64_t listed = std::min<std::int64_t>(computers, kListedComputers);
  std::vector<std::int64_t> shown;  // the computers listed: the first ones and the last
  for (std::int64_t id = 0; id < listed; ++id) shown.push_back(id < listed - 1 ? id : computers - 1);
  for (std::int64_t id : shown) {
    CSettings of = wide;
    of.computerId = static_cast<std::int32_t>(id);
    BuildSubtreeCounts(of);
    computerPlans.emplace_back(of);
  }

  // The calibration runs the configuration's sequence; for a budget it goes
  // on past MaxProgramSize, since the sizes that matter then are larger
  // than a small configuration's, and a sequence does not depend on where
  // it ends.
  CCalibration calibration;
  if (settings.maxProgramSize >= 7 && !g_Levels.empty()) {
    g_Settings = o.budget > 0 ? wide : settings;
    BuildSubtreeCounts(g_Settings);
    const CSequencePlan plan(g_Settings);
    calibration = Calibrate(o.calibrate, plan);
    g_Settings = settings;
  }

  std::vector<CSizePlan> sizes;
  for (std::int64_t size = 7; size <= widePlan.LastSize(); ++size) {
    CSizePlan p;
    p.size = size;
    p.candidates = widePlan.OfSize(size);
    p.share = widePlan.Share(widePlan.Before(size), widePlan.Before(size + 1));
    p.beyond = size > settings.maxProgramSize;
    for (const CSizeRecord& record : calibration.sizes) {
      const bool ended = calibration.complete || &record != &calibration.sizes.back();
      if (record.size == size && ended) {
        p.measured = true;
        p.seconds = record.seconds;
      }
    }
    if (!p.measured) p.seconds = calibration.rate > 0 ? static_cast<double>(p.share) / calibration.rate : -1;
    sizes.push_back(p);
  }
  double total = 0;
  std::uint64_t totalCandidates = 0, totalShare = 0;
  std::int64_t fits = 0;  // the largest MaxProgramSize within the budget
  double fitsSeconds = 0, cumulative = 0;
  bool known = true;
  for (const CSizePlan& p : sizes) {
    if (p.seconds < 0) known = false;
    if (known) cumulative += p.seconds;
    if (o.budget > 0 && known && cumulative <= o.budget) {
      fits = p.size;
      fitsSeconds = cumulative;
    }
    if (p.beyond) continue;
    total += p.seconds;
    totalCandidates += p.candidates;
    totalShare += p.share;
  }
  // Every computer's time, at this computer's rate per size.
  std::vector<double> computerSeconds;
  std::vector<std::uint64_t> computerShares;
  for (const CSequencePlan& plan : computerPlans) {
    double seconds = 0;
    std::uint64_t share = 0;
    for (const CSizePlan& p : sizes) {
      if (p.beyond) continue;
      const std::uint64_t own = plan.Share(plan.Before(p.size), plan.Before(p.size + 1));
      share += own;
      if (p.seconds > 0 && p.share > 0) seconds += p.seconds * static_cast<double>(own) / static_cast<double>(p.share);
    }
    computerSeconds.push_back(known ? seconds : -1);
    computerShares.push_back(share);
  }
  const double jobSeconds =
      computerSeconds.empty() ? total : *std::max_element(computerSeconds.begin(), computerSeconds.end());

  if (o.json) {
    nlohmann::json j;
    j["config"] = o.config;
    j["threads"] = calibration.threads;
    j["computers"] = computers;
    j["computer"] = settings.computerId;
    j["processes"] = o.processes;
    j["max_program_size"] = settings.maxProgramSize;
    j["warnings"] = warnings;
    j["calibration"] = {{"seconds", calibration.seconds},
                        {"rate", calibration.rate},
                        {"rate_from_size", calibration.rateFrom},
                        {"rate_to_size", calibration.rateTo},
                        {"complete", calibration.complete}};
    j["sizes"] = nlohmann::json::array();
    for (const CSizePlan& p : sizes) {
      j["sizes"].push_back({{"size", p.size},
                            {"candidates", p.candidates},
                            {"this_computer", p.share},
                            {"seconds", p.seconds >= 0 ? nlohmann::json(p.seconds) : nlohmann::json()},
                            {"measured", p.measured},
                            {"beyond_max", p.beyond}});
    }
    j["total"] = {{"candidates", totalCandidates},
                  {"this_computer", totalShare},
                  {"seconds", known ? nlohmann::json(total) : nlohmann::json()},
                  {"job_seconds", known ? nlohmann::json(jobSeconds) : nlohmann::json()}};
    j["per_computer"] = nlohmann::json::array();
    for (std::size_t i = 0; i < computerPlans.size(); ++i) {
      j["per_computer"].push_back({{"computer", shown[i]},
                                   {"candidates", computerShares[i]},
                                   {"seconds", computerSeconds[i] >= 0 ? nlohmann::json(computerSeconds[i])
                                                                       : nlohmann::json()}});
    }
    if (o.budget > 0) {
      j["budget"] = {{"seconds", o.budget},
                     {"max_program_size", fits > 0 ? nlohmann::json(fits) : nlohmann::json()},
                     {"estimated_seconds", fitsSeconds}};
    }
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    std::fflush(stdout);
    return 0;
  }

  std::string text = "plan of '" + Printable(o.config) + "' on " + std::to_string(calibration.threads) +
                     " threads, computer " + std::to_string(settings.computerId) + " of " +
                     std::to_string(computers) +
                     (o.processes > 1 ? " (" + std::to_string(o.processes) + " processes on each computer)" : "") +
                     "\n";
  for (const std::string& warning : warnings) text += "warning: " + warning + "\n";
  text += "  size            candidates       this computer          time      run total\n";
  double running = 0;
  for (const CSizePlan& p : sizes) {
    const bool past = p.beyond && (o.budget <= 0 || p.size > fits + 1);
    if (past) continue;
    running += p.seconds;
    char line[200];
    std::snprintf(line, sizeof line, "  %4lld  %20llu  %18llu  %12s  %13s%s\n", static_cast<long long>(p.size),
                  static_cast<unsigned long long>(p.candidates), static_cast<unsigned long long>(p.share),
                  p.seconds >= 0 ? TimeText(p.seconds).c_str() : "?", p.seconds >= 0 ? TimeText(running).c_str() : "?",
                  p.measured ? "  measured" : p.beyond ? "  beyond MaxProgramSize" : "");
    text += line;
  }
  text += "  total: " + std::to_string(totalCandidates) + " candidates, " + std::to_string(totalShare) +
          " of this computer, " + (known ? TimeText(total) : std::string("?")) + "\n";
  if (computers > 1) {
    text += "  computer           candidates          time\n";
    for (std::size_t i = 0; i < computerPlans.size(); ++i) {
      if (i > 0 && shown[i] != shown[i - 1] + 1) text += "     ...\n";
      text += "  " + Padded(std::to_string(shown[i]), 8) + "  " + Padded(std::to_string(computerShares[i]), 19) +
              "  " + Padded(computerSeconds[i] >= 0 ? TimeText(computerSeconds[i]) : "?", 12) + "\n";
    }
    text += "  job: " + (known ? TimeText(jobSeconds) : std::string("?")) +
            " while every computer searches its share at this machine's rate\n";
  }
  if (calibration.sizes.empty()) {
    text += "calibration: none (no size to search or no level)\n";
  } else {
    text += "calibration: the search itself from size 7 for " + TimeText(calibration.seconds) + " on " +
            std::to_string(calibration.threads) + " threads, results kept to itself; ";
    if (calibration.complete) {
      text += "it searched every size, so every time above is measured\n";
    } else {
      bool allMeasured = true;
      for (const CSizePlan& p : sizes) allMeasured = allMeasured && (p.beyond || p.measured);
      if (allMeasured) text += "every size of the configuration is measured; ";
      text += "it reached size " + std::to_string(calibration.sizes.back().size) + " (" +
              std::to_string(static_cast<int>(calibration.lastPercent)) + "%); the sizes after it at " +
              RateText(calibration.rate) + " cand/s, the rate of size" +
              (calibration.rateFrom == calibration.rateTo ? " " + std::to_string(calibration.rateTo)
                                                          : "s " + std::to_string(calibration.rateFrom) + " to " +
                                                                std::to_string(calibration.rateTo)) +
              "\n";
    }
  }
  if (o.budget > 0) {
    text += "budget " + DurationText(o.budget) + ": ";
    if (fits == 0) {
      text += "not even size 7 fits\n";
    } else {
      text += "MaxProgramSize " + std::to_string(fits) + " fits (" + TimeText(fitsSeconds) + ")";
      if (fits >= widePlan.LastSize()) {
        text += fits >= partSum ? "; the part limits allow no larger program" : "; larger sizes were not looked at";
      }
      text += "\n";
    }
  }
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}
