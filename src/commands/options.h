// The command line: a plain run is the default command; subcommands check,
// draw and merge review and combine results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ECommand { kRun, kCheck, kDraw, kMerge, kPlan, kStatus };
// How the run shows its progress on standard error; auto is live on a
// terminal and lines otherwise.
enum class EProgressMode { kAuto, kLive, kLines, kNever };

// What every command reads. Declared once, in the table of each command
// that takes them (commands/options.cpp).
struct CSharedOptions {
  // Where the configuration is; relative Input and Output paths are taken
  // from its folder when it is given, from the working directory otherwise.
  std::string config = "mpZorbel.cfg";
  bool configGiven = false;
};

// This computer's share of the search, over the configuration's Cluster.
struct CShareOptions {
  std::int32_t computers = 0;    // 0: ComputersCount
  std::int32_t computerId = -1;  // -1: ComputerID
  bool computerIdFromEnv = false;  // a Slurm job array task's
};

// The search: the default command.
struct CRunOptions : CSharedOptions {
  bool anyOption = false;  // anything at all on the command line
  int threads = 0;  // 0: the OpenMP runtime's default (OMP_NUM_THREADS)

  // Run lifecycle.
  bool resume = false;       // continue from the checkpoint
  bool keepBetter = false;   // every level starts from its verified existing solution
  std::string checkpoint;    // empty: <config name>.checkpoint beside the configuration
  double checkpointEvery = 300;
  std::int64_t fromSize = 0;  // 0: from size 7 (or the checkpoint)

  CShareOptions share;
  // In an MPI job on one machine: every process searches its own share,
  // instead of process 0 searching for all of them on all their threads.
  bool eachProcessSearches = false;

  // Progress, statistics and the journal: standard error and files only,
  // never standard output.
  EProgressMode progress = EProgressMode::kAuto;
  bool progressGiven = false;  // --progress or --progress-every on the command line
  double progressEvery = 600;  // seconds between lines
  bool quiet = false;          // no progress and no summary
  bool stats = false;          // the summary on standard error at the end
  std::string statsJson;       // the summary as JSON, replaced atomically
  std::string journal;         // one JSON line per improvement, appended
};

// check and draw: level tags of the configuration, or LEVEL SOLUTION.
struct CReviewOptions : CSharedOptions {
  std::vector<std::string> positional;
  std::int32_t depth = 200;
  bool depthGiven = false;
};

struct CCheckOptions : CReviewOptions {
  bool verbose = false;  // the stream length and the walked path
};

struct CDrawOptions : CReviewOptions {
  std::string out;  // the picture (with LEVEL SOLUTION) or the folder
};

struct CMergeOptions : CSharedOptions {
  std::vector<std::string> folders;  // of the computers' runs
};

// plan: the sizes and their times before a run.
struct CPlanOptions : CSharedOptions {
  int threads = 0;              // the run's; 0: the OpenMP runtime's default
  CShareOptions share;
  double budget = 0;            // seconds the run may take; 0: none given
  double calibrate = 6;         // seconds of the calibration run
  std::int32_t processes = 1;   // processes of an MPI job on each computer
  bool processesGiven = false;  // --processes on the command line
  bool json = false;            // the plan as JSON on standard output
};

// status: where a run stands.
struct CStatusOptions : CSharedOptions {
  std::string checkpoint;            // empty: <config name>.checkpoint beside the configuration
  std::vector<std::string> folders;  // of the computers' runs of a split
  bool json = false;                 // the status as JSON on standard output
};

// The parsed command line: which command, and the options of each (only
// the chosen command's are filled).
struct CCommandLine {
  ECommand command = ECommand::kRun;
  CRunOptions run;
  CCheckOptions check;
  CDrawOptions draw;
  CMergeOptions merge;
  CPlanOptions plan;
  CStatusOptions status;
  std::string planBudget;  // --budget as given, read into plan.budget
};

// "8h", "90m", "1d12h", "45s", "1h30m" or plain seconds; false for anything else.
bool ParseDuration(const std::string& text, double* seconds);

// Parses argv into *line. Returns -1 to go on, or the exit status to end
// with at once: 0 after --help or --version (printed on standard output), 2
// after a usage error (printed on standard error).
int ParseCommandLine(int argc, char** argv, CCommandLine* line);

// "mpZorbel <version> (<git commit>)".
std::string VersionText();
