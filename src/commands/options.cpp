#include "commands/options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>

#ifndef ZORBEL_VERSION
#define ZORBEL_VERSION "unknown"
#endif
#ifndef ZORBEL_GIT_COMMIT
#define ZORBEL_GIT_COMMIT ""
#endif

std::string VersionText() {
  std::string text = std::string("mpZorbel ") + ZORBEL_VERSION;
  if (*ZORBEL_GIT_COMMIT) text += std::string(" (") + ZORBEL_GIT_COMMIT + ")";
  return text;
}

bool ParseDuration(const std::string& text, double* seconds) {
  if (text.empty()) return false;
  double total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    if (end == at) return false;
    char* stop = nullptr;
    const std::string number = text.substr(at, end - at);
    const double value = std::strtod(number.c_str(), &stop);
    if (*stop != '\0') return false;
    double unit = 1;
    if (end < text.size()) {
      switch (text[end]) {
        case 'd': unit = 86400; break;
        case 'h': unit = 3600; break;
        case 'm': unit = 60; break;
        case 's': unit = 1; break;
        default: return false;
      }
      ++end;
    } else if (at > 0) {
      return false;  // "1h30": the unit of the 30 is not said
    }
    total += value * unit;
    at = end;
  }
  if (!(total > 0 && total < 1e12)) return false;
  *seconds = total;
  return true;
}

