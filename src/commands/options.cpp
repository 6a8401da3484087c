/*
 * Turns the command line into a filled CCommandLine, or into an exit status after printing help,
 * the version or an error. The top-level app carries the options of the search, and a table row
 * per subcommand says how to register its options, where its record lies and what to do after
 * parsing. CLI11 writes straight into those records, so the caller's CCommandLine has to outlive
 * the parse. Afterwards the parsed subcommand is matched to its row, inherits a configuration
 * named before it, and runs its last step if it has one. Arguments nobody expected go through an
 * edit-distance search that proposes a close name.
 */
#include "commands/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "app/config_warnings.h"
#include "core/diagnostics.h"
#include "core/printable.h"

#ifndef ZORBEL_VERSION
// Used when the build passes no version; a build that does must pass a quoted string literal,
// because VersionText joins it to a std::string.
#define ZORBEL_VERSION "unknown"
#endif
#ifndef ZORBEL_GIT_COMMIT
#define ZORBEL_GIT_COMMIT ""
#endif

std::string VersionText() {
  std::string text = std::string("mpZorbel ") + ZORBEL_VERSION;
  // Dereferencing the literal reads its first character, so the parentheses appear only when the
  // commit text has at least one.
  if (*ZORBEL_GIT_COMMIT) text += std::string(" (") + ZORBEL_GIT_COMMIT + ")";
  return text;
}

// Adds up number and unit pairs from left to right: "1h30m" gives 1 * 3600, then 30 * 60, in all
// 5400. Pairs may come in any order and a unit may repeat, so "30m1h" is 5400 too. *seconds is
// written only on success; after false it still holds what the caller had there.
bool ParseDuration(const std::string& text, double* seconds) {
  if (text.empty()) return false;
  double total = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    // Only digits and dots are collected, so signs, blanks, exponents and words such as "inf"
    // never reach strtod.
    std::size_t end = at;
    while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
    // A unit with no number before it, as in "h" or the second h of "1hh", ends here.
    if (end == at) return false;
    char* stop = nullptr;
    const std::string number = text.substr(at, end - at);
    const double value = std::strtod(number.c_str(), &stop);
    // strtod stops at the first character it cannot use: "1.2.3" leaves ".3" and a lone "." is not
    // converted at all, so both are refused.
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
      // Steps over the unit letter, so that the next round starts at the next number or ends the
      // loop.
      ++end;
    } else if (at > 0) {
      return false;  // "1h30": the unit of the 30 is not said
    }
    // A number without a unit gets here only when it is the whole text, and then counts as
    // seconds: "3600" is 3600.
    total += value * unit;
    at = end;
  }
  // Refuses a total of zero, as from "0s", and anything from 1e12 seconds up, which also catches
  // the infinity strtod gives for an overlong number.
  if (!(total > 0 && total < 1e12)) return false;
  *seconds = total;
  return true;
}

