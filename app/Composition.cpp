#include "app/Composition.h"

#include "app/Atlas.h"
#include "app/Depfile.h"
#include "app/OutputCheck.h"
#include "app/SheetDraw.h"
#include "app/ThreadCount.h"
#include "image/BitmapImage.h"
#include "image/PngWriter.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/ReplaceFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The largest texture most GPUs load, on either side.
enum { MaxTextureSide = 16384 };

// The one standard error line of a failure: the file or spec, and the reason.
static void PrintReason(const std::string &Subject, const std::string &Reason) {
    if (Subject.empty()) fprintf(stderr, "frameloom: %s\n", Reason.c_str());
    else fprintf(stderr, "frameloom: %s: %s\n", Subject.c_str(), Reason.c_str());
}

// The failure an operation recorded, printed.
static bool PrintFailure() {
    PrintReason(FailureSubject(), FailureReason());
    return false;
}

namespace {

// Prints what a run says as it goes: each source as it is drawn, with its echo
// and warnings and, where the run stops, its message and reason; and counts the
// warnings, which fail a strict run.
class CRunReport : public CDrawReporter {
public:
    CRunReport(const CSheetPlan &Plan, FILE *Messages) : Plan(Plan), Messages(Messages) {}

    void SourceDrawn(size_t Index, const CDrawnSource &Drawn) override {
        const CPlannedSource &Planned = Plan.Sources[Index];
        Echo(Planned.Spec);
        for (const std::string &Warning : Planned.Warnings) Warn(Warning);
        if (Drawn.OddFrames > 0) WarnOfOddFrames(Planned, Drawn);
        if (Drawn.Failure.Failed) Fail(Drawn.Failure);
    }

    // The spec at which planning stopped, once every source before it is drawn.
    void PlanStopped() {
        Echo(Plan.StopEcho);
        for (const std::string &Warning : Plan.StopWarnings) Warn(Warning);
        Fail(Plan.Stop);
    }

    void Say(const std::string &Text) {
        if (Messages) fprintf(Messages, "%s\n", Text.c_str());
    }

    void Warn(const std::string &Text) {
        fprintf(stderr, "frameloom: warning: %s\n", Text.c_str());
        ++Warnings;
    }

    int WarningCount() const { return Warnings; }

private:
    void Echo(const std::string &Spec) { Say(Spec); }

    void Fail(const CSourceFailure &Failure) {
        if (!Failure.Message.empty()) Say(Failure.Message);
        PrintReason(Failure.Subject, Failure.Reason);
    }

    void WarnOfOddFrames(const CPlannedSource &Planned, const CDrawnSource &Drawn) {
        char Name[FrameNameSize];
        GetSequenceFrameName(Planned.Source, SequenceOf(Plan, Planned), Drawn.FirstOddFrame, Name);
        std::string Text = std::string(Name) + ": frame " + std::to_string(Drawn.FirstOddFrame) + " is " +
                           std::to_string(Drawn.OddWidth) + " × " + std::to_string(Drawn.OddHeight) +
                           " pixels, frame 0 is " + std::to_string(Planned.Source.FrameWidth) + " × " +
                           std::to_string(Planned.Source.FrameHeight);
        if (Drawn.OddFrames > 1) Text += ", and " + std::to_string(Drawn.OddFrames - 1) + " more frames differ";
        Warn(Text + "; each frame is cut with its own size");
    }

    const CSheetPlan &Plan;
    FILE *Messages;
    int Warnings = 0;
};

} // namespace

// How many of the plan's sources a sheet grown source by source, as the sheet
// of a run in order grows, can hold: for when the sheet cannot be had at its
// final size at once. The first source it cannot hold fails, with the size it
// needed.
static size_t GrowSheet(const CSheetPlan &Plan, CBitmapImage &Sheet, CSourceFailure &Failure) {
    Sheet.Clear();
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        const CPlannedSource &Planned = Plan.Sources[Index];
        if (Sheet.Ensure(Planned.Right, Planned.Bottom, Plan.BitsPerPixel)) continue;
        const int Width = Sheet.GetPixels() ? std::max(Sheet.GetWidth(), Planned.Right) : Planned.Right;
        const int Height = Sheet.GetPixels() ? std::max(Sheet.GetHeight(), Planned.Bottom) : Planned.Bottom;
        FailBitmap(Planned.Spec,
                   "not enough memory for a sheet of " + std::to_string(Width) + " × " + std::to_string(Height) +
                       " pixels",
                   Failure);
        return Index;
    }
    return Plan.Sources.size();
}

