#pragma once
// ledgerhubctl's command line: the options, the commands with their arguments and help, and
// the exit codes. The program's main hands its arguments here; tests call it the same way.

#include <ostream>
#include <string>
#include <vector>

namespace ledgerhub::ctl {

// arguments without the program's name. Returns the exit code.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out,
                   std::ostream& errors);

}  // namespace ledgerhub::ctl
