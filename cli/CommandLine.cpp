#include "cli/CommandLine.h"

#include "cli/Composition.h"
#include "cli/Options.h"
#include "cli/RunReport.h"
#include "cli/Watch.h"
#include "output/OutputCheck.h"
#include "std/Failure.h"
#include "std/ReplaceFile.h"
#include "std/Text.h"
#include "std/Threads.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <unistd.h>

static const char Banner[] = "Bluefinch Design GmbH  frameLoom 1.30  December 2007";

static const char *const UsageLines[] = {
    "",
    "  Usage: frameloom <input file(s)> <output file>",
    "",
    "  Input: 24-bit rgb uncompressed avi(s)",
    "         32-bit rgba numbered png sequence(s)",
    "",
    " Output: 24-bit rgb bmp",
    "         32-bit rgba png",
    "",
    "  Specs: !walk.png           flip frames",
    "         ?walk.png           reverse frame order",
    "         walk.png=12         single source frame",
    "         walk.png=1-10       source frame range: first-last",
    "         walk.png=5,5,10,10  source frame facet: x,y,wdt,hgt",
    "         walk.png=160,75     target coordinates: x,y",
    "",
    "Example: frameloom ?!walk.avi=2-10&10,10,25,15 jump0000.png graphics.png",
};

static void PrintUsage(FILE *Stream) {
    for (const char *Line : UsageLines) fprintf(Stream, "%s\n", Line);
}

// Joins the source arguments with ";" into SourceList and copies the output's
// name into OutputName. Input that does not fit is refused whole, never cut.
static bool CollectArguments(char *const *Arguments, const COptions &Options, char *SourceList, char *OutputName) {
    int ListLength = 0;
    for (const int Index : Options.Sources) {
        long long Grown = static_cast<long long>(ListLength) + (ListLength > 0 ? 1 : 0) + TextLength(Arguments[Index]);
        if (Grown > MaxSourceListLength) {
            fprintf(stderr, "frameloom: the source specs hold at most %d characters in all\n", MaxSourceListLength);
            return false;
        }
        AppendSeparator(SourceList, ";");
        AppendText(Arguments[Index], SourceList, -1);
        ListLength = int(Grown);
    }
    if (TextLength(Options.Output.c_str()) > MaxOutputNameLength) {
        fprintf(stderr, "frameloom: the output name holds at most %d characters\n", MaxOutputNameLength);
        return false;
    }
    CopyText(Options.Output.c_str(), OutputName, -1);
    return true;
}

// A line that composes nothing: it names no source, or no output. A classic
// line warns, as it always did; a line with options has failed, since a build
// that goes on would miss its sheet.
static void SayNothingComposed(const char *Argument, bool Failed) {
    const std::string Lead = Failed ? "nothing was composed, so no sheet was written: " : "warning: nothing was composed: ";
    if (Argument && Argument[0] == '-' && Argument[1])
        fprintf(stderr, "frameloom: %s%s is no option of a line without others; frameloom --help lists the options\n",
                Lead.c_str(), ShownOnTerminal(Argument).c_str());
    else
        fprintf(stderr, "frameloom: %sthe sources come before the output name, as in frameloom walk.png sheet.bmp\n",
                Lead.c_str());
}

// The settings a run takes from its environment, read here once so that no
// stage below looks for them: the threads (FRAMELOOM_THREADS), and libpng for
// every frame (FRAMELOOM_DECODER=libpng), a way out and the measure of what
// the fast decoder brings.
static void ReadEnvironment(CComposeOptions &Compose) {
    Compose.Plan.Threads = Compose.Draw.Threads = Compose.Output.Threads = ReadThreadBudget(getenv("FRAMELOOM_THREADS"));
    const char *Decoder = getenv("FRAMELOOM_DECODER");
    Compose.Draw.FastPath = !Decoder || strcmp(Decoder, "libpng") != 0;
}

