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

// What an opened sequence takes from the options, and the file of its frame 0,
// which no output may replace.
void FinishOpened(CPlannedSequence &Sequence, const CPlanOptions &Options) {
    if (Options.Expand) ExpandDepth(Sequence.Sequence);
    Sequence.HasFirstFrame = GetFileId(Sequence.Sequence.BaseName.c_str(), Sequence.FirstFrame);
}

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
    const auto Known = Plan.SequenceNamed.find(Key);
    if (Known != Plan.SequenceNamed.end()) return Known->second;
    CPlannedSequence Sequence;
    Sequence.Name = Key;
    ClearFailure();
    CFrameSource Opened{};
    Sequence.Sequence.Files = Files;
    Sequence.Sequence.BaseName = Files[0];
    Sequence.Animation = Trimmed(Stem(Files[0].c_str(), CountTrailingDigits(Files[0].c_str())));
    Sequence.Opened = OpenFrameList(Files, Opened, &Sequence.Notes);
    Sequence.Subject = FailureSubject();
    Sequence.Reason = FailureReason();
    if (Sequence.Opened) {
        Sequence.Sequence = DescribeSequence(Opened, Files[0], Files);
        FinishOpened(Sequence, Options);
    }
    Plan.Sequences.push_back(Sequence);
    Plan.SequenceNamed[Key] = Plan.Sequences.size() - 1;
    return Plan.Sequences.size() - 1;
}

size_t OpenSequence(const char *FileName, const CPlanOptions &Options, CSheetPlan &Plan) {
    const auto Known = Plan.SequenceNamed.find(FileName);
    if (Known != Plan.SequenceNamed.end()) return Known->second;
    CPlannedSequence Sequence;
    Sequence.Name = FileName;
    ClearFailure();
    const EListKind Kind = Options.Lists ? KindOf(FileName) : NotListed;
    CFrameSource Opened{};
    if (Kind != NotListed) {
        Sequence.Opened = OpenList(FileName, Kind, Sequence, Opened);
    } else {
        Sequence.Opened = OpenFrameSource(FileName, Opened, &Sequence.Notes);
        Sequence.Sequence.BaseName = GetCurrentBaseName();
        Sequence.Animation = Trimmed(Stem(Sequence.Sequence.BaseName.c_str(), Opened.DigitCount));
    }
    Sequence.Subject = FailureSubject();
    Sequence.Reason = FailureReason();
    if (Sequence.Opened) {
        Sequence.Sequence = DescribeSequence(Opened, Sequence.Sequence.BaseName, Sequence.Sequence.Files);
        FinishOpened(Sequence, Options);
    }
    Plan.Sequences.push_back(Sequence);
    Plan.SequenceNamed[Sequence.Name] = Plan.Sequences.size() - 1;
    return Plan.Sequences.size() - 1;
}
