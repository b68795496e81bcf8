#include "app/Composition.h"

#include "app/Atlas.h"
#include "app/Depfile.h"
#include "app/OutputCheck.h"
#include "app/SheetDraw.h"
#include "image/BitmapImage.h"
#include "image/PngWriter.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/ReplaceFile.h"
#include "std/Threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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
        if (!Plan.StopEcho.empty()) Echo(Plan.StopEcho);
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

    // A failure of the whole run rather than of one source.
    void Failed(const CSourceFailure &Failure) { Fail(Failure); }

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

// The sheets of a run: one, or a page each.
typedef std::vector<std::unique_ptr<CBitmapImage>> CSheets;

// Draws the plan on sheets allocated once at their final size. Where one sheet
// cannot have that much memory, it is drawn as large as the sources before the
// first it cannot hold, which then fails; where pages cannot, their frames are
// only read, and the run fails after them. True when every source was drawn.
static bool DrawPlan(const CSheetPlan &Plan, const CComposeOptions &Options, CSheets &Sheets, CRunReport &Report,
                     std::vector<CFrameOutcome> &Outcomes) {
    if (Plan.Sources.empty()) return true;
    CDrawOptions Drawing;
    Drawing.FastPath = Options.FastPath;
    const int Threads = ChooseDrawThreads(Plan, Options.Plan.Threads);
    size_t Held = Plan.Sources.size();
    CSourceFailure Growth;
    for (const CPageSize &Page : Plan.Pages) {
        Sheets.push_back(std::unique_ptr<CBitmapImage>(new CBitmapImage));
        if (Sheets.back()->Create(Page.Width, Page.Height, Plan.BitsPerPixel)) continue;
        if (Plan.Pages.size() == 1) {
            Held = GrowSheet(Plan, *Sheets[0], Growth);
        } else {
            FailBitmap("", "not enough memory for page " + std::to_string(Sheets.size() - 1) + ", a sheet of " +
                               std::to_string(Page.Width) + " × " + std::to_string(Page.Height) + " pixels",
                       Growth);
            Sheets.clear();
        }
        break;
    }
    std::vector<CPixelView> Views;
    for (const std::unique_ptr<CBitmapImage> &Sheet : Sheets) Views.push_back(Sheet->GetView());
    const size_t Drawn = DrawSheet(Plan, Held, Views, Threads, Drawing, Report, Outcomes);
    if (Drawn < Held) return false;
    if (Held < Plan.Sources.size()) Report.SourceDrawn(Held, CDrawnSource{Growth});
    else if (Growth.Failed) Report.Failed(Growth);
    return !Growth.Failed;
}

static bool HasExtension(const char *Name, const char *Extension) {
    const size_t Length = strlen(Name), Wanted = strlen(Extension);
    return Length >= Wanted && strcasecmp(Name + Length - Wanted, Extension) == 0;
}

// What the sheet's size and form are worth a word about.
static void WarnOfTheSheet(const CSheets &Sheets, const char *OutputName, const CComposeOptions &Options,
                           CRunReport &Report) {
    for (const std::unique_ptr<CBitmapImage> &Sheet : Sheets)
        if (Sheet->GetWidth() > MaxTextureSide || Sheet->GetHeight() > MaxTextureSide) {
            Report.Warn("the sheet is " + std::to_string(Sheet->GetWidth()) + " × " +
                        std::to_string(Sheet->GetHeight()) + " pixels; most GPUs load textures of at most " +
                        std::to_string(int(MaxTextureSide)) + " × " + std::to_string(int(MaxTextureSide)));
            break;
        }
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
    if (!Options.Atlas.empty() && !Sheets.empty() && Sheets[0]->GetBitsPerPixel() == 32)
        Report.Warn(std::string(OutputName) + ": browsers drop a BMP file's alpha, so a game that loads the atlas in " +
                    "a browser shows these cells opaque; write the sheet as a PNG file (name it .png)");
}

static bool SendToFile(void *File, const void *Data, size_t Size) {
    return static_cast<CReplaceFile *>(File)->Write(Data, Size);
}

// The sheet's bytes in the form asked for, into a replacement not yet committed.
static bool WriteSheet(CBitmapImage &Sheet, const std::string &Name, const CComposeOptions &Options,
                       CReplaceFile &File) {
    if (!File.Open(Name.c_str())) return false;
    if (!Options.Png) return Sheet.Write(File) && File.Prepare();
    CPngCompression Compression;
    if (Options.PngLevel >= 0) Compression.Level = Options.PngLevel;
    // Bands of the sheet compress on any thread; the bytes are the same on any number.
    Compression.Threads = ThreadsForAll(Options.Plan.Threads);
    return EncodePng(Sheet.GetView(), SendToFile, &File, Name.c_str(), Compression) && File.Prepare();
}

