/*
 * Prints run messages between two hook calls, true before and false after, so that a live status
 * line can make way, and masks clock times for comparing logs.
 */
#include "app/console.h"
#include "app/run_context.h"

#include <cstdarg>
#include <ctime>

void TimeStamp(char* buffer) {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(buffer, 9, "%H:%M:%S", &local);
}


void ConsoleLine(const CRunHooks& hooks, const char* format, ...) {
  if (hooks.consoleLine) hooks.consoleLine(true);
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
  if (hooks.consoleLine) hooks.consoleLine(false);
}

std::string MaskTimeStamps(const std::string& text) {
  std::string out = text;
  auto digit = [&](std::size_t at) { return out[at] >= '0' && out[at] <= '9'; };
  // Eleven is the stamp's 8 characters plus " | "; subtracting it from size() instead would wrap
  // on shorter text.
  for (std::size_t at = 0; at + 11 <= out.size(); ++at) {
    if (digit(at) && digit(at + 1) && out[at + 2] == ':' && digit(at + 3) && digit(at + 4) &&
        out[at + 5] == ':' && digit(at + 6) && digit(at + 7) && out.compare(at + 8, 3, " | ") == 0) {
      out.replace(at, 8, "TT:TT:TT");
      // With the loop's own increment this passes all 11 matched characters.
      at += 10;
    }
  }
  return out;
}
