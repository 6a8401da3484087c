// A configuration or level file that cannot be used. The message names the
// file and the problem; the program prints it and ends with status 1 before
// any search starts.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

class CStartupError : public std::runtime_error {
 public:
  explicit CStartupError(const std::string& message, bool onStdout = false, std::string detail = "")
      : std::runtime_error(message), onStdout_(onStdout), detail_(std::move(detail)) {}
  // The one failure whose message belongs on standard output.
  bool onStdout() const { return onStdout_; }
  // With that fixed message, the file and the reason, for standard error.
  const std::string& detail() const { return detail_; }

 private:
  bool onStdout_;
  std::string detail_;
};
