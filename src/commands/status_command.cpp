/*
 * Shows where a search stands by reading its checkpoints and the levels' solution files, and
 * prints that as tables or as one JSON object. StatusCommand loads the configuration, checks the
 * solution files, gathers checkpoints, rejects those of another search or split, and groups the
 * rest by computer. DescribeProgress turns a checkpoint's ordinal into percentages, rates and
 * times, which the table and JSON helpers then format. What goes wrong on the way is collected as
 * problems, so one bad file doesn't hide the others; they are printed last and decide the exit
 * status.
 */
#include "commands/status_command.h"

#include <dirent.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <map>

#include "core/diagnostics.h"
#include "core/files.h"
#include "core/printable.h"
#include "core/settings.h"
#include "level/zorbel_level.h"
#include "review/check.h"
#include "commands/options.h"
#include "commands/progress.h"
#include "commands/run_command.h"
#include "commands/run_lock.h"
#include "search/subtree_counts.h"

namespace {

// A split of more computers than this lists the missing ones as a count:
// a line for each of a thousand computers helps nobody.
constexpr std::int64_t kListedComputers = 64;

// The part after the last slash: "runs/a.ck" gives "a.ck", and a path without a slash is returned
// whole.
std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty folder means the current one, so the name stays relative; a folder that already ends in
// a slash gets no second one.
std::string Joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The checkpoint at base and those of an MPI job's processes beside it,
// "<base>.<computer>", the latter in the order of their numbers.
std::vector<std::string> CheckpointsAt(const std::string& base) {
  std::vector<std::string> found;
  struct stat info {};
  // lstat looks at the name itself, so a link whose target is gone is still listed and its trouble
  // shows up when it is read.
  if (lstat(base.c_str(), &info) == 0) found.push_back(base);
  const std::string folder = FolderOf(base);
  const std::string prefix = NameOf(base) + ".";
  std::vector<std::pair<long long, std::string>> numbered;
  if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      // The name must be longer than the prefix, so that at least one character is left for the
      // number.
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string rest = name.substr(prefix.size());
      // Digits only, and at most ten of them, so names such as the temporary files beside a
      // checkpoint are passed over and std::stoll can't throw.
      if (rest.size() > 10 || rest.find_first_not_of("0123456789") != std::string::npos) continue;
      numbered.emplace_back(std::stoll(rest), Joined(folder, name));
    }
    closedir(dir);
  }
  // Sorted by value and not as text, so computer 2 comes before computer 10; equal numbers fall
  // back to the order of their paths.
  std::sort(numbered.begin(), numbered.end());
  for (const auto& item : numbered) found.push_back(item.second);
  return found;
}

// One checkpoint path and what was learned of it. When read is false, problem tells why and the
// fields after it are not to be shown. progress counts only when described is true, and holder
// only when locked is true.
struct CFound {
  std::string path;
  bool read = false;
  std::string problem;  // why it could not be used
  CCheckpoint checkpoint;
  std::int64_t written = 0;  // its modification time
  bool described = false;
  CSizeInProgress progress;
  std::string state;  // "finished", "in progress"
  bool locked = false;  // a run holds the checkpoint now
  CRunLockHolder holder;
};

// A level beside the result of checking its file. The level is borrowed from g_Levels, which must
// outlive the row.
struct CLevelRow {
  const CZorbelLevel* level;
  CCheckRow row;
  bool solved = false;
};

// A time ahead of this clock, as another computer's file may carry, counts as zero seconds ago
// instead of a negative duration.
std::string Ago(std::int64_t then) {
  const double seconds = static_cast<double>(std::time(nullptr) - then);
  return DurationText(std::max(0.0, seconds)) + " ago";
}

// One decimal, rounded: 99.96 would come out as "100.0%", which is why DescribeProgress caps an
// unfinished size at 99.9.
std::string Percent(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", percent);
  return text;
}

// Pads with spaces up to width, on the left when right is true. Longer text is kept whole, so a
// wide value shifts its row but is not cut.
std::string Padded(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  return right ? std::string(width - text.size(), ' ') + text : text + std::string(width - text.size(), ' ');
}

