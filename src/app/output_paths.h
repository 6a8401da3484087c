// Start-up check that no solution file is written over an input: a level's
// Output that names its own or another level's Input, the configuration
// file or another level's Output would destroy that file at the first
// improvement, or let two levels overwrite each other's solutions.
#pragma once

#include <string>
#include <vector>

struct CLevelFiles {
  std::string tag;
  std::string input;
  std::string output;
};

// The path with "." and ".." resolved lexically against base when relative
// ("a/../b.txt" and "b.txt" are one file), repeated slashes folded.
std::string LexicalPath(const std::string& base, const std::string& path);

// Throws CStartupError naming the level(s) and the path when an Output is
// empty or is the same file as the configuration file, an Input or another
// Output: the same lexical path, or for existing files (or files whose
// folder exists) the same device and inode. configPath is taken against the
// working directory, the level paths against baseFolder.
void CheckLevelFiles(const std::string& configPath, const std::string& baseFolder,
                     const std::vector<CLevelFiles>& levels);
