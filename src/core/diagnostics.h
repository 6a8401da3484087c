// The program's error and warning lines on standard error, in one form:
// "mpZorbel: <message>" and "mpZorbel: warning: <message>". Standard output
// is flushed first, so that a line about a result never overtakes the
// result's own line when both go to one terminal or file.
#pragma once

#include <string>

void SayError(const std::string& message);
void SayWarning(const std::string& message);

// SayError, then false: for the many checks that end with a message.
bool FailWith(const std::string& message);
