#include "app/Composition.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/SheetDraw.h"
#include "image/BitmapImage.h"
#include "std/Failure.h"
#include "std/Path.h"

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
    CRunReport(const CSheetPlan &Plan, FILE *Messages) : Plan(Plan), Messages(Messages) {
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
    }

    // The spec at which planning stopped, once every source before it is drawn.
    void PlanStopped() {
        Echo(Plan.StopEcho);
        for (const std::string &Warning : Plan.StopWarnings) PrintWarning(Warning);
        Fail(Plan.Stop);
    }

    bool ReadsFile(const CFileId &File) const { return std::find(Files.begin(), Files.end(), File) != Files.end(); }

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

static void WarnOfTheSheet(const CBitmapImage &Sheet, const char *OutputName) {
    if (Sheet.GetWidth() > MaxTextureSide || Sheet.GetHeight() > MaxTextureSide)
        PrintWarning("the sheet is " + std::to_string(Sheet.GetWidth()) + " × " + std::to_string(Sheet.GetHeight()) +
                     " pixels; most GPUs load textures of at most " + std::to_string(int(MaxTextureSide)) + " × " +
                     std::to_string(int(MaxTextureSide)));
    const size_t Length = strlen(OutputName);
    if (Length >= 4 && strcasecmp(OutputName + Length - 4, ".png") == 0)
        PrintWarning(std::string(OutputName) + ": the sheet is written in BMP form whatever the name's extension");
}

// Writes the finished sheet; a sheet that could not be written is a failed run.
static bool SaveSheet(const CBitmapImage &Sheet, const char *OutputName, CRunReport &Report) {
    const std::string Saving = std::string("Saving ") + OutputName + "...";
    Report.Say(Saving.c_str());
    if (!Sheet.GetPixels()) {
        PrintReason("", std::string("nothing was composed, so ") + OutputName + " was not written");
        return false;
    }
    CFileId Output;
    if (GetFileId(OutputName, Output) && Report.ReadsFile(Output)) {
        PrintReason(OutputName, "is one of the frames this run reads; the sheet was not written over it");
        return false;
    }
    WarnOfTheSheet(Sheet, OutputName);
    if (!Sheet.Save(OutputName)) {
        PrintReason("", std::string("could not write the sheet to ") + OutputName + ": " + FailureReason());
        return false;
    }
    return true;
}

bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
    CSheetPlan Plan;
    PlanSheet(SourceList, Options.Plan, Plan);
    CRunReport Report(Plan, Options.Messages);
    CBitmapImage Sheet;
    if (!DrawPlan(Plan, Options, Sheet, Report)) return false;
    if (Plan.Stops) {
        Report.PlanStopped();
        return false;
    }
    return SaveSheet(Sheet, OutputName, Report);
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeSheet(SourceList, OutputName, CComposeOptions());
}
