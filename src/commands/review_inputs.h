// What check and draw share: telling their two forms apart, the level of the
// file form, the levels a configuration names, and the walk of a program read
// back from a solution file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/program.h"
#include "review/trace.h"

class CZorbelLevel;
struct CReviewOptions;

// The file form (LEVEL SOLUTION) when no --config is given, there are
// exactly two items and the first names something on disk that is not a
// folder. Anything else is the configuration form, its items level tags: a
// tag is a name in mpZorbel.cfg, a level file is a path, and a tag that
// happens to name a file beside the configuration is rare enough that
// --config settles it.
bool IsFileForm(const CReviewOptions& options);

// The level file's name without its folder and its last extension: the tag
// that rows and pictures of the file form show ("stairs" for
// "examples/stairs.txt").
std::string TagOfLevelPath(const std::string& path);

// Reads the level file at path, as the search reads it; prints its problem
// on standard error and returns nullptr when it is unusable.
std::unique_ptr<CZorbelLevel> LoadLevelOrSay(const std::string& path);

// The loaded configuration's levels with the given tags, in configuration
// order (every level when tags is empty; a tag shared by several levels
// selects them all). Prints one line naming the tags the configuration does
// not have and returns false when there are any.
bool SelectLevels(const std::vector<std::string>& tags, const std::string& config,
                  std::vector<const CZorbelLevel*>* levels);

// A program replayed and traced: its stream, expanded as ReplayProgram
// expands it, and every state of its walk.
struct CReplayedWalk {
  std::vector<std::uint8_t> stream;
  CWalkTrace trace;
  std::int32_t score = 0;
};

// False with ReplayProgram's reason when the program cannot be replayed.
bool ReplayWalk(const CProgram& program, const CZorbelLevel& level, std::int32_t maximumDepth, CReplayedWalk* walk,
                std::string* reason);
