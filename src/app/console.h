// Console lines: every one is flushed at once, so that a redirected log
// stays current during a run of hours.
#pragma once

#include <cstdio>
#include <string>

// The local time of day as "HH:MM:SS" in a buffer of at least 9 chars.
void TimeStamp(char* buffer);

// printf to standard output, then flush.
void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Around every line, g_Run.hooks.consoleLine (app/run_context.h) is called.

// Replaces every "HH:MM:SS | " time stamp by "TT:TT:TT | ", so that two
// runs' console output compare equal when only their clocks differ.
std::string MaskTimeStamps(const std::string& text);
