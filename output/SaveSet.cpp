#include "output/SaveSet.h"

#include "output/Atlas.h"
#include "output/Depfile.h"
#include "output/OutputCheck.h"
#include "image/PngWriter.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/ReplaceFile.h"
#include "std/Sizes.h"

#include <cstring>
#include <memory>
#include <strings.h>

static bool HasExtension(const std::string &Name, const char *Extension) {
    const size_t Wanted = strlen(Extension);
    return Name.size() >= Wanted && strcasecmp(Name.c_str() + Name.size() - Wanted, Extension) == 0;
}

// What the sheet's size and form are worth a word about.
static void WarnOfTheSheet(const CDrawnPages &Drawn, const std::string &Output, const COutputOptions &Options,
                           std::vector<std::string> &Warnings) {
    for (const std::unique_ptr<CBitmapImage> &Sheet : Drawn.Sheets)
        if (Sheet->GetWidth() > MaxTextureSide || Sheet->GetHeight() > MaxTextureSide) {
            Warnings.push_back("the sheet is " + std::to_string(Sheet->GetWidth()) + " × " +
                               std::to_string(Sheet->GetHeight()) + " pixels; most GPUs load textures of at most " +
                               std::to_string(int(MaxTextureSide)) + " × " + std::to_string(int(MaxTextureSide)));
            break;
        }
    if (Options.Png) return;
    if (!Options.FormatFromName && HasExtension(Output, ".png"))
        Warnings.push_back(Output + ": the sheet is written in BMP form whatever the name's extension " +
                           "(--png writes a PNG file)");
    // A BMP sheet under a .png name was asked for with --bmp: no slip of the name.
    // Standard output has no name to be read wrongly.
    if (Options.FormatFromName && !HasExtension(Output, ".bmp") && !HasExtension(Output, ".png") &&
        !IsStandardOutputFile(Output.c_str()))
        Warnings.push_back(Output + (*GetExtension(Output.c_str()) ? ": the name ends in neither .png nor .bmp"
                                                                    : ": the name has no extension") +
                           "; the sheet is written in BMP form (--png writes a PNG file)");
    if (!Options.Atlas.empty() && !Drawn.Sheets.empty() && Drawn.Sheets[0]->GetBitsPerPixel() == 32)
        Warnings.push_back(Output + ": browsers drop a BMP file's alpha, so a game that loads the atlas in " +
                           "a browser shows these cells opaque; write the sheet as a PNG file (name it .png)");
}

static bool Failed(const std::string &Subject, const std::string &Reason, CSourceFailure &Failure) {
    Failure.Failed = true;
    Failure.Subject = Subject;
    Failure.Reason = Reason;
    return false;
}

// The failure an operation recorded.
static bool Recorded(CSourceFailure &Failure) { return Failed(FailureSubject(), FailureReason(), Failure); }

// The atlases the options ask for, and their names that are worth a word.
static void MakeAtlasTexts(const CSheetPlan &Plan, const CDrawnPages &Drawn, const COutputOptions &Options,
                           COutputSet &Set) {
    const COutputNames &Names = Set.Names;
    CAtlasPages Request;
    Request.Format = Options.AtlasFormat;
    Request.BitsPerPixel = Plan.BitsPerPixel;
    for (size_t Page = 0; Page < Drawn.Sheets.size(); ++Page) {
        const std::string &Atlas = Names.Atlases[Options.AtlasFormat == AtlasPhaser ? 0 : Page];
        Request.Pages.push_back(CAtlasPage{SheetNameForAtlas(Names.Sheets[Page], Atlas), Drawn.Sheets[Page]->GetWidth(),
                                           Drawn.Sheets[Page]->GetHeight(), Atlas});
    }
    std::vector<std::string> NotUtf8;
    Set.Atlases = MakeAtlases(Plan, Drawn.Outcomes, Request, &NotUtf8);
    for (const std::string &Name : NotUtf8)
        Set.Warnings.push_back(Name + ": the name is not valid UTF-8, so the atlas gives it with U+FFFD for the " +
                               "bytes that are not, and it no longer matches the file's name");
}

bool PrepareOutputs(const CSheetPlan &Plan, const CDrawnPages &Drawn, const std::string &Output,
                    const COutputOptions &Options, COutputSet &Set, CSourceFailure &Failure) {
    if (Drawn.Sheets.empty() || !Drawn.Sheets[0]->GetPixels())
        return Failed("", "nothing was composed, so " + Output + " was not written", Failure);
    Set.Names = NameOutputs(Drawn.Sheets.size(), Output, Options);
    const COutputChecks Checks{Options.Png, Options.Force, !Options.FormatFromName, Options.FormatFromName};
    if (!MayWriteOutputs(Plan, Drawn.Outcomes, Set.Names, Checks, Set.Warnings)) return Recorded(Failure);
    WarnOfTheSheet(Drawn, Output, Options, Set.Warnings);
    if (Plan.BitsPerPixel == 0)
        return Failed("", "could not write the sheet to " + Output + ": a sheet of palette frames has no pixels",
                      Failure);
    if (!Options.Atlas.empty()) MakeAtlasTexts(Plan, Drawn, Options, Set);
    if (Options.Depfile.empty()) return true;
    std::vector<std::string> Targets = Set.Names.Sheets;
    Targets.insert(Targets.end(), Set.Names.Atlases.begin(), Set.Names.Atlases.end());
    return MakeDepfileRule(Targets, PlanInputs(Plan), Set.Depfile) || Recorded(Failure);
}

