#include "app/CommandLine.h"

#include "app/Composition.h"
#include "std/Text.h"

#include <cstdio>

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

static void PrintUsage() {
    for (const char *Line : UsageLines) puts(Line);
}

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

int RunFrameLoom(int ArgumentCount, char **Arguments) {
    printf("\n%s\n", Banner);
    if (ArgumentCount < 2) {
        PrintUsage();
        return 0;
    }
    char SourceList[MaxSourceListLength + 1] = "";
    char OutputName[MaxOutputNameLength + 1] = "";
    if (!CollectArguments(ArgumentCount, Arguments, SourceList, OutputName)) return 1;
    // Nothing to compose is no failure: one argument only names an output.
    if (!*SourceList || !*OutputName) return 0;
    return ComposeSheet(SourceList, OutputName) ? 0 : 1;
}
