/*
 * Turns drawn pages into finished files in two stages. PrepareOutputs names the outputs, checks
 * that they may be written and makes the atlas, preview and depfile texts in memory as a
 * COutputSet. SaveOutputSets then lists the outputs of one or more such sets, writes each into a
 * replacement and commits them together. The flat list from ListOutputs sets a shared order:
 * encoded WebP bytes, replacements and the index of a failed commit all refer to it by position.
 * Failures travel as false with a CSourceFailure filled in, while warnings gather in the set.
 */
#include "output/SaveSet.h"

#include "atlas/Preview.h"
#include "output/RunAtlas.h"
#include "output/Depfile.h"
#include "output/OutputCheck.h"
#include "image/PngWriter.h"
#include "image/WebpWriter.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/ReplaceFile.h"
#include "std/Sizes.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <strings.h>

// Compares the tail without regard to case: for Sheet.PNG and .png the last 4 of 9 characters are
// compared, from offset 5. The length test comes first, as the unsigned subtraction would wrap for
// a name shorter than the extension.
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
            // One warning is enough for the run, however many pages are too large.
            break;
        }
    // What follows concerns BMP sheets only.
    if (Options.Png || Options.Webp) return;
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
    // The first sheet's depth stands for that of the other pages.
    if (!Options.Atlas.empty() && !Drawn.Sheets.empty() && Drawn.Sheets[0]->GetBitsPerPixel() == 32)
        Warnings.push_back(Output + ": browsers drop a BMP file's alpha, so a game that loads the atlas in " +
                           "a browser shows these cells opaque; write the sheet as a PNG file (name it .png)");
}

// Returns false in every case, so a caller can fill Failure and leave in one statement, or write
// "Operation() || Recorded(Failure)" to get true on success and a recorded false otherwise.
static bool Failed(const std::string &Subject, const std::string &Reason, CSourceFailure &Failure) {
    Failure.Failed = true;
    Failure.Subject = Subject;
    Failure.Reason = Reason;
    return false;
}

// The failure an operation recorded.
static bool Recorded(CSourceFailure &Failure) { return Failed(FailureSubject(), FailureReason(), Failure); }

// The texts made of the run's atlas model: the atlases in their format, and
// the preview page; each names the pages from its own folder.
static bool MakeAtlasTexts(const CSheetPlan &Plan, const CDrawnPages &Drawn, const COutputOptions &Options,
                           COutputSet &Set, CSourceFailure &Failure) {
    // Sizes go in sheet order, since the model looks pages up by the page number of a cell.
    std::vector<CPageSize> Pages;
    for (const std::unique_ptr<CBitmapImage> &Sheet : Drawn.Sheets)
        Pages.push_back(CPageSize{Sheet->GetWidth(), Sheet->GetHeight()});
    CAtlasModel Model;
    if (!MakeAtlasModel(Plan, Drawn.Outcomes, Pages, Options.Keys, Model, Set.Warnings, Failure)) return false;
    // These are set after MakeAtlasModel because it starts by resetting the whole model.
    Model.Premultiplied = Options.Premultiplied;
    Model.Scale = Options.Scale;
    if (!Options.Atlas.empty()) {
        // The atlas texts must be written before the preview renames the pages below: both use the
        // one model, and NamePages overwrites the image names with ways from another folder.
        NamePages(Set.Names.Sheets, Set.Names.Atlases, Model, Set.Warnings);
        if (!WriteAtlases(Model, Options.AtlasFormat, Set.Atlases)) return Recorded(Failure);
    }
    if (Options.Preview.empty()) return true;
    // Each NamePages call keeps its own list of reported names, so a second pass into Set.Warnings
    // would repeat what the atlas pass said. Without an atlas the preview's pass is the first, and
    // its warnings are kept.
    std::vector<std::string> Unsaid; // said of the atlas, or of nothing the page names
    NamePages(Set.Names.Sheets, {Set.Names.Preview}, Model, Options.Atlas.empty() ? Set.Warnings : Unsaid);
    return WritePreview(Model, Set.Preview) || Recorded(Failure);
}

