/*
 * Decides whether a run's outputs may be written under the names given, and tells sheets the
 * program wrote itself from art. CheckOutputsApart needs the names alone: it walks two name
 * patterns side by side, with {n} as any page number. MayWriteOutputs needs the plan, the frame
 * outcomes and the final names, and stops at the first check that fails: names that read as specs,
 * files the run reads, two outputs in one file, then art and hidden sequences. A refusal goes
 * through Fail and returns false, while warnings are added to the caller's list. No state is kept
 * between calls.
 */
#include "output/OutputCheck.h"

#include "std/Failure.h"
#include "std/Path.h"
#include "std/PathEntry.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// HoldsOwnMarker compares this text byte for byte, so a sheet carrying any other text counts as
// art and not as the program's own.
const char OwnPngSoftware[] = "frameloom";

// Compares file identities rather than names, so another spelling of a frame's path is still
// caught. A name for which GetFileId fails matches nothing.
static bool ReadsFile(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const char *Name) {
    CFileId File;
    if (!GetFileId(Name, File)) return false;
    for (const CPlannedSequence &Sequence : Plan.Sequences)
        if (Sequence.HasFirstFrame && Sequence.FirstFrame == File) return true;
    for (const CFrameOutcome &Outcome : Outcomes)
        if (Outcome.File == File) return true;
    return false;
}

// The first Size bytes of the regular file Path into Start; how many were
// read, or -1 where Path is no regular file that can be read. Never blocks: a
// FIFO given as an output is no file of art.
static ssize_t ReadStart(const char *Path, unsigned char *Start, size_t Size, struct stat &Status) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. The type is then tested on the open descriptor,
    // so that the test and the reads concern the same file.
    const int File = open(Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (File < 0) return -1;
    ssize_t Read = -1;
    if (fstat(File, &Status) == 0 && S_ISREG(Status.st_mode)) {
        Read = 0;
        // A read may deliver fewer bytes than asked, so this goes on until Size bytes, the end of
        // the file or an error. An error after the first bytes gives the shorter count, not -1.
        for (ssize_t Got; size_t(Read) < Size && (Got = read(File, Start + Read, Size - size_t(Read))) > 0;)
            Read += Got;
    }
    close(File);
    return Read;
}

static const unsigned char PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

bool IsPngFile(const char *Path) {
    unsigned char Start[8];
    struct stat Status;
    // The count is compared first: a shorter file leaves part of Start unset, and memcmp must not
    // see that part.
    return ReadStart(Path, Start, 8, Status) == 8 && memcmp(Start, PngSignature, 8) == 0;
}

static uint32_t BigEndian(const unsigned char *At) {
    // Each byte is widened before the shift, because a byte of 128 or more shifted by 24 as a
    // plain int would not fit. PNG stores its chunk lengths in this order: 0, 0, 0, 13 gives 13.
    return uint32_t(At[0]) << 24 | uint32_t(At[1]) << 16 | uint32_t(At[2]) << 8 | uint32_t(At[3]);
}

// BMP header fields have the low byte first: 54, 4, 0, 0 gives 54 + 4 * 256 = 1078.
static uint32_t LittleEndian(const unsigned char *At) {
    return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}

// The marker stands right after the header, the palette and its transparency,
// before the pixel data: within the first few hundred bytes.
static bool HoldsOwnMarker(const unsigned char *Start, size_t Size) {
    // The length 9 takes in the literal's closing zero byte, which PNG puts between a tEXt keyword
    // and its text. The entry is thus 8 + 1 + 9 = 18 bytes.
    const std::string Entry = std::string("Software", 9) + OwnPngSoftware;
    // At stands at the start of a chunk, the first one right after the 8 signature bytes. The
    // condition guarantees the 4 length bytes and 4 type bytes read below.
    for (size_t At = 8; At + 8 <= Size;) {
        const uint32_t Length = BigEndian(Start + At);
        const unsigned char *Type = Start + At + 4;
        // The first tEXt chunk settles the answer, and later ones are not looked at. The length
        // must equal the entry's before it is used in the bounds test, which keeps memcmp inside
        // the bytes that were read.
        if (!memcmp(Type, "tEXt", 4))
            return Length == Entry.size() && At + 8 + Length <= Size && !memcmp(Start + At + 8, Entry.data(), Length);
        if (memcmp(Type, "IHDR", 4) && memcmp(Type, "PLTE", 4) && memcmp(Type, "tRNS", 4)) return false;
        if (Length > Size) return false;
        // The 12 bytes are the length, the type and the checksum around the data: a 13-byte IHDR
        // at 8 leads to the next chunk at 33.
        At += 12 + size_t(Length);
    }
    return false;
}

