#include "app/CommandLine.h"

#include "app/Composition.h"
#include "app/Options.h"
#include "std/ReplaceFile.h"
#include "std/Text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

static void PrintVersion(FILE *Stream) { fprintf(Stream, "frameloom %s (%s)\n", FRAMELOOM_VERSION, Banner); }

// Joins every argument but the last with ";" into SourceList and copies the last
// into OutputName. Input that does not fit is refused whole, never cut.
static bool CollectArguments(int Count, char **Arguments, char *SourceList, char *OutputName) {
    int ListLength = 0;
    for (int Index = 1; Index < Count - 1; ++Index) {
        long long Grown = static_cast<long long>(ListLength) + (ListLength > 0 ? 1 : 0) + TextLength(Arguments[Index]);
        if (Grown > MaxSourceListLength) {
            fprintf(stderr, "frameloom: the source specs hold at most %d characters in all\n", MaxSourceListLength);
            return false;
        }
        AppendSeparator(SourceList, ";");
        AppendText(Arguments[Index], SourceList, -1);
        ListLength = int(Grown);
    }
    const char *Last = Arguments[Count - 1];
    if (TextLength(Last) > MaxOutputNameLength) {
        fprintf(stderr, "frameloom: the output name holds at most %d characters\n", MaxOutputNameLength);
        return false;
    }
    CopyText(Last, OutputName, -1);
    return true;
}

// One argument composes nothing; it is a name for an output, or a question.
static void AnswerOneArgument(const char *Argument) {
    if (!strcmp(Argument, "--help") || !strcmp(Argument, "-h")) PrintUsage(stderr);
    else if (!strcmp(Argument, "--version")) PrintVersion(stderr);
    else
        fprintf(stderr, "frameloom: warning: nothing was composed: the sources come before the output name, as in "
                        "frameloom walk.png sheet.bmp\n");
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

static int Compose(int Count, char **Arguments, int First, CComposeOptions Options) {
    char SourceList[MaxSourceListLength + 1] = "";
    char OutputName[MaxOutputNameLength + 1] = "";
    if (!CollectArguments(Count - First + 1, Arguments + First - 1, SourceList, OutputName)) return 1;
    // Nothing to compose is no failure: one argument only names an output.
    if (!*SourceList || !*OutputName) return 0;
    return ComposeSheet(SourceList, OutputName, Options) ? 0 : 1;
}

// A command line whose first argument starts with "--" and that has more than
// one: its options first, then the sources and the output name.
static int RunWithOptions(int Count, char **Arguments, FILE *Messages) {
    COptions Options;
    if (!ReadOptions(Count, Arguments, Options)) return 2;
    if (Options.Quiet) Messages = nullptr;
    if (Messages) fprintf(Messages, "\n%s\n", Banner);
    if (Options.Help) {
        PrintUsage(stdout);
        printf("\n");
        PrintOptionLines(stdout);
        return 0;
    }
    if (Options.Version) {
        PrintVersion(stdout);
        return 0;
    }
    if (Options.First >= Count - 1) {
        AnswerOneArgument(Arguments[Count - 1]);
        return 0;
    }
    Options.Compose.Messages = Messages;
    return Compose(Count, Arguments, Options.First, Options.Compose);
}

int RunFrameLoom(int ArgumentCount, char **Arguments) {
    signal(SIGXFSZ, SIG_IGN); // a write past the file-size limit fails with its reason, not silently
    const bool OutputClosed = HoldClosedStandardDescriptors();
    // A sheet written to standard output must arrive there alone: every message
    // goes to standard error instead.
    FILE *Messages = stdout;
    if (ArgumentCount >= 3 && IsStandardOutputFile(Arguments[ArgumentCount - 1])) Messages = stderr;
    int Status = 0;
    if (HasOptions(ArgumentCount, Arguments)) {
        Status = RunWithOptions(ArgumentCount, Arguments, Messages);
    } else {
        fprintf(Messages, "\n%s\n", Banner);
        if (ArgumentCount < 2) PrintUsage(stdout);
        else if (ArgumentCount == 2) AnswerOneArgument(Arguments[1]);
        else {
            CComposeOptions Options;
            Options.Messages = Messages;
            Status = Compose(ArgumentCount, Arguments, 1, Options);
        }
    }
    return CheckStandardOutput(OutputClosed, Status);
}
