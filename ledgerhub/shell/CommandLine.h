#pragma once
// ledgerhub's command line. The console takes no settings from it; it only answers --help and
// --version without starting, and refuses anything else, so that a mistyped option never
// starts a server. Runs in main before anything else.

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ledgerhub::shell {

// arguments without the program's name. nullopt: start the console; otherwise the exit code
// of a program that has printed what was asked and must not start.
std::optional<int> HandleCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                                     std::ostream& errors);

}  // namespace ledgerhub::shell