int ParseCommandLine(int argc, char** argv, CRunOptions* o) {
  CLI::App app{"Exhaustive search for the shortest robot programs that solve the levels of a configuration.",
               "mpZorbel"};
  app.set_version_flag("--version", VersionText());

  app.add_option("-c,--config", o->config,
                 "configuration file; its relative Input and Output paths are taken from its folder");
  app.add_option("-t,--threads", o->threads, "threads to search on (default: OMP_NUM_THREADS or one per core)")
      ->check(CLI::Range(1, 4096));

  auto* resume = app.add_flag("--resume", o->resume,
                              "continue from the checkpoint; every level starts from its verified solution file");
  app.add_flag("--keep-better", o->keepBetter,
               "every level starts from its verified existing solution file instead of 0");
  app.add_option("--checkpoint", o->checkpoint, "checkpoint file (default: <config name>.checkpoint beside it)");
  app.add_option("--checkpoint-every", o->checkpointEvery, "seconds between checkpoints")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 1e9));
  app.add_option("--from-size", o->fromSize,
                 "start a fresh run at this size, with the shares a full run would have there")
      ->check(CLI::Range(7, 1 << 30))
      ->excludes(resume);

  app.add_option("--computers", o->computers,
                                   "computers sharing the search, over the configuration's ComputersCount")
                        ->check(CLI::Range(1, 2147483647));
  auto* computerId = app.add_option("--computer-id", o->computerId,
                                    "this computer's number, 0 to computers - 1, over the configuration's ComputerID")
                         ->check(CLI::Range(0, 2147483646));
  app.add_flag("--computer-id-from-env", o->computerIdFromEnv,
               "this computer is task SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT of a Slurm job array")
      ->excludes(computerId);
  const std::map<std::string, EProgressMode> progressModes{{"auto", EProgressMode::kAuto},
                                                           {"live", EProgressMode::kLive},
                                                           {"lines", EProgressMode::kLines},
                                                           {"never", EProgressMode::kNever}};
  app.add_option("--progress", o->progress,
                 "progress on standard error: live (one line redrawn), lines (one time-stamped line every "
                 "--progress-every seconds), never; auto is live on a terminal, lines otherwise")
      ->transform(CLI::CheckedTransformer(progressModes, CLI::ignore_case).description(""))
      ->type_name("auto|live|lines|never")
      ->default_str("auto");
  app.add_option("--progress-every", o->progressEvery, "seconds between progress lines")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 1e9));
  app.add_flag("-q,--quiet", o->quiet, "no progress and no summary on standard error");
  app.add_flag("--stats", o->stats, "print this computer's counters and a summary on standard error when the search ends");
  app.add_option("--stats-json", o->statsJson, "write the summary as JSON to this file when the search ends");
  app.add_option("--journal", o->journal,
                 "append one JSON line per accepted improvement to this file, with its program");

  app.require_subcommand(0, 1);
  CLI::App* check = app.add_subcommand(
      "check", "verify solution files: replay each program and compare score and map with its level");
  check->footer("Forms: mpZorbel check [--config PATH] [TAG...]\n       mpZorbel check LEVEL SOLUTION [--depth N]\n"
                "Two items without --config, the first a file on disk, are LEVEL SOLUTION; "
                "anything else names tags.");
  check->add_option("-c,--config", o->config, "configuration whose levels' solution files are checked");
  check->add_option("items", o->positional, "level tags of the configuration, or a level file and a solution file");
  check->add_option("--depth", o->depth, "MaximumDepth for LEVEL SOLUTION (default 200)")->check(CLI::Range(0, 1 << 30));
  check->add_flag("-v,--verbose", o->verbose, "also print the stream length and the walked path");

  CLI::App* draw = app.add_subcommand("draw", "draw a solution's walk on its level as PNG or SVG");
  draw->footer("Forms: mpZorbel draw LEVEL SOLUTION -o OUT.png|OUT.svg [--depth N]\n       mpZorbel draw [--config PATH] --out DIR");
  draw->add_option("-c,--config", o->config, "configuration whose levels' solutions are drawn");
  draw->add_option("items", o->positional, "a level file and a solution file");
  draw->add_option("-o,--out", o->out,
                   "the picture (.png or .svg), or the folder for every level's picture and the gallery, index.html")
      ->required();
  draw->add_option("--depth", o->depth, "MaximumDepth for LEVEL SOLUTION (default 200)")->check(CLI::Range(0, 1 << 30));

  CLI::App* merge = app.add_subcommand(
      "merge", "combine the computers' solution files: the best verified one of each level becomes this "
               "configuration's");
  merge->footer("Form: mpZorbel merge [--config PATH] DIR...\n"
                "Each level's file is read at its Output path under every DIR.");
  merge->add_option("-c,--config", o->config, "configuration whose levels' solution files are merged");
  merge->add_option("folders", o->folders, "the folders of the computers' runs")->required();

  CLI::App* plan = app.add_subcommand(
      "plan", "before a run: the candidates of every size, and the time each will take on this machine, measured "
              "by a short run of the search");
  plan->footer("Form: mpZorbel plan [--config PATH] [-t N] [--budget 8h] [--computers N] [--processes P] [--json]\n"
               "Nothing is written: the calibration run keeps its results to itself.");
  plan->add_option("-c,--config", o->config, "configuration to plan");
  plan->add_option("-t,--threads", o->threads, "threads the run will search on (default: OMP_NUM_THREADS or one "
                                               "per core)")
      ->check(CLI::Range(1, 4096));
  std::string budget;
  plan->add_option("--budget", budget, "the time the run may take, e.g. 8h, 90m, 2d, 1h30m: the largest "
                                       "MaxProgramSize that fits");
  plan->add_option("--calibrate", o->calibrate, "seconds of the calibration run")
      ->capture_default_str()
      ->check(CLI::Range(0.5, 600.0));
  plan->add_option("--computers", o->computers, "computers sharing the search, over the configuration's "
                                                "ComputersCount")
      ->check(CLI::Range(1, 2147483647));
  plan->add_option("--computer-id", o->computerId, "this computer's number, over the configuration's ComputerID")
      ->check(CLI::Range(0, 2147483646));
  plan->add_option("--processes", o->processes, "processes of an MPI job on each computer (mpirun -n P)")
      ->check(CLI::Range(1, 1 << 20));
  plan->add_flag("--json", o->json, "the plan as JSON on standard output");

  CLI::App* status = app.add_subcommand(
      "status", "where a run stands: every level, every size done, the size in progress, every computer's share");
  status->footer("Form: mpZorbel status [--config PATH] [--checkpoint PATH] [--json] [DIR...]\n"
                 "DIR: the folders of the computers' runs of a split (as for merge); the checkpoints of an MPI "
                 "job beside the configuration are found by themselves.\n"
                 "Exit status 0 when everything could be read, 1 otherwise.");
  status->add_option("-c,--config", o->config, "configuration of the run");
  status->add_option("--checkpoint", o->checkpoint, "checkpoint file (default: <config name>.checkpoint beside it)");
  status->add_option("folders", o->folders, "the folders of the computers' runs");
  status->add_flag("--json", o->json, "the status as JSON on standard output");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  } catch (const CLI::ParseError& error) {
    std::fprintf(stderr, "mpZorbel: %s\nRun 'mpZorbel --help' for the options.\n", error.what());
    return 2;
  }
  o->anyOption = argc > 1;
  o->configGiven = app.count("--config") > 0;
  o->progressGiven = app.count("--progress") > 0 || app.count("--progress-every") > 0;
  if (check->parsed()) {
    o->command = ECommand::kCheck;
    o->configGiven = check->count("--config") > 0;
    o->depthGiven = check->count("--depth") > 0;
  } else if (merge->parsed()) {
    o->command = ECommand::kMerge;
    o->configGiven = merge->count("--config") > 0;
  } else if (plan->parsed()) {
    o->command = ECommand::kPlan;
    o->configGiven = plan->count("--config") > 0;
    if (!budget.empty() && !ParseDuration(budget, &o->budget)) {
      std::fprintf(stderr, "mpZorbel: plan: --budget '%s' is no duration (examples: 8h, 90m, 2d, 1h30m, 3600)\n",
                   budget.c_str());
      return 2;
    }
  } else if (status->parsed()) {
    o->command = ECommand::kStatus;
    o->configGiven = status->count("--config") > 0;
  } else if (draw->parsed()) {
    o->command = ECommand::kDraw;
    o->configGiven = draw->count("--config") > 0;
    o->depthGiven = draw->count("--depth") > 0;
  }
  return -1;
}
