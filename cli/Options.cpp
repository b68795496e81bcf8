/*
 * Turns the program's arguments into a COptions, or refuses the line with one message on standard
 * error. ReadOptions first asks IsOptionLine which of two grammars holds: a classic line of
 * sources and a final output, or a line with options, read by looking its arguments up in Table.
 * ReadOptionLine then fills the settings, ChooseForm settles the sheet's form and its name, and
 * the Check functions refuse combinations that contradict each other. ChooseForm has to come
 * before those checks, since they read the form and the output name it sets, and some of the
 * checks also write settings the planner needs. PrintHelp prints the same Table, so reading and
 * help share one list.
 */
#include "cli/Options.h"

#include "cli/RunReport.h"
#include "image/AlphaEdges.h"
#include "image/WebpWriter.h"
#include "std/ReplaceFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What an option's value means to the run; false, with the complaint in Why,
// for a value it cannot take.
typedef bool (*CTakeValue)(const std::string &Value, COptions &Options, std::string &Why);

// The setting a flag turns on.
typedef bool *(*CFlag)(COptions &Options);

// One option of the command line. A flag sets what Flag gives; an option with
// a value hands it to Take, and names it ValueName in the help.
struct COption {
    const char *Name;  // "--png"
    char Short;        // 'q' for -q, or 0
    const char *ValueName; // null for a flag
    // Exactly one of Flag and Take is set: Flag where ValueName is null, Take where it is not.
    // IsReadable holds the table to this, so ReadOption can call either without testing it for
    // null.
    CFlag Flag;
    CTakeValue Take;
    CValuePlace COptions::*Place; // where the value stands, for callers that move it
    const char *Help;
};

// The two questions have named functions, where the other flags use lambdas, because ReadOptions
// recognises them by comparing a row's Flag with these pointers.
bool *HelpFlag(COptions &Options) { return &Options.Help; }
bool *VersionFlag(COptions &Options) { return &Options.Version; }

// Reads a whole decimal number from Lowest to Highest and leaves Number as it was on failure. In
// "12px" strtol stops at the p, so *End is not zero and the text is refused. Digits too many for a
// long come back as its largest value, which the range then refuses as long as Highest is smaller.
bool TakeNumber(const std::string &Text, long Lowest, long Highest, int &Number) {
    char *End = nullptr;
    const long Value = strtol(Text.c_str(), &End, 10);
    if (Text.empty() || *End || Text[0] == '+' || Text[0] == ' ' || Value < Lowest || Value > Highest) return false;
    Number = int(Value);
    return true;
}

// Why stays unused here, as in the other takers of names: ReadOption has already refused an empty
// value, and this taker accepts all others.
bool TakeAtlas(const std::string &Value, COptions &Options, std::string &) {
    Options.Compose.Output.Atlas = Value;
    return true;
}

bool TakeDepfile(const std::string &Value, COptions &Options, std::string &) {
    Options.Compose.Output.Depfile = Value;
    return true;
}

bool TakeOutput(const std::string &Value, COptions &Options, std::string &) {
    Options.Output = Value;
    return true;
}

bool TakePadding(const std::string &Value, COptions &Options, std::string &Why) {
    // The complaint is written before the value is tested, on success too. That is harmless, since
    // ReadOption looks at Why only after a taker returns false. The other takers with a complaint
    // do the same.
    Why = "--padding takes a number of pixels from 0 to " + std::to_string(int(MaxPadding)) + ", not " + Value;
    return TakeNumber(Value, 0, MaxPadding, Options.Compose.Plan.Padding);
}

bool TakeDepth(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--depth takes 8, 24 or 32 bits a pixel, not " + Value;
    // The number goes through a local, so that a value inside the range but not a depth, such as
    // 16, never reaches the plan.
    int Depth = 0;
    if (!TakeNumber(Value, 8, 32, Depth) || (Depth != 8 && Depth != 24 && Depth != 32)) return false;
    Options.Compose.Plan.Depth = Depth;
    return true;
}

bool TakeBorder(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--border takes a number of pixels from 0 to " + std::to_string(int(MaxPadding)) + ", not " + Value;
    return TakeNumber(Value, 0, MaxPadding, Options.Compose.Plan.Border);
}

bool TakeExtrude(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--extrude takes a number of pixels from 0 to " + std::to_string(int(MaxExtrude)) + ", not " + Value;
    return TakeNumber(Value, 0, MaxExtrude, Options.Compose.Plan.Extrude);
}

