#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct CProgramRun {
    int ExitStatus = -1; // -1 when the program did not exit normally
    std::string Output;  // standard output
    std::string Errors;  // standard error
};

// Resource limits for the child, 0 meaning none. The child starts with standard
// input, output and error open, and nothing else. Under an address-space limit
// allocations fail as they would on a machine out of memory; under a file-size
// limit a write beyond it raises SIGXFSZ, whose default action ends a program
// that does not ignore it, as under a shell's ulimit. Environment holds
// NAME=VALUE settings added to the child's environment. Standard output is
// collected, unless Output names a file to put it on instead (opened as ">"
// would open it, as ">>" with AppendOutput, as "1<>" with ReadWriteOutput) or
// is "-", which closes it.
struct CRunLimits {
    size_t AddressSpace = 0; // bytes of virtual memory (RLIMIT_AS)
    size_t FileSize = 0;     // bytes a written file may reach (RLIMIT_FSIZE)
    size_t OpenFiles = 0;    // descriptors the child may hold open (RLIMIT_NOFILE)
    size_t Processes = 0;    // processes and threads of the user (RLIMIT_NPROC; root is exempt)
    std::vector<std::string> Environment;
    std::string Output;
    bool AppendOutput = false;
    bool ReadWriteOutput = false;
};

// Runs Program with Arguments (argv[1] onwards) in Directory and collects what it printed.
CProgramRun RunProgram(const std::string &Program, const std::vector<std::string> &Arguments,
                       const std::string &Directory, const CRunLimits &Limits = CRunLimits());

// The frameloom executable the end-to-end tests run: the one this build made, or
// the one FRAMELOOM_TEST_EXECUTABLE names, such as an installed copy. A relative
// name counts from the directory the test starts in, since the runs start in
// scratch directories.
const std::string &FrameLoomExecutable();

// The full name of the program Name on PATH, or empty when there is none.
std::string FindOnPath(const char *Name);