bool PrepareOutputs(const CSheetPlan &Plan, const CDrawnPages &Drawn, const std::string &Output,
                    const COutputOptions &Options, COutputSet &Set, CSourceFailure &Failure) {
    if (Drawn.Sheets.empty() || !Drawn.Sheets[0]->GetPixels())
        return Failed("", "nothing was composed, so " + Output + " was not written", Failure);
    // The names come first: the checks, the atlas texts and the depfile's targets below all read
    // them from the set.
    Set.Names = NameOutputs(Drawn.Sheets.size(), Output, Options);
    const COutputChecks Checks{Options.Png, Options.Webp, Options.Force, !Options.FormatFromName,
                               Options.FormatFromName};
    if (!MayWriteOutputs(Plan, Drawn.Outcomes, Set.Names, Checks, Set.Warnings)) return Recorded(Failure);
    WarnOfTheSheet(Drawn, Output, Options, Set.Warnings);
    if (Plan.BitsPerPixel == 0)
        return Failed("", "could not write the sheet to " + Output + ": a sheet of palette frames has no pixels",
                      Failure);
    // The preview is made from the atlas model too, so either of the two calls for it.
    if ((!Options.Atlas.empty() || !Options.Preview.empty()) && !MakeAtlasTexts(Plan, Drawn, Options, Set, Failure))
        return false;
    if (Options.Depfile.empty()) return true;
    // The rule's targets are the sheets, the atlases and the preview; the depfile does not list
    // itself.
    std::vector<std::string> Targets = Set.Names.Sheets;
    Targets.insert(Targets.end(), Set.Names.Atlases.begin(), Set.Names.Atlases.end());
    if (!Set.Names.Preview.empty()) Targets.push_back(Set.Names.Preview);
    return MakeDepfileRule(Targets, PlanInputs(Plan), Set.Depfile) || Recorded(Failure);
}

// The encoder hands its context back as a plain pointer, so File must be the CReplaceFile that
// WriteSheet passed to EncodePng.
static bool SendToFile(void *File, const void *Data, size_t Size) {
    return static_cast<CReplaceFile *>(File)->Write(Data, Size);
}

// The sheet's bytes in the form asked for, into a replacement not yet committed.
static bool WriteSheet(const CBitmapImage &Sheet, const std::string &Name, const COutputOptions &Options,
                       CReplaceFile &File) {
    if (!File.Open(Name.c_str())) return false;
    // Without Png this writes the BMP form; WebP sheets don't come here, as SaveOutputSets writes
    // their encoded bytes through WriteText.
    if (!Options.Png) return Sheet.Write(File) && File.Prepare();
    CPngCompression Compression;
    // A negative level leaves the encoder's own default in place.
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

// One output of the set: which kind, its name, and its text, or for a sheet
// its pixels and how they are written.
struct COutput {
    const char *What; // "sheet", "atlas", "depfile", "preview"
    // The pointers in an entry are borrowed from the runs' sets, drawn pages and options, which
    // must stay alive and unchanged while the list is in use.
    const std::string *Name;
    const std::string *Text;
    // Null marks an output made of Text; otherwise Text is null and Options is set.
    const CBitmapImage *Sheet = nullptr;
    const COutputOptions *Options = nullptr;
};

} // namespace

// The subject stays empty because the reason already names the file.
static bool FailToWrite(const COutput &Output, const std::string &Reason, CSourceFailure &Failure) {
    return Failed("", std::string("could not write the ") + Output.What + " to " + *Output.Name + ": " + Reason,
                  Failure);
}

// Reads the reason last recorded, so it has to be called before another operation replaces it.
static bool FailToWrite(const COutput &Output, CSourceFailure &Failure) {
    return FailToWrite(Output, FailureReason(), Failure);
}

// Takes a WebP encoder's bytes into a string; false when memory runs out.
static bool SendToText(void *Text, const void *Data, size_t Size) {
    // An exception must not pass through the encoder that calls this, so it is turned into a
    // recorded failure and false.
    try {
        static_cast<std::string *>(Text)->append(static_cast<const char *>(Data), Size);
        return true;
    } catch (const std::bad_alloc &) {
        return Fail("", "out of memory for the WebP file");
    }
}