// W, or WxH.
bool TakeMaxSize(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--max-size takes a width, or a width and a height as WxH, of 1 to " + std::to_string(int(MaxSheetSide)) +
          " pixels, not " + Value;
    const size_t Cross = Value.find('x');
    CPlanOptions &Plan = Options.Compose.Plan;
    // Without an x, Cross is npos and substr takes the whole value as the width.
    if (!TakeNumber(Value.substr(0, Cross), 1, MaxSheetSide, Plan.MaxWidth)) return false;
    // The height starts as the width, which is what a lone number means: "512" gives 512 by 512.
    // For "512x256" the height is 512 for a moment and then becomes 256. "512x" is refused,
    // because TakeNumber takes no empty text.
    Plan.MaxHeight = Plan.MaxWidth;
    return Cross == std::string::npos || TakeNumber(Value.substr(Cross + 1), 1, MaxSheetSide, Plan.MaxHeight);
}

bool TakeAtlasFormat(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--atlas-format takes " + ListAtlasFormats() + ", not " + Value;
    const CAtlasFormatInfo *Format = FindAtlasFormat(Value.c_str());
    // A name that is not found leaves the format as it was and returns false.
    if (Format) Options.Compose.Output.AtlasFormat = Format->Format;
    return Format != nullptr;
}

bool TakeKeysFolder(const std::string &Value, COptions &Options, std::string &) {
    Options.Compose.Output.Keys.RelativeTo = Value;
    return true;
}

bool TakePreview(const std::string &Value, COptions &Options, std::string &) {
    Options.Compose.Output.Preview = Value;
    return true;
}

bool TakePngLevel(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--png-level takes zlib's level, 0 to 9, not " + Value;
    return TakeNumber(Value, 0, 9, Options.Compose.Output.PngLevel);
}

// MODE: keep, clear, bleed or premultiply.
bool TakeAlpha(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--alpha takes keep, clear, bleed or premultiply, not " + Value;
    return FindAlphaEdges(Value.c_str(), Options.Compose.Draw.Alpha);
}

// A factor above 0 and at most 1 in plain decimals (0.5, .25, 1): no sign,
// exponent or word that strtod would also read.
bool ReadScale(const std::string &Text, double &Scale) {
    // Digits is the place of the first character that is not a digit. It must be absent, or be a
    // point with nothing but digits after it: "0.5" has it at 1 and passes, "1e-1" stops at the e
    // and fails.
    const size_t Digits = Text.find_first_not_of("0123456789");
    const bool Plain = Text.size() <= 20 && Text != "." &&
                       (Digits == std::string::npos ||
                        (Text[Digits] == '.' && Text.find_first_not_of("0123456789", Digits + 1) == std::string::npos));
    if (!Plain) return false;
    Scale = strtod(Text.c_str(), nullptr);
    // The range also catches what the form lets through: an empty text has no wrong character, but
    // strtod reads it as 0, and 0 is refused like any factor that is not above it.
    return Scale > 0 && Scale <= 1;
}

bool TakeScale(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--scale takes a factor above 0 and at most 1, such as 0.5, not " + Value;
    double Scale = 1;
    if (!ReadScale(Value, Scale)) return false;
    // A single scale is kept as a list of one variant with an empty suffix, so composing knows
    // just one way to scale.
    Options.Compose.Variants.assign(1, CScaleVariant{"", Scale});
    // Both --scale and --variants write Compose.Variants, so the later one would silently win. The
    // two Given flags let CheckTextures see that both were used.
    Options.ScaleGiven = true;
    return true;
}

// SUFFIX=F,SUFFIX=F...: each suffix once, part of a file name (no "/", no
// braces that would make it a pattern of its own), each factor as --scale takes it.
bool TakeVariants(const std::string &Value, COptions &Options, std::string &Why) {
    // The list is built aside and stored at the end, so a refused item leaves the variants in
    // Options untouched.
    std::vector<CScaleVariant> Variants;
    // The bound includes the end of the value, so a trailing comma yields one more, empty item,
    // which is refused for lacking "=". In "@2x=1,@1x=0.5" the first item ends at 5 and the second
    // starts at 6 and ends at 13, the length; Start then becomes 14 and the loop ends.
    for (size_t Start = 0; Start <= Value.size();) {
        const size_t End = std::min(Value.find(',', Start), Value.size());
        const std::string Item = Value.substr(Start, End - Start);
        const size_t Equals = Item.find('=');
        CScaleVariant Variant;
        Variant.Suffix = Item.substr(0, Equals);
        Why = "--variants takes SUFFIX=SCALE, ... (such as '@2x=1,@1x=0.5'), a scale above 0 and at most 1, not " +
              Item;
        // The test for a missing "=" has to come first: npos + 1 wraps to 0, so substr would hand
        // the whole item to ReadScale, and a bare "0.5" would pass as a scale.
        if (Equals == std::string::npos || !ReadScale(Item.substr(Equals + 1), Variant.Scale)) return false;
        // The cast to unsigned char matters where char is signed: the bytes of a UTF-8 letter
        // would be negative there, and so count as control characters below 0x20.
        for (const char Byte : Variant.Suffix)
            if (Byte == '/' || Byte == '{' || Byte == '}' || static_cast<unsigned char>(Byte) < 0x20 || Byte == 0x7F) {
                Why = "--variants: the suffix " + Variant.Suffix +
                      " becomes part of a file name, which may not hold /, braces or control characters";
                return false;
            }
        // Suffixes are compared as exact text. An empty suffix, as in "=1", is allowed, but like
        // any other just once, since two variants with one suffix would write the same files.
        for (const CScaleVariant &Earlier : Variants)
            if (Earlier.Suffix == Variant.Suffix) {
                Why = "--variants names the suffix '" + Variant.Suffix + "' twice; each variant needs its own names";
                return false;
            }
        Variants.push_back(Variant);
        // Counted after the item is added, so a list of exactly MaxVariants passes and the next
        // item is refused.
        if (Variants.size() > size_t(MaxVariants)) {
            Why = "--variants takes at most " + std::to_string(int(MaxVariants)) + " variants";
            return false;
        }
        Start = End + 1;
    }
    Options.Compose.Variants = Variants;
    Options.VariantsGiven = true;
    return true;
}

