/*
 * Draws either one solution file on one level, or the solutions of a whole configuration. In both
 * forms a solution file is read, matched against the level's map, replayed into a trace and given
 * a caption before DrawWalk writes the picture. The configuration form prepares the pictures of
 * all its levels first, and only when none had a problem makes the folder, writes the images and
 * finally the index page. Levels without a solution file are passed over.
 */
#include "commands/draw_command.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "core/diagnostics.h"
#include "core/printable.h"
#include "core/settings.h"
#include "eval/solution_file.h"
#include "review/draw.h"
#include "level/zorbel_level.h"
#include "commands/options.h"
#include "commands/run_command.h"
#include "commands/review_inputs.h"

namespace {

// Everything a picture needs, made before anything is written, so that a bad
// input leaves no output behind.
struct CPicture {
  // Borrowed from g_Levels or from the pointer DrawOne holds; either must outlive the picture.
  const CZorbelLevel* level;
  CReplayedWalk walk;
  CDrawCaption caption;
};

// Reads and replays the solution file of the level. False with the problem,
// which names the file, when it cannot be drawn: a file that shows another
// map belongs to another level, and its walk here would mislead.
bool PreparePicture(const CZorbelLevel& level, const std::string& path, std::int32_t depth, CPicture* picture,
                    std::string* problem) {
  CSolutionFile file;
  std::string reason;
  if (ReadSolutionFile(path, &file, &reason) != ESolutionRead::kRead) {
    *problem = Printable(path) + ": " + reason;
    return false;
  }
  if (!SameMap(file, level)) {
    *problem = Printable(path) + ": its map is not the map of level " + Printable(level.tag);
    return false;
  }
  if (!ReplayWalk(file.program, level, depth, &picture->walk, &reason)) {
    *problem = Printable(path) + ": its program cannot be replayed: " + reason;
    return false;
  }
  picture->level = &level;
  CProgramLines lines;
  FormatProgramLines(file.program, &lines);
  // The score shown is the one from the replayed walk, not the one the file claims.
  picture->caption = {level.tag, picture->walk.score, file.program.Size(), lines.body, lines.main};
  return true;
}

// Here o.out is the picture file itself, while DrawAll takes it as a folder.
int DrawOne(const CDrawOptions& o) {
  const std::unique_ptr<CZorbelLevel> level = LoadLevelOrSay(o.positional[0]);
  if (!level) return 1;
  CPicture picture;
  std::string problem;
  if (!PreparePicture(*level, o.positional[1], o.depth, &picture, &problem) ||
      !DrawWalk(*level, picture.walk.trace, picture.caption, o.out, &problem)) {
    SayError(problem);
    return 1;
  }
  return 0;
}

// The folder, made when it is missing (not its parents: a mistyped path
// should fail, not grow a tree).
bool MakeFolder(const std::string& folder, std::string* problem) {
  struct stat info;
  // stat follows links, so a link to a folder is accepted. When stat fails for whatever reason,
  // mkdir is tried, and its errno explains the problem.
  if (stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    *problem = Printable(folder) + ": is not a folder";
    return false;
  }
  if (mkdir(folder.c_str(), 0777) == 0) return true;
  *problem = Printable(folder) + ": cannot be made: " + std::strerror(errno);
  return false;
}

int DrawAll(const CDrawOptions& o) {
  if (!LoadConfiguration(o)) return 1;
  const std::int32_t depth = g_Settings.maximumDepth;
  std::vector<CPicture> pictures;
  std::vector<std::string> problems;
  for (const auto& level : g_Levels) {
    CSolutionFile file;
    std::string reason;
    // This read only tells an unsolved level, which is no problem, from a file that is there but
    // unusable. PreparePicture reads the file again and words what is wrong with it.
    if (ReadSolutionFile(level->outputPath, &file, &reason) == ESolutionRead::kNoFile) continue;
    CPicture picture;
    std::string problem;
    if (PreparePicture(*level, level->outputPath, depth, &picture, &problem)) {
      pictures.push_back(std::move(picture));
    } else {
      problems.push_back("level " + Printable(level->tag) + ": " + problem);
    }
  }
  // Every problem is said before giving up, so that one run shows all the bad files. Nothing has
  // been written by then, not even the folder.
  for (const std::string& problem : problems) SayError(problem);
  if (!problems.empty()) {
    SayError("nothing drawn");
    return 1;
  }
  std::string problem;
  if (!MakeFolder(o.out, &problem)) {
    SayError(problem);
    return 1;
  }
  std::vector<std::string> tags;
  for (const CPicture& picture : pictures) tags.push_back(picture.level->tag);
  // Names are made for all tags together, because a clash can only be settled against the names
  // given before. names[i] belongs to pictures[i].
  const std::vector<std::string> names = PictureNames(tags, ".png");
  std::vector<CIndexEntry> entries;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const CPicture& picture = pictures[i];
    if (!DrawWalk(*picture.level, picture.walk.trace, picture.caption, o.out + "/" + names[i], &problem)) {
      SayError(problem);
      return 1;
    }
    // The entry points into pictures, so that vector must not change until WriteIndexHtml has
    // returned. The name goes in without the folder.
    entries.push_back({picture.caption, names[i], picture.level, &picture.walk.trace, &picture.walk.stream});
  }
  if (!WriteIndexHtml(o.out, entries, &problem)) {
    SayError(problem);
    return 1;
  }
  std::printf("%zu of %zu levels drawn; the page is %s/index.html\n", pictures.size(), g_Levels.size(),
              Printable(o.out).c_str());
  std::fflush(stdout);
  return 0;
}

