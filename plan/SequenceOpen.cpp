#include "plan/SequenceOpen.h"

#include "sources/FrameList.h"
#include "std/Failure.h"
#include "std/Path.h"

#include <cstring>
#include <strings.h>

namespace {

enum EListKind { NotListed, ListFile, Folder, Unpadded };

EListKind KindOf(const char *Name) {
    if (Name[0] == '@') return ListFile;
    if (IsFolder(Name)) return Folder;
    if (ReadsAsUnpadded(Name)) return Unpadded;
    return NotListed;
}

// A name for an animation: trailing separators dropped, so that walk_0000.png
// and "hero attack 1.png" animate as walk and "hero attack".
std::string Trimmed(std::string Name) {
    while (!Name.empty() && strchr("_-. ", Name.back())) Name.pop_back();
    return Name.empty() ? "frames" : Name;
}

// A numbered file's name without folder, digit run and extension: walk for
// frames/walk0000.png.
std::string Stem(const char *Path, int DigitCount) {
    const char *Name = GetFileName(Path);
    const char *Extension = GetExtension(Path);
    const char *End = *Extension ? Extension - 1 : Extension;
    const char *Digits = End - DigitCount;
    return std::string(Name, size_t((Digits > Name ? Digits : Name) - Name));
}

// The last part of a folder's path: walk for art/walk/.
std::string FolderName(std::string Path) {
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    return GetFileName(Path.c_str());
}

// Lists the frames a list name gives, and opens them as a sequence.
bool OpenList(const char *Name, EListKind Kind, CPlannedSequence &Sequence, CFrameSource &Opened) {
    bool Listed = false;
    std::vector<std::string> &Files = Sequence.Sequence.Files;
    if (Kind == ListFile) {
        Listed = ReadFrameList(Name + 1, Files);
        Sequence.Inputs.push_back(Name + 1);
        const std::string File = GetFileName(Name + 1);
        Sequence.Animation = Trimmed(File.substr(0, File.rfind('.')));
    } else if (Kind == Folder) {
        Listed = ListFolderFrames(Name, Files);
        Sequence.Inputs.push_back(Name);
        Sequence.Animation = Trimmed(FolderName(Name));
    } else {
        Listed = ListUnpaddedFrames(Name, Files);
        if (Listed) Sequence.Animation = Trimmed(Stem(Files[0].c_str(), CountTrailingDigits(Files[0].c_str())));
    }
    Sequence.Sequence.BaseName = Listed ? Files[0] : std::string(Name);
    return Listed && OpenFrameList(Files, Opened, &Sequence.Notes);
}

// Palette and gray-with-alpha frames are decoded as RGB, or RGBA where they
// carry alpha, when asked to; they are converted as they are decoded.
void ExpandDepth(CSequence &Sequence) {
    CPngHeader Header;
    if (Sequence.BitsPerPixel != 0 && Sequence.BitsPerPixel != 16) return;
    const bool Alpha = Sequence.BitsPerPixel == 16 ||
                       (ProbePngFile(Sequence.BaseName.c_str(), Header) && Header.Transparency);
    Sequence.BitsPerPixel = Alpha ? 32 : 24;
    Sequence.FramePitch = Sequence.FrameWidth * (Sequence.BitsPerPixel / 8);
}

// The animations of a folder's files (in natural order): the files of one
// stem each, in the order of their first files; several only where two or
// more stems number their files.
std::vector<std::vector<std::string>> AnimationsOf(const std::vector<std::string> &Files) {
    std::vector<std::string> Stems;
    std::vector<std::vector<std::string>> Groups;
    size_t Numbered = 0;
    for (const std::string &File : Files) {
        const int Digits = CountTrailingDigits(File.c_str());
        const std::string Key = Digits ? Stem(File.c_str(), Digits) : File; // a file without number stands alone
        size_t Group = 0;
        while (Group < Stems.size() && Stems[Group] != Key) ++Group;
        if (Group == Stems.size()) {
            Stems.push_back(Key);
            Groups.emplace_back();
            Numbered += Digits > 0;
        }
        Groups[Group].push_back(File);
    }
    if (Numbered < 2) return {Files};
    return Groups;
}

// Keeps a sequence opened, or failed, in the plan; its index.
size_t Keep(const CPlannedSequence &Sequence, CSheetPlan &Plan) {
    Plan.Sequences.push_back(Sequence);
    return Plan.Sequences.size() - 1;
}

// Finishes the sequence an open filled: the open's reason, its record described.
void Settle(CPlannedSequence &Sequence, const CFrameSource &Opened, const CPlanOptions &Options) {
    Sequence.Subject = FailureSubject();
    Sequence.Reason = FailureReason();
    if (!Sequence.Opened) return;
    Sequence.Sequence = DescribeSequence(Opened, Sequence.Sequence.BaseName, Sequence.Sequence.Files);
    if (Options.Expand) ExpandDepth(Sequence.Sequence);
    Sequence.HasFirstFrame = GetFileId(Sequence.Sequence.BaseName.c_str(), Sequence.FirstFrame);
}

// A folder of several animations, opened as one sequence for each.
std::vector<size_t> OpenAnimations(const CPlannedSequence &Folder, const std::vector<std::vector<std::string>> &Groups,
                                   const CPlanOptions &Options, CSheetPlan &Plan) {
    std::vector<size_t> Indices;
    for (const std::vector<std::string> &Group : Groups) {
        CPlannedSequence Sequence;
        Sequence.Name = Folder.Name;
        Sequence.Inputs = Folder.Inputs;
        Sequence.Sequence.Files = Group;
        Sequence.Sequence.BaseName = Group[0];
        const int Digits = CountTrailingDigits(Group[0].c_str());
        const std::string File = GetFileName(Group[0].c_str());
        Sequence.Animation = Trimmed(Digits ? Stem(Group[0].c_str(), Digits) : File.substr(0, File.rfind('.')));
        ClearFailure();
        CFrameSource Opened{};
        Sequence.Opened = OpenFrameList(Group, Opened, &Sequence.Notes);
        Settle(Sequence, Opened, Options);
        Indices.push_back(Keep(Sequence, Plan));
        if (!Plan.Sequences.back().Opened) break; // the run stops there
    }
    return Indices;
}

} // namespace

