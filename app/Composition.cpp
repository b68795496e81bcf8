#include "app/Composition.h"

#include "app/Atlas.h"
#include "app/SheetDraw.h"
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

static void PrintWarning(const std::string &Text) { fprintf(stderr, "frameloom: warning: %s\n", Text.c_str()); }

// The one standard error line of a failure: the file or spec, and the reason.
static void PrintReason(const std::string &Subject, const std::string &Reason) {
    if (Subject.empty()) fprintf(stderr, "frameloom: %s\n", Reason.c_str());
    else fprintf(stderr, "frameloom: %s: %s\n", Subject.c_str(), Reason.c_str());
}

namespace {

// Prints each source as it is drawn: its echo and warnings, and where the run
// stops, its message and reason. Keeps the frames read, which the save must
// not replace.
class CRunReport : public CDrawReporter {
public:
    CRunReport(const CSheetPlan &Plan, FILE *Messages, bool KeepFrames)
        : Plan(Plan), Messages(Messages), KeepFrames(KeepFrames) {
        for (const CPlannedSequence &Sequence : Plan.Sequences)
            if (Sequence.HasFirstFrame) Files.push_back(Sequence.FirstFrame);
    }

    void SourceDrawn(size_t Index, const CDrawnSource &Drawn) override {
        const CPlannedSource &Planned = Plan.Sources[Index];
        Echo(Planned.Spec);
        for (const std::string &Warning : Planned.Warnings) PrintWarning(Warning);
        if (Drawn.OddFrames > 0) WarnOfOddFrames(Planned, Drawn);
        if (Drawn.Failure.Failed) Fail(Drawn.Failure);
        Files.insert(Files.end(), Drawn.Files.begin(), Drawn.Files.end());
        if (KeepFrames) Frames.push_back(Drawn.Frames);
    }

    bool KeepsFrames() const override { return KeepFrames; }

    // The spec at which planning stopped, once every source before it is drawn.
    void PlanStopped() {
        Echo(Plan.StopEcho);
        for (const std::string &Warning : Plan.StopWarnings) PrintWarning(Warning);
        Fail(Plan.Stop);
    }

    bool ReadsFile(const char *Name) const {
        CFileId File;
        return GetFileId(Name, File) && std::find(Files.begin(), Files.end(), File) != Files.end();
    }

    // Every source's frames as drawn, when they were kept for an atlas.
    std::vector<std::vector<CFrameOutcome>> Frames;

    void Say(const char *Text) {
        if (Messages) fprintf(Messages, "%s\n", Text);
    }

private:
    void Echo(const std::string &Spec) { Say(Spec.c_str()); }

    void Fail(const CSourceFailure &Failure) {
        if (!Failure.Message.empty()) Say(Failure.Message.c_str());
        PrintReason(Failure.Subject, Failure.Reason);
    }

    void WarnOfOddFrames(const CPlannedSource &Planned, const CDrawnSource &Drawn) {
        char Name[FrameNameSize];
        GetFrameFileName(Plan.Sequences[Planned.Sequence].BaseName.c_str(), Drawn.FirstOddFrame, Planned.Source,
                         Name);
        std::string Text = std::string(Name) + ": frame " + std::to_string(Drawn.FirstOddFrame) + " is " +
                           std::to_string(Drawn.OddWidth) + " × " + std::to_string(Drawn.OddHeight) +
                           " pixels, frame 0 is " + std::to_string(Planned.Source.FrameWidth) + " × " +
                           std::to_string(Planned.Source.FrameHeight);
        if (Drawn.OddFrames > 1) Text += ", and " + std::to_string(Drawn.OddFrames - 1) + " more frames differ";
        PrintWarning(Text + "; each frame is cut with its own size");
    }

    const CSheetPlan &Plan;
    FILE *Messages;
    bool KeepFrames;
    std::vector<CFileId> Files;
};

} // namespace

// Draws the plan on a sheet allocated once at its final size; where that much
// memory cannot be had, the sheet grows source by source as an in-order run
// grows it, and the source that needs what cannot be had is the one that fails.
static bool DrawPlan(const CSheetPlan &Plan, const CComposeOptions &Options, CBitmapImage &Sheet,
                     CRunReport &Report) {
    if (Plan.Sources.empty()) return true;
    CDrawOptions Drawing;
    // A way out, and the measure of what the fast path brings.
    const char *Decoder = getenv("FRAMELOOM_DECODER");
    Drawing.FastPath = !Decoder || strcmp(Decoder, "libpng") != 0;
    size_t Drawn;
    if (Sheet.Create(Plan.Width, Plan.Height, Plan.BitsPerPixel)) {
        const int Threads = Options.Threads > 0 ? Options.Threads : ChooseThreadCount(Plan);
        Drawn = DrawSheet(Plan, Sheet.GetView(), Threads, Drawing, Report);
    } else {
        Sheet.Clear();
        Drawn = DrawGrowingSheet(Plan, Sheet, Drawing, Report);
    }
    return Drawn == Plan.Sources.size();
}

