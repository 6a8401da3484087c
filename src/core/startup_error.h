// A configuration or level file that cannot be used. The message names the
// file and the problem; the program prints it and ends with status 1 before
// any search starts.
#pragma once

#include <stdexcept>
#include <string>

class CStartupError : public std::runtime_error {
 public:
  explicit CStartupError(const std::string& message, bool onStdout = false)
      : std::runtime_error(message), onStdout_(onStdout) {}
  // The one failure whose message belongs on standard output.
  bool onStdout() const { return onStdout_; }

 private:
  bool onStdout_;
};
