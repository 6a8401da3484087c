// mpZorbel: exhaustive search for the shortest robot programs that solve
// the levels of a configuration. Without arguments it searches the levels of
// mpZorbel.cfg in the working directory.
#include "commands/check_command.h"
#include "commands/draw_command.h"
#include "commands/merge_command.h"
#include "commands/options.h"
#include "commands/plan_command.h"
#include "commands/run_command.h"
#include "commands/status_command.h"
#ifdef ZORBEL_WITH_MPI
#include "mpi/launch.h"
#endif

int main(int argc, char** argv) {
  CRunOptions options;
  const int status = ParseCommandLine(argc, argv, &options);
  if (status >= 0) return status;
  switch (options.command) {
    case ECommand::kRun:
#ifdef ZORBEL_WITH_MPI
      // Started by an MPI launcher with other processes: one search over all.
      if (!StartLaunchedRun(&argc, &argv)) return 1;
      return EndLaunchedRun(RunCommand(options));
#else
      return RunCommand(options);
#endif
    case ECommand::kCheck:
      return CheckCommand(options);
    case ECommand::kDraw:
      return DrawCommand(options);
    case ECommand::kMerge:
      return MergeCommand(options);
    case ECommand::kPlan:
      return PlanCommand(options);
    case ECommand::kStatus:
      return StatusCommand(options);
    default:
      return 2;
  }
}