static void WarnOfTheSheet(const CBitmapImage &Sheet, const char *OutputName, bool Png) {
    if (Sheet.GetWidth() > MaxTextureSide || Sheet.GetHeight() > MaxTextureSide)
        PrintWarning("the sheet is " + std::to_string(Sheet.GetWidth()) + " × " + std::to_string(Sheet.GetHeight()) +
                     " pixels; most GPUs load textures of at most " + std::to_string(int(MaxTextureSide)) + " × " +
                     std::to_string(int(MaxTextureSide)));
    const size_t Length = strlen(OutputName);
    if (!Png && Length >= 4 && strcasecmp(OutputName + Length - 4, ".png") == 0)
        PrintWarning(std::string(OutputName) + ": the sheet is written in BMP form whatever the name's extension " +
                     "(--png writes a PNG file)");
}

static bool SendToFile(void *File, const void *Data, size_t Size) {
    return static_cast<CReplaceFile *>(File)->Write(Data, Size);
}

// The sheet's bytes in the form asked for, into a replacement not yet committed.
// A PNG is compressed on as many threads as the draw took; its bytes are the
// same on any number.
static bool WriteSheet(CBitmapImage &Sheet, const char *OutputName, const CSheetPlan &Plan,
                       const CComposeOptions &Options, CReplaceFile &File) {
    if (!File.Open(OutputName)) return false;
    if (!Options.Png) return Sheet.Write(File);
    CPngCompression Compression;
    Compression.Threads = Options.Threads > 0 ? Options.Threads : ChooseThreadCount(Plan);
    return EncodePng(Sheet.GetView(), SendToFile, &File, OutputName, Compression);
}

static bool FailToWrite(const char *What, const std::string &Name) {
    PrintReason("", std::string("could not write the ") + What + " to " + Name + ": " + FailureReason());
    return false;
}

// The sheet and its atlas, written in full and saved to disk before either
// takes the place of an older file, so a failure leaves both old files alone.
static bool SaveOutputs(CBitmapImage &Sheet, const char *OutputName, const CSheetPlan &Plan,
                        const CComposeOptions &Options, CRunReport &Report) {
    CReplaceFile SheetFile, AtlasFile;
    if (!WriteSheet(Sheet, OutputName, Plan, Options, SheetFile) || !SheetFile.Prepare())
        return FailToWrite("sheet", OutputName);
    if (!Options.Atlas.empty()) {
        CAtlasSheet Described;
        Described.Image = SheetNameForAtlas(OutputName, Options.Atlas);
        Described.Width = Sheet.GetWidth();
        Described.Height = Sheet.GetHeight();
        Described.BitsPerPixel = Sheet.GetBitsPerPixel();
        const std::string Text = MakeAtlas(Plan, Report.Frames, Described);
        if (!AtlasFile.Open(Options.Atlas.c_str()) || !AtlasFile.Write(Text.data(), Text.size()) ||
            !AtlasFile.Prepare())
            return FailToWrite("atlas", Options.Atlas);
    }
    if (!SheetFile.Commit()) return FailToWrite("sheet", OutputName);
    if (!Options.Atlas.empty() && !AtlasFile.Commit()) return FailToWrite("atlas", Options.Atlas);
    return true;
}

// Writes the finished sheet; a sheet that could not be written is a failed run.
static bool SaveSheet(CBitmapImage &Sheet, const char *OutputName, const CSheetPlan &Plan,
                      const CComposeOptions &Options, CRunReport &Report) {
    const std::string Saving = std::string("Saving ") + OutputName + "...";
    Report.Say(Saving.c_str());
    if (!Sheet.GetPixels()) {
        PrintReason("", std::string("nothing was composed, so ") + OutputName + " was not written");
        return false;
    }
    for (const char *Name : {OutputName, Options.Atlas.c_str()})
        if (*Name && Report.ReadsFile(Name)) {
            PrintReason(Name, "is one of the frames this run reads; the sheet was not written over it");
            return false;
        }
    CFileId SheetId, AtlasId;
    if (!Options.Atlas.empty() && GetFileId(OutputName, SheetId) && GetFileId(Options.Atlas.c_str(), AtlasId) &&
        SheetId == AtlasId) {
        PrintReason(Options.Atlas, "names the same file as the sheet; neither was written");
        return false;
    }
    WarnOfTheSheet(Sheet, OutputName, Options.Png);
    if (Sheet.GetBitsPerPixel() == 0) {
        PrintReason("", std::string("could not write the sheet to ") + OutputName + ": a sheet of palette frames "
                    "has no pixels");
        return false;
    }
    return SaveOutputs(Sheet, OutputName, Plan, Options, Report);
}

bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
    CSheetPlan Plan;
    PlanSheet(SourceList, Options.Plan, Plan);
    CRunReport Report(Plan, Options.Messages, !Options.Atlas.empty());
    CBitmapImage Sheet;
    if (!DrawPlan(Plan, Options, Sheet, Report)) return false;
    if (Plan.Stops) {
        Report.PlanStopped();
        return false;
    }
    return SaveSheet(Sheet, OutputName, Plan, Options, Report);
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeSheet(SourceList, OutputName, CComposeOptions());
}