// The WebP sheets among Outputs encoded into Encoded, side by side on the
// threads Budget allows: each encode runs on one thread. A failure is the one
// of the first sheet that failed, whatever the threads.
static bool EncodeWebpSheets(const std::vector<COutput> &Outputs, const CThreadBudget &Budget,
                             std::vector<std::string> &Encoded, CSourceFailure &Failure) {
    // Positions in Outputs, so that results land at the same index in Encoded, which the caller
    // has sized to match.
    std::vector<size_t> Sheets;
    for (size_t Index = 0; Index < Outputs.size(); ++Index)
        if (Outputs[Index].Sheet && Outputs[Index].Options->Webp) Sheets.push_back(Index);
    if (Sheets.empty()) return true;
    std::vector<std::string> Reasons(Outputs.size());
    // Bytes rather than vector<bool>, whose elements share words: workers write neighbouring
    // entries at the same time, which would be a data race on packed bits.
    std::vector<char> Done(Outputs.size(), 0);
    std::atomic<size_t> Next{0};
    // More threads than sheets would find nothing to do: 8 allowed threads and 3 sheets make 3
    // workers.
    const int Threads = int(std::min<size_t>(size_t(ThreadsForAll(Budget)), Sheets.size()));
    RunWorkers(Threads, [&](int) {
        // The atomic increment gives each sheet to one worker, and a worker ends when the number
        // it draws is past the last. A failed encode doesn't stop the others, which lets the loop
        // after the workers pick the first failure in list order.
        for (size_t Taken; (Taken = Next++) < Sheets.size();) {
            const size_t Index = Sheets[Taken];
            const COutput &Output = Outputs[Index];
            CWebpCompression Compression;
            Compression.LossyQuality = Output.Options->WebpQuality;
            ClearFailure();
            Done[Index] = EncodeWebp(Output.Sheet->GetView(), SendToText, &Encoded[Index], Output.Name->c_str(),
                                     Compression);
            // Copied at once, before this worker's next ClearFailure drops it.
            if (!Done[Index]) Reasons[Index] = FailureReason();
        }
    });
    // Goes by list order, not by which worker finished first, so the reported failure doesn't
    // depend on timing.
    for (const size_t Index : Sheets)
        if (!Done[Index]) return FailToWrite(Outputs[Index], Reasons[Index], Failure);
    return true;
}

// Whether a file that two runs' outputs name would be written twice: by its
// name, and by its identity where it exists, so that links count. Each run's
// own names were checked apart (output/OutputCheck).
static bool NameFilesOnce(const std::vector<CSaveRun> &Runs) {
    struct CNamed {
        const std::string *Name;
        size_t Run;
        bool Exists;
        CFileId Id;
    };
    // A single run has no other run to clash with.
    if (Runs.size() < 2) return true;
    std::vector<CNamed> Named;
    for (size_t Run = 0; Run < Runs.size(); ++Run) {
        const COutputNames &Names = Runs[Run].Set->Names;
        std::vector<const std::string *> Own;
        for (const std::string &Name : Names.Sheets) Own.push_back(&Name);
        for (const std::string &Name : Names.Atlases) Own.push_back(&Name);
        for (const std::string *Name : {&Names.Depfile, &Names.Preview})
            if (!Name->empty()) Own.push_back(Name);
        for (const std::string *Name : Own) {
            CNamed This{Name, Run, false, CFileId()};
            // A file that does not exist yet has no identity and can only be matched by its name.
            This.Exists = GetFileId(Name->c_str(), This.Id);
            // Two existing names match by identity even when spelled differently: if b.png in run
            // 1 is a hard link to a.png of run 0, the save stops here. Names of the same run are
            // skipped.
            for (const CNamed &Other : Named)
                if (Other.Run != Run && (*Other.Name == *Name || (This.Exists && Other.Exists && Other.Id == This.Id)))
                    return Fail(Name->c_str(), "names the same file as %s; nothing was written", Other.Name->c_str());
            Named.push_back(This);
        }
    }
    return true;
}

