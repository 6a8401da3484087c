// mpZorbel merge [--config PATH] DIR...: the computers of a shared search
// each leave their own solution files; the best verified one of each level
// becomes this configuration's.
#pragma once

struct CMergeOptions;

// One line per level on standard output naming the folder whose file won
// (or that none holds a verified file); a file left out says why on
// standard error. Returns 0, or 1 when the configuration cannot be loaded,
// a level's Output lies outside the folders or a file cannot be written.
int MergeCommand(const CMergeOptions& options);