static bool WriteText(const std::string &Name, const std::string &Text, CReplaceFile &File) {
    return File.Open(Name.c_str()) && File.Write(Text.data(), Text.size()) && File.Prepare();
}

static bool FailToWrite(const char *What, const std::string &Name) {
    PrintReason("", std::string("could not write the ") + What + " to " + Name + ": " + FailureReason());
    return false;
}

// Pattern with each {n} made the page's number: sheet{n}.png, page 2, is sheet2.png.
static std::string PageName(const std::string &Pattern, size_t Page) {
    std::string Name = Pattern;
    for (size_t At; (At = Name.find("{n}")) != std::string::npos;) Name.replace(At, 3, std::to_string(Page));
    return Name;
}

// What a run writes: a sheet for each page, an atlas for each page or one for
// all, the depfile, and their texts.
struct COutputs {
    COutputNames Names;
    std::vector<std::string> Atlases;
    std::string Depfile;
};

static COutputs NameOutputs(const CSheets &Sheets, const char *OutputName, const CComposeOptions &Options) {
    COutputs Outputs;
    Outputs.Names.Paged = Options.Plan.Pages;
    Outputs.Names.Depfile = Options.Depfile;
    for (size_t Page = 0; Page < Sheets.size(); ++Page) {
        Outputs.Names.Sheets.push_back(Options.Plan.Pages ? PageName(OutputName, Page) : OutputName);
        if (!Options.Atlas.empty() && (Page == 0 || Options.AtlasFormat != AtlasPhaser))
            Outputs.Names.Atlases.push_back(Options.AtlasFormat == AtlasPhaser || !Options.Plan.Pages
                                                ? Options.Atlas
                                                : PageName(Options.Atlas, Page));
    }
    return Outputs;
}

// The sheets and the files beside them, written in full and saved to disk
// before any takes the place of an older file, then put in place together: a
// failure leaves every old file alone, and runs at once never mix their files.
static bool SaveOutputs(CSheets &Sheets, const CComposeOptions &Options, const COutputs &Outputs) {
    const COutputNames &Names = Outputs.Names;
    std::vector<std::unique_ptr<CReplaceFile>> Files;
    const auto Open = [&Files] {
        Files.push_back(std::unique_ptr<CReplaceFile>(new CReplaceFile));
        return Files.back().get();
    };
    for (size_t Page = 0; Page < Sheets.size(); ++Page)
        if (!WriteSheet(*Sheets[Page], Names.Sheets[Page], Options, *Open())) return FailToWrite("sheet", Names.Sheets[Page]);
    for (size_t Atlas = 0; Atlas < Names.Atlases.size(); ++Atlas)
        if (!WriteText(Names.Atlases[Atlas], Outputs.Atlases[Atlas], *Open()))
            return FailToWrite("atlas", Names.Atlases[Atlas]);
    if (!Names.Depfile.empty() && !WriteText(Names.Depfile, Outputs.Depfile, *Open()))
        return FailToWrite("depfile", Names.Depfile);
    std::vector<CReplaceFile *> Committed;
    for (const std::unique_ptr<CReplaceFile> &File : Files) Committed.push_back(File.get());
    int Failed = -1;
    if (CommitTogether(Committed.data(), int(Committed.size()), &Failed)) return true;
    // The failure says which file it met by its place: the sheets, the atlases,
    // then the depfile, as opened above.
    const size_t Met = Failed < 0 ? 0 : size_t(Failed);
    if (Met < Names.Sheets.size()) return FailToWrite("sheet", Names.Sheets[Met]);
    if (Met - Names.Sheets.size() < Names.Atlases.size())
        return FailToWrite("atlas", Names.Atlases[Met - Names.Sheets.size()]);
    if (!Names.Depfile.empty()) return FailToWrite("depfile", Names.Depfile);
    return FailToWrite("sheet", Names.Sheets.empty() ? std::string() : Names.Sheets[0]);
}

