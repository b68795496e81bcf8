#pragma once
#include <string>
#include <vector>

struct CProgramRun {
    int ExitStatus = -1; // -1 when the program did not exit normally
    std::string Output;  // standard output
    std::string Errors;  // standard error
};

// Runs Program with Arguments (argv[1] onwards) in Directory and collects what it printed.
CProgramRun RunProgram(const std::string &Program, const std::vector<std::string> &Arguments,
                       const std::string &Directory);