bool TakeWebpQuality(const std::string &Value, COptions &Options, std::string &Why) {
    Why = "--webp-quality takes libwebp's quality, 0 to 100, not " + Value;
    return TakeNumber(Value, 0, 100, Options.Compose.Output.WebpQuality);
}

// One row for each option, in the order the help prints them. Known finds a row by its name or
// letter, and ReadOption tells repeats apart by the row's address. A ValueName also picks the noun
// in the message for a missing value: one that ReadOption does not list there is called "a
// number", so a row with a new kind of value needs a case there too.
constexpr COption Table[] = {
    {"--output", 'o', "FILE", nullptr, TakeOutput, &COptions::OutputPlace,
     "name the sheet FILE (- for standard output); every other argument is then a source"},
    {"--png", 0, nullptr, [](COptions &O) { return &O.Compose.Output.Png; }, nullptr, nullptr,
     "write a PNG sheet, whatever the output's name"},
    {"--bmp", 0, nullptr, [](COptions &O) { return &O.Bmp; }, nullptr, nullptr,
     "write a BMP sheet, whatever the output's name"},
    {"--png-level", 0, "N", nullptr, TakePngLevel, nullptr, "compress a PNG sheet at zlib's level N (0 to 9)"},
    {"--atlas", 0, "FILE", nullptr, TakeAtlas, &COptions::AtlasPlace,
     "also write FILE, a JSON atlas of the cells"},
    {"--atlas-format", 0, "FORMAT", nullptr, TakeAtlasFormat, nullptr,
     "the atlas's format: hash (the default), array, phaser, godot, godot3, spine, sparrow, cocos or css"},
    {"--keys-relative-to", 0, "DIR", nullptr, TakeKeysFolder, nullptr,
     "name the atlas's frames by their paths from DIR, which holds them all"},
    {"--drop-extension", 0, nullptr, [](COptions &O) { return &O.Compose.Output.Keys.DropExtension; }, nullptr,
     nullptr, "name the atlas's frames without .png"},
    {"--preview", 0, "FILE", nullptr, TakePreview, nullptr,
     "also write FILE, an HTML page that shows the pages and plays the animations"},
    {"--depfile", 0, "FILE", nullptr, TakeDepfile, &COptions::DepfilePlace,
     "also write FILE, the run's inputs as a Make rule"},
    {"--depth", 0, "BITS", nullptr, TakeDepth, nullptr, "make the sheet 8 (gray), 24 (RGB) or 32 (RGBA) bits deep"},
    {"--expand", 0, nullptr, [](COptions &O) { return &O.Compose.Plan.Expand; }, nullptr, nullptr,
     "accept palette and gray-with-alpha frames, drawn as RGB or RGBA"},
    {"--padding", 0, "N", nullptr, TakePadding, nullptr,
     "leave N zero pixels (0 to 256) between cells and between strips"},
    {"--trim", 0, nullptr, [](COptions &O) { return &O.Compose.Plan.Trim; }, nullptr, nullptr,
     "cut frames with alpha to their pixels that are not transparent"},
    {"--pack", 0, nullptr, [](COptions &O) { return &O.Compose.Plan.Pack; }, nullptr, nullptr,
     "pack the cells into the fewest pixels instead of strips"},
    {"--max-size", 0, "W[xH]", nullptr, TakeMaxSize, nullptr,
     "make no sheet larger: strips wrap into rows, packed cells take pages"},
    {"--whole-animations", 0, nullptr, [](COptions &O) { return &O.Compose.Plan.WholeAnimations; }, nullptr, nullptr,
     "keep each animation that fits a page on one, whatever pages that costs"},
    {"--pow2", 0, nullptr, [](COptions &O) { return &O.Compose.Plan.PowerOfTwo; }, nullptr, nullptr,
     "make each side of a sheet a power of two"},
    {"--square", 0, nullptr, [](COptions &O) { return &O.Compose.Plan.Square; }, nullptr, nullptr,
     "make each sheet square"},
    {"--border", 0, "N", nullptr, TakeBorder, nullptr, "leave N pixels (0 to 256) between a sheet's edge and its cells"},
    {"--extrude", 0, "N", nullptr, TakeExtrude, nullptr,
     "repeat each cell's edge pixels N times (0 to 32) outward on every side"},
    {"--strict", 0, nullptr, [](COptions &O) { return &O.Compose.Strict; }, nullptr, nullptr,
     "fail on every warning, and when nothing is composed"},
    {"--force", 0, nullptr, [](COptions &O) { return &O.Compose.Output.Force; }, nullptr, nullptr,
     "replace an existing PNG file with a BMP sheet, or a frame of a sequence"},
    {"--quiet", 'q', nullptr, [](COptions &O) { return &O.Quiet; }, nullptr, nullptr,
     "print nothing on standard output"},
    {"--help", 'h', nullptr, HelpFlag, nullptr, nullptr, "print this text"},
    {"--version", 0, nullptr, VersionFlag, nullptr, nullptr, "print the version"},
    {"--alpha", 0, "MODE", nullptr, TakeAlpha, nullptr,
     "the colour under transparent pixels: keep (the default), clear, bleed or premultiply"},
    {"--scale", 0, "F", nullptr, TakeScale, nullptr, "reduce the frames by F (above 0, at most 1) before the layout"},
    {"--variants", 0, "LIST", nullptr, TakeVariants, nullptr,
     "one set of outputs per SUFFIX=F ('@2x=1,@1x=0.5'), {v} in every name made the suffix"},
    {"--webp", 0, nullptr, [](COptions &O) { return &O.Compose.Output.Webp; }, nullptr, nullptr,
     "write a lossless WebP sheet, whatever the output's name"},
    {"--webp-quality", 0, "Q", nullptr, TakeWebpQuality, nullptr, "write a lossy WebP sheet at quality Q (0 to 100)"},
    {"--watch", 0, nullptr, [](COptions &O) { return &O.Watch; }, nullptr, nullptr,
     "compose again whenever an input changes, until Ctrl-C"},
};

