// What changes in a run when this process is one of several that share one
// search, one set of best scores and one writer (the processes of an MPI
// job). The defaults are those of a process on its own, so that a plain run
// goes through none of this.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "eval/pipeline.h"

// What a computer's own files (its checkpoint, its --stats-json) carry
// after their path in a job of several: ".<computer>".
inline std::string ComputerSuffix(std::int32_t computerId) { return "." + std::to_string(computerId); }

// What the writer of a job last heard of one process's search.
struct CProcessProgress {
  bool heard = false;        // it has said how far it is
  bool finished = false;     // its search has ended
  std::int64_t done = 0;     // every candidate of it up to this ordinal is done
  std::int64_t evaluated = 0;
  double silent = 0;         // seconds since its last word (since the start when never heard)
};

struct CClusterHooks {
  // Turns the configured Cluster into this process's share once the
  // configuration is loaded; false (after a message) ends the run with
  // status 1.
  bool (*shareSearch)() = nullptr;
  // Set before shareSearch: the processes of a job on one machine search
  // their shares each, instead of process 0 for all of them.
  bool eachProcessSearches = false;
  // Set by shareSearch: false on the other processes of a job on one
  // machine, whose process 0 searches the configured computer's share for
  // them all, with all their threads and one table of walked streams (each
  // process's own table walked again about a tenth of what the others had
  // walked). They write nothing, and wait for its end.
  bool searches = true;
  // Process 0 of such a job: each process's share (computers count and
  // id), whose checkpoints, written when each searched its own, it can go
  // on from.
  std::vector<std::pair<std::int32_t, std::int32_t>> processShares;
  // This process prints banners and result lines, and reads and writes the
  // solution files. Exactly one process of a job does.
  bool writer = true;
  // Where the threads hand their improvements.
  CReportFunction report;
  // How many of the configured computers' shares meet in the writer's best
  // scores: the processes of the job. Where that is all of them, a
  // candidate whose stream an earlier one of the sequence is sure to have is
  // not evaluated, since that one is evaluated somewhere in the job.
  std::int32_t computersOfWriter = 1;
  // The job's processes on this machine, this one included: each keeps its
  // own table of walked streams, and their tables share the memory one
  // process alone would take.
  int processesOnMachine = 1;
  // Appended to the paths of the files each process writes of its own, its
  // checkpoint and its --stats-json: every process keeps its own, named
  // after its computer, instead of replacing the others'.
  std::string computerSuffix;
  // This process's options that choose what the job searches or writes,
  // one "--name value" line each: the processes of a job must agree on
  // them, or the job does not start.
  std::string searchOptions;
  // After the start scores are known, before the search; false ends the run
  // with status 1.
  bool (*beforeSearch)() = nullptr;
  // Thread 0 as it starts a size, in place of its banner: the writer prints
  // each size's banner once, when the first process reaches it.
  void (*sizeStarted)(std::int64_t size) = nullptr;
  // Thread 0, before the closing line: waits until every process has
  // finished; true when the line is due.
  bool (*closingLine)() = nullptr;
  // The checkpoint's progress of a process that does not write: of `done`,
  // what the writer holds with every improvement up to it, and at least
  // `floor`. Null: all of it (a writer's own improvements are in its files).
  std::int64_t (*confirmedDone)(std::int64_t done, std::int64_t floor) = nullptr;
  // The writer: every process's progress, this one's included, for the
  // job's progress lines. Null: the run is this process's alone.
  bool (*jobProgress)(std::vector<CProcessProgress>* processes) = nullptr;
  // After the search, with its status; returns the run's status.
  int (*afterSearch)(int status) = nullptr;
};