// The atlases and the depfile the options ask for; false after saying why one
// cannot be had.
static bool MakeTexts(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const CSheets &Sheets,
                      const CComposeOptions &Options, CRunReport &Report, COutputs &Outputs) {
    const COutputNames &Names = Outputs.Names;
    if (!Options.Atlas.empty()) {
        CAtlasPages Request;
        Request.Format = Options.AtlasFormat;
        Request.BitsPerPixel = Plan.BitsPerPixel;
        for (size_t Page = 0; Page < Sheets.size(); ++Page) {
            const std::string &Atlas = Names.Atlases[Options.AtlasFormat == AtlasPhaser ? 0 : Page];
            Request.Pages.push_back(CAtlasPage{SheetNameForAtlas(Names.Sheets[Page], Atlas), Sheets[Page]->GetWidth(),
                                               Sheets[Page]->GetHeight(), Atlas});
        }
        std::vector<std::string> NotUtf8;
        Outputs.Atlases = MakeAtlases(Plan, Outcomes, Request, &NotUtf8);
        for (const std::string &Name : NotUtf8)
            Report.Warn(Name + ": the name is not valid UTF-8, so the atlas gives it with U+FFFD for the bytes " +
                        "that are not, and it no longer matches the file's name");
    }
    if (Options.Depfile.empty()) return true;
    std::vector<std::string> Targets = Names.Sheets;
    Targets.insert(Targets.end(), Names.Atlases.begin(), Names.Atlases.end());
    return MakeDepfileRule(Targets, PlanInputs(Plan), Outputs.Depfile) || PrintFailure();
}

static const char *FormOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA" : BitsPerPixel == 24 ? "RGB" : "gray";
}

static std::string Counted(size_t Count, const char *One, const char *Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// "Saved sheet.png: 384 × 144 RGBA, 24 frames in 3 strips; atlas sheet.json";
// for pages, the first and last names and their count.
static std::string Summary(const CSheetPlan &Plan, const CSheets &Sheets, const COutputs &Outputs,
                           const CComposeOptions &Options) {
    const COutputNames &Names = Outputs.Names;
    const auto Span = [](const std::vector<std::string> &List) {
        return List.size() == 1 ? List[0] : List.front() + " … " + List.back();
    };
    std::string Text = "Saved " + Span(Names.Sheets) + ": ";
    if (Sheets.size() == 1)
        Text += std::to_string(Sheets[0]->GetWidth()) + " × " + std::to_string(Sheets[0]->GetHeight()) + " ";
    else
        Text += Counted(Sheets.size(), "page", "pages") + " ";
    Text += std::string(FormOf(Plan.BitsPerPixel)) + ", " + Counted(Plan.Cells.size(), "frame", "frames");
    if (Options.Plan.Pack) Text += " of " + Counted(Plan.Sources.size(), "source", "sources") + " packed";
    else Text += " in " + Counted(Plan.Sources.size(), "strip", "strips");
    if (!Names.Atlases.empty()) Text += (Names.Atlases.size() == 1 ? "; atlas " : "; atlases ") + Span(Names.Atlases);
    if (!Names.Depfile.empty()) Text += "; depfile " + Names.Depfile;
    return Text;
}

// Writes the finished sheets; a sheet that could not be written is a failed run.
static bool SaveSheet(CSheets &Sheets, const char *OutputName, const CSheetPlan &Plan, const CComposeOptions &Options,
                      CRunReport &Report, const std::vector<CFrameOutcome> &Outcomes) {
    Report.Say(std::string("Saving ") + OutputName + "...");
    if (Sheets.empty() || !Sheets[0]->GetPixels()) {
        PrintReason("", std::string("nothing was composed, so ") + OutputName + " was not written");
        return false;
    }
    COutputs Outputs = NameOutputs(Sheets, OutputName, Options);
    if (!MayWriteOutputs(Plan, Outcomes, Outputs.Names, Options.Png, Options.Force)) return PrintFailure();
    WarnOfTheSheet(Sheets, OutputName, Options, Report);
    if (Plan.BitsPerPixel == 0) {
        PrintReason("", std::string("could not write the sheet to ") + OutputName + ": a sheet of palette frames "
                    "has no pixels");
        return false;
    }
    if (!MakeTexts(Plan, Outcomes, Sheets, Options, Report, Outputs)) return false;
    if (Options.Strict && Report.WarningCount() > 0) {
        PrintReason("", "--strict makes the warnings above errors; nothing was written");
        return false;
    }
    if (!SaveOutputs(Sheets, Options, Outputs)) return false;
    if (Options.Summary) Report.Say(Summary(Plan, Sheets, Outputs, Options));
    return true;
}

bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
    CSheetPlan Plan;
    PlanSheet(SourceList, Options.Plan, Plan);
    CRunReport Report(Plan, Options.Messages);
    for (const std::string &Warning : Plan.Warnings) Report.Warn(Warning);
    CSheets Sheets;
    std::vector<CFrameOutcome> Outcomes;
    if (!DrawPlan(Plan, Options, Sheets, Report, Outcomes)) return false;
    if (Plan.Stops) {
        Report.PlanStopped();
        return false;
    }
    return SaveSheet(Sheets, OutputName, Plan, Options, Report, Outcomes);
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeSheet(SourceList, OutputName, CComposeOptions());
}
