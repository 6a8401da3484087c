/*
 * Turns the counters that the search threads keep in their slots into a status line, timed log
 * lines and a record of each size. A plan holds running totals of the candidates per size and so
 * translates a position in the sequence into a size, a percentage and a share. The monitor is
 * built once the slots hold their starting positions, started before the search and stopped after
 * it. Between the two, a hook closes and opens size records while a thread of its own samples the
 * slots, works out rate and time left, and writes to standard error. The hooks carry no object, so
 * one global pointer names the active monitor.
 */
#include "commands/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "app/cluster_hooks.h"
#include "app/console.h"
#include "app/driver.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "search/ownership.h"
#include "search/subtree_counts.h"
#include "app/run_context.h"

namespace {

// Sums of capped counts stay far below the top, so that differences of them
// never wrap.
constexpr std::uint64_t kSumCap = std::numeric_limits<std::uint64_t>::max() / 4;

// The monitor whose hooks are installed.
CRunMonitor* g_Active = nullptr;

void WriteAll(const std::string& text) {
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, at, left);
    // A signal came before a byte was written: the same bytes are tried again. A partial write
    // instead moves on by what was taken.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // standard error is gone: progress is not worth more
    at += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// An empty size counts as finished, which also avoids a division by zero. 99,999 of 100,000 would
// round to 100.0 and is shown as 99.9.
std::string Percent(std::uint64_t done, std::uint64_t count) {
  const double percent = count == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(count);
  // Never 100.0% before the last candidate.
  return Format("%.1f%%", done < count ? std::min(percent, 99.9) : percent);
}


std::string Count(std::uint64_t value) { return std::to_string(value); }

// Asked again at each redraw, so a resized window is followed. 80 stands in when standard error is
// no terminal or reports no width.
int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

// before_[i] is the number of candidates smaller than size 7 + i, so the first entry is 0 and the
// last is the total. It stays empty when the subtree counts are not ready for these settings.
CSequencePlan::CSequencePlan(const CSettings& settings) {
  lastSize_ = settings.maxProgramSize;
  computersCount_ = settings.computersCount;
  computerId_ = settings.computerId;
  known_ = SubtreeCountsReady(settings);
  if (!known_) return;
  // No candidate is larger than the three parts, the prefix and the four
  // fixed commands; the sizes beyond are empty.
  const std::int64_t largest = std::int64_t{settings.maxParamASize} + settings.maxParamBSize +
                               settings.maxParamCSize + 4 + (settings.maxParamDSize != 0 ? 1 : 0);
  // With parts of 5, 6 and 4 and no prefix the largest size is 19: a limit of 30 still gives 14
  // entries, for sizes 7 to 19 and the end.
  const std::int64_t counted = std::min<std::int64_t>(lastSize_, largest);
  std::uint64_t sum = 0;
  before_.push_back(0);
  for (std::int64_t size = 7; size <= counted; ++size) {
    sum = std::min(kSumCap, sum + CandidatesOfSize(settings, size));
    before_.push_back(sum);
  }
}

// Past the last entry the total is returned, so Before(size + 1) is a valid end for the last size
// too, and sizes beyond it come out empty.
std::uint64_t CSequencePlan::Before(std::int64_t size) const {
  if (!known_ || size <= 7) return 0;
  const std::size_t index = static_cast<std::size_t>(size - 7);
  return index < before_.size() ? before_[index] : before_.back();
}

std::int64_t CSequencePlan::SizeOf(std::uint64_t ordinal) const {
  // The first size whose end reaches the ordinal.
  const auto end = std::lower_bound(before_.begin() + (before_.empty() ? 0 : 1), before_.end(), ordinal);
  // Reached when the ordinal lies past the total, as done + 1 does at the end of a run, or when
  // nothing was counted.
  if (end == before_.end()) return std::max<std::int64_t>(7, lastSize_);
  // Ordinals count from 1 here. With 10, 40 and 160 candidates before_ is 0, 10, 50, 210: ordinal
  // 10 finds entry 1, size 7, and ordinal 11 finds entry 2, size 8. The search skips entry 0
  // because it is a start, not an end.
  return 7 + (end - before_.begin()) - 1;
}

// This computer's part of the ordinals after `from` up to and including `to`, as the difference of
// two counts from the beginning. The cap keeps the conversion to a signed number from overflowing,
// and the early return keeps a reversed range from becoming a huge unsigned value.
std::uint64_t CSequencePlan::Share(std::uint64_t from, std::uint64_t to) const {
  if (to <= from) return 0;
  const auto upTo = [&](std::uint64_t x) {
    return ComputerShare(computersCount_, computerId_, static_cast<std::int64_t>(std::min<std::uint64_t>(x, kSumCap)));
  };
  return static_cast<std::uint64_t>(upTo(to) - upTo(from));
}

std::string RateText(double rate) {
  if (rate >= 1e6) return Format("%.2f M", rate / 1e6);
  if (rate >= 1e3) return Format("%.1f k", rate / 1e3);
  return Format("%.0f", rate);
}

// Rounds to the nearest second: 93,784 gives 1d 02:03:04. Negative and non-finite values must be
// caught before the conversion to an integer, which is undefined for them.
std::string DurationText(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return "?";
  const std::uint64_t total = static_cast<std::uint64_t>(seconds + 0.5);
  const std::uint64_t days = total / 86400, hours = total / 3600 % 24, minutes = total / 60 % 60;
  char buffer[48];
  if (days > 0) {
    std::snprintf(buffer, sizeof buffer, "%llud %02llu:%02llu:%02llu", static_cast<unsigned long long>(days),
                  static_cast<unsigned long long>(hours), static_cast<unsigned long long>(minutes),
                  static_cast<unsigned long long>(total % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                  static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(total % 60));
  }
  return buffer;
}

std::string TimeText(double seconds) {
  if (seconds < 0 || seconds >= 60 || !std::isfinite(seconds)) return DurationText(seconds);
  return Format("%.1f s", seconds);
}

// Draw cuts the line at its end, so on a narrow terminal the waiting note is the first to go.
std::string LiveText(const CProgressFacts& f) {
  std::string text = f.processes > 1 ? "job of " + std::to_string(f.processes) + ": " : "";
  text += "size " + std::to_string(f.size);
  if (f.counted) text += " " + Percent(f.sizeDone, f.sizeCount);
  text += " | " + RateText(f.rate) + " cand/s | elapsed " + DurationText(f.elapsed);
  if (f.counted) text += " | left " + DurationText(f.sizeLeft) + " size, " + DurationText(f.runLeft) + " run";
  text += " | levels " + std::to_string(f.solved) + " solved / " + std::to_string(f.open) + " open";
  if (!f.waiting.empty()) text += " | " + f.waiting;
  return text;
}

std::string LineText(const CProgressFacts& f) {
  std::string text = "progress: ";
  if (f.processes > 1) text += "job of " + std::to_string(f.processes) + " processes, ";
  text += "size " + std::to_string(f.size);
  if (f.counted) {
    text += " " + Count(f.sizeDone) + "/" + Count(f.sizeCount) + " " + Percent(f.sizeDone, f.sizeCount) + ", run " +
            Count(f.runDone) + "/" + Count(f.runCount) + " " + Percent(f.runDone, f.runCount);
  }
  text += ", " + RateText(f.rate) + " cand/s, elapsed " + DurationText(f.elapsed);
  if (f.counted) text += ", left " + DurationText(f.sizeLeft) + " size, " + DurationText(f.runLeft) + " run";
  text += ", levels " + std::to_string(f.solved) + " solved / " + std::to_string(f.open) + " open";
  if (!f.waiting.empty()) text += ", " + f.waiting;
  return text;
}

// The slots are not copied and must outlive the monitor. They must already hold their starting
// ordinals, because the lowest of them is taken here as the point the run began from.
CRunMonitor::CRunMonitor(CRunContext& run, const CSequencePlan& plan, const CThreadProgress* slots, int threads,
                         EProgressMode mode, double every, bool finalLine)
    : run_(run), plan_(plan), slots_(slots), threads_(threads), mode_(mode), every_(every), finalLine_(finalLine) {
  if (mode_ == EProgressMode::kAuto) mode_ = isatty(STDERR_FILENO) ? EProgressMode::kLive : EProgressMode::kLines;
  startOrdinal_ = Done();
}

// Leaving without a call to Stop would destroy a running std::thread, which ends the program, and
// leave the hooks pointing at a dead monitor.
CRunMonitor::~CRunMonitor() { Stop(); }

double CRunMonitor::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The slowest thread decides: every thread has come at least this far. Needs at least one slot.
std::int64_t CRunMonitor::Done() const {
  std::int64_t done = slots_[0].done.load(std::memory_order_relaxed);
  for (int t = 1; t < threads_; ++t) done = std::min(done, slots_[t].done.load(std::memory_order_relaxed));
  return done;
}

std::int64_t CRunMonitor::Evaluated() const {
  std::int64_t sum = 0;
  for (int t = 0; t < threads_; ++t) sum += slots_[t].evaluated.load(std::memory_order_relaxed);
  return sum;
}

void CRunMonitor::Start() {
  // Set before the hooks and the thread, since both measure time from it.
  start_ = std::chrono::steady_clock::now();
  g_Active = this;
  run_.hooks.sizeBoundary = SizeHook;
  if (mode_ == EProgressMode::kLive) run_.hooks.consoleLine = ConsoleHook;
  // Without a thread, as in mode kNever, the size hook still works and the size records are still
  // filled.
  if (mode_ == EProgressMode::kLive || mode_ == EProgressMode::kLines) thread_ = std::thread([this] { Loop(); });
}

void CRunMonitor::Stop() {
  // A second call, or one on a monitor that was never started, does nothing.
  if (stopped_ || g_Active != this) return;
  stopped_ = true;
  {
    // Loop tests done_ and starts its wait under this mutex, so the change cannot slip in between
    // and have its wake-up missed.
    std::lock_guard<std::mutex> lock(wakeMutex_);
    done_ = true;
  }
  wake_.notify_all();
  // samples_ has no lock. Only after the join may this thread call Sample for the closing line.
  if (thread_.joinable()) thread_.join();
  run_.hooks.sizeBoundary = nullptr;
  run_.hooks.consoleLine = nullptr;
  g_Active = nullptr;
  if (sizeOpen_) OnSize(0);  // a search that ended without its last boundary
  seconds_ = Now();
  if (mode_ == EProgressMode::kLive) Clear();
  if (mode_ == EProgressMode::kLines && finalLine_) {
    char stamp[9];
    TimeStamp(stamp);
    WriteAll(std::string(stamp) + " | " + LineText(Sample()) + "\n");
  }
}

void CRunMonitor::SizeHook(std::int64_t nextSize) {
  if (g_Active) g_Active->OnSize(nextSize);
}

// Closes the open size and begins the next with the same clock reading and the same total, so no
// time and no candidate falls between two sizes.
void CRunMonitor::OnSize(std::int64_t nextSize) {
  const double now = Now();
  const std::int64_t evaluated = Evaluated();
  if (sizeOpen_) {
    sizes_.back().evaluated = evaluated - sizeEvaluated_;
    sizes_.back().seconds = now - sizeStart_;
    sizeOpen_ = false;
    // A stop leaves the rest of its size counted but not evaluated, and the
    // threads' progress short of the size's end.
    const std::int64_t size = sizes_.back().size;
    if (plan_.Known() && static_cast<std::uint64_t>(std::max<std::int64_t>(0, Done())) >= plan_.Before(size + 1)) {
      std::lock_guard<std::mutex> lock(endedMutex_);
      ended_.push_back(CSizeEnd{size, now, static_cast<std::int64_t>(std::time(nullptr))});
    }
  }
  // Zero closes the last size without opening another, which is how Stop uses it.
  if (nextSize <= 0) return;
  CSizeRecord record;
  record.size = nextSize;
  record.candidates = plan_.OfSize(nextSize);
  sizes_.push_back(record);
  sizeStart_ = now;
  sizeEvaluated_ = evaluated;
  sizeOpen_ = true;
}

std::vector<CSizeEnd> CRunMonitor::EndedSizes() const {
  std::lock_guard<std::mutex> lock(endedMutex_);
  return ended_;
}

// Comes in pairs around a console line: the first call takes the draw mutex and returns with it
// held, the second gives it back, so no redraw lands inside the printed text. Both must come from
// the same thread, as a std::mutex demands, and a missing second call would block the redraws for
// good.
void CRunMonitor::ConsoleHook(bool before) {
  CRunMonitor* m = g_Active;
  if (!m) return;
  if (before) {
    m->drawMutex_.lock();
    if (m->shown_) WriteAll("\r\x1b[K");
    m->shown_ = false;
  } else {
    m->drawMutex_.unlock();
  }
}

void CRunMonitor::Draw(const std::string& text) {
  // One column stays free, and the floor of 10 keeps a tiny width from giving an empty line.
  const std::size_t columns = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 10));
  // A line longer than the terminal would wrap, and \r would redraw only its end.
  const std::string shown = text.size() > columns ? text.substr(0, columns) : text;
  std::lock_guard<std::mutex> lock(drawMutex_);
  WriteAll("\r" + shown + "\x1b[K");
  shown_ = true;
}