static bool IsOwnBmp(const unsigned char *Start, size_t Size, const struct stat &Status) {
    // A file header of 14 bytes and an info header of 40 make 54, so every field read below lies
    // within the bytes present.
    if (Size < 54 || Start[0] != 'B' || Start[1] != 'M') return false;
    const uint32_t Bits = uint32_t(Start[28]) | uint32_t(Start[29]) << 8;
    const uint32_t Offset = LittleEndian(Start + 10);
    // The size is compared in 64 bits, so a file of 4 GiB or more cannot match by wrapping round.
    // Pixels start right after the headers at 54, or at 8 bits after a palette of 256 entries of 4
    // bytes: 54 + 1024 = 1078.
    return LittleEndian(Start + 2) == uint64_t(Status.st_size) && LittleEndian(Start + 14) == 40 &&
           (Bits == 8 || Bits == 24 || Bits == 32) && Offset == (Bits == 8 ? 1078u : 54u);
}

bool IsOwnOutput(const char *Path) {
    // Room for the longest run of chunks HoldsOwnMarker steps over: signature 8, IHDR 25, a full
    // palette 780, its transparency 268 and the marker's chunk 30 make 1111 bytes.
    unsigned char Start[1200];
    struct stat Status;
    const ssize_t Read = ReadStart(Path, Start, sizeof Start, Status);
    if (Read < 0) return false;
    if (Read >= 8 && !memcmp(Start, PngSignature, 8)) return HoldsOwnMarker(Start, size_t(Read));
    return IsOwnBmp(Start, size_t(Read), Status);
}

// Path with its digit run (Start, Length long) replaced by Number, padded to
// Width digits (0 for none); empty when the number does not fit the width.
static std::string Renumbered(const std::string &Path, size_t Start, size_t Length, long long Number, int Width) {
    char Digits[32];
    // Width 4 turns 7 into 0007, and width 0 writes 7 as it is. Width is only a minimum for
    // snprintf, so 100 at width 2 comes out three characters long and is turned down below.
    const int Written = snprintf(Digits, sizeof Digits, "%0*lld", Width, Number);
    if (Width && Written != Width) return "";
    return Path.substr(0, Start) + Digits + Path.substr(Start + Length);
}

std::string NeighbourFrame(const char *Path) {
    struct stat Status;
    if (stat(Path, &Status) != 0 || !S_ISREG(Status.st_mode)) return "";
    const std::string Name = Path;
    const size_t Length = size_t(CountTrailingDigits(Path));
    // Up to 18 digits fit a long long with room for the steps added below; a longer run could
    // overflow in atoll.
    if (Length == 0 || Length > 18) return "";
    const char *Extension = GetExtension(Path);
    // Extension points past its dot, so the digit run ends one before it. For walk0012.png, End is
    // 8, Start is 4 and Number is 12.
    const size_t End = *Extension ? size_t(Extension - Path) - 1 : Name.size();
    const size_t Start = End - Length;
    const long long Number = atoll(Name.substr(Start, Length).c_str());
    // The nearest numbers come first, and at each distance the higher one before the lower.
    for (long long Step = 1; Step <= MaxNumberStep; ++Step)
        for (const long long Other : {Number + Step, Number - Step}) {
            if (Other < 0) continue;
            // The unpadded try matters where the digit count changes: beside walk9.png, 10 does
            // not fit width 1, but width 0 finds walk10.png.
            for (const int Width : {int(Length), 0}) {
                const std::string Neighbour = Renumbered(Name, Start, Length, Other, Width);
                if (!Neighbour.empty() && Neighbour != Name && FileExists(Neighbour.c_str())) return Neighbour;
            }
        }
    return "";
}