namespace {

// The name of known that name probably meant: one within one edit, else the
// only one that name begins, else one within two edits; "" when none.
std::string NearestName(const std::string& name, const std::vector<std::string>& known) {
  // Every short option is within two edits of every other.
  if (name.size() < 3) return "";
  std::string best, prefixOf;
  // Starting at 3 lets only distances of 0 to 2 count as near; best stays empty when no candidate
  // gets below that.
  std::size_t bestDistance = 3, prefixes = 0;
  for (const std::string& candidate : known) {
    const std::size_t distance = EditDistance(name, candidate);
    // The strict comparison keeps the earlier of two equally near names, so the order of the list
    // decides ties.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
    if (candidate.size() > name.size() && candidate.compare(0, name.size(), name) == 0) {
      prefixOf = candidate;
      // Counted because a beginning shared by several names says nothing about which was meant.
      // "--res" is three edits from "--resume", too far to be near, but begins only that name at
      // the top level and so still finds it.
      ++prefixes;
    }
  }
  // One edit is a typo; the start of one long name is a shortening.
  if (bestDistance > 1 && prefixes == 1) return prefixOf;
  return best;
}

// One word of a fixed list as an option's value, case aside. The error
// names the words and the nearest one, where CLI11's transformer printed
// its internal map ("Check liv value in {auto->0,...}").
template <class TValue>
CLI::Validator WordOf(const std::vector<std::pair<std::string, TValue>>& words) {
  // The words are captured by value: the validator runs during parsing, when the braced list it
  // was built from is gone. By CLI11's convention an empty result means the value is accepted, and
  // any other text is the error.
  return CLI::Validator(
      [words](std::string& value) -> std::string {
        std::string lower;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold for bytes above 127.
        for (char ch : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::vector<std::string> names;
        for (const auto& word : words) {
          if (word.first == lower) {
            // Rewrites the argument as the enumerator's number, which CLI11 then converts to the
            // enum field: "LINES" becomes "2" for EProgressMode::kLines. This works only under
            // transform, since check does not let a validator change the value.
            value = std::to_string(static_cast<int>(word.second));
            return "";
          }
          names.push_back(word.first);
        }
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) {
          // Four names come out as "auto, live, lines or never": nothing before the first, " or "
          // before the last, commas between.
          list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
        }
        std::string error = "'" + Printable(value) + "' is not a choice; give " + list;
        // Compares the lower-case form, so a difference in case does not use up the allowed edits.
        const std::string nearest = NearestName(lower, names);
        if (!nearest.empty()) error += " (did you mean " + nearest + "?)";
        return error;
      },
      "");
}

// The second line of every error in the command line.
constexpr const char* kSeeHelp = "\nRun 'mpZorbel --help' for the options.";

// "; did you mean --resume?" for the first argument a command did not
// expect that is close to one of its names: its options, and at the top,
// while no subcommand was given, the subcommands. "" when none is close.
std::string Suggestion(const CLI::App& app, const std::vector<CLI::App*>& commands) {
  const CLI::App* where = &app;
  // Asking without recursion gives only the arguments the top level itself left over. Those are
  // dealt with first; a subcommand's leftovers are taken only when the top level has none, and
  // then its options are the ones to compare with.
  std::vector<std::string> extras = app.remaining(false);
  bool anyCommand = false;
  for (const CLI::App* command : commands) {
    if (!command->parsed()) continue;
    anyCommand = true;
    if (extras.empty()) {
      where = command;
      extras = command->remaining(false);
    }
  }
  std::vector<std::string> options, subcommands;
  for (const CLI::Option* option : where->get_options()) {
    // CLI11 returns names without their dashes; they are put back so that the edit distance is
    // measured against what the user types.
    for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    for (const std::string& name : option->get_snames()) options.push_back("-" + name);
  }
  // At most one subcommand is allowed, so once one was given, proposing another would lead to the
  // next error.
  if (where == &app && !anyCommand) {
    for (const CLI::App* command : commands) subcommands.push_back(command->get_name());
  }
  for (const std::string& extra : extras) {
    const bool isOption = !extra.empty() && extra[0] == '-';
    const std::string nearest =
        NearestName(isOption ? extra.substr(0, extra.find('=')) : extra, isOption ? options : subcommands);
    if (!nearest.empty()) return "; did you mean " + nearest + "?";
  }
  return "";
}

// Every command reads a configuration; only what it reads it for differs.
void AddConfig(CLI::App* command, CSharedOptions* o, const std::string& whatFor) {
  // The flag is set by the option's callback because the text alone cannot tell a default from the
  // same path typed by the user. ParseCommandLine relies on it to decide whose configuration
  // counts.
  command->add_option("-c,--config", o->config, whatFor)->each([o](const std::string&) { o->configGiven = true; });
}

// The MaximumDepth of the LEVEL SOLUTION form of check and draw.
void AddDepth(CLI::App* command, CReviewOptions* o) {
  command->add_option("--depth", o->depth, "MaximumDepth for LEVEL SOLUTION (default 200)")
      ->check(CLI::Range(0, 1 << 30))
      ->each([o](const std::string&) { o->depthGiven = true; });
}

// --threads of the run and of its plan.
void AddThreads(CLI::App* command, int* threads, const std::string& what) {
  // Starting the range at 1 keeps 0 free to mean that no number was given.
  command->add_option("-t,--threads", *threads, what)->check(CLI::Range(1, 4096));
}

// --computers and --computer-id of the run and of its plan.
CLI::Option* AddShare(CLI::App* command, CShareOptions* o, const std::string& idWhat) {
  // The bounds fit std::int32_t, and the highest number of a computer is one below the highest
  // count, as numbering starts at 0. The option for the number is returned so that the run can
  // exclude it against --computer-id-from-env.
  command->add_option("--computers", o->computers, "computers sharing the search, over the configuration's "
                                                   "ComputersCount")
      ->check(CLI::Range(1, 2147483647));
  return command->add_option("--computer-id", o->computerId, idWhat)->check(CLI::Range(0, 2147483646));
}

// --checkpoint of the run and of status.
void AddCheckpoint(CLI::App* command, std::string* checkpoint) {
  command->add_option("--checkpoint", *checkpoint, "checkpoint file (default: <config name>.checkpoint beside it)");
}

// The search, the program's own command: its options are the top level's.
void AddRunOptions(CLI::App* app, CRunOptions* o) {
  AddConfig(app, o, "configuration file; its relative Input and Output paths are taken from its folder");
  AddThreads(app, &o->threads, "threads to search on (default: OMP_NUM_THREADS or one per core)");

  auto* resume = app->add_flag("--resume", o->resume,
                               "continue from the checkpoint; every level starts from its verified solution file");
  app->add_flag("--keep-better", o->keepBetter,
                "every level starts from its verified existing solution file instead of 0");
  AddCheckpoint(app, &o->checkpoint);
  // The lower bound rules out a zero or negative interval.
  app->add_option("--checkpoint-every", o->checkpointEvery, "seconds between checkpoints")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 1e9));
  // The range starts at 7, so the field's 0 can only mean that the option was not given. Together
  // with --resume it is a usage error, as the checkpoint already says where to go on.
  app->add_option("--from-size", o->fromSize,
                  "start a fresh run at this size, with the shares a full run would have there")
      ->check(CLI::Range(7, 1 << 30))
      ->excludes(resume);

  auto* computerId =
      AddShare(app, &o->share, "this computer's number, 0 to computers - 1, over the configuration's ComputerID");
  app->add_flag("--computer-id-from-env", o->share.computerIdFromEnv,
                "this computer is task SLURM_ARRAY_TASK_ID of SLURM_ARRAY_TASK_COUNT of a Slurm job array")
      ->excludes(computerId);
  app->add_flag("--each-process-searches", o->eachProcessSearches,
                "in an MPI job on one machine, every process searches its own share with its own threads "
                "(default: process 0 searches for all, on all their threads, and writes one checkpoint)");
  // Shared by --progress and --progress-every, so that either one marks the progress as chosen by
  // the user.
  const auto progressGiven = [o](const std::string&) { o->progressGiven = true; };
  app->add_option("--progress", o->progress,
                  "progress on standard error: live (one line redrawn), lines (one time-stamped line every "
                  "--progress-every seconds), never; auto is live on a terminal, lines otherwise")
      ->transform(WordOf<EProgressMode>({{"auto", EProgressMode::kAuto},
                                         {"live", EProgressMode::kLive},
                                         {"lines", EProgressMode::kLines},
                                         {"never", EProgressMode::kNever}}))
      ->type_name("auto|live|lines|never")
      ->default_str("auto")
      ->each(progressGiven);
  app->add_option("--progress-every", o->progressEvery, "seconds between progress lines")
      ->capture_default_str()
      ->check(CLI::Range(0.01, 1e9))
      ->each(progressGiven);
  app->add_flag("-q,--quiet", o->quiet, "no progress and no summary on standard error");
  app->add_flag("--stats", o->stats,
                "print this computer's counters and a summary on standard error when the search ends");
  app->add_option("--stats-json", o->statsJson, "write the summary as JSON to this file when the search ends");
  app->add_option("--journal", o->journal,
                  "append one JSON line per accepted improvement to this file, with its program");
}

