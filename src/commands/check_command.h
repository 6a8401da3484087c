// mpZorbel check: every solution file of a configuration, or one solution
// file against one level file, replayed and compared with its level.
#pragma once

#include <string>

struct CCheckOptions;
struct CReplayedWalk;

// Prints the table of rows (and with --verbose each replayed walk) on
// standard output. Returns 0 when every file present is "ok" (the file form:
// when its one file is), 1 when one is not or an input cannot be used, 2 for
// a tag the configuration does not have or --depth with a configuration.
int CheckCommand(const CCheckOptions& options);

// What --verbose prints of one walk: a summary line, then the cells entered
// (row,column, the start first), the trap entries and the targets collected
// in each segment, in the order first entered.
std::string FormatWalk(const std::string& tag, const CReplayedWalk& walk);