void CRunMonitor::Clear() {
  std::lock_guard<std::mutex> lock(drawMutex_);
  if (shown_) WriteAll("\r\x1b[K");
  shown_ = false;
}

// A process silent this long is named: its messages come every second.
constexpr double kSilentSeconds = 10;

// `done` and `evaluated` arrive with this process's own values. The second is replaced by the sum
// over the job, the first by the position of the slowest unfinished process heard from, or left
// alone if there is none. With process 0 finished, 1 at 500 and 2 at 300, done becomes 300 and the
// note names process 2.
void JobFacts(const std::vector<CProcessProgress>& processes, const CSequencePlan& plan, CProgressFacts* f,
              std::int64_t* done, std::int64_t* evaluated) {
  f->processes = static_cast<int>(processes.size());
  std::int64_t slowest = -1, sum = 0, finished = 0;
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  for (std::size_t k = 0; k < processes.size(); ++k) {
    const CProcessProgress& p = processes[k];
    sum += p.evaluated;
    if (p.finished || (plan.Known() && p.heard && static_cast<std::uint64_t>(std::max<std::int64_t>(0, p.done)) >=
                                                        plan.Total())) {
      ++finished;
      continue;
    }
    // A process not heard from yet has no position to compare, so it is neither finished nor the
    // slowest. On a tie the lower number is named.
    if (p.heard && p.done < lowest) {
      lowest = p.done;
      slowest = static_cast<std::int64_t>(k);
    }
  }
  *evaluated = sum;
  if (slowest >= 0) *done = lowest;
  std::string silent;
  for (std::size_t k = 0; k < processes.size(); ++k) {
    const CProcessProgress& p = processes[k];
    if (!p.finished && p.silent >= kSilentSeconds) {
      silent += (silent.empty() ? "no word from process " : ", ") + std::to_string(k) + " for " +
                DurationText(p.silent);
    }
  }
  f->waiting = silent;
  // A silent process takes precedence over this note.
  if (silent.empty() && finished > 0 && slowest >= 0) {
    // Some are done and wait at the end for the rest.
    std::string where;
    if (plan.Known()) {
      const std::uint64_t at = static_cast<std::uint64_t>(std::max<std::int64_t>(0, lowest));
      const std::int64_t size = plan.SizeOf(at + 1);
      const std::uint64_t begin = plan.Before(size), end = plan.Before(size + 1);
      where = " (size " + std::to_string(size) + " " + Percent(std::min(at, end) - std::min(at, begin), end - begin) + ")";
    }
    f->waiting = "waiting for process " + std::to_string(slowest) + where;
  }
}