// Every output of the runs, run after run: its sheets, then its texts.
static std::vector<COutput> ListOutputs(const std::vector<CSaveRun> &Runs) {
    // The first run's first sheet heads the list, and SaveOutputSets relies on this when a failed
    // commit points at no file.
    std::vector<COutput> Outputs;
    for (const CSaveRun &Run : Runs) {
        const COutputNames &Names = Run.Set->Names;
        // Names and drawn sheets run in parallel, as PrepareOutputs made one name for each drawn
        // sheet; Set and Drawn must therefore belong together.
        for (size_t Page = 0; Page < Names.Sheets.size(); ++Page)
            Outputs.push_back(
                COutput{"sheet", &Names.Sheets[Page], nullptr, Run.Drawn->Sheets[Page].get(), Run.Options});
        // Set.Atlases must hold one text for each atlas name, in the same order.
        for (size_t Atlas = 0; Atlas < Names.Atlases.size(); ++Atlas)
            Outputs.push_back(COutput{"atlas", &Names.Atlases[Atlas], &Run.Set->Atlases[Atlas]});
        if (!Names.Depfile.empty()) Outputs.push_back(COutput{"depfile", &Names.Depfile, &Run.Set->Depfile});
        if (!Names.Preview.empty()) Outputs.push_back(COutput{"preview", &Names.Preview, &Run.Set->Preview});
    }
    return Outputs;
}

bool SaveOutputs(const CDrawnPages &Drawn, const COutputOptions &Options, const COutputSet &Set,
                 CSourceFailure &Failure) {
    return SaveOutputSets({CSaveRun{&Drawn, &Options, &Set}}, Failure);
}

// Works in an order that keeps failures ahead of any commit: clashing names first, then WebP
// encoding in memory, then writing and preparing every replacement, and only then the commit. An
// error in an earlier step returns before CommitTogether is reached.
bool SaveOutputSets(const std::vector<CSaveRun> &Runs, CSourceFailure &Failure) {
    if (!NameFilesOnce(Runs)) return Recorded(Failure);
    const std::vector<COutput> Outputs = ListOutputs(Runs);
    // One slot for each output, not just for WebP sheets, so one index serves both lists; the
    // other slots stay empty.
    std::vector<std::string> Encoded(Outputs.size());
    // The first run's thread budget governs the encoding for all runs.
    if (!EncodeWebpSheets(Outputs, Runs.empty() ? CThreadBudget() : Runs[0].Options->Threads, Encoded, Failure))
        return false;
    // Held by pointer so that each replacement keeps its address while the vector grows, and kept
    // until the commit has been tried.
    std::vector<std::unique_ptr<CReplaceFile>> Files;
    for (size_t Index = 0; Index < Outputs.size(); ++Index) {
        Files.push_back(std::unique_ptr<CReplaceFile>(new CReplaceFile));
        CReplaceFile &File = *Files.back();
        const COutput &Output = Outputs[Index];
        // Three ways to write: texts as they are, WebP sheets from the bytes encoded above, and
        // PNG or BMP sheets straight into the replacement.
        const bool Written = !Output.Sheet ? WriteText(*Output.Name, *Output.Text, File)
                             : Output.Options->Webp ? WriteText(*Output.Name, Encoded[Index], File)
                                                    : WriteSheet(*Output.Sheet, *Output.Name, *Output.Options, File);
        if (!Written) return FailToWrite(Output, Failure);
    }
    // Same order as Outputs, which is what lets Met index that list after a failure.
    std::vector<CReplaceFile *> Committed;
    for (const std::unique_ptr<CReplaceFile> &File : Files) Committed.push_back(File.get());
    // Stays negative unless the commit names the file it met.
    int Met = -1;
    if (CommitTogether(Committed.data(), int(Committed.size()), &Met)) {
        std::vector<std::string> Written;
        for (const COutput &Output : Outputs) Written.push_back(*Output.Name);
        // Every variant reads the same inputs, so the first's folders are all.
        KeepFolderTimes(Runs[0].Set->InputFolders, Written);
        return true;
    }
    // The failure says which file it met, by its place among them; one that is
    // no file's is the save's, reported with the sheet.
    return FailToWrite(Outputs[Met < 0 ? 0 : size_t(Met)], Failure);
}