// Every option has what reading it needs: a flag its setting, an option with a
// value what takes the value, never both.
constexpr bool IsReadable(const COption &Option) {
    // A flag may have no Place either, as there is no value whose position could be noted.
    return Option.ValueName ? Option.Take && !Option.Flag : Option.Flag && !Option.Take && !Option.Place;
}
constexpr bool EveryOptionIsReadable() {
    for (const COption &Option : Table)
        if (!IsReadable(Option)) return false;
    return true;
}
// Checked while compiling, so a row with a missing or a surplus function does not build, instead
// of calling a null pointer when the option is first used.
static_assert(EveryOptionIsReadable(), "an option of the table lacks what reading it needs");

// The option Argument names, as --name, --name=value or -x; null for none.
const COption *Known(const char *Argument, const char **Equals) {
    *Equals = nullptr;
    // A short option is exactly a dash and one other character. "-" alone and "--" fall through,
    // and letters are not combined: "-qh" is no known option. As the character is not zero here,
    // it cannot match the rows whose Short is 0.
    if (Argument[0] == '-' && Argument[1] && Argument[1] != '-' && !Argument[2]) {
        for (const COption &Option : Table)
            if (Option.Short == Argument[1]) return &Option;
        return nullptr;
    }
    if (strncmp(Argument, "--", 2) != 0) return nullptr;
    const char *Sign = strchr(Argument, '=');
    // The part before "=" must match a name in full, so neither name is mistaken for the other in
    // "--png" and "--png-level=9", where Length is 11. Abbreviations are not known for the same
    // reason.
    const size_t Length = Sign ? size_t(Sign - Argument) : strlen(Argument);
    for (const COption &Option : Table)
        if (strlen(Option.Name) == Length && !strncmp(Option.Name, Argument, Length)) {
            *Equals = Sign;
            return &Option;
        }
    return nullptr;
}

// Whether an argument of a line with options looks meant as an option: "--"
// and more, or "-" and a letter.
bool LooksLikeOption(const char *Argument) {
    // "-" alone, "--" alone and a dash before a digit do not look like options and count as file
    // names or separators. In a line with options, a file such as "-sheet.png" has to stand after
    // "--", or it is refused as an unknown option.
    if (!strncmp(Argument, "--", 2)) return Argument[2] != 0;
    return Argument[0] == '-' && ((Argument[1] >= 'a' && Argument[1] <= 'z') || (Argument[1] >= 'A' && Argument[1] <= 'Z'));
}

// Returns false in every case, so that a check can report and fail in one return statement.
bool Refuse(const std::string &Text) {
    fprintf(stderr, "frameloom: %s; see frameloom --help\n", ShownOnTerminal(Text).c_str());
    return false;
}

