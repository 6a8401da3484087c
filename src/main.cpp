// mpZorbel: exhaustive search for the shortest robot programs that solve
// the levels of a configuration. Without arguments it searches the levels of
// mpZorbel.cfg in the working directory.
#include "run/check_command.h"
#include "run/draw_command.h"
#include "run/options.h"
#include "run/run_command.h"

int main(int argc, char** argv) {
  CRunOptions options;
  const int status = ParseCommandLine(argc, argv, &options);
  if (status >= 0) return status;
  switch (options.command) {
    case ECommand::kRun:
      return RunCommand(options);
    case ECommand::kCheck:
      return CheckCommand(options);
    case ECommand::kDraw:
      return DrawCommand(options);
    default:
      return 2;
  }
}
