/*
 * Settles which share of the search this process takes, and prints what that share did. Slurm's
 * array variables are copied from the process environment into a map, turned into a count and a
 * zero-based id, and merged with the command line over what g_Settings holds. The settings are
 * written only after the resulting pair has passed its range check, so a refused share leaves them
 * as they were. The configuration must be in g_Settings before ApplyClusterOptions runs, since it
 * supplies what the options leave out.
 */
#include "commands/cluster.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/diagnostics.h"
#include "app/driver.h"
#include "core/settings.h"
#include "commands/options.h"
#include "app/run_context.h"

extern char** environ;

namespace {

// The upper bound makes the later casts to int32_t lossless. errno is cleared first because
// strtoll reports overflow through it, and the end pointer refuses trailing text such as "12x";
// *value is untouched on failure.
bool ParseCount(const std::string& text, long long low, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < low || parsed > std::numeric_limits<std::int32_t>::max()) return false;
  *value = parsed;
  return true;
}

std::map<std::string, std::string> SlurmEnvironment() {
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (text.rfind("SLURM_ARRAY_", 0) == 0 && equals != std::string::npos) {
      environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
  }
  return environment;
}

}  // namespace

bool ShareFromEnvironment(const std::map<std::string, std::string>& environment, std::int32_t* count,
                          std::int32_t* id, std::string* reason) {
  // An optional variable that is absent counts as success and leaves *out at the caller's default,
  // so without SLURM_ARRAY_TASK_MIN the array starts at 0.
  auto value = [&](const char* name, long long low, bool required, long long* out) {
    const auto found = environment.find(name);
    if (found == environment.end()) {
      if (required) *reason = std::string(name) + " is not set: this is no task of a Slurm job array";
      return !required;
    }
    if (!ParseCount(found->second, low, out)) {
      *reason = std::string(name) + " is '" + found->second + "', no count";
      return false;
    }
    return true;
  };
  long long tasks = 0, task = 0, first = 0;
  if (!value("SLURM_ARRAY_TASK_COUNT", 1, true, &tasks) || !value("SLURM_ARRAY_TASK_ID", 0, true, &task) ||
      !value("SLURM_ARRAY_TASK_MIN", 0, false, &first)) {
    return false;
  }
  // Tasks 5 to 8 give count 4 and first 5, so task 7 becomes share 2. An array 0,2,4 has count 3,
  // and its task 4 is refused because 4 - 0 >= 3.
  if (task < first || task - first >= tasks) {
    *reason = "task " + std::to_string(task) + " of " + std::to_string(tasks) + " tasks from " +
              std::to_string(first) + " leaves a gap in the shares: give the array as --array=0-" +
              std::to_string(tasks - 1) + " (a step or a list skips computers)";
    return false;
  }
  *count = static_cast<std::int32_t>(tasks);
  *id = static_cast<std::int32_t>(task - first);
  return true;
}

int ApplyClusterOptions(const CShareOptions& o) {
  std::int32_t count = o.computers > 0 ? o.computers : g_Settings.computersCount;
  std::int32_t id = o.computerId >= 0 ? o.computerId : g_Settings.computerId;
  if (o.computerIdFromEnv) {
    std::string reason;
    std::int32_t tasks = 0;
    if (!ShareFromEnvironment(SlurmEnvironment(), &tasks, &id, &reason)) {
      SayError("--computer-id-from-env: " + reason);
      return 1;
    }
    // An explicit --computers outranks the array's count: an array of 4 tasks can take shares 0 to
    // 3 of 10. The id still comes from the array.
    if (o.computers <= 0) count = tasks;
  }
  // With none of the three options given, the configuration's pair stands and is not range checked
  // here.
  if (o.computers <= 0 && o.computerId < 0 && !o.computerIdFromEnv) return 0;
  if (id < 0 || id >= count) {
    SayError("computer " + std::to_string(id) + " is not one of the " + std::to_string(count) + " computers (0 to " +
             std::to_string(count - 1) + ")");
    return 2;
  }
  g_Settings.computersCount = count;
  g_Settings.computerId = id;
  return 0;
}

void PrintSearchCounters(const CSearchStats& stats) {
  // The totals --stats asks for, not a diagnostic: printed here rather
  // than through SayError (core/diagnostics.h), which would call them an
  // error; every console line is flushed already.
  std::fprintf(stderr, "mpZorbel: computer %d of %d: %lld candidates, %lld evaluated, %lld walks\n",
               g_Settings.computerId, g_Settings.computersCount, static_cast<long long>(stats.enumerated),
               static_cast<long long>(stats.evaluated), static_cast<long long>(stats.walks));
  std::fflush(stderr);
}