// Each call adds to the samples the rate is taken from, so it must not run on two threads at once:
// Loop calls it, then Stop after the join.
CProgressFacts CRunMonitor::Sample() {
  CProgressFacts f;
  const double now = Now();
  std::int64_t ownDone = Done();
  std::int64_t evaluated = Evaluated();
  std::vector<CProcessProgress> processes;
  // Without the hook, or when it returns false, the figures remain those of this process alone.
  if (run_.cluster.jobProgress && run_.cluster.jobProgress(&processes)) {
    JobFacts(processes, plan_, &f, &ownDone, &evaluated);
  }
  const std::uint64_t done = static_cast<std::uint64_t>(std::max<std::int64_t>(0, ownDone));
  f.elapsed = now;
  f.counted = plan_.Known();
  if (f.counted) {
    f.size = plan_.SizeOf(done + 1);
    const std::uint64_t start = static_cast<std::uint64_t>(std::max<std::int64_t>(0, startOrdinal_));
    const std::uint64_t sizeBegin = plan_.Before(f.size), sizeEnd = plan_.Before(f.size + 1);
    // Both ends are clipped to the size, so the unsigned difference cannot wrap.
    f.sizeDone = std::min(done, sizeEnd) - std::min(sizeBegin, std::min(done, sizeEnd));
    f.sizeCount = sizeEnd - sizeBegin;
    // Measured from where the run began: started at 50 of 210 and now at 90, it shows 40 of 160,
    // 25.0%.
    f.runCount = plan_.Total() > start ? plan_.Total() - start : 0;
    f.runDone = std::min(done > start ? done - start : 0, f.runCount);
  } else {
    f.size = slots_[0].size.load(std::memory_order_relaxed);
  }
  // The rate of the last minute: sizes differ in how many walks a candidate
  // needs, so the rate of the whole run lags behind.
  samples_.push_back(CSample{now, evaluated});
  while (samples_.size() > 2 && samples_[1].at <= now - 60) samples_.pop_front();
  // The front is dropped only once the sample after it is a minute old, so the span settles at
  // sixty seconds or slightly more.
  const double span = samples_.back().at - samples_.front().at;
  if (span >= 1) {
    f.rate = static_cast<double>(samples_.back().evaluated - samples_.front().evaluated) / span;
  } else if (now > 0) {
    f.rate = static_cast<double>(evaluated) / now;
  }
  if (f.counted && f.rate > 0) {
    // A job's processes hold equal shares: what is left of the slowest's,
    // once for each.
    const double shares = std::max(1, f.processes);
    // The rate is that of the whole job, so one share must be multiplied: 4 processes with
    // 1,000,000 left in each share at 200,000 a second need 20 s.
    f.sizeLeft = shares * static_cast<double>(plan_.Share(done, plan_.Before(f.size + 1))) / f.rate;
    f.runLeft = shares * static_cast<double>(plan_.Share(done, plan_.Total())) / f.rate;
  } else if (f.counted && done >= plan_.Total()) {
    // There is no rate to divide by, but nothing is left either.
    f.sizeLeft = f.runLeft = 0;
  }
  for (const auto& level : g_Levels) {
    if (level->best.load(std::memory_order_relaxed) >= level->points) {
      ++f.solved;
    } else {
      ++f.open;
    }
  }
  return f;
}

