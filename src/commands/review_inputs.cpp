/*
 * Turns command-line items into levels and a program into a traced walk. The file form yields a
 * level the caller owns; tags yield pointers borrowed from g_Levels, valid only while those levels
 * stay loaded. The level functions print their own problems, while ReplayWalk hands its reason
 * back to the caller.
 */
#include "commands/review_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "app/config_warnings.h"
#include "core/diagnostics.h"
#include "core/printable.h"
#include "core/settings.h"
#include "core/startup_error.h"
#include "eval/expansion.h"
#include "eval/verify.h"
#include "level/zorbel_level.h"
#include "commands/options.h"

bool IsFileForm(const CReviewOptions& o) {
  if (o.configGiven || o.positional.size() != 2) return false;
  struct stat info;
  // The order matters: info is filled only when stat succeeds. Links are followed, so a link to a
  // folder counts as a folder.
  return stat(o.positional[0].c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string TagOfLevelPath(const std::string& path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: ".txt" stays whole, while "a.b.txt" gives "a.b".
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? path : name;
}

std::unique_ptr<CZorbelLevel> LoadLevelOrSay(const std::string& path) {
  try {
    auto level = std::make_unique<CZorbelLevel>(TagOfLevelPath(path), path, std::string());
    PrintWarnings(level->fileWarnings);
    return level;
  } catch (const CStartupError& error) {
    SayError(error.what());
    return nullptr;
  }
}

bool SelectLevels(const std::vector<std::string>& tags, const std::string& config,
                  std::vector<const CZorbelLevel*>* levels) {
  std::vector<std::string> unknown;
  for (const std::string& tag : tags) {
    const bool known = std::any_of(g_Levels.begin(), g_Levels.end(), [&](const auto& l) { return l->tag == tag; });
    if (!known && std::find(unknown.begin(), unknown.end(), tag) == unknown.end()) unknown.push_back(tag);
  }
  if (!unknown.empty()) {
    std::string names;
    for (const std::string& tag : unknown) names += (names.empty() ? "'" : ", '") + Printable(tag) + "'";
    SayError(Printable(config) + " has no level tagged " + names);
    return false;
  }
  for (const auto& level : g_Levels) {
    // Looping over levels, not tags, adds a level once even when its tag is repeated.
    if (tags.empty() || std::find(tags.begin(), tags.end(), level->tag) != tags.end()) levels->push_back(level.get());
  }
  return true;
}

bool ReplayWalk(const CProgram& program, const CZorbelLevel& level, std::int32_t maximumDepth, CReplayedWalk* walk,
                std::string* reason) {
  const CReplay replay = ReplayProgram(program, level, maximumDepth, &walk->stream);
  // On failure, trace and score keep their previous values.
  if (!replay.ok) {
    *reason = replay.reason;
    return false;
  }
  walk->trace = TraceWalk(level, walk->stream.data(), static_cast<std::int32_t>(walk->stream.size()));
  walk->score = replay.score;
  return true;
}