std::string HiddenSequence(const char *Path, bool Unpadded) {
    const char *Extension = GetExtension(Path);
    // The extension test must stay ahead of the Stem below, which steps back over the dot and so
    // relies on an extension being there.
    if (strcasecmp(Extension, "png") != 0 || strpbrk(GetFileName(Path), "0123456789")) return "";
    const std::string Stem(Path, size_t(Extension - Path) - 1);
    // The extension is kept as it was given, so walk.PNG looks for walk0000.PNG, which matters
    // where file names are case-sensitive.
    std::vector<std::string> Firsts = {Stem + "0000." + Extension};
    if (Unpadded) Firsts.insert(Firsts.end(), {Stem + "0." + Extension, Stem + "1." + Extension});
    for (const std::string &First : Firsts)
        if (FileExists(First.c_str())) return First;
    return "";
}

// Whether Name, a file name as a spec gives it, names a file or a numbered
// sequence's frame 0 (walk.png for walk0000.png).
static bool NamesSequence(const std::string &Name) {
    if (Name.empty()) return false;
    if (FileExists(Name.c_str())) return true;
    const char *Extension = GetExtension(Name.c_str());
    const size_t Dot = *Extension ? size_t(Extension - Name.c_str()) - 1 : Name.size();
    // A name without an extension is taken for a PNG sequence: walk looks for walk0000.png.
    const std::string First = Name.substr(0, Dot) + "0000" + (*Extension ? Name.substr(Dot) : std::string(".png"));
    return FileExists(First.c_str());
}

bool ReadsAsSpec(const char *Name) {
    // Every "=" is tried, not just the first, as one may belong to a folder's name. The distance
    // test keeps the look back at 4 characters inside the name.
    for (const char *At = Name; (At = strchr(At, '=')); ++At)
        if (At - Name >= 4 && strncasecmp(At - 4, ".png", 4) == 0) return true;
    // A leading "!" or "?" is legal in a file name, so it counts as a spec only if what follows
    // names something that exists.
    if (Name[0] != '!' && Name[0] != '?') return false;
    std::string Rest = Name + strspn(Name, "!?");
    return NamesSequence(Rest.substr(0, Rest.find('=')));
}

namespace {

enum EOutputKind { SheetOutput, AtlasOutput, DepfileOutput, PreviewOutput };

// One output of the run: its name and what it holds.
struct COutput {
    // Points into the caller's COutputNames, which must outlive the list and keep its vectors
    // unchanged.
    const std::string *Name;
    EOutputKind Kind;
};

const char *KindName(EOutputKind Kind) {
    return Kind == SheetOutput ? "sheet" : Kind == AtlasOutput ? "atlas" : Kind == DepfileOutput ? "depfile" : "preview";
}

// The order matters for messages: when two outputs clash, the later one in this list is reported
// as naming the same file as the earlier.
std::vector<COutput> ListOutputs(const COutputNames &Names) {
    std::vector<COutput> Outputs;
    for (const std::string &Sheet : Names.Sheets) Outputs.push_back(COutput{&Sheet, SheetOutput});
    for (const std::string &Atlas : Names.Atlases) Outputs.push_back(COutput{&Atlas, AtlasOutput});
    if (!Names.Depfile.empty()) Outputs.push_back(COutput{&Names.Depfile, DepfileOutput});
    if (!Names.Preview.empty()) Outputs.push_back(COutput{&Names.Preview, PreviewOutput});
    return Outputs;
}

} // namespace

// Whether two of the outputs are one file, by the folder that holds each and
// its name there, so that links, other spellings and names yet to be made all
// count.
static bool FailIfOneFile(const std::vector<COutput> &Outputs) {
    std::map<std::pair<dev_t, ino_t>, std::vector<std::pair<COutputIdentity, const std::string *>>> Folders;
    for (const COutput &Output : Outputs) {
        COutputIdentity Identity;
        // A name whose folder is missing fails when it is written, with that reason.
        if (!GetOutputIdentity(Output.Name->c_str(), Identity)) continue;
        // Grouping by folder means that an output is compared only with earlier ones in the same
        // folder.
        auto &Seen = Folders[std::make_pair(Identity.FolderDevice, Identity.FolderInode)];
        for (const auto &Earlier : Seen)
            if (Earlier.first == Identity)
                return Fail(Output.Name->c_str(), "names the same file as %s, which this run writes too; nothing was "
                                                  "written",
                            Earlier.second->c_str());
        Seen.emplace_back(Identity, Output.Name);
    }
    return true;
}