// The tag column starts at 5, the length of its heading, and grows to the longest tag. Widths are
// taken after Printable, since that is the text shown. The best score is the replayed one if the
// program was replayed, else the one the file states, else 0.
std::string LevelTable(const std::vector<CLevelRow>& levels) {
  std::size_t tagWidth = 5;
  for (const CLevelRow& l : levels) tagWidth = std::max(tagWidth, Printable(l.level->tag).size());
  std::string text = Padded("level", tagWidth, false) + "  points    best  size  targets  state   file\n";
  for (const CLevelRow& l : levels) {
    const CCheckRow& r = l.row;
    text += Padded(Printable(l.level->tag), tagWidth, false) + "  " + Padded(std::to_string(l.level->points), 6, true) +
            "  " + Padded(r.replayed ? std::to_string(r.scoreNow) : r.read ? std::to_string(r.fileScore) : "0", 6, true) +
            "  " + Padded(r.read ? std::to_string(r.size) : "-", 4, true) + "  " +
            Padded(r.replayed ? std::to_string(r.collected) + "/" + std::to_string(r.targets) : "-", 7, true) + "  " +
            Padded(l.solved ? "solved" : "open", 6, false) + "  " + Printable(r.verdict) + "\n";
  }
  return text;
}

std::string HistoryTable(const CCheckpoint& c) {
  std::string text = "  size    candidates        time  ended\n";
  for (const CSizeDone& e : c.history) {
    char line[160];
    std::snprintf(line, sizeof line, "  %4lld  %12llu  %10s  %s\n", static_cast<long long>(e.size),
                  static_cast<unsigned long long>(e.candidates), TimeText(e.seconds).c_str(),
                  UtcText(e.ended).c_str());
    text += line;
  }
  return text;
}

// For a finished checkpoint only the line about the next size is written. Its rate can come only
// from the last size in the history, so with an empty history nextSeconds stays negative and no
// size is named.
std::string ProgressText(const CFound& f) {
  const CSizeInProgress& p = f.progress;
  std::string text;
  const bool finished = f.checkpoint.finished;
  if (!finished) {
    text += "  in progress: size " + std::to_string(p.size) + ", " + Percent(p.percent) + " (" +
            std::to_string(p.shareDone) + " of " + std::to_string(p.shareCount) + " candidates of this computer), ";
    text += p.rate > 0 ? RateText(p.rate) + " cand/s, " + TimeText(p.left) + " left for this size\n"
                       : "rate not known yet\n";
  }
  text += "  next: size " + std::to_string(p.nextSize) + (p.nextBeyond ? " (beyond MaxProgramSize)" : "") + ", " +
          std::to_string(p.nextShare) + " candidates of this computer";
  if (p.nextSeconds >= 0) {
    text += ", about " + TimeText(p.nextSeconds) + " at the rate of size " +
            std::to_string(finished ? f.checkpoint.history.empty() ? 0 : f.checkpoint.history.back().size : p.size);
  }
  return text + "\n";
}

// Unknown times become null, so a reader can't take the internal -1 for a duration. The fields of
// the current size are left out when the checkpoint is finished.
nlohmann::json ProgressJson(const CFound& f) {
  const CSizeInProgress& p = f.progress;
  nlohmann::json j;
  if (!f.checkpoint.finished) {
    j["size"] = p.size;
    j["percent"] = p.percent;
    j["candidates_done"] = p.shareDone;
    j["candidates"] = p.shareCount;
    j["seconds"] = p.seconds;
    j["rate"] = p.rate;
    j["seconds_left"] = p.left >= 0 ? nlohmann::json(p.left) : nlohmann::json();
  }
  j["next_size"] = p.nextSize;
  j["next_beyond_max"] = p.nextBeyond;
  j["next_candidates"] = p.nextShare;
  j["next_seconds"] = p.nextSeconds >= 0 ? nlohmann::json(p.nextSeconds) : nlohmann::json();
  return j;
}

void Say(const std::string& message) { SayError("status: " + message); }

}  // namespace

