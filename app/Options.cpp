#include "app/Options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static const char *const OptionLines[] = {
    "Options, before the sources (the last argument is always the output name):",
    "  --png          write the sheet as a PNG file instead of a BMP file",
    "  --atlas FILE   also write FILE, a JSON atlas of the cells (the JSON hash layout)",
    "  --expand       accept palette and gray-with-alpha frames, drawn as RGB or RGBA",
    "  --padding N    leave N zero pixels (0 to 256) between cells and between strips",
    "  --quiet        print nothing on standard output",
    "  --help         print this text; --version prints the version",
    "  --             end the options",
};

void PrintOptionLines(FILE *Stream) {
    for (const char *Line : OptionLines) fprintf(Stream, "%s\n", Line);
}

bool HasOptions(int Count, char *const *Arguments) { return Count >= 3 && !strncmp(Arguments[1], "--", 2); }

static bool BadOption(const char *Text) {
    fprintf(stderr, "frameloom: %s; see frameloom --help\n", Text);
    return false;
}

// The value of an option given as --name=value, or as the next argument, which
// cannot be the output name. Index moves past what was taken; Place says where
// the value stands.
static bool TakeValue(int Count, char *const *Arguments, int &Index, const char *Equals, std::string &Value,
                      CValuePlace &Place) {
    if (Equals) {
        Value = Equals + 1;
        Place = CValuePlace{Index, int(Equals + 1 - Arguments[Index])};
    } else {
        if (Index + 1 >= Count - 1) return false;
        Value = Arguments[++Index];
        Place = CValuePlace{Index, 0};
    }
    return !Value.empty();
}

static bool ReadPadding(const std::string &Text, int &Padding) {
    char *End = nullptr;
    const long Value = strtol(Text.c_str(), &End, 10);
    if (Text.empty() || *End || Value < 0 || Value > MaxPadding || Text[0] == '+' || Text[0] == ' ') return false;
    Padding = int(Value);
    return true;
}

// One option at Arguments[Index]; false after saying what is wrong with it.
static bool ReadOption(int Count, char *const *Arguments, int &Index, COptions &Options) {
    const char *Argument = Arguments[Index];
    const char *Equals = strchr(Argument, '=');
    const std::string Name = Equals ? std::string(Argument, size_t(Equals - Argument)) : std::string(Argument);
    const auto Flag = [&](bool &Set) {
        if (Equals) return BadOption((Name + " takes no value").c_str());
        return Set = true;
    };
    if (Name == "--help") return Flag(Options.Help);
    if (Name == "--version") return Flag(Options.Version);
    if (Name == "--quiet") return Flag(Options.Quiet);
    if (Name == "--png") return Flag(Options.Compose.Png);
    if (Name == "--expand") return Flag(Options.Compose.Plan.Expand);
    std::string Value;
    CValuePlace Place;
    if (Name == "--atlas") {
        if (!TakeValue(Count, Arguments, Index, Equals, Value, Place)) return BadOption("--atlas needs a file name");
        Options.Compose.Atlas = Value;
        Options.AtlasPlace = Place;
        return true;
    }
    if (Name == "--padding") {
        if (!TakeValue(Count, Arguments, Index, Equals, Value, Place) ||
            !ReadPadding(Value, Options.Compose.Plan.Padding))
            return BadOption(("--padding takes a number of pixels from 0 to " + std::to_string(int(MaxPadding)) +
                              (Value.empty() ? std::string() : ", not " + Value))
                                 .c_str());
        return true;
    }
    return BadOption(("unknown option " + Name).c_str());
}

bool ReadOptions(int Count, char *const *Arguments, COptions &Options) {
    int Index = 1;
    for (; Index < Count - 1 && !strncmp(Arguments[Index], "--", 2); ++Index) {
        if (!strcmp(Arguments[Index], "--")) {
            ++Index;
            break;
        }
        if (!ReadOption(Count, Arguments, Index, Options)) return false;
    }
    Options.First = Index;
    // The atlas would replace the sheet it describes. Saving checks the same by
    // the files themselves, which also catches two names of one file; this check
    // refuses the plain mistake before anything is read.
    if (Options.Compose.Atlas == Arguments[Count - 1]) return BadOption("--atlas names the output file");
    return true;
}