// What would stand in a PNG file's place, and how else the run could go.
static std::string Replacement(EOutputKind Kind, const COutputChecks &Checks) {
    // KeepsArt asks only when the output is no PNG sheet, so a sheet that is not WebP is a BMP
    // here.
    if (Kind != SheetOutput) return std::string("the ") + KindName(Kind);
    return Checks.Webp ? "a WebP sheet" : "a BMP sheet";
}

static const char *HowToAvoid(EOutputKind Kind, const COutputChecks &Checks) {
    return Kind == SheetOutput && !Checks.Webp
               ? "name the sheet .bmp, write a PNG sheet with --png, or replace the file anyway with --force"
               : "give it another name, or replace the file anyway with --force";
}

// The checks that keep art and sequences, which --force lifts.
static bool KeepsArt(const COutput &Output, const COutputNames &Names, const COutputChecks &Checks,
                     std::vector<std::string> &Warnings) {
    const char *Name = Output.Name->c_str();
    // Webp outranks Png, so with both set the sheet counts as WebP and may not replace a foreign
    // PNG file.
    const bool PngSheet = Output.Kind == SheetOutput && Checks.Png && !Checks.Webp;
    if (!IsOwnOutput(Name)) {
        if (!PngSheet && IsPngFile(Name))
            return Fail(Name, "is a PNG file, which this run would replace with %s; %s",
                        Replacement(Output.Kind, Checks).c_str(), HowToAvoid(Output.Kind, Checks));
        // Pages of a paged run are numbered files themselves, so a neighbouring number says
        // nothing about art there.
        const std::string Neighbour =
            Output.Kind != SheetOutput || Names.Paged ? std::string() : NeighbourFrame(Name);
        if (!Neighbour.empty())
            return Fail(Name, "is a frame of a numbered sequence (%s is another); the sheet was not written "
                              "over it (--force replaces it)",
                        Neighbour.c_str());
    }
    const std::string Hidden = HiddenSequence(Name, Checks.Unpadded);
    if (Hidden.empty()) return true;
    if (!Checks.Classic)
        return Fail(Name, "names the sequence %s …, which a spec %s reads while no file of that name exists: this "
                          "%s would hide it from every later run, so nothing was written (--force writes it)",
                    Hidden.c_str(), Name, KindName(Output.Kind));
    Warnings.push_back(*Output.Name + ": this " + KindName(Output.Kind) + " now hides the sequence " + Hidden +
                       " …: a spec " + *Output.Name + " reads the " + KindName(Output.Kind) +
                       " from now on, not the sequence");
    return true;
}

// The pages that an earlier run with more of them left beyond this run's
// last, with their atlases: a loader that lists the folder takes them for
// part of the set.
static void WarnOfStalePages(const COutputNames &Names, std::vector<std::string> &Warnings) {
    if (!Names.Paged || Names.SheetPattern.empty()) return;
    std::vector<std::string> Stale;
    // An atlas pattern without {n} gives the same name for every page, so this run's own atlas
    // would look like a leftover of each.
    const bool AtlasPages = Names.AtlasPattern.find("{n}") != std::string::npos;
    // Pages count from 0, so with 3 sheets the search starts at page 3. It ends at the first page
    // with neither sheet nor atlas, and the upper bound limits it in any case.
    for (size_t Page = Names.Sheets.size(); Page < Names.Sheets.size() + 100000; ++Page) {
        const std::string Sheet = PageName(Names.SheetPattern, Page);
        const std::string Atlas = AtlasPages ? PageName(Names.AtlasPattern, Page) : std::string();
        const bool SheetLeft = FileExists(Sheet.c_str()), AtlasLeft = !Atlas.empty() && FileExists(Atlas.c_str());
        if (!SheetLeft && !AtlasLeft) break;
        if (SheetLeft) Stale.push_back(Sheet);
        if (AtlasLeft) Stale.push_back(Atlas);
    }
    if (Stale.empty()) return;
    std::string Listed;
    for (size_t Index = 0; Index < Stale.size(); ++Index) {
        // Up to 6 names are listed in full. Of 10, the first 4 are shown, then "5 more" and the
        // last: 4 + 5 + 1.
        if (Stale.size() > 6 && Index == 4) {
            Listed += ", … (" + std::to_string(Stale.size() - 5) + " more), " + Stale.back();
            break;
        }
        Listed += (Index ? ", " : "") + Stale[Index];
    }
    Warnings.push_back(Listed + ": " + (Stale.size() == 1 ? "is" : "are") + " left from an earlier run of more " +
                       "pages than this one's " + std::to_string(Names.Sheets.size()) +
                       ", and a loader that lists the folder takes " + (Stale.size() == 1 ? "it" : "them") +
                       " for part of the set; remove " + (Stale.size() == 1 ? "it" : "them"));
}