namespace {

// A numbered file's name in its parts: what comes before the number, the
// number, and what comes after it (the extension with its dot).
struct CNumberedName {
    std::string Before, Number, After;
};

bool SplitNumbered(const char *Name, CNumberedName &Split) {
    const int Digits = CountTrailingDigits(Name);
    const char *Extension = GetExtension(Name);
    if (Digits == 0 || !*Extension || strcasecmp(Extension, "png") != 0) return false;
    const size_t End = size_t(Extension - Name) - 1;
    Split.Before.assign(Name, End - size_t(Digits));
    Split.Number.assign(Name + End - Digits, size_t(Digits));
    Split.After = Name + End;
    return true;
}

bool WithoutPadding(const std::string &Number) { return Number[0] != '0' || Number.size() == 1; }

} // namespace

bool FramesOfOneSequence(const char *Earlier, const char *Later) {
    CNumberedName First, Second;
    if (!SplitNumbered(Earlier, First) || !SplitNumbered(Later, Second)) return false;
    const bool Width = First.Number.size() == Second.Number.size() ||
                       (WithoutPadding(First.Number) && WithoutPadding(Second.Number));
    return Width && First.Before == Second.Before && First.After == Second.After && FileExists(Earlier) &&
           FileExists(Later) && !IsFolder(Earlier) && !IsFolder(Later);
}

size_t OpenNamedFrames(const std::vector<std::string> &Files, const CPlanOptions &Options, CSheetPlan &Plan) {
    // No spec holds a ";", so no spec's name is the key of such a list.
    std::string Key;
    for (const std::string &File : Files) Key += File + ";";
    const auto Known = Plan.SequencesNamed.find(Key);
    if (Known != Plan.SequencesNamed.end()) return Known->second[0];
    CPlannedSequence Sequence;
    Sequence.Name = Key;
    ClearFailure();
    CFrameSource Opened{};
    Sequence.Sequence.Files = Files;
    Sequence.Sequence.BaseName = Files[0];
    Sequence.Animation = Trimmed(Stem(Files[0].c_str(), CountTrailingDigits(Files[0].c_str())));
    Sequence.Opened = OpenFrameList(Files, Opened, &Sequence.Notes);
    Settle(Sequence, Opened, Options);
    const size_t Index = Keep(Sequence, Plan);
    Plan.SequencesNamed[Key] = {Index};
    return Index;
}

std::vector<size_t> OpenSequences(const char *FileName, const CPlanOptions &Options, CSheetPlan &Plan) {
    const auto Known = Plan.SequencesNamed.find(FileName);
    if (Known != Plan.SequencesNamed.end()) return Known->second;
    CPlannedSequence Sequence;
    Sequence.Name = FileName;
    ClearFailure();
    const EListKind Kind = Options.Lists ? KindOf(FileName) : NotListed;
    CFrameSource Opened{};
    std::vector<size_t> &Indices = Plan.SequencesNamed[FileName];
    if (Kind != NotListed) {
        Sequence.Opened = OpenList(FileName, Kind, Sequence, Opened);
        if (Kind == Folder && Sequence.Opened) {
            const std::vector<std::vector<std::string>> Groups = AnimationsOf(Sequence.Sequence.Files);
            if (Groups.size() > 1) return Indices = OpenAnimations(Sequence, Groups, Options, Plan);
        }
    } else {
        Sequence.Opened = OpenFrameSource(FileName, Opened, &Sequence.Notes);
        Sequence.Sequence.BaseName = GetCurrentBaseName();
        Sequence.Animation = Trimmed(Stem(Sequence.Sequence.BaseName.c_str(), Opened.DigitCount));
    }
    Settle(Sequence, Opened, Options);
    Indices = {Keep(Sequence, Plan)};
    return Indices;
}

size_t OpenSequence(const char *FileName, const CPlanOptions &Options, CSheetPlan &Plan) {
    return OpenSequences(FileName, Options, Plan)[0];
}
