#include "commands/plan_command.h"

#include <omp.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "app/cluster_hooks.h"
#include "app/config_warnings.h"
#include "app/driver.h"
#include "core/diagnostics.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "commands/cluster.h"
#include "commands/options.h"
#include "commands/progress.h"
#include "commands/run_command.h"
#include "search/process_share.h"
#include "search/subtree_counts.h"
#include "app/run_context.h"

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
void KeepBest(CRunContext& run, CZorbelLevel& level, std::int32_t score, const CProgram&, std::int64_t ordinal) {
  if (!BeatsBest(level, score, ordinal)) return;
#pragma omp critical
  {
    if (BeatsBest(level, score, ordinal)) SetBest(run.levelState, level, score, ordinal);
  }
}
void NoBanner(std::int64_t) {}
bool NoClosingLine() { return false; }

struct CCalibration {
  double seconds = 0;  // how long it ran
  int threads = 0;
  std::vector<CSizeRecord> sizes;  // every size it began from 7, the last perhaps not to its end
  bool complete = false;           // it searched every size
  double rate = 0;                 // candidates of this computer a second, at size rateTo
  std::int64_t rateFrom = 0, rateTo = 0;  // the sizes the rate was measured on
  double lastPercent = 0;          // of the last size when it was not complete
  // Samples spread over a larger size: its rate, and how the cost of a
  // candidate grows from size to size between rateTo and it.
  std::int64_t sampledSize = 0;
  double sampledRate = 0;
  double growth = 1;  // cost of a candidate of size S + 1 over that of size S

  // Seconds a candidate of this computer of a size not searched to its end.
  double CostAt(std::int64_t size) const {
    if (rate <= 0) return -1;
    if (sampledSize <= rateTo || size <= rateTo) return 1 / rate;
    return std::pow(growth, static_cast<double>(size - rateTo)) / rate;
  }
};

// One run of the real search, from the ordinal `doneUpTo` on, for at most
// `seconds`; the sizes it began, with the time and the candidates evaluated
// in each. *complete: it ended by itself.
// *warmRate: the candidates evaluated a second over the second half of the
// time, when the table of walked streams, empty at the start, has filled as
// in a run that got there from size 7; 0 when it ended before.
std::vector<CSizeRecord> RunFor(CRunContext& run, double seconds, const CSequencePlan& plan, std::int64_t firstSize,
                                std::int64_t doneUpTo, bool* complete, double* percent, double* spent,
                                double* warmRate = nullptr) {
  const int threads = omp_get_max_threads();
  std::unique_ptr<CThreadProgress[]> slots(new CThreadProgress[static_cast<std::size_t>(threads)]);
  const std::int64_t start = std::max<std::int64_t>(doneUpTo, static_cast<std::int64_t>(plan.Before(firstSize)));
  for (int t = 0; t < threads; ++t) slots[t].done.store(start, std::memory_order_relaxed);
  CSearchControl control;
  control.progress = slots.get();
  control.firstSize = firstSize;
  control.doneUpTo = doneUpTo;
  CRunMonitor monitor(run, plan, slots.get(), threads, EProgressMode::kNever, 1e9, false);
  std::mutex mutex;
  std::condition_variable wake;
  bool over = false;
  const auto evaluated = [&] {
    std::int64_t sum = 0;
    for (int t = 0; t < threads; ++t) sum += slots[t].evaluated.load(std::memory_order_relaxed);
    return static_cast<double>(sum);
  };
  double warm = 0;
  std::thread timer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (wake.wait_for(lock, std::chrono::duration<double>(seconds / 2), [&] { return over; })) return;
    const auto half = std::chrono::steady_clock::now();
    const double atHalf = evaluated();
    if (!wake.wait_for(lock, std::chrono::duration<double>(seconds / 2), [&] { return over; })) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - half).count();
      if (elapsed > 0) warm = (evaluated() - atHalf) / elapsed;
      run.stopRequested.store(true);
    }
  });
  monitor.Start();
  RunParallelSearch(run, control);
  monitor.Stop();
  {
    std::lock_guard<std::mutex> lock(mutex);
    over = true;
  }
  wake.notify_all();
  timer.join();
  *complete = !run.stopRequested.load();
  if (warmRate) *warmRate = warm;
  run.stopRequested.store(false);
  *spent = monitor.Seconds();
  std::vector<CSizeRecord> sizes = monitor.Sizes();
  if (!sizes.empty()) {
    const std::uint64_t begin = plan.Before(sizes.back().size), count = plan.OfSize(sizes.back().size);
    const std::uint64_t done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, monitor.Done()));
    *percent = count == 0 ? 100
                          : 100.0 * static_cast<double>(std::min(done, begin + count) - std::min(done, begin)) /
                                static_cast<double>(count);
  }
  return sizes;
}