bool MayWriteOutputs(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const COutputNames &Names,
                     const COutputChecks &Checks, std::vector<std::string> &Warnings) {
    const std::vector<COutput> Outputs = ListOutputs(Names);
    for (const std::string &Sheet : Names.Sheets)
        if (ReadsAsSpec(Sheet.c_str()))
            return Fail(Sheet.c_str(), "reads as a source spec, not as a file name: the shell may have split the "
                                       "command at an unquoted & or ;, so quote every spec "
                                       "('walk.png=0-7&16,0,16,16'); nothing was written");
    for (const COutput &Output : Outputs)
        if (ReadsFile(Plan, Outcomes, Output.Name->c_str()))
            return Fail(Output.Name->c_str(), "is one of the frames this run reads; the %s was not written over it",
                        KindName(Output.Kind));
    if (!FailIfOneFile(Outputs)) return false;
    // Force lifts only KeepsArt, and with it the classic line's warning about a hidden sequence.
    // The checks above hold regardless.
    if (!Checks.Force)
        for (const COutput &Output : Outputs)
            if (!KeepsArt(Output, Names, Checks, Warnings)) return false;
    // Comes last, so that a refused run gives no advice about removing pages.
    WarnOfStalePages(Names, Warnings);
    return true;
}

namespace {

// A name as a pattern: its bytes, and -1 for each {n}, which stands for a page
// number written as the run writes it (0, or digits without a leading zero).
std::vector<int> ReadPattern(const std::string &Name) {
    std::vector<int> Pattern;
    for (size_t At = 0; At < Name.size(); ++At)
        if (Name.compare(At, 3, "{n}") == 0) {
            Pattern.push_back(-1);
            // Skips two bytes here and the third in the loop's own step.
            At += 2;
        } else {
            // Without the cast, a byte above 127 could turn negative where char is signed and be
            // taken for a {n} token.
            Pattern.push_back(static_cast<unsigned char>(Name[At]));
        }
    return Pattern;
}

// A place in a pattern: before token Index, or inside a page number there
// (Digits 1: after a lone "0", which ends it; 2: after a first digit 1 to 9).
struct CPlace {
    size_t Index;
    int Digits;
};

// Where Char takes Place, if anywhere.
bool Step(const std::vector<int> &Pattern, CPlace Place, unsigned char Char, CPlace &Next) {
    if (Place.Index >= Pattern.size()) return false;
    const int Token = Pattern[Place.Index];
    if (Token >= 0) {
        // Next is set even when the literal does not match, so callers may use it only after true.
        Next = CPlace{Place.Index + 1, 0};
        return Place.Digits == 0 && Token == Char;
    }
    if (Char < '0' || Char > '9' || Place.Digits == 1) return false;
    // A digit stays on the same token; leaving it is up to PatternsMeet. For 10, "1" gives Digits
    // 2 and "0" keeps it, while a first "0" gives 1, after which any further digit is refused.
    Next = CPlace{Place.Index, Place.Digits == 0 && Char == '0' ? 1 : 2};
    return true;
}

// The bytes that can take Place anywhere: its literal, or the digits.
std::vector<unsigned char> Candidates(const std::vector<int> &Pattern, CPlace Place) {
    if (Place.Index >= Pattern.size()) return {};
    if (Pattern[Place.Index] >= 0) return {static_cast<unsigned char>(Pattern[Place.Index])};
    return {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
}

// Whether some text matches both patterns, found by walking both at once.
bool PatternsMeet(const std::vector<int> &A, const std::vector<int> &B) {
    // A place is an index from 0 to the pattern's size with one of 3 digit states. Patterns of 2
    // and 1 tokens thus have 9 * 6 = 54 pairs, each with its own flag in Seen.
    const size_t Places = (B.size() + 1) * 3;
    std::vector<bool> Seen((A.size() + 1) * 3 * Places, false);
    std::vector<std::pair<CPlace, CPlace>> Open;
    const auto Visit = [&](CPlace First, CPlace Second) {
        const size_t Key = (First.Index * 3 + size_t(First.Digits)) * Places + Second.Index * 3 + size_t(Second.Digits);
        // A pair is marked when it is queued and so enters Open only once. This ends the walk
        // although a page number can take digits without limit.
        if (!Seen[Key]) {
            Seen[Key] = true;
            Open.emplace_back(First, Second);
        }
    };
    Visit(CPlace{0, 0}, CPlace{0, 0});
    while (!Open.empty()) {
        const CPlace First = Open.back().first, Second = Open.back().second;
        Open.pop_back();
        if (First.Index == A.size() && Second.Index == B.size() && !First.Digits && !Second.Digits) return true;
        // A page number may end after any digit.
        if (First.Digits) Visit(CPlace{First.Index + 1, 0}, Second);
        if (Second.Digits) Visit(First, CPlace{Second.Index + 1, 0});
        // Trying the bytes that First can take is enough, as a shared byte must suit both. a{n}
        // and a1{n} meet at a10; a{n} and a0{n} do not, because the first number ends after its
        // "0" while the second still needs a digit.
        for (const unsigned char Char : Candidates(A, First)) {
            CPlace NextFirst{}, NextSecond{};
            if (Step(A, First, Char, NextFirst) && Step(B, Second, Char, NextSecond)) Visit(NextFirst, NextSecond);
        }
    }
    return false;
}

} // namespace

bool CheckOutputsApart(const std::vector<std::string> &Names) {
    struct CNamed {
        const std::string *Name;
        bool Found;
        COutputIdentity Identity;
        std::vector<int> Pattern;
    };
    std::vector<CNamed> Outputs;
    for (const std::string &Name : Names) {
        if (Name.empty()) continue;
        CNamed Named{&Name, false, COutputIdentity(), {}};
        Named.Found = GetOutputIdentity(Name.c_str(), Named.Identity);
        // With the folder known, only the name inside it goes into the pattern, since the folder
        // is compared by device and inode.
        Named.Pattern = ReadPattern(Named.Found ? std::string(Named.Identity.Name) : Name);
        for (const CNamed &Earlier : Outputs) {
            const bool Numbered = Name.find("{n}") != std::string::npos ||
                                  Earlier.Name->find("{n}") != std::string::npos;
            bool Meet;
            // Stored patterns are comparable only when both folders were found. Otherwise one
            // might hold a bare name and the other a whole path, so both are read again from the
            // full text.
            if (Named.Found && Earlier.Found)
                Meet = Named.Identity.FolderDevice == Earlier.Identity.FolderDevice &&
                       Named.Identity.FolderInode == Earlier.Identity.FolderInode &&
                       (Numbered ? PatternsMeet(Earlier.Pattern, Named.Pattern) : Named.Identity == Earlier.Identity);
            else
                Meet = PatternsMeet(ReadPattern(*Earlier.Name), ReadPattern(Name));
            if (Meet)
                return Fail(Name.c_str(), "%s the same file as %s, which this run writes too; nothing was read or "
                                          "written",
                            Numbered ? "may name, for some page," : "names", Earlier.Name->c_str());
        }
        // Added after the comparisons, so a name never meets itself and each pair is compared
        // once.
        Outputs.push_back(Named);
    }
    return true;
}