void CRunMonitor::Loop() {
  std::unique_lock<std::mutex> lock(wakeMutex_);
  double nextLine = every_;
  while (!done_) {
    double wait = 0.25;  // at most four redraws a second
    if (mode_ == EProgressMode::kLines) wait = std::min(wait, std::max(0.0, nextLine - Now()));
    // May return early, so both done_ and the time of the next line are tested again afterwards.
    wake_.wait_for(lock, std::chrono::duration<double>(wait));
    if (done_) break;
    // Released while sampling and writing, so that Stop can set done_ even when the terminal is
    // slow.
    lock.unlock();
    // In line mode this runs at each wake-up, not only when a line is due, which keeps the rate's
    // samples dense.
    const CProgressFacts facts = Sample();
    if (mode_ == EProgressMode::kLive) {
      Draw(LiveText(facts));
    } else if (Now() >= nextLine) {
      char stamp[9];
      TimeStamp(stamp);
      WriteAll(std::string(stamp) + " | " + LineText(facts) + "\n");
      // Counting from the due time avoids drift: with 10 s between lines, one due at 10 and
      // written at 10.1 is followed by one at 20. After a long pause, say until 47, the missed
      // lines are not made up one by one: the next is due at once, then at 57.
      nextLine = std::max(nextLine + every_, Now());
    }
    lock.lock();
  }
}