bool IsOptionLine(int Count, char *const *Arguments) {
    // With at least two arguments, a first one that starts with "--" makes this a line with
    // options even when its name is unknown. A mistyped option is thus refused by name instead of
    // being taken for a source.
    if (Count >= 3 && !strncmp(Arguments[1], "--", 2)) return true;
    // Otherwise one known option before "--" is enough, wherever it stands. An unknown one further
    // on does not count, so a classic line may hold file names that begin with a dash.
    for (int Index = 1; Index < Count && strcmp(Arguments[Index], "--") != 0; ++Index) {
        const char *Equals;
        if (Known(Arguments[Index], &Equals)) return true;
    }
    return false;
}

// One known option at Arguments[Index]; Index moves past a value of its own.
bool ReadOption(const COption &Option, const char *Equals, int Count, char *const *Arguments, int &Index,
                std::vector<const COption *> &Given, COptions &Options) {
    const std::string Name = Option.Name;
    if (!Option.ValueName) {
        // Reached by text such as "--png=1": Known matches the name before the "=" for flags as
        // well.
        if (Equals) return Refuse(Name + " takes no value");
        *Option.Flag(Options) = true;
        return true;
    }
    // Only options with a value reach this check; repeating a flag just sets it again. Rows are
    // compared by address, so "-o a --output b" is caught as the same option given twice.
    for (const COption *Earlier : Given)
        if (Earlier == &Option) return Refuse(Name + " is given twice; it takes one " + Option.ValueName);
    Given.push_back(&Option);
    // Where the value stands: the index of its argument and the offset inside it. In
    // "--atlas=a.json" the "=" is at 7, so the offset is 8; for a value in an argument of its own
    // the index is the next one and the offset stays 0.
    CValuePlace Place{Index, 0};
    std::string Value;
    if (Equals) {
        Place.Offset = int(Equals + 1 - Arguments[Index]);
        Value = Equals + 1;
    } else if (Index + 1 < Count) {
        // Index is the caller's loop variable, so moving it here keeps the value from being read
        // again as a source or an option. The next argument is taken whatever it looks like, even
        // when it is the name of another option.
        Place.Index = ++Index;
        Value = Arguments[Index];
    }
    // One test covers three cases: nothing after the "=", an empty argument, and an option that
    // ends the line.
    if (Value.empty())
        return Refuse(Name + " needs " + (!strcmp(Option.ValueName, "FILE")     ? "a file name"
                                          : !strcmp(Option.ValueName, "FORMAT") ? "a format"
                                          : !strcmp(Option.ValueName, "DIR")    ? "a folder"
                                          : !strcmp(Option.ValueName, "MODE")   ? "a mode"
                                          : !strcmp(Option.ValueName, "LIST")   ? "a list"
                                                                                : "a number"));
    std::string Why;
    if (!Option.Take(Value, Options, Why)) return Refuse(Why);
    // Recorded only once the value has been accepted. For --output this also tells ReadOptionLine
    // that the output is already named.
    if (Option.Place) Options.*Option.Place = Place;
    return true;
}

// The line's options, its sources and its output.
bool ReadOptionLine(int Count, char *const *Arguments, COptions &Options) {
    // Holds indexes into Arguments rather than texts, in the order of the line, for the arguments
    // that are neither options nor their values.
    std::vector<int> Others;
    std::vector<const COption *> Given;
    // Set by the first "--", which is itself dropped. After it nothing is looked up, so a second
    // "--" or a name such as "--pack" is an ordinary source or output.
    bool Ended = false;
    for (int Index = 1; Index < Count; ++Index) {
        const char *Argument = Arguments[Index];
        const char *Equals = nullptr;
        const COption *Option = Ended ? nullptr : Known(Argument, &Equals);
        if (!Ended && !strcmp(Argument, "--")) Ended = true;
        else if (Option) {
            if (!ReadOption(*Option, Equals, Count, Arguments, Index, Given, Options)) return false;
        } else if (!Ended && LooksLikeOption(Argument)) {
            // The complaint leaves out the value: "--colour=red" is reported as "--colour".
            const char *Sign = strchr(Argument, '=');
            return Refuse("unknown option " + (Sign ? std::string(Argument, size_t(Sign - Argument)) : Argument));
        } else {
            Others.push_back(Index);
        }
    }
    if (Options.Compose.Output.Png && Options.Bmp) return Refuse("--png and --bmp ask for two forms of one sheet");
    // A negative index means that --output was not given, and then the last plain argument is the
    // output. In "--pack a.png b.png sheet.png" Others is 2, 3, 4: argument 4 becomes the output
    // and 2 and 3 stay sources. A lone plain argument becomes the output too, with no source left.
    if (Options.OutputPlace.Index < 0 && !Others.empty()) {
        Options.Output = Arguments[Others.back()];
        Options.OutputPlace = CValuePlace{Others.back(), 0};
        Others.pop_back();
    }
    Options.Sources = Others;
    return true;
}