static bool SendToFile(void *File, const void *Data, size_t Size) {
    return static_cast<CReplaceFile *>(File)->Write(Data, Size);
}

// The sheet's bytes in the form asked for, into a replacement not yet committed.
static bool WriteSheet(const CBitmapImage &Sheet, const std::string &Name, const COutputOptions &Options,
                       CReplaceFile &File) {
    if (!File.Open(Name.c_str())) return false;
    if (!Options.Png) return Sheet.Write(File) && File.Prepare();
    CPngCompression Compression;
    if (Options.PngLevel >= 0) Compression.Level = Options.PngLevel;
    // Bands of the sheet compress on any thread; the bytes are the same on any number.
    Compression.Threads = ThreadsForAll(Options.Threads);
    Compression.Software = OwnPngSoftware; // a rerun knows the sheet for its own
    return EncodePng(Sheet.GetView(), SendToFile, &File, Name.c_str(), Compression) && File.Prepare();
}

static bool WriteText(const std::string &Name, const std::string &Text, CReplaceFile &File) {
    return File.Open(Name.c_str()) && File.Write(Text.data(), Text.size()) && File.Prepare();
}

namespace {

// One output of the set: which kind, and its name.
struct COutput {
    const char *What; // "sheet", "atlas", "depfile"
    const std::string *Name;
};

} // namespace

static bool FailToWrite(const COutput &Output, CSourceFailure &Failure) {
    return Failed("", std::string("could not write the ") + Output.What + " to " + *Output.Name + ": " +
                          FailureReason(),
                  Failure);
}

bool SaveOutputs(const CDrawnPages &Drawn, const COutputOptions &Options, const COutputSet &Set,
                 CSourceFailure &Failure) {
    const COutputNames &Names = Set.Names;
    std::vector<COutput> Outputs;
    for (const std::string &Sheet : Names.Sheets) Outputs.push_back(COutput{"sheet", &Sheet});
    for (const std::string &Atlas : Names.Atlases) Outputs.push_back(COutput{"atlas", &Atlas});
    if (!Names.Depfile.empty()) Outputs.push_back(COutput{"depfile", &Names.Depfile});
    std::vector<std::unique_ptr<CReplaceFile>> Files;
    for (size_t Index = 0; Index < Outputs.size(); ++Index) {
        Files.push_back(std::unique_ptr<CReplaceFile>(new CReplaceFile));
        CReplaceFile &File = *Files.back();
        const size_t Atlas = Index - Names.Sheets.size();
        const bool Written = Index < Names.Sheets.size() ? WriteSheet(*Drawn.Sheets[Index], Names.Sheets[Index], Options, File)
                             : Atlas < Names.Atlases.size() ? WriteText(Names.Atlases[Atlas], Set.Atlases[Atlas], File)
                                                            : WriteText(Names.Depfile, Set.Depfile, File);
        if (!Written) return FailToWrite(Outputs[Index], Failure);
    }
    std::vector<CReplaceFile *> Committed;
    for (const std::unique_ptr<CReplaceFile> &File : Files) Committed.push_back(File.get());
    int Met = -1;
    if (CommitTogether(Committed.data(), int(Committed.size()), &Met)) {
        std::vector<std::string> Written;
        for (const COutput &Output : Outputs) Written.push_back(*Output.Name);
        KeepFolderTimes(Set.InputFolders, Written);
        return true;
    }
    // The failure says which file it met, by its place among them; one that is
    // no file's is the save's, reported with the sheet.
    return FailToWrite(Outputs[Met < 0 ? 0 : size_t(Met)], Failure);
}

static const char *FormOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA" : BitsPerPixel == 24 ? "RGB" : "gray";
}

static std::string Counted(size_t Count, const char *One, const char *Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

std::string DescribeSaved(const CSheetPlan &Plan, const CDrawnPages &Drawn, const COutputSet &Set, bool Packed) {
    const COutputNames &Names = Set.Names;
    const auto Span = [](const std::vector<std::string> &List) {
        return List.size() == 1 ? List[0] : List.front() + " … " + List.back();
    };
    std::string Text = "Saved " + Span(Names.Sheets) + ": ";
    if (Drawn.Sheets.size() == 1)
        Text += std::to_string(Drawn.Sheets[0]->GetWidth()) + " × " + std::to_string(Drawn.Sheets[0]->GetHeight()) + " ";
    else
        Text += Counted(Drawn.Sheets.size(), "page", "pages") + " ";
    Text += std::string(FormOf(Plan.BitsPerPixel)) + ", " + Counted(Plan.Cells.size(), "frame", "frames");
    if (Packed) Text += " of " + Counted(Plan.Sources.size(), "source", "sources") + " packed";
    else Text += " in " + Counted(Plan.Sources.size(), "strip", "strips");
    if (!Names.Atlases.empty()) Text += (Names.Atlases.size() == 1 ? "; atlas " : "; atlases ") + Span(Names.Atlases);
    if (!Names.Depfile.empty()) Text += "; depfile " + Names.Depfile;
    return Text;
}
