// Tags and paths come from files anyone may write; printed raw, a control
// byte could clear the terminal or a line end forge a whole result line in
// a log. Every console and error message shows them through Printable.
#pragma once

#include <string>

// The text with every byte below 0x20 and 0x7f written as \xHH and every
// backslash doubled, so that the shown text maps back to one original.
std::string Printable(const std::string& text);