// What a line with options composes beside its options: sources of every kind,
// a summary, and the sheet in the form --png or --bmp give, else the output's
// extension.
void ChooseForm(COptions &Options) {
    Options.Compose.Output.FormatFromName = true;
    Options.Compose.Plan.Lists = true;
    Options.Compose.Summary = !Options.Quiet;
    // From here on the sheet has a file name like any other. OutputPlace still points at the "-"
    // in the arguments.
    if (Options.Output == "-") Options.Output = "/dev/stdout";
    // A form asked for by a flag wins over the name, so --bmp with sheet.png stays a BMP.
    // Returning here also leaves Png and Webp as the flags set them, which CheckTextures relies on
    // to tell a real clash from a mere extension.
    if (Options.Compose.Output.Png || Options.Bmp || Options.Compose.Output.Webp) return;
    const std::string &Name = Options.Output;
    // The length is tested first because the pointer to the last four characters would otherwise
    // start before a shorter name. Case does not matter: SHEET.PNG counts as PNG. A name with
    // neither extension leaves both settings false.
    Options.Compose.Output.Png = Name.size() >= 4 && strcasecmp(Name.c_str() + Name.size() - 4, ".png") == 0;
    Options.Compose.Output.Webp = Name.size() >= 5 && strcasecmp(Name.c_str() + Name.size() - 5, ".webp") == 0;
}

// The "-" is still tested because ChooseForm rewrites it for the sheet alone; the atlas and the
// depfile keep it as typed.
bool IsStandardOutput(const std::string &Name) { return Name == "-" || IsStandardOutputFile(Name.c_str()); }

// The files beside a sheet are files: standard output, where the run's
// messages go, is none of them, and a sheet there has no name for an atlas to
// give as its image.
bool CheckStandardOutput(const COptions &Options) {
    const COutputOptions &Output = Options.Compose.Output;
    if (!Output.Atlas.empty() && IsStandardOutput(Output.Atlas))
        return Refuse("--atlas names standard output; the atlas is a file beside the sheet");
    if (!Output.Depfile.empty() && IsStandardOutput(Output.Depfile))
        return Refuse("--depfile names standard output; the depfile is a file beside the sheet");
    if (!Output.Atlas.empty() && IsStandardOutput(Options.Output))
        return Refuse("the sheet goes to standard output, so the atlas has no image to name; name the sheet a file");
    if (!Output.Depfile.empty() && IsStandardOutput(Options.Output))
        return Refuse("the sheet goes to standard output, so the depfile has no file to name as its target; name "
                      "the sheet a file");
    if (Options.Watch && IsStandardOutput(Options.Output))
        return Refuse("--watch writes the sheet again at every change, which standard output cannot take; name the "
                      "sheet a file");
    return true;
}

bool HasPageNumber(const std::string &Name) { return Name.find("{n}") != std::string::npos; }

// {n} in the names: the output's numbers packed pages, and every atlas of a
// format of one file a page must be numbered with it, the one atlas of the
// others not.
bool CheckPages(COptions &Options) {
    CComposeOptions &Compose = Options.Compose;
    // More than a check: the output's name alone decides whether there are numbered pages, and the
    // planner and the output stage are both told so here.
    Compose.Plan.Pages = Compose.Output.Paged = HasPageNumber(Options.Output);
    if (Compose.Plan.Pages && !Compose.Plan.Pack) return Refuse("{n} in the output's name numbers pages, which only --pack makes");
    if (!Compose.Output.Preview.empty() && HasPageNumber(Compose.Output.Preview))
        return Refuse("the preview is one page for every sheet: its name may not hold {n}");
    // Everything below concerns the atlas, so without one its format is not looked at and
    // WarnOfSplitSources keeps its default.
    if (Compose.Output.Atlas.empty()) return true;
    const bool Numbered = HasPageNumber(Compose.Output.Atlas);
    const CAtlasFormatInfo &Format = GetAtlasFormat(Compose.Output.AtlasFormat);
    if (!Format.PerPage && Numbered)
        return Refuse(std::string("the ") + Format.Name + " format is one atlas for every page: its name may not "
                      "hold {n}");
    // With one atlas a page, both names need {n} or neither: a fixed atlas name would be shared by
    // all the pages, and a numbered one has no pages to count when the sheet is single.
    if (Format.PerPage && Numbered != Compose.Plan.Pages)
        return Refuse(Numbered ? "the atlas's name holds {n}, but the output's does not"
                               : std::string("the output's name holds {n}, so the atlas's must too: the ") +
                                     Format.Name + " format is one atlas a page");
    Compose.Plan.WarnOfSplitSources = Format.PerPage;
    return true;
}

