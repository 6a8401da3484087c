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

// A file the run reads or writes, named for messages: "the configuration
// file", "--checkpoint 'x'", "the Output of level 'a'". The path is as seen
// from the working directory.
struct CPathUse {
  std::string what;
  std::string path;
  // Written by renaming a new file over it (checkpoint, statistics,
  // solution files): it must be a regular file or absent.
  bool replaced = false;
  // A solution file, whose earlier content may be kept beside it as
  // "<path>.prev" or "<path>.prev.N" before its first replacement.
  bool keepsPrevious = false;
};

// Throws CStartupError naming both uses and the path when a written file
// is the same file as a file read, or as another written file, or as the
// ".prev" name another written file may take: the same lexical path, or
// for existing files (or files whose folder exists) the same device and
// inode. Written files replaced by rename must be absent or regular files:
// a device node, FIFO, socket or folder would be replaced by a regular
// file, and a symbolic link would be replaced rather than its target, so
// those are refused too.
void CheckWrittenPaths(const std::vector<CPathUse>& read, const std::vector<CPathUse>& written);