// Takes the whole CCommandLine, like the other functions of the table, so that one function
// pointer type fits every row; each picks its own record from it.
void AddCheckOptions(CLI::App* command, CCommandLine* line) {
  CCheckOptions* o = &line->check;
  AddConfig(command, o, "configuration whose levels' solution files are checked");
  // The items are only collected here; whether they are tags or a level and a solution is not
  // decided during parsing.
  command->add_option("items", o->positional, "level tags of the configuration, or a level file and a solution file");
  AddDepth(command, o);
  command->add_flag("-v,--verbose", o->verbose, "also print the stream length and the walked path");
}

void AddDrawOptions(CLI::App* command, CCommandLine* line) {
  CDrawOptions* o = &line->draw;
  AddConfig(command, o, "configuration whose levels' solutions are drawn");
  command->add_option("items", o->positional, "a level file and a solution file");
  command->add_option("-o,--out", o->out,
                      "the picture (.png or .svg), or the folder for every level's picture and the gallery, index.html")
      ->required();
  AddDepth(command, o);
}

void AddMergeOptions(CLI::App* command, CCommandLine* line) {
  CMergeOptions* o = &line->merge;
  AddConfig(command, o, "configuration whose levels' solution files are merged");
  // Required, so merge without a folder ends as a usage error, whereas status takes its folders as
  // optional.
  command->add_option("folders", o->folders, "the folders of the computers' runs")->required();
}

