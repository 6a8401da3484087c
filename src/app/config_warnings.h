// Warnings about a configuration that loads but is probably not what its
// author meant: names the program never reads (a typo reads as 0 without a
// word), settings under which nothing would be evaluated. They go to
// standard error and the run goes on.
#pragma once

#include <string>
#include <vector>

class TiXmlElement;
struct CSettings;
class CZorbelLevel;
struct CLevelFiles;

// Levenshtein distance: insertions, deletions and substitutions of bytes.
std::size_t EditDistance(const std::string& a, const std::string& b);

// One warning for every attribute and element under the root's first
// Settings and first Levels that the program does not read, with its line
// and the known name nearest to it; and one when the root has no Settings
// or no Levels at all.
std::vector<std::string> UnknownNameWarnings(const TiXmlElement& root, const std::string& path);

// Settings that let no candidate through while levels wait, a ComputerID
// that gets no share, levels whose score can never be positive.
std::vector<std::string> SettingsWarnings(const CSettings& settings,
                                          const std::vector<const CZorbelLevel*>& levels,
                                          const std::string& path);

// Level elements whose Tag is empty or the same as an earlier one's: their
// result lines and journal entries cannot be told apart.
// rows holds each element's line in the file.
std::vector<std::string> TagWarnings(const std::vector<CLevelFiles>& levels, const std::vector<int>& rows,
                                     const std::string& path);

// Where a command has its configuration's warnings go.
struct CWarningOutput {
  // A report that shows them itself (the plan) collects them here; null:
  // standard error.
  std::vector<std::string>* sink = nullptr;
  // This process speaks for its job. Every process of a job reads the same
  // configuration (checked before the search): the writer alone prints the
  // warnings, so that each shows once.
  bool writer = true;
};

// Prints each as one "mpZorbel: warning: ..." line on standard error, or
// appends it to the output's sink when it has one.
void PrintWarnings(const std::vector<std::string>& warnings, const CWarningOutput& output = CWarningOutput());
