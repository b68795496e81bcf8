/*
 * Starts a program in a child process and hands back its exit status and what it printed. The
 * child sets itself up between fork and exec: folder, limits, standard descriptors, environment.
 * The parent waits for it to end and only then reads the two scratch files that caught its output.
 * The remaining functions find programs to run, one from an environment variable or the build's
 * own setting, the other by searching PATH.
 */
#include "support/RunProgram.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

static std::string ReadAll(int Descriptor) {
    std::string Text;
    char Block[4096];
    // The child wrote through the same open file, and the offset is shared, so it stands at the
    // end of the output until rewound.
    lseek(Descriptor, 0, SEEK_SET);
    ssize_t Got;
    while ((Got = read(Descriptor, Block, sizeof Block)) > 0) Text.append(Block, (size_t)Got);
    return Text;
}

// Standard output and error go to unlinked scratch files, so a big output can't
// fill a pipe and stall the child.
static int ScratchFile() {
    char Name[] = "/tmp/frameloom-run-XXXXXX";
    int Descriptor = mkstemp(Name);
    if (Descriptor >= 0) unlink(Name);
    return Descriptor;
}

static bool SetLimit(int Resource, size_t Bytes) {
    if (Bytes == 0) return true;
    struct rlimit Limit;
    // Lowering the hard limit along with the soft one keeps an unprivileged child from raising it
    // again.
    Limit.rlim_cur = Limit.rlim_max = (rlim_t)Bytes;
    return setrlimit(Resource, &Limit) == 0;
}

CProgramRun RunProgram(const std::string &Program, const std::vector<std::string> &Arguments,
                       const std::string &Directory, const CRunLimits &Limits) {
    CProgramRun Run;
    int Out = ScratchFile(), Err = ScratchFile();
    std::vector<char *> Argv;
    Argv.push_back(const_cast<char *>(Program.c_str()));
    for (const std::string &Argument : Arguments) Argv.push_back(const_cast<char *>(Argument.c_str()));
    Argv.push_back(nullptr);
    fflush(nullptr);
    pid_t Child = fork();
    if (Child == 0) {
        int Null = open("/dev/null", O_RDONLY);
        if (chdir(Directory.c_str()) != 0) _exit(127);
        // The program meets the size limit as a shell would hand it over.
        if (Limits.FileSize) signal(SIGXFSZ, SIG_DFL);
        // Set after the fork, so the limits bind the child and not the test process. A setup step
        // that fails here ends the child with 127, which the caller sees as ExitStatus.
        if (!SetLimit(RLIMIT_AS, Limits.AddressSpace) || !SetLimit(RLIMIT_FSIZE, Limits.FileSize) ||
            !SetLimit(RLIMIT_NPROC, Limits.Processes))
            _exit(127);
        dup2(Null, 0);
        dup2(Out, 1);
        dup2(Err, 2);
        // The guard keeps descriptors 0 to 2, which the program needs, when one of these already
        // has such a number.
        for (const int Spare : {Null, Out, Err})
            if (Spare > 2) close(Spare);
        if (Limits.Output == "-") close(1);
        else if (!Limits.Output.empty()) {
            // ReadWriteOutput takes precedence over AppendOutput and neither truncates, so bytes
            // already in the file stay unless overwritten.
            const int Flags = Limits.ReadWriteOutput ? O_RDWR | O_CREAT
                                                     : O_WRONLY | O_CREAT | (Limits.AppendOutput ? O_APPEND : O_TRUNC);
            const int File = open(Limits.Output.c_str(), Flags, 0644);
            if (File < 0 || dup2(File, 1) != 1) _exit(127);
            close(File);
        }
        // putenv keeps the pointer instead of copying, which is fine because Limits lives until
        // execv replaces the process.
        for (const std::string &Setting : Limits.Environment) putenv(const_cast<char *>(Setting.c_str()));
        // Last, since opening the output above may need a descriptor more.
        if (!SetLimit(RLIMIT_NOFILE, Limits.OpenFiles)) _exit(127);
        execv(Program.c_str(), Argv.data());
        _exit(127);
    }
    int Status = 0;
    // A failed fork or a death by signal leaves ExitStatus at -1.
    if (Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status)) Run.ExitStatus = WEXITSTATUS(Status);
    Run.Output = ReadAll(Out);
    Run.Errors = ReadAll(Err);
    close(Out);
    close(Err);
    return Run;
}

const std::string &FrameLoomExecutable() {
    // Worked out once, on the first call; a relative name is resolved against the working
    // directory of that moment.
    static const std::string Program = [] {
        const char *Named = getenv("FRAMELOOM_TEST_EXECUTABLE");
        if (!Named || !*Named) return std::string(FRAMELOOM_EXECUTABLE);
        char *Absolute = realpath(Named, nullptr);
        const std::string Path = Absolute ? Absolute : Named; // a missing file fails every run, visibly
        free(Absolute);
        return Path;
    }();
    return Program;
}

std::string FindOnPath(const char *Name) {
    const char *Path = getenv("PATH");
    const std::string Folders = Path ? Path : "";
    // The bound includes the end of the string so that a trailing colon counts as an empty entry,
    // meaning the current directory: "/bin:" tries "/bin/Name", then "./Name".
    for (size_t Start = 0; Start <= Folders.size();) {
        size_t End = Folders.find(':', Start);
        if (End == std::string::npos) End = Folders.size();
        const std::string Candidate = (End > Start ? Folders.substr(Start, End - Start) : ".") + "/" + Name;
        if (access(Candidate.c_str(), X_OK) == 0) return Candidate;
        Start = End + 1;
    }
    return "";
}
