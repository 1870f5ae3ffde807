// ledgerhubctl: the operators' and scripts' tool for a running ledgerhub.

#include <iostream>
#include <string>
#include <vector>

#include "ledgerhubctl/CommandLine.h"

int main(int argc, char* argv[]) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return ledgerhub::ctl::RunCommandLine(arguments, std::cout, std::cerr);
}