void AddPlanOptions(CLI::App* command, CCommandLine* line) {
  CPlanOptions* o = &line->plan;
  AddConfig(command, o, "configuration to plan");
  AddThreads(command, &o->threads, "threads the run will search on (default: OMP_NUM_THREADS or one per core)");
  // Kept as text because a value with units is no number to CLI11; FinishPlanOptions converts it
  // after the parse.
  command->add_option("--budget", line->planBudget, "the time the run may take, e.g. 8h, 90m, 2d, 1h30m: the largest "
                                                    "MaxProgramSize that fits");
  command->add_option("--calibrate", o->calibrate, "seconds of the calibration run")
      ->capture_default_str()
      ->check(CLI::Range(0.5, 600.0));
  AddShare(command, &o->share, "this computer's number, over the configuration's ComputerID");
  // The flag tells an explicit 1 from the default 1.
  command
      ->add_option("--processes", o->processes,
                   "processes of an MPI job on each computer (mpirun -n P; under mpirun, the job's)")
      ->check(CLI::Range(1, 1 << 20))
      ->each([o](const std::string&) { o->processesGiven = true; });
  command->add_flag("--json", o->json, "the plan as JSON on standard output");
}

// -1 to go on, or the exit status after a message.
int FinishPlanOptions(CCommandLine* line) {
  // An empty text leaves the budget at 0, which stands for none given. A bad duration ends with 2,
  // the same status as the usage errors found by CLI11.
  const std::string& budget = line->planBudget;
  if (!budget.empty() && !ParseDuration(budget, &line->plan.budget)) {
    SayError("plan: --budget '" + budget + "' is no duration (examples: 8h, 90m, 2d, 1h30m, 3600)");
    return 2;
  }
  return -1;
}

void AddStatusOptions(CLI::App* command, CCommandLine* line) {
  CStatusOptions* o = &line->status;
  AddConfig(command, o, "configuration of the run");
  AddCheckpoint(command, &o->checkpoint);
  command->add_option("folders", o->folders, "the folders of the computers' runs");
  command->add_flag("--json", o->json, "the status as JSON on standard output");
}

// The subcommands, in the order the help shows them. A new one is a row
// here, a record in options.h and a case in main.
struct CSubcommand {
  const char* name;
  ECommand command;
  const char* summary;
  const char* footer;
  // Called for every row before parsing, whichever command is used later.
  void (*addOptions)(CLI::App* command, CCommandLine* line);
  // Gives the shared part inside the command's own record, so that ParseCommandLine can pass on a
  // configuration without knowing the record's type.
  CSharedOptions* (*shared)(CCommandLine* line);
  int (*finish)(CCommandLine* line);  // after parsing: -1 to go on, else the exit status; may be null
};