// Depths other than 32 and 24 are worded as gray; PrepareOutputs has already refused a depth of 0.
static const char *FormOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA" : BitsPerPixel == 24 ? "RGB" : "gray";
}

static std::string Counted(size_t Count, const char *One, const char *Many) {
    return std::to_string(Count) + " " + (Count == 1 ? One : Many);
}

// What the texture options made of the pixels: WebP's form, and a scale below 1.
static std::string TextureWords(const COutputOptions &Options) {
    // Each piece brings its own leading space, since it is appended right after the pixel form:
    // "RGBA" becomes "RGBA lossless WebP at scale 0.5".
    std::string Words;
    if (Options.Webp)
        Words += Options.WebpQuality < 0 ? " lossless WebP" : " WebP at quality " + std::to_string(Options.WebpQuality);
    if (Options.Scale != 1) {
        char Scale[32];
        // %g drops trailing zeros, so a half reads 0.5 where std::to_string would give 0.500000.
        snprintf(Scale, sizeof Scale, "%g", Options.Scale);
        Words += std::string(" at scale ") + Scale;
    }
    return Words;
}

// Words the saved run in one line, such as "Saved a.png: 128 × 64 RGBA, 8 frames in 2 strips". One
// sheet gives its size, several give their page count. The frame count is that of the plan's
// cells.
std::string DescribeSaved(const CSheetPlan &Plan, const CDrawnPages &Drawn, const COutputSet &Set, bool Packed,
                          const COutputOptions &Options) {
    const COutputNames &Names = Set.Names;
    // Gives a lone name as it is and a longer list as its first and last; the list must not be
    // empty.
    const auto Span = [](const std::vector<std::string> &List) {
        return List.size() == 1 ? List[0] : List.front() + " … " + List.back();
    };
    std::string Text = "Saved " + Span(Names.Sheets) + ": ";
    if (Drawn.Sheets.size() == 1)
        Text += std::to_string(Drawn.Sheets[0]->GetWidth()) + " × " + std::to_string(Drawn.Sheets[0]->GetHeight()) + " ";
    else
        Text += Counted(Drawn.Sheets.size(), "page", "pages") + " ";
    Text += std::string(FormOf(Plan.BitsPerPixel)) + TextureWords(Options) + ", " +
            Counted(Plan.Cells.size(), "frame", "frames");
    if (Packed) Text += " of " + Counted(Plan.Sources.size(), "source", "sources") + " packed";
    else Text += " in " + Counted(Plan.Sources.size(), "strip", "strips");
    if (!Names.Atlases.empty()) Text += (Names.Atlases.size() == 1 ? "; atlas " : "; atlases ") + Span(Names.Atlases);
    if (!Names.Depfile.empty()) Text += "; depfile " + Names.Depfile;
    if (!Names.Preview.empty()) Text += "; preview " + Names.Preview;
    return Text;
}

// Needs only the planned page sizes, so it can run before anything is drawn. It stops at the first
// page that is too large for WebP; other forms pass unchecked.
bool CheckSheetForm(const CSheetPlan &Plan, const std::string &Output, const COutputOptions &Options,
                    CSourceFailure &Failure) {
    if (!Options.Webp) return true;
    for (size_t Page = 0; Page < Plan.Pages.size(); ++Page) {
        const CPageSize &Size = Plan.Pages[Page];
        // The limit itself still fits; one pixel more on either side fails.
        if (Size.Width <= MaxWebpSide && Size.Height <= MaxWebpSide) continue;
        // Names the page at fault: with sheet{n}.webp and the third page too large, the failure is
        // about sheet2.webp.
        const std::string Name = Options.Paged ? PageName(Output, Page) : Output;
        return Failed(Name,
                      "the sheet would be " + std::to_string(Size.Width) + " × " + std::to_string(Size.Height) +
                          " pixels, and a WebP file's sides hold at most " + std::to_string(int(MaxWebpSide)) +
                          "; --max-size " + std::to_string(int(MaxWebpSide)) +
                          " wraps strips into rows, or write a PNG sheet; nothing was written",
                      Failure);
    }
    return true;
}
