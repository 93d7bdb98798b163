#pragma once

// The extra arguments of a start as one text and back. The command text that
// crosses the agent's socket (and reaches a running game) is the start link,
// one blank, then these extras; the two functions below make that text carry
// an argument vector exactly. Stateless; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace ZELK::Core {

// The extras joined by single blanks. An argument that is empty or holds a
// blank, a tab or a double quote is put in double quotes, with the usual
// command-line rule for what is inside: a double quote as \" and the
// backslashes right before a double quote (or the closing one) doubled.
// Any other argument is written as it is.
std::string joinCommandArguments(const std::vector<std::string>& arguments);

// The arguments of a text written by joinCommandArguments, in order. Runs of
// blanks separate arguments; an unquoted backslash is literal.
std::vector<std::string> splitCommandArguments(std::string_view text);

}  // namespace ZELK::Core