// Whether a spec places its strip (a parameter x,y), which packing does itself.
bool PlacesItsStrip(const std::string &Spec) {
    // Parameters start after the first "="; a spec without one is a plain name and places nothing.
    const size_t Equals = Spec.find('=');
    if (Equals == std::string::npos) return false;
    for (size_t Start = Equals + 1;;) {
        const size_t End = Spec.find('&', Start);
        const std::string Parameter = Spec.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
        // An empty parameter ends the search, so what follows it is not looked at.
        if (Parameter.empty()) return false;
        const long Dashes = std::count(Parameter.begin(), Parameter.end(), '-');
        const long Commas = std::count(Parameter.begin(), Parameter.end(), ',');
        // A position is told by its punctuation: "160,75" has one comma and no dash. "5,5,10,10"
        // has three commas and is a facet, "1-10" has a single dash and is a range. A name=
        // parameter is passed over first, because a name may hold a comma of its own.
        if (Parameter.compare(0, 5, "name=") != 0 && Dashes != 1 && Commas == 1) return true;
        if (End == std::string::npos) return false;
        Start = End + 1;
    }
}

bool CheckPacking(char *const *Arguments, const COptions &Options) {
    if (!Options.Compose.Plan.Pack) return true;
    for (const int Index : Options.Sources) {
        // An argument can itself hold several specs joined with ";", so each is split again and
        // the message can quote the very spec that is refused.
        const std::string Argument = Arguments[Index];
        for (size_t Start = 0; Start <= Argument.size();) {
            const size_t End = Argument.find(';', Start);
            const std::string Spec = Argument.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
            if (PlacesItsStrip(Spec)) return Refuse(Spec + ": --pack places every cell itself; a spec's x,y is refused");
            if (End == std::string::npos) break;
            Start = End + 1;
        }
    }
    return true;
}

bool HasVariantSuffix(const std::string &Name) { return Name.find("{v}") != std::string::npos; }

// The texture options against the rest: one form of sheet, a WebP sheet
// within WebP's sides, and {v} in every name exactly where --variants makes
// several sets of outputs.
bool CheckTextures(COptions &Options) {
    CComposeOptions &Compose = Options.Compose;
    COutputOptions &Output = Compose.Output;
    // Both can be set only by flags here, since ChooseForm looks at the name only when no flag
    // gave a form. "--webp" with an output called sheet.png is therefore accepted and writes WebP.
    if (Output.Webp && (Output.Png || Options.Bmp))
        return Refuse(std::string("--webp and ") + (Output.Png ? "--png" : "--bmp") +
                      " ask for two forms of one sheet");
    // A negative quality means that none was given. Webp may have come from the name, which is why
    // this check has to follow ChooseForm.
    if (Output.WebpQuality >= 0 && !Output.Webp)
        return Refuse("--webp-quality is the quality of a WebP sheet: name the sheet .webp, or add --webp");
    // Without --max-size both sides are still 0 here and pass.
    if (Output.Webp && (Compose.Plan.MaxWidth > MaxWebpSide || Compose.Plan.MaxHeight > MaxWebpSide))
        return Refuse("--max-size: a WebP sheet's sides hold at most " + std::to_string(int(MaxWebpSide)) + " pixels");
    // Packed pages of a WebP sheet stay within its sides; strips that outgrow
    // them are refused once planned, as a PNG sheet's layout is kept.
    if (Output.Webp && Compose.Plan.Pack && Compose.Plan.MaxWidth == 0)
        Compose.Plan.MaxWidth = Compose.Plan.MaxHeight = MaxWebpSide;
    if (Options.ScaleGiven && Options.VariantsGiven) return Refuse("--scale and --variants both give the scale");
    // Each name is paired with the words that a message calls it by.
    const std::vector<std::pair<const char *, const std::string *>> Names = {
        {"the output's", &Options.Output}, {"--atlas's", &Output.Atlas}, {"--depfile's", &Output.Depfile},
        {"--preview's", &Output.Preview}};
    for (const auto &Name : Names) {
        // An empty name is an output that was not asked for, so it needs no {v}.
        if (Name.second->empty()) continue;
        if (!Options.VariantsGiven && HasVariantSuffix(*Name.second))
            return Refuse(std::string("{v} in ") + Name.first + " name stands for a variant's suffix, which only "
                          "--variants gives");
        // This holds for a list of one variant too, as the test is whether --variants was given
        // and not how many variants it made.
        if (Options.VariantsGiven && !HasVariantSuffix(*Name.second))
            return Refuse(std::string("--variants writes one set of outputs per variant, so ") + Name.first +
                          " name must hold {v} for the suffix (sheet{v}.png)");
    }
    return true;
}

} // namespace