// Works from a fresh result, so fields it can't fill keep their "not known" defaults. On false the
// result may be partly filled, and callers must not show it.
bool DescribeProgress(const CCheckpoint& c, const CSettings& settings, CSizeInProgress* p) {
  *p = CSizeInProgress();
  // The shares must be those of the computer that wrote the checkpoint, not of the one this
  // configuration names, so its split replaces the configured one in a copy.
  CSettings s = settings;
  s.computersCount = c.computersCount;
  s.computerId = c.computerId;
  const std::int64_t lastSize = std::max<std::int64_t>(settings.maxProgramSize, c.maxProgramSize);
  p->size = c.finished ? 0 : c.size;
  // A checkpoint finished at size 20 goes on with 21, which is beyond the maximum if the settings
  // say 20 but not if they now say 25. The next size after a finished search is at least 7.
  p->nextSize = c.finished ? std::max<std::int64_t>(7, c.maxProgramSize + 1) : c.size + 1;
  p->nextBeyond = p->nextSize > lastSize;
  // Keeps the narrowing to 32 bits below from overflowing.
  if (p->nextSize >= std::numeric_limits<std::int32_t>::max()) return false;
  // The counts have to reach the next size, because its candidates are counted below even when it
  // lies past the configured maximum.
  s.maxProgramSize = static_cast<std::int32_t>(p->nextSize);
  if (!BuildSubtreeCounts(s) || !SubtreeCountsReady(s)) return false;
  const CSequencePlan plan(s);
  if (!plan.Known()) return false;
  const std::uint64_t done = static_cast<std::uint64_t>(c.done);
  // The last completed size gives the fallback rate; a history entry without time gives none,
  // which also avoids dividing by zero.
  double lastRate = 0;
  if (!c.history.empty() && c.history.back().seconds > 0) {
    lastRate = static_cast<double>(c.history.back().candidates) / c.history.back().seconds;
  }
  double rate = lastRate;
  if (!c.finished) {
    const std::uint64_t begin = plan.Before(p->size), end = plan.Before(p->size + 1);
    // The ordinal is held within the size. With begin 1000, end 3000 and done 1500, the size is
    // 25% through; a done outside the range can't give a negative or too large percentage.
    const std::uint64_t at = std::min(std::max(done, begin), end);
    p->percent = end > begin ? 100.0 * static_cast<double>(at - begin) / static_cast<double>(end - begin) : 100.0;
    if (at < end) p->percent = std::min(p->percent, 99.9);  // never 100% before the last candidate
    p->shareDone = plan.Share(begin, at);
    p->shareCount = plan.Share(begin, end);
    // The checkpoint's time covers the whole search, so the time of the sizes in its history is
    // taken off; rounding must not leave it negative.
    p->seconds = std::max(0.0, c.seconds - HistorySeconds(c));
    // A second or so into a size says little of its rate; the last size
    // done says more then.
    if (p->seconds >= 1 && p->shareDone > 0) rate = static_cast<double>(p->shareDone) / p->seconds;
    p->rate = rate;
    // With 4000 of 10000 candidates done in 20 seconds the rate is 200 a second, and the remaining
    // 6000 take 30 seconds. Without a rate, left stays negative.
    if (rate > 0) p->left = static_cast<double>(p->shareCount - p->shareDone) / rate;
  }
  p->nextShare = plan.Share(plan.Before(p->nextSize), plan.Before(p->nextSize + 1));
  if (rate > 0) p->nextSeconds = static_cast<double>(p->nextShare) / rate;
  return true;
}