// A standard descriptor that is closed at start would be taken by the first file
// opened, and text meant for the terminal would land in a frame or the sheet.
// Each closed one is held open on /dev/null instead; true when standard output
// was among them.
static bool HoldClosedStandardDescriptors() {
    bool OutputClosed = false;
    for (int Descriptor = 0; Descriptor <= 2; ++Descriptor) {
        if (fcntl(Descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        const int Null = open("/dev/null", Descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (Null >= 0 && Null != Descriptor) {
            dup2(Null, Descriptor);
            close(Null);
        }
        if (Descriptor == 1) OutputClosed = true;
    }
    return OutputClosed;
}

// A run whose messages could not be written to standard output (closed, or a
// full disk) has failed, even when its sheet was written.
static int CheckStandardOutput(bool WasClosed, int Status) {
    int Error = WasClosed ? EBADF : 0;
    if (fflush(stdout) != 0 && !Error) Error = errno ? errno : EIO;
    if (ferror(stdout) && !Error) Error = EIO;
    if (!Error) return Status;
    fprintf(stderr, "frameloom: write error on standard output: %s\n", strerror(Error));
    return 1;
}

static int ComposeLine(char *const *Arguments, const COptions &Options, const CComposeOptions &Compose) {
    char SourceList[MaxSourceListLength + 1] = "";
    char OutputName[MaxOutputNameLength + 1] = "";
    if (!CollectArguments(Arguments, Options, SourceList, OutputName)) return 1;
    if (!*SourceList || !*OutputName) {
        // Nothing to compose is no failure of a classic line, which prints what it
        // always printed; a line with options wrote no sheet, and fails.
        if (!Options.WithOptions) return 0;
        SayNothingComposed(nullptr, true);
        return 1;
    }
    if (Options.Watch) return WatchAndCompose(SourceList, OutputName, Compose);
    return ComposeRun(SourceList, OutputName, Compose);
}

// A line read as it always was: the banner, the usage without arguments, and the
// sources and the output name as the arguments give them.
static int RunClassic(int Count, char **Arguments, const COptions &Options) {
    // A sheet written to standard output must arrive there alone: every message
    // goes to standard error instead.
    FILE *Messages = Count >= 3 && IsStandardOutputFile(Options.Output.c_str()) ? stderr : stdout;
    fprintf(Messages, "\n%s\n", Banner);
    if (Count < 2) {
        PrintUsage(stdout);
        return 0;
    }
    if (Count == 2) {
        SayNothingComposed(Arguments[1], false);
        return 0;
    }
    CComposeOptions Compose;
    Compose.Messages = Messages;
    ReadEnvironment(Compose);
    return ComposeLine(Arguments, Options, Compose);
}

// A line with options: a question answered, or the run its options shape.
static int RunWithOptions(char **Arguments, const COptions &Options) {
    if (Options.Help) {
        PrintHelp(stdout);
        return 0;
    }
    if (Options.Version) {
        printf("frameloom %s\n", FRAMELOOM_VERSION);
        return 0;
    }
    // Outputs that would be one file are a mistake of the line, refused before
    // anything is read, as a bad option is.
    if (!CheckOutputsApart(RunOutputPatterns(Options.Output, Options.Compose))) {
        PrintReason(FailureSubject(), FailureReason());
        return 2;
    }
    FILE *Messages = Options.Quiet ? nullptr : IsStandardOutputFile(Options.Output.c_str()) ? stderr : stdout;
    if (Messages) fprintf(Messages, "\n%s\n", Banner);
    CComposeOptions Compose = Options.Compose;
    Compose.Messages = Messages;
    ReadEnvironment(Compose);
    return ComposeLine(Arguments, Options, Compose);
}

int RunFrameLoom(int ArgumentCount, char **Arguments) {
    signal(SIGXFSZ, SIG_IGN); // a write past the file-size limit fails with its reason, not silently
    const bool OutputClosed = HoldClosedStandardDescriptors();
    int Status = 2;
    // Memory may run out before or after the composition, which handles its own.
    try {
        COptions Options;
        if (ReadOptions(ArgumentCount, Arguments, Options))
            Status = Options.WithOptions ? RunWithOptions(Arguments, Options) : RunClassic(ArgumentCount, Arguments, Options);
    } catch (const std::bad_alloc &) {
        fputs("frameloom: out of memory\n", stderr);
        Status = 1;
    }
    return CheckStandardOutput(OutputClosed, Status);
}