std::string Lowercase(std::string text) {
  // The inner cast is needed because tolower is undefined for negative values, which bytes above
  // 0x7f have where char is signed.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

std::string SafeName(const std::string& tag) {
  constexpr std::size_t kMaxBytes = 100;
  std::string name;
  for (char ch : ValidUtf8(tag, "_")) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    const bool refused = byte < 0x20 || byte == 0x7f || std::strchr("/\\:*?\"<>|", ch) != nullptr;
    name += refused ? '_' : ch;
  }
  if (!name.empty() && name[0] == '.') name[0] = '_';
  // When byte 100 continues a character begun at byte 99, cut drops to 99 and the whole character
  // goes; when a character starts exactly at 100, cut stays. The extension and a "-2" are added
  // afterwards, so a finished name can be longer than 100 bytes.
  if (name.size() > kMaxBytes) {
    std::size_t cut = kMaxBytes;
    // Not inside a UTF-8 sequence: back up over its continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) --cut;
    name.erase(cut);
  }
  return name.empty() ? "level" : name;
}

}  // namespace

std::vector<std::string> PictureNames(const std::vector<std::string>& tags, const std::string& extension) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const std::string& tag : tags) {
    const std::string base = SafeName(tag);
    std::string name = base + extension;
    // Tags "A/b" and "a_B" give "A_b.png" and then "a_B-2.png", since both names are "a_b.png" in
    // lower case. The number is put on base each time, so a third clash gives "-3", not "-2-3".
    for (int n = 2; taken.count(Lowercase(name)) > 0; ++n) name = base + "-" + std::to_string(n) + extension;
    taken.insert(Lowercase(name));
    names.push_back(name);
  }
  return names;
}

int DrawCommand(const CDrawOptions& o) {
  // Any positional item selects the form for one picture, which then needs exactly two of them and
  // no --config.
  if (!o.positional.empty()) {
    if (o.positional.size() != 2 || o.configGiven) {
      SayError("draw takes a level file and a solution file, or --config and no files; run 'mpZorbel draw --help'");
      return 2;
    }
    return DrawOne(o);
  }
  // Refused rather than ignored: DrawAll takes its depth from g_Settings and would never look at
  // the option.
  if (o.depthGiven) {
    SayError("draw: --depth is for the form LEVEL SOLUTION; with a configuration its MaximumDepth is used");
    return 2;
  }
  return DrawAll(o);
}