// Gathers everything before printing anything, so text and JSON rest on the same facts. Returns 1
// as soon as the configuration fails to load; later trouble is added to problems and the work goes
// on.
int StatusCommand(const CStatusOptions& o) {
  if (!LoadConfiguration(o)) return 1;
  const CSettings configured = g_Settings;
  std::vector<std::string> problems;

  // Every level's file, verified as check verifies it.
  std::vector<CLevelRow> levels;
  for (const auto& level : g_Levels) {
    CLevelRow row{level.get(), CheckSolution(*level, level->outputPath, configured.maximumDepth), false};
    // Only a replayed score can solve a level; the score a file merely states doesn't count.
    row.solved = row.row.replayed && row.row.scoreNow >= level->points;
    if (row.row.verdict.rfind("unreadable", 0) == 0) {
      problems.push_back("level " + Printable(level->tag) + ": '" + Printable(level->outputPath) + "' is " +
                         row.row.verdict);
    }
    levels.push_back(row);
  }

  // The checkpoints: this configuration's and its MPI processes', then
  // those of the folders of a split.
  const std::string base = CheckpointPathOf(o.config, o.checkpoint);
  std::vector<std::string> paths = CheckpointsAt(base);
  for (const std::string& folder : o.folders) {
    // The folders of a split are searched for the same file name as this configuration's
    // checkpoint, along with its numbered neighbours.
    const std::vector<std::string> more = CheckpointsAt(Joined(folder, NameOf(base)));
    if (more.empty()) problems.push_back("no checkpoint '" + Printable(Joined(folder, NameOf(base))) + "'");
    paths.insert(paths.end(), more.begin(), more.end());
  }
  std::vector<std::string> tags;
  for (const auto& level : g_Levels) tags.push_back(level->tag);
  std::vector<CFound> found;
  // 0 until a checkpoint is accepted. The first accepted one fixes the size of the split, and
  // later ones that disagree are turned down; this configuration's own paths come first in that
  // order.
  std::int64_t computers = 0;
  for (const std::string& path : paths) {
    CFound f;
    f.path = path;
    std::string reason;
    if (!ReadCheckpoint(path, &f.checkpoint, &reason)) {
      f.problem = "cannot be read: " + reason;
    } else {
      // The identity of the search, whatever share of it this file holds.
      CSettings share = configured;
      // The split is copied from the checkpoint, so a checkpoint of another computer isn't taken
      // for another search.
      share.computersCount = f.checkpoint.computersCount;
      share.computerId = f.checkpoint.computerId;
      const std::string mismatch = CheckpointMismatch(f.checkpoint, share, tags);
      if (!mismatch.empty()) {
        f.problem = "belongs to another search: " + mismatch;
      } else if (computers != 0 && f.checkpoint.computersCount != computers) {
        f.problem = "is of a split over " + std::to_string(f.checkpoint.computersCount) + " computers, not " +
                    std::to_string(computers);
      } else {
        f.read = true;
        computers = f.checkpoint.computersCount;
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) f.written = static_cast<std::int64_t>(info.st_mtime);
        f.described = DescribeProgress(f.checkpoint, configured, &f.progress);
        // A search that ended at size 20 counts as in progress once MaxProgramSize is raised to
        // 25, since resuming it has work left.
        const bool complete = f.checkpoint.finished && f.checkpoint.maxProgramSize >= configured.maxProgramSize;
        f.state = complete ? "finished" : "in progress";
        f.locked = FindRunLockHolder(path, &f.holder);
      }
    }
    if (!f.read) problems.push_back("the checkpoint '" + Printable(path) + "' " + f.problem);
    found.push_back(f);
  }
  if (paths.empty()) problems.push_back("no checkpoint '" + Printable(base) + "': no run has written one here yet");

  // Every computer of the split: its checkpoint, or missing.
  if (computers == 0) computers = std::max(1, configured.computersCount);
  // Points into found, which must not grow from here on, or the pointers would dangle.
  std::map<std::int64_t, const CFound*> byComputer;
  for (const CFound& f : found) {
    if (!f.read) continue;
    const std::int64_t id = f.checkpoint.computerId;
    // The checkpoint found first stands for the computer; a second one is reported but not
    // counted, so it can't make the split look more complete.
    if (byComputer.count(id)) {
      problems.push_back("computer " + std::to_string(id) + " has two checkpoints: '" +
                         Printable(byComputer[id]->path) + "' and '" + Printable(f.path) + "'");
      continue;
    }
    byComputer[id] = &f;
  }
  std::int64_t finished = 0, missing = 0;
  for (const auto& item : byComputer) finished += item.second->state == "finished";
  missing = computers - static_cast<std::int64_t>(byComputer.size());
  // When no checkpoint file was found at all, the problem added above already says so.
  if (!found.empty() && missing > 0) {
    problems.push_back(std::to_string(missing) + " of " + std::to_string(computers) +
                       " computers have no checkpoint here" + (o.folders.empty() ? " (name their folders)" : ""));
  }

  if (o.json) {
    nlohmann::json j;
    j["config"] = o.config;
    j["levels"] = nlohmann::json::array();
    for (const CLevelRow& l : levels) {
      const CCheckRow& r = l.row;
      j["levels"].push_back({{"tag", l.level->tag},
                             {"points", l.level->points},
                             {"best", r.replayed ? r.scoreNow : r.read ? r.fileScore : 0},
                             {"size", r.read ? nlohmann::json(r.size) : nlohmann::json()},
                             {"collected", r.replayed ? nlohmann::json(r.collected) : nlohmann::json()},
                             {"targets", l.level->targetCount},
                             {"solved", l.solved},
                             {"file", r.verdict}});
    }
    j["computers"] = computers;
    j["finished"] = finished;
    j["missing"] = missing;
    j["checkpoints"] = nlohmann::json::array();
    for (const CFound& f : found) {
      nlohmann::json c{{"path", f.path}};
      if (!f.read) {
        c["problem"] = f.problem;
      } else {
        c["computer"] = f.checkpoint.computerId;
        c["state"] = f.state;
        c["running"] = f.locked;
        if (f.locked) {
          c["holder"] = {{"host", f.holder.host},
                         {"pid", f.holder.pid},
                         {"started", f.holder.started},
                         {"config", f.holder.config}};
        }
        c["written"] = UtcText(f.written);
        c["max_size"] = f.checkpoint.maxProgramSize;
        c["done"] = f.checkpoint.done;
        c["seconds"] = f.checkpoint.seconds;
        c["history"] = nlohmann::json::array();
        for (const CSizeDone& e : f.checkpoint.history) {
          c["history"].push_back(
              {{"size", e.size}, {"candidates", e.candidates}, {"seconds", e.seconds}, {"ended", UtcText(e.ended)}});
        }
        // The progress key is absent when the counts for the sizes could not be built.
        if (f.described) c["progress"] = ProgressJson(f);
      }
      j["checkpoints"].push_back(c);
    }
    j["problems"] = problems;
    // Paths may hold bytes that aren't valid UTF-8; the replace handler substitutes them, where
    // the default one would throw.
    std::printf("%s\n", j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else {
    std::string text = "levels of '" + Printable(o.config) + "':\n" + LevelTable(levels);
    for (const CFound& f : found) {
      if (!f.read) continue;
      const CCheckpoint& c = f.checkpoint;
      text += "\ncomputer " + std::to_string(c.computerId) + " of " + std::to_string(c.computersCount) + ": " +
              f.state;
      if (c.finished && f.state != "finished") text += " (finished up to size " + std::to_string(c.maxProgramSize) +
                                                       "; MaxProgramSize is now " +
                                                       std::to_string(configured.maxProgramSize) + ": --resume goes on)";
      text += ", " + TimeText(c.seconds) + " of search; checkpoint '" + Printable(f.path) + "' written " +
              UtcText(f.written) + " (" + Ago(f.written) + ")\n";
      // A run that is going on holds its checkpoint; the checkpoint then lags
      // it by up to --checkpoint-every.
      text += f.locked ? "  running now: " + Printable(DescribeRunLockHolder(f.holder)) + "\n"
                       : "  no run holds it now\n";
      if (c.history.empty()) {
        text += "  no size done yet\n";
      } else {
        text += HistoryTable(c);
      }
      if (f.described) text += ProgressText(f);
    }
    if (computers > 1) {
      text += "\ncomputer  state        checkpoint\n";
      std::vector<std::int64_t> ids;
      // Up to the limit every number from 0 is listed, so gaps show as "missing". Above it only
      // the computers with a usable checkpoint are listed, in ascending order, and the last line
      // gives the missing ones as a count.
      if (computers <= kListedComputers) {
        for (std::int64_t id = 0; id < computers; ++id) ids.push_back(id);
      } else {
        for (const auto& item : byComputer) ids.push_back(item.first);
      }
      for (const std::int64_t id : ids) {
        const auto at = byComputer.find(id);
        std::string state = "missing", where = "-";
        if (at != byComputer.end()) {
          const CFound& f = *at->second;
          state = f.state;
          // A finished checkpoint has no current size to show, even when a raised maximum makes
          // its state "in progress".
          if (!f.checkpoint.finished && f.described) {
            state += " (size " + std::to_string(f.progress.size) + ", " + Percent(f.progress.percent) + ")";
          }
          where = Printable(f.path);
        }
        text += Padded(std::to_string(id), 8, true) + "  " + Padded(state, 11, false) + "  " + where + "\n";
      }
      text += "split: " + std::to_string(finished) + " of " + std::to_string(computers) + " computers finished" +
              (missing > 0 ? ", " + std::to_string(missing) + " missing" : "") +
              (finished == computers ? ": ready to merge\n" : ": do not merge yet\n");
    }
    std::fputs(text.c_str(), stdout);
  }
  // Flushed first, so that the problems follow the report when both streams go to the same place.
  std::fflush(stdout);
  for (const std::string& problem : problems) Say(problem);
  return problems.empty() ? 0 : 1;
}
