#include "plan/SequenceOpen.h"

#include "sources/FrameList.h"
#include "std/Failure.h"
#include "std/Path.h"

#include <cstring>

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
        if (Options.Expand) ExpandDepth(Sequence.Sequence);
        Sequence.HasFirstFrame = GetFileId(Sequence.Sequence.BaseName.c_str(), Sequence.FirstFrame);
    }
    Plan.Sequences.push_back(Sequence);
    Plan.SequenceNamed[Sequence.Name] = Plan.Sequences.size() - 1;
    return Plan.Sequences.size() - 1;
}
