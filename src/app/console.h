// Console lines: every one is flushed at once, so that a redirected log
// stays current during a run of hours.
#pragma once

#include <cstdio>
#include <string>

struct CRunHooks;

// The local time of day as "HH:MM:SS" in a buffer of at least 9 chars.
void TimeStamp(char* buffer);

// printf to standard output, then flush; the run's consoleLine hook
// (app/run_context.h) is called around it.
void ConsoleLine(const CRunHooks& hooks, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Replaces every "HH:MM:SS | " time stamp by "TT:TT:TT | ", so that two
// runs' console output compare equal when only their clocks differ.
std::string MaskTimeStamps(const std::string& text);