// ParseCommandLine pairs rows with CLI11's commands by index, so both must keep the same order.
// The lambdas capture nothing, which is what lets them convert to plain function pointers.
const CSubcommand kSubcommands[] = {
    {"check", ECommand::kCheck, "verify solution files: replay each program and compare score and map with its level",
     "Forms: mpZorbel check [--config PATH] [TAG...]\n       mpZorbel check LEVEL SOLUTION [--depth N]\n"
     "Two items without --config, the first a file on disk, are LEVEL SOLUTION; anything else names tags.",
     AddCheckOptions, [](CCommandLine* line) -> CSharedOptions* { return &line->check; }, nullptr},
    {"draw", ECommand::kDraw, "draw a solution's walk on its level as PNG or SVG",
     "Forms: mpZorbel draw LEVEL SOLUTION -o OUT.png|OUT.svg [--depth N]\n"
     "       mpZorbel draw [--config PATH] --out DIR",
     AddDrawOptions, [](CCommandLine* line) -> CSharedOptions* { return &line->draw; }, nullptr},
    {"merge", ECommand::kMerge,
     "combine the computers' solution files: the best verified one of each level becomes this configuration's",
     "Form: mpZorbel merge [--config PATH] DIR...\nEach level's file is read at its Output path under every DIR.",
     AddMergeOptions, [](CCommandLine* line) -> CSharedOptions* { return &line->merge; }, nullptr},
    {"plan", ECommand::kPlan,
     "before a run: the candidates of every size, and the time each will take on this machine, measured by a short "
     "run of the search",
     "Form: mpZorbel plan [--config PATH] [-t N] [--budget 8h] [--computers N] [--processes P] [--json]\n"
     "Nothing is written: the calibration run keeps its results to itself.",
     AddPlanOptions, [](CCommandLine* line) -> CSharedOptions* { return &line->plan; }, FinishPlanOptions},
    {"status", ECommand::kStatus,
     "where a run stands: every level, every size done, the size in progress, every computer's share",
     "Form: mpZorbel status [--config PATH] [--checkpoint PATH] [--json] [DIR...]\n"
     "DIR: the folders of the computers' runs of a split (as for merge); the checkpoints of an MPI job beside the "
     "configuration are found by themselves.\n"
     "Exit status 0 when everything could be read, 1 otherwise.",
     AddStatusOptions, [](CCommandLine* line) -> CSharedOptions* { return &line->status; }, nullptr},
};

}  // namespace

// Returning 0 or 2 can leave *line partly filled, since options are stored while parsing goes on;
// only after -1 is it complete.
int ParseCommandLine(int argc, char** argv, CCommandLine* line) {
  CLI::App app{"Exhaustive search for the shortest robot programs that solve the levels of a configuration.",
               "mpZorbel"};
  app.set_version_flag("--version", VersionText());
  AddRunOptions(&app, &line->run);
  // None or one: without a subcommand the command stays kRun, the default of CCommandLine.
  app.require_subcommand(0, 1);
  std::vector<CLI::App*> commands;
  for (const CSubcommand& entry : kSubcommands) {
    CLI::App* command = app.add_subcommand(entry.name, entry.summary);
    command->footer(entry.footer);
    entry.addOptions(command, line);
    commands.push_back(command);
  }

  // The order of the handlers matters: help, version and leftover arguments are all kinds of
  // ParseError in CLI11, so the general handler has to come last or a call for help would end as
  // an error with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::printf("%s", app.help().c_str());
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  } catch (const CLI::ExtrasError& error) {
    // The suggestion is read from the app after the failed parse, which still holds the leftover
    // arguments. For "--resum" it adds "; did you mean --resume?" before the line about the help.
    SayError(std::string(error.what()) + Suggestion(app, commands) + kSeeHelp);
    return 2;
  } catch (const CLI::ParseError& error) {
    SayError(std::string(error.what()) + kSeeHelp);
    return 2;
  }
  line->run.anyOption = argc > 1;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (!commands[i]->parsed()) continue;
    const CSubcommand& entry = kSubcommands[i];
    line->command = entry.command;
    // A configuration named before the subcommand is the subcommand's.
    CSharedOptions* shared = entry.shared(line);
    // Copies only the shared part, the path and its flag. In "-c a.cfg check" the check reads
    // a.cfg; in "-c a.cfg check -c b.cfg" its own b.cfg wins.
    if (!shared->configGiven && line->run.configGiven) *shared = static_cast<const CSharedOptions&>(line->run);
    // Comes after the configuration is passed on, and its result is the result of the parse: -1
    // goes on, anything else ends the program.
    if (entry.finish) return entry.finish(line);
  }
  return -1;
}
