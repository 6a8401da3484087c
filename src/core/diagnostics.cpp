/*
 * Sends every message through Say, which flushes standard error as well, so the line is handed
 * over before the caller goes on.
 */
#include "core/diagnostics.h"

#include <cstdio>

namespace {

void Say(const char* kind, const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "mpZorbel: %s%s\n", kind, message.c_str());
  std::fflush(stderr);
}

}  // namespace

void SayError(const std::string& message) { Say("", message); }

void SayWarning(const std::string& message) { Say("warning: ", message); }

bool FailWith(const std::string& message) {
  SayError(message);
  return false;
}
