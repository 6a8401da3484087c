// The solution files a run finds at its levels' Outputs before it starts,
// and the temporary ones a killed run of this host left beside them: each
// is verified under the current settings, and none is lost.
#pragma once

#include <cstdint>
#include <string>

class CZorbelLevel;
struct CRunContext;

// What a level's Output holds, verified: re-expanded, re-walked and
// re-scored under the current settings, and showing the level's map.
struct CVerified {
  bool present = false;   // something is at the path
  bool parsed = false;    // it reads as a solution file, of whichever level
  bool empty = false;     // an empty file
  bool ofLevel = false;   // a solution file showing this level's map
  std::int32_t claimed = 0;  // the score on its first line, when ofLevel
  bool solution = false;  // and its program earns that score now
  std::int32_t score = 0;
  std::int32_t size = 0;  // of its program, when solution
  std::int64_t ordinal = 0;  // its place in this search's sequence, when solution (0: none)
  std::string problem;  // why it is no verified solution file of this level
};

CVerified VerifySolutionFile(const CZorbelLevel& level, const std::string& path);

// Every level's existing file: with startFromFiles (--resume or
// --keep-better) its verified score is where the level starts, and anything
// else there is an error; otherwise the level starts at 0 and the file is
// kept if it is about to be replaced by something worse. A better file left
// by a stopped run is recovered, into the run's state. False after a
// message on standard error.
bool ReadExistingFiles(CRunContext& run, bool startFromFiles);

// The earlier solution files this run moved to "<output>.prev" that hold
// nothing better than what the run left at the Output: removed again, so
// that reruns do not pile up copies of the same programs. A kept file
// whose score beats the new one stays, and so does every one when the new
// file does not verify. Each removal is said on standard error.
void RemoveKeptFilesNoBetter(const CRunContext& run);
