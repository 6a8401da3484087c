// Console lines: every one is flushed at once, so that a redirected log
// stays current during a run of hours.
#pragma once

#include <cstdio>
#include <string>

// The local time of day as "HH:MM:SS" in a buffer of at least 9 chars.
void TimeStamp(char* buffer);

// printf to standard output, then flush.
void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Called with true before and false after every ConsoleLine, and around
// the messages the reporter prints on standard error, so that a status
// line on the same terminal can be cleared and kept off meanwhile.
extern void (*g_ConsoleLineHook)(bool before);

// Replaces every "HH:MM:SS | " time stamp by "TT:TT:TT | ", so that two
// runs' console output compare equal when only their clocks differ.
std::string MaskTimeStamps(const std::string& text);