bool ReadOptions(int Count, char *const *Arguments, COptions &Options) {
    // Starts from the defaults, so nothing from an earlier reading into the same object survives.
    Options = COptions();
    if (!IsOptionLine(Count, Arguments)) {
        // On a classic line every argument but the last is a source: for "a.png b.png sheet.bmp"
        // Count is 4, the sources are 1 and 2 and the output is 3. A single argument is an output
        // without sources, and with none both stay empty.
        for (int Index = 1; Index < Count - 1; ++Index) Options.Sources.push_back(Index);
        if (Count >= 2) {
            Options.Output = Arguments[Count - 1];
            Options.OutputPlace = CValuePlace{Count - 1, 0};
        }
        return true;
    }
    // Tells the caller which grammar was used; a classic line returns above with the default, as
    // its other settings do.
    Options.WithOptions = true;
    // A question is answered whatever else the line holds.
    for (int Index = 1; Index < Count && strcmp(Arguments[Index], "--") != 0; ++Index) {
        const char *Equals;
        const COption *Option = Known(Arguments[Index], &Equals);
        // A question with a value, such as "--help=x", is not answered here but refused later by
        // ReadOption. This pass does not know which arguments are values, so "--atlas --help"
        // prints the help.
        if (Option && !Equals && (Option->Flag == HelpFlag || Option->Flag == VersionFlag)) {
            *Option->Flag(Options) = true;
            // Help ends the pass at once, while --version lets it go on, so help can still be
            // found after it. The caller may thus see both set.
            if (Options.Help) return true;
        }
    }
    // Returns before sources, output or contradictions are looked at, so a question is answered
    // even on a line that would otherwise be refused.
    if (Options.Version) return true;
    if (!ReadOptionLine(Count, Arguments, Options)) return false;
    ChooseForm(Options);
    // The atlas would replace the sheet it describes. Saving checks the same by
    // the files themselves, which also catches two names of one file; this check
    // refuses the plain mistake before anything is read.
    if (!Options.Compose.Output.Atlas.empty() && Options.Compose.Output.Atlas == Options.Output)
        return Refuse("--atlas names the output file");
    // A plain comparison of texts, like those around it: "a.d" and "./a.d" count as different
    // here.
    if (!Options.Compose.Output.Depfile.empty() &&
        (Options.Compose.Output.Depfile == Options.Output || Options.Compose.Output.Depfile == Options.Compose.Output.Atlas))
        return Refuse("--depfile names the sheet or the atlas");
    const COutputOptions &Output = Options.Compose.Output;
    // The preview is known not to be empty at this point, so an atlas or a depfile that was not
    // asked for cannot match it.
    if (!Output.Preview.empty() &&
        (Output.Preview == Options.Output || Output.Preview == Output.Atlas || Output.Preview == Output.Depfile))
        return Refuse("--preview names the sheet, the atlas or the depfile");
    // The chain stops at the first refusal, so a line with several mistakes gets a single message.
    return CheckStandardOutput(Options) && CheckPages(Options) && CheckPacking(Arguments, Options) &&
           CheckTextures(Options);
}

// The fixed part of the help. The options are not listed here, since PrintHelp takes them from
// Table; a new option needs only its row there.
static const char *const HelpLines[] = {
    "Usage: frameloom [options] <source spec>... <output file>",
    "       frameloom [options] -o <output file> <source spec>...",
    "",
    "Composes numbered PNG animation frames (walk0000.png, walk0001.png, ...) into one",
    "sprite sheet: every source becomes one strip of cells, strip below strip. The sheet",
    "is a PNG file when its name ends in .png, else a BMP file.",
    "",
    "Source specs, [!?]name[=parameter&parameter...]; quote them in the shell:",
    "  !walk.png                flip every frame left to right",
    "  ?walk.png                reverse the order of the frames",
    "  walk.png=12              frame 12 only (frames count from 0)",
    "  walk.png=1-10            frames 1 to 10",
    "  walk.png=5,5,10,10       cut the facet x,y,wdt,hgt out of every frame",
    "  walk.png=160,75          put the strip's first cell at column 160, row 75",
    "  walk.png=0-7&name=left   name the strip's animation in the atlas",
    "  frames/                  the folder's .png files, in natural order",
    "  @frames.txt              the files listed in frames.txt, one a line",
    "  explosion_1.png          explosion_1.png, explosion_2.png, ... unpadded",
    "",
    "Options, anywhere before --:",
};

void PrintHelp(FILE *Stream) {
    for (const char *Line : HelpLines) fprintf(Stream, "%s\n", Line);
    for (const COption &Option : Table) {
        // Four spaces stand in for "-o, " so that the long names line up whether or not a short
        // one precedes them.
        std::string Names = Option.Short ? std::string("-") + Option.Short + ", " : std::string("    ");
        Names += Option.Name + (Option.ValueName ? std::string(" ") + Option.ValueName : std::string());
        // The column of 26 just holds the widest entry, "--keys-relative-to DIR" with its four
        // spaces of indent. A longer one would push its text out of line, since the width pads but
        // does not cut.
        fprintf(Stream, "  %-26s %s\n", Names.c_str(), Option.Help);
    }
    // "--" is no row of Table, as ReadOptionLine handles it itself, so it is printed by hand. Six
    // spaces and a column of 22 make the same 28 characters as two spaces and 26 above.
    fprintf(Stream, "      %-22s %s\n", "--", "end the options: every argument after it is a source or the output");
}