// Where the estimate comes from. First the real search from size 7, as a
// run starts, for half the time: it measures the small sizes and gives the
// levels the best scores a run has when it gets further (solved levels are
// skipped). Its rate is that of its last half or so, on the largest sizes it
// reached. But a candidate costs more the larger its size (fewer of its
// streams were walked before, more levels stay open), so the other half
// samples a larger size at a few places spread over it, and the cost of the
// sizes between and after grows geometrically from the one to the other.
CCalibration Calibrate(CRunContext& run, double seconds, const CSettings& wide, bool forBudget) {
  CCalibration c;
  const CClusterHooks saved = run.cluster;
  run.cluster.report = KeepBest;
  run.cluster.sizeStarted = NoBanner;
  run.cluster.closingLine = NoClosingLine;
  c.threads = omp_get_max_threads();
  const CSettings settings = g_Settings;
  // For a budget the run goes past MaxProgramSize: a sequence does not
  // depend on where it ends, and the sizes that matter are the larger ones.
  if (forBudget) g_Settings = wide;
  BuildSubtreeCounts(g_Settings);
  const CSequencePlan plan(g_Settings);
  c.sizes = RunFor(run, seconds / 2, plan, 7, 0, &c.complete, &c.lastPercent, &c.seconds);
  double evaluated = 0, spent = 0;
  for (auto size = c.sizes.rbegin(); size != c.sizes.rend(); ++size) {
    evaluated += static_cast<double>(size->evaluated);
    spent += size->seconds;
    c.rateFrom = size->size;
    if (c.rateTo == 0) c.rateTo = size->size;
    if (spent >= c.seconds / 2) break;
  }
  if (spent > 0) c.rate = evaluated / spent;
  // The configuration's largest size, and for a budget a few past the
  // first half's reach.
  const std::int64_t sampleSize = std::min<std::int64_t>(
      wide.maxProgramSize, std::max<std::int64_t>(settings.maxProgramSize, forBudget ? c.rateTo + 3 : 0));
  g_Settings = wide;
  BuildSubtreeCounts(g_Settings);
  const CSequencePlan widePlan(g_Settings);
  if (!c.complete && c.rate > 0 && sampleSize > c.rateTo) {
    constexpr int kSlices = 4;
    const std::uint64_t begin = widePlan.Before(sampleSize), count = widePlan.OfSize(sampleSize);
    evaluated = spent = 0;
    for (int slice = 0; slice < kSlices; ++slice) {
      const std::uint64_t at = begin + count / (2 * kSlices) * (2 * slice + 1);
      bool complete = false;
      double percent = 0, ran = 0;
      double warm = 0;
      const std::vector<CSizeRecord> sampled = RunFor(run, seconds / (2 * kSlices), widePlan, sampleSize,
                                                      static_cast<std::int64_t>(at), &complete, &percent, &ran, &warm);
      c.seconds += ran;
      if (sampled.empty() || sampled.front().size != sampleSize) continue;
      // The slice's second half; a slice that ended by itself (the run
      // closed, every level solved) counts whole.
      if (warm > 0) {
        evaluated += warm;
        spent += 1;
      } else if (complete) {
        evaluated += static_cast<double>(sampled.front().evaluated);
        spent += sampled.front().seconds;
      }
    }
    if (evaluated > 0 && spent > 0) {
      c.sampledSize = sampleSize;
      c.sampledRate = evaluated / spent;
      c.growth = std::pow(c.rate / c.sampledRate, 1.0 / static_cast<double>(sampleSize - c.rateTo));
    }
  }
  g_Settings = settings;
  run.cluster = saved;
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

int PlanCommand(const CPlanOptions& o, CRunContext& run) {
  if (o.threads > 0) omp_set_num_threads(o.threads);
  std::vector<std::string> warnings;
  const int failure = !LoadConfiguration(o, CWarningOutput{&warnings}) ? 1 : ApplyClusterOptions(o.share);
  if (failure != 0) {
    PrintWarnings(warnings);
    return failure;
  }
  // An MPI job of P processes on each computer: process 0's share is
  // planned, numbered as the job numbers it.
  CSettings settings = g_Settings;
  CProcessShare share;
  if (!ShareOfProcess(settings.computersCount, settings.computerId, o.processes, 0, &share)) {
    SayError("plan: " + std::to_string(settings.computersCount) + " computers of " + std::to_string(o.processes) +
             " processes each are more than the search can number");
    return 1;
  }
  settings.computersCount = share.computersCount;
  settings.computerId = share.computerId;
  g_Settings = settings;

  // Counts past MaxProgramSize too, for the budget and for what comes next.
  const std::int64_t partSum = std::int64_t{settings.maxParamASize} + settings.maxParamBSize +
                               settings.maxParamCSize + 4 + (settings.maxParamDSize != 0 ? 1 : 0);
  CSettings wide = settings;
  wide.maxProgramSize = static_cast<std::int32_t>(std::min<std::int64_t>(
      std::max<std::int64_t>(settings.maxProgramSize, std::min<std::int64_t>(partSum, settings.maxProgramSize + kBudgetSizes)),
      std::numeric_limits<std::int32_t>::max() - 1));
  if (settings.maxParamASize < 1 || settings.maxParamBSize < 2) {
    if (o.json) {
      const nlohmann::json j{{"config", o.config},
                             {"warnings", warnings},
                             {"sizes", nlohmann::json::array()},
                             {"total", {{"candidates", 0}, {"this_computer", 0}, {"seconds", 0}}}};
      std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
      return 0;
    }
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    std::printf("plan of '%s': no candidate at all (MaxParamASize below 1 or MaxParamBSize below 2): the run "
                "only prints its banners\n",
                Printable(o.config).c_str());
    return 0;
  }
  if (!BuildSubtreeCounts(wide) || !SubtreeCountsReady(wide)) {
    SayError("plan: these limits are too large to count the candidates of each size");
    return 1;
  }
  const CSequencePlan widePlan(wide);
  std::vector<CSequencePlan> computerPlans;
  const std::int64_t computers = share.computersCount;
  const std::int64_t listed = std::min<std::int64_t>(computers, kListedComputers);
  std::vector<std::int64_t> shown;  // the computers listed: the first ones and the last
  for (std::int64_t id = 0; id < listed; ++id) shown.push_back(id < listed - 1 ? id : computers - 1);
  for (std::int64_t id : shown) {
    CSettings of = wide;
    of.computerId = static_cast<std::int32_t>(id);
    BuildSubtreeCounts(of);
    computerPlans.emplace_back(of);
  }

  CCalibration calibration;
  calibration.threads = omp_get_max_threads();
  if (settings.maxProgramSize >= 7 && !g_Levels.empty()) {
    calibration = Calibrate(run, o.calibrate, wide, o.budget > 0);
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
    if (!p.measured) {
      const double cost = calibration.CostAt(size);
      p.seconds = cost >= 0 ? static_cast<double>(p.share) * cost : -1;
    }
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
                        {"sampled_size", calibration.sampledSize},
                        {"sampled_rate", calibration.sampledRate},
                        {"growth", calibration.growth},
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
                     (calibration.threads == 1 ? " thread" : " threads") + ", computer " + std::to_string(settings.computerId) + " of " +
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
            std::to_string(calibration.threads) + (calibration.threads == 1 ? " thread" : " threads") +
            ", results kept to itself; ";
    if (calibration.complete) {
      text += "it searched every size, so every time above is measured\n";
    } else {
      bool allMeasured = true;
      for (const CSizePlan& p : sizes) allMeasured = allMeasured && (p.beyond || p.measured);
      if (allMeasured) text += "every size of the configuration is measured; ";
      text += "it reached size " + std::to_string(calibration.sizes.back().size) + " (" +
              std::to_string(static_cast<int>(calibration.lastPercent)) + "%) at " + RateText(calibration.rate) +
              " cand/s (size" +
              (calibration.rateFrom == calibration.rateTo ? " " + std::to_string(calibration.rateTo)
                                                          : "s " + std::to_string(calibration.rateFrom) + " to " +
                                                                std::to_string(calibration.rateTo)) +
              ")";
      if (calibration.sampledSize > 0) {
        char growth[32];
        std::snprintf(growth, sizeof growth, "%.2f", calibration.growth);
        text += "; four samples spread over size " + std::to_string(calibration.sampledSize) + " ran at " +
                RateText(calibration.sampledRate) + " cand/s, so a candidate costs " + growth +
                " times more with each size from " + std::to_string(calibration.rateTo) + " on";
      } else {
        text += "; the sizes after it at that rate";
      }
      text += "\n";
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
