#include "output/OutputCheck.h"

#include "std/Failure.h"
#include "std/Path.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

static bool ReadsFile(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const char *Name) {
    CFileId File;
    if (!GetFileId(Name, File)) return false;
    for (const CPlannedSequence &Sequence : Plan.Sequences)
        if (Sequence.HasFirstFrame && Sequence.FirstFrame == File) return true;
    for (const CFrameOutcome &Outcome : Outcomes)
        if (Outcome.File == File) return true;
    return false;
}

bool IsPngFile(const char *Path) {
    // Without blocking: a FIFO given as the output is no file of art.
    const int File = open(Path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (File < 0) return false;
    static const unsigned char Signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    unsigned char Start[8];
    struct stat Status;
    const bool Png = fstat(File, &Status) == 0 && S_ISREG(Status.st_mode) && read(File, Start, 8) == 8 &&
                     memcmp(Start, Signature, 8) == 0;
    close(File);
    return Png;
}

// Path with its digit run (Start, Length long) replaced by Number, padded to
// Width digits (0 for none); empty when the number does not fit the width.
static std::string Renumbered(const std::string &Path, size_t Start, size_t Length, long long Number, int Width) {
    char Digits[32];
    const int Written = snprintf(Digits, sizeof Digits, "%0*lld", Width, Number);
    if (Width && Written != Width) return "";
    return Path.substr(0, Start) + Digits + Path.substr(Start + Length);
}

std::string NeighbourFrame(const char *Path) {
    struct stat Status;
    if (stat(Path, &Status) != 0 || !S_ISREG(Status.st_mode)) return "";
    const std::string Name = Path;
    const size_t Length = size_t(CountTrailingDigits(Path));
    if (Length == 0 || Length > 18) return "";
    const char *Extension = GetExtension(Path);
    const size_t End = *Extension ? size_t(Extension - Path) - 1 : Name.size();
    const size_t Start = End - Length;
    const long long Number = atoll(Name.substr(Start, Length).c_str());
    for (long long Step = 1; Step <= MaxNumberStep; ++Step)
        for (const long long Other : {Number + Step, Number - Step}) {
            if (Other < 0) continue;
            for (const int Width : {int(Length), 0}) {
                const std::string Neighbour = Renumbered(Name, Start, Length, Other, Width);
                if (!Neighbour.empty() && Neighbour != Name && FileExists(Neighbour.c_str())) return Neighbour;
            }
        }
    return "";
}

// Whether Name, a file name as a spec gives it, names a file or a numbered
// sequence's frame 0 (walk.png for walk0000.png).
static bool NamesSequence(const std::string &Name) {
    if (Name.empty()) return false;
    if (FileExists(Name.c_str())) return true;
    const char *Extension = GetExtension(Name.c_str());
    const size_t Dot = *Extension ? size_t(Extension - Name.c_str()) - 1 : Name.size();
    const std::string First = Name.substr(0, Dot) + "0000" + (*Extension ? Name.substr(Dot) : std::string(".png"));
    return FileExists(First.c_str());
}

bool ReadsAsSpec(const char *Name) {
    for (const char *At = Name; (At = strchr(At, '=')); ++At)
        if (At - Name >= 4 && strncasecmp(At - 4, ".png", 4) == 0) return true;
    if (Name[0] != '!' && Name[0] != '?') return false;
    std::string Rest = Name + strspn(Name, "!?");
    return NamesSequence(Rest.substr(0, Rest.find('=')));
}

// Whether two of the outputs are one file, found by the files themselves, so
// that links and other names of a file count.
static bool FailIfOneFile(const std::vector<const std::string *> &Outputs) {
    std::vector<std::pair<CFileId, const std::string *>> Seen;
    for (const std::string *Name : Outputs) {
        CFileId Id;
        if (Name->empty() || !GetFileId(Name->c_str(), Id)) continue;
        for (const auto &Earlier : Seen)
            if (Earlier.first == Id)
                return Fail(Name->c_str(), "names the same file as %s; nothing was written", Earlier.second->c_str());
        Seen.emplace_back(Id, Name);
    }
    return true;
}

bool MayWriteOutputs(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const COutputNames &Names,
                     bool Png, bool Force) {
    std::vector<const std::string *> Outputs;
    for (const std::string &Sheet : Names.Sheets) Outputs.push_back(&Sheet);
    for (const std::string &Atlas : Names.Atlases) Outputs.push_back(&Atlas);
    Outputs.push_back(&Names.Depfile);
    Outputs.push_back(&Names.Preview);
    for (const std::string &Sheet : Names.Sheets)
        if (ReadsAsSpec(Sheet.c_str()))
            return Fail(Sheet.c_str(), "reads as a source spec, not as a file name: the shell may have split the "
                                       "command at an unquoted & or ;, so quote every spec "
                                       "('walk.png=0-7&16,0,16,16'); nothing was written");
    for (const std::string *Name : Outputs)
        if (!Name->empty() && ReadsFile(Plan, Outcomes, Name->c_str()))
            return Fail(Name->c_str(), "is one of the frames this run reads; the sheet was not written over it");
    if (!FailIfOneFile(Outputs)) return false;
    if (Force) return true;
    for (const std::string &Sheet : Names.Sheets) {
        if (!Png && IsPngFile(Sheet.c_str()))
            return Fail(Sheet.c_str(), "is a PNG file, which this run would replace with a BMP sheet; name the sheet "
                                       ".bmp, write a PNG sheet with --png, or replace the file anyway with --force");
        const std::string Neighbour = Names.Paged ? std::string() : NeighbourFrame(Sheet.c_str());
        if (!Neighbour.empty())
            return Fail(Sheet.c_str(), "is a frame of a numbered sequence (%s is another); the sheet was not written "
                                       "over it (--force replaces it)",
                        Neighbour.c_str());
    }
    return true;
}
