#include "app/console.h"

#include <cstdarg>
#include <ctime>

void TimeStamp(char* buffer) {
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(buffer, 9, "%H:%M:%S", &local);
}

void ConsoleLine(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}
