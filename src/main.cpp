// mpZorbel: exhaustive search for the shortest robot programs that solve
// the levels of a configuration. Without arguments it searches the levels of
// mpZorbel.cfg in the working directory.
#include "app/run_context.h"
#include "commands/check_command.h"
#include "commands/draw_command.h"
#include "commands/merge_command.h"
#include "commands/options.h"
#include "commands/plan_command.h"
#include "commands/run_command.h"
#include "commands/status_command.h"
#ifdef ZORBEL_WITH_MPI
#include <omp.h>

#include <vector>

#include "app/resources.h"
#include "mpi/launch.h"
#endif

int main(int argc, char** argv) {
  CCommandLine line;
  const int status = ParseCommandLine(argc, argv, &line);
  if (status >= 0) return status;
  // The process's one run (app/run_context.h), owned here and handed to the
  // commands that search and to the MPI layer, which fills in its cluster
  // before the configuration is loaded. Static, so that it outlives the
  // return from main: a stop signal that comes while the process exits
  // still finds the flag its handler sets.
  static CRunContext run;
#ifdef ZORBEL_WITH_MPI
  // Any other command started by a launcher runs in its process 0 alone:
  // one report, one plan, one merge writing the files, not one per process.
  if (line.command != ECommand::kRun && LaunchedProcessCount() != 1 && LaunchedRank() != 0) return 0;
#endif
  switch (line.command) {
    case ECommand::kRun:
#ifdef ZORBEL_WITH_MPI
      // Started by an MPI launcher with other processes: one search over all.
      if (!StartLaunchedRun(run, &argc, &argv)) return 1;
      return EndLaunchedRun(RunCommand(line.run, run));
#else
      return RunCommand(line.run, run);
#endif
    case ECommand::kCheck:
      return CheckCommand(line.check);
    case ECommand::kDraw:
      return DrawCommand(line.draw);
    case ECommand::kMerge:
      return MergeCommand(line.merge);
    case ECommand::kPlan:
#ifdef ZORBEL_WITH_MPI
      // Started by a launcher: the plan of this job, for the job's processes
      // (unless --processes says otherwise): on one machine, as the one
      // process that searches for all on their threads. The other
      // processes ended above, so that they neither repeat it nor slow its
      // calibration.
      if (const int launched = LaunchedProcessCount(); launched > 1 && !line.plan.processesGiven) {
        if (LaunchedOnThisMachine() == launched) {
          const int each = line.plan.threads > 0 ? line.plan.threads : omp_get_max_threads();
          line.plan.threads = ThreadsOfOneMachineJob(std::vector<int>(static_cast<std::size_t>(launched), each));
        } else {
          line.plan.processes = launched;
        }
      }
#endif
      return PlanCommand(line.plan, run);
    case ECommand::kStatus:
      return StatusCommand(line.status);
    default:
      return 2;
  }
}