// Draws the plan on a sheet allocated once at its final size; where that much
// memory cannot be had, on a sheet as large as the sources before the first it
// cannot hold, which then fails. True when every source was drawn.
static bool DrawPlan(const CSheetPlan &Plan, const CComposeOptions &Options, CBitmapImage &Sheet,
                     CRunReport &Report, std::vector<CFrameOutcome> &Outcomes) {
    if (Plan.Sources.empty()) return true;
    CDrawOptions Drawing;
    // A way out, and the measure of what the fast path brings.
    const char *Decoder = getenv("FRAMELOOM_DECODER");
    Drawing.FastPath = !Decoder || strcmp(Decoder, "libpng") != 0;
    const int Threads = Options.Threads > 0 ? Options.Threads : ChooseThreadCount(Plan);
    size_t Held = Plan.Sources.size();
    CSourceFailure Growth;
    if (!Sheet.Create(Plan.Width, Plan.Height, Plan.BitsPerPixel)) Held = GrowSheet(Plan, Sheet, Growth);
    const size_t Drawn = DrawSheet(Plan, Held, Sheet.GetView(), Threads, Drawing, Report, Outcomes);
    if (Drawn < Held) return false;
    if (Held == Plan.Sources.size()) return true;
    Report.SourceDrawn(Held, CDrawnSource{Growth});
    return false;
}

static bool HasExtension(const char *Name, const char *Extension) {
    const size_t Length = strlen(Name), Wanted = strlen(Extension);
    return Length >= Wanted && strcasecmp(Name + Length - Wanted, Extension) == 0;
}

// What the sheet's size and form are worth a word about.
static void WarnOfTheSheet(const CBitmapImage &Sheet, const char *OutputName, const CComposeOptions &Options,
                           CRunReport &Report) {
    if (Sheet.GetWidth() > MaxTextureSide || Sheet.GetHeight() > MaxTextureSide)
        Report.Warn("the sheet is " + std::to_string(Sheet.GetWidth()) + " × " + std::to_string(Sheet.GetHeight()) +
                    " pixels; most GPUs load textures of at most " + std::to_string(int(MaxTextureSide)) + " × " +
                    std::to_string(int(MaxTextureSide)));
    if (Options.Png) return;
    const char *Extension = GetExtension(OutputName);
    if (!Options.FormatFromName && HasExtension(OutputName, ".png"))
        Report.Warn(std::string(OutputName) + ": the sheet is written in BMP form whatever the name's extension " +
                    "(--png writes a PNG file)");
    // A BMP sheet under a .png name was asked for with --bmp: no slip of the name.
    if (Options.FormatFromName && *Extension && !HasExtension(OutputName, ".bmp") &&
        !HasExtension(OutputName, ".png"))
        Report.Warn(std::string(OutputName) + ": the name ends in neither .png nor .bmp; the sheet is written in BMP " +
                    "form (--png writes a PNG file)");
    if (!Options.Atlas.empty() && Sheet.GetBitsPerPixel() == 32)
        Report.Warn(std::string(OutputName) + ": browsers drop a BMP file's alpha, so a game that loads the atlas in " +
                    "a browser shows these cells opaque; write the sheet as a PNG file (name it .png)");
}

static bool SendToFile(void *File, const void *Data, size_t Size) {
    return static_cast<CReplaceFile *>(File)->Write(Data, Size);
}

// The sheet's bytes in the form asked for, into a replacement not yet committed.
static bool WriteSheet(CBitmapImage &Sheet, const char *OutputName, const CComposeOptions &Options,
                       CReplaceFile &File) {
    if (!File.Open(OutputName)) return false;
    if (!Options.Png) return Sheet.Write(File);
    CPngCompression Compression;
    if (Options.PngLevel >= 0) Compression.Level = Options.PngLevel;
    return EncodePng(Sheet.GetView(), SendToFile, &File, OutputName, Compression);
}

static bool WriteText(const std::string &Name, const std::string &Text, CReplaceFile &File) {
    return File.Open(Name.c_str()) && File.Write(Text.data(), Text.size()) && File.Prepare();
}

static bool FailToWrite(const char *What, const std::string &Name) {
    PrintReason("", std::string("could not write the ") + What + " to " + Name + ": " + FailureReason());
    return false;
}

// The texts written beside the sheet.
struct COutputTexts {
    std::string Atlas, Depfile;
};

// The sheet and the files beside it, written in full and saved to disk before
// any takes the place of an older file, then put in place together: a failure
// leaves every old file alone, and runs at once never mix their files.
static bool SaveOutputs(CBitmapImage &Sheet, const char *OutputName, const CComposeOptions &Options,
                        const COutputTexts &Texts) {
    CReplaceFile SheetFile, AtlasFile, DepFile;
    if (!WriteSheet(Sheet, OutputName, Options, SheetFile) || !SheetFile.Prepare())
        return FailToWrite("sheet", OutputName);
    CReplaceFile *Files[3] = {&SheetFile};
    int Count = 1;
    if (!Options.Atlas.empty()) {
        if (!WriteText(Options.Atlas, Texts.Atlas, AtlasFile)) return FailToWrite("atlas", Options.Atlas);
        Files[Count++] = &AtlasFile;
    }
    if (!Options.Depfile.empty()) {
        if (!WriteText(Options.Depfile, Texts.Depfile, DepFile)) return FailToWrite("depfile", Options.Depfile);
        Files[Count++] = &DepFile;
    }
    if (CommitTogether(Files, Count)) return true;
    // The failure names the file it met.
    if (Options.Atlas == FailureSubject()) return FailToWrite("atlas", Options.Atlas);
    if (Options.Depfile == FailureSubject()) return FailToWrite("depfile", Options.Depfile);
    return FailToWrite("sheet", OutputName);
}

// The atlas and the depfile the options ask for; false after saying why one
// cannot be had.
static bool MakeTexts(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const CBitmapImage &Sheet,
                      const char *OutputName, const CComposeOptions &Options, CRunReport &Report,
                      COutputTexts &Texts) {
    if (!Options.Atlas.empty()) {
        CAtlasSheet Described;
        Described.Image = SheetNameForAtlas(OutputName, Options.Atlas);
        Described.Width = Sheet.GetWidth();
        Described.Height = Sheet.GetHeight();
        Described.BitsPerPixel = Sheet.GetBitsPerPixel();
        std::vector<std::string> NotUtf8;
        Texts.Atlas = MakeAtlas(Plan, Outcomes, Described, &NotUtf8);
        for (const std::string &Name : NotUtf8)
            Report.Warn(Name + ": the name is not valid UTF-8, so the atlas gives it with U+FFFD for the bytes " +
                        "that are not, and names a file that does not exist");
    }
    if (Options.Depfile.empty()) return true;
    std::vector<std::string> Targets = {OutputName};
    if (!Options.Atlas.empty()) Targets.push_back(Options.Atlas);
    return MakeDepfileRule(Targets, PlanInputs(Plan), Texts.Depfile) || PrintFailure();
}

static const char *FormOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA" : BitsPerPixel == 24 ? "RGB" : "gray";
}

static std::string Counted(size_t Count, const char *One, const char *Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// "Saved sheet.png: 384 × 144 RGBA, 24 frames in 3 strips; atlas sheet.json".
static std::string Summary(const CSheetPlan &Plan, const CBitmapImage &Sheet, const char *OutputName,
                           const CComposeOptions &Options) {
    std::string Text = std::string("Saved ") + OutputName + ": " + std::to_string(Sheet.GetWidth()) + " × " +
                       std::to_string(Sheet.GetHeight()) + " " + FormOf(Sheet.GetBitsPerPixel()) + ", " +
                       Counted(Plan.Cells.size(), "frame", "frames") + " in " +
                       Counted(Plan.Sources.size(), "strip", "strips");
    if (!Options.Atlas.empty()) Text += "; atlas " + Options.Atlas;
    if (!Options.Depfile.empty()) Text += "; depfile " + Options.Depfile;
    return Text;
}

// Writes the finished sheet; a sheet that could not be written is a failed run.
static bool SaveSheet(CBitmapImage &Sheet, const char *OutputName, const CSheetPlan &Plan,
                      const CComposeOptions &Options, CRunReport &Report, const std::vector<CFrameOutcome> &Outcomes) {
    Report.Say(std::string("Saving ") + OutputName + "...");
    if (!Sheet.GetPixels()) {
        PrintReason("", std::string("nothing was composed, so ") + OutputName + " was not written");
        return false;
    }
    if (!MayWriteOutputs(Plan, Outcomes, COutputNames{OutputName, Options.Atlas, Options.Depfile}, Options.Png,
                         Options.Force))
        return PrintFailure();
    WarnOfTheSheet(Sheet, OutputName, Options, Report);
    if (Sheet.GetBitsPerPixel() == 0) {
        PrintReason("", std::string("could not write the sheet to ") + OutputName + ": a sheet of palette frames "
                    "has no pixels");
        return false;
    }
    COutputTexts Texts;
    if (!MakeTexts(Plan, Outcomes, Sheet, OutputName, Options, Report, Texts)) return false;
    if (Options.Strict && Report.WarningCount() > 0) {
        PrintReason("", "--strict makes the warnings above errors; nothing was written");
        return false;
    }
    if (!SaveOutputs(Sheet, OutputName, Options, Texts)) return false;
    if (Options.Summary) Report.Say(Summary(Plan, Sheet, OutputName, Options));
    return true;
}

bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
    CSheetPlan Plan;
    PlanSheet(SourceList, Options.Plan, Plan);
    CRunReport Report(Plan, Options.Messages);
    CBitmapImage Sheet;
    std::vector<CFrameOutcome> Outcomes;
    if (!DrawPlan(Plan, Options, Sheet, Report, Outcomes)) return false;
    if (Plan.Stops) {
        Report.PlanStopped();
        return false;
    }
    return SaveSheet(Sheet, OutputName, Plan, Options, Report, Outcomes);
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeSheet(SourceList, OutputName, CComposeOptions());
}
