#include "cli/Composition.h"

#include "cli/RunReport.h"
#include "output/Depfile.h"
#include "output/OutputNames.h"
#include "output/SaveSet.h"
#include "plan/Planner.h"

#include <cstdio>
#include <memory>
#include <new>
#include <set>

enum { Composed = 0, RunFailed = 1, LineRefused = 2 };

static int StatusOf(const CSourceFailure &Failure) { return Failure.Usage ? LineRefused : RunFailed; }

namespace {

// One scale variant on its way through the stages: its own names and stage
// options, and what each stage left for the save.
struct CVariantRun {
    std::string OutputName;
    CComposeOptions Options;
    CSheetPlan Plan;
    std::unique_ptr<CRunReport> Report;
    CDrawnPages Drawn;
    COutputSet Set;
};

} // namespace

// The options of the stages for one variant: its scale everywhere, its suffix
// in every name.
static CComposeOptions VariantOptions(const CComposeOptions &Options, const CScaleVariant &Variant) {
    CComposeOptions Own = Options;
    Own.Plan.Scale = Own.Draw.Scale = Own.Output.Scale = Variant.Scale;
    Own.Output.Premultiplied = Options.Draw.Alpha == EAlphaEdges::Premultiply;
    for (std::string *Name : {&Own.Output.Atlas, &Own.Output.Depfile, &Own.Output.Preview})
        *Name = VariantName(*Name, Variant.Suffix);
    return Own;
}

// What a later variant's own warnings start with.
static std::string ScalePrefix(double Scale) {
    char Text[48];
    snprintf(Text, sizeof Text, "at scale %g: ", Scale);
    return Text;
}

// What the plan read, and the names of the sequences it could not open, whose
// frames may yet be made.
static void NoteInputs(const CSheetPlan &Plan, CComposition &Result) {
    Result.Inputs = PlanInputs(Plan);
    for (const CPlannedSequence &Sequence : Plan.Sequences)
        if (!Sequence.Opened) Result.Inputs.push_back(Sequence.Sequence.BaseName);
}

// Plans, draws and prepares the outputs of one variant; Composed when it is
// ready to be saved. Where Result is not null, what the plan read goes into it.
static int PrepareVariant(const char *SourceList, CVariantRun &Run, CComposition *Result) {
    const CComposeOptions &Options = Run.Options;
    PlanSheet(SourceList, Options.Plan, Run.Plan);
    if (Result) NoteInputs(Run.Plan, *Result);
    // The depfile's folders as the plan read them, before anything is written.
    const std::vector<CFolderTime> Folders =
        Options.Output.Depfile.empty() ? std::vector<CFolderTime>() : NoteFolderTimes(PlanFolders(Run.Plan));
    CRunReport &Report = *Run.Report;
    CSourceFailure Failure;
    if (!CheckSheetForm(Run.Plan, Run.OutputName, Options.Output, Failure)) {
        Report.Failed(Failure);
        return RunFailed;
    }
    if (!DrawPlan(Run.Plan, Options.Draw, Report, Run.Drawn)) {
        if (Run.Drawn.Failure.Failed) Report.Failed(Run.Drawn.Failure);
        return RunFailed;
    }
    if (Run.Plan.Stops) {
        Report.PlanStopped();
        return RunFailed;
    }
    Report.Say("Saving " + Run.OutputName + "...");
    const bool Ready = PrepareOutputs(Run.Plan, Run.Drawn, Run.OutputName, Options.Output, Run.Set, Failure);
    Run.Set.InputFolders = Folders;
    for (const std::string &Warning : Run.Set.Warnings) Report.Warn(Warning);
    if (Ready) return Composed;
    Report.Failed(Failure);
    return StatusOf(Failure);
}

// Saves every variant's outputs together; a sheet that could not be written
// is a failed run.
static int SaveVariants(const std::vector<std::unique_ptr<CVariantRun>> &Runs, const CComposeOptions &Options,
                        CComposition *Result) {
    int Warnings = 0;
    for (const std::unique_ptr<CVariantRun> &Run : Runs) Warnings += Run->Report->WarningCount();
    if (Options.Strict && Warnings > 0) {
        PrintReason("", "--strict makes the warnings above errors; nothing was written");
        return RunFailed;
    }
    std::vector<CSaveRun> Saved;
    for (const std::unique_ptr<CVariantRun> &Run : Runs)
        Saved.push_back(CSaveRun{&Run->Drawn, &Run->Options.Output, &Run->Set});
    CSourceFailure Failure;
    if (!SaveOutputSets(Saved, Failure)) {
        Runs.back()->Report->Failed(Failure);
        return RunFailed;
    }
    for (const std::unique_ptr<CVariantRun> &Run : Runs) {
        const std::string Saved =
            DescribeSaved(Run->Plan, Run->Drawn, Run->Set, Run->Options.Plan.Pack, Run->Options.Output);
        if (Options.Summary) Run->Report->Say(Saved);
        if (Result) Result->Saved += (Result->Saved.empty() ? "" : "; ") + Saved;
    }
    return Composed;
}

static int ComposeVariants(const char *SourceList, const char *OutputName, const CComposeOptions &Options,
                           CComposition *Result) {
    if (Result) *Result = CComposition();
    const std::vector<CScaleVariant> Variants =
        Options.Variants.empty() ? std::vector<CScaleVariant>{CScaleVariant()} : Options.Variants;
    std::set<std::string> Said;
    std::vector<std::unique_ptr<CVariantRun>> Runs;
    for (size_t Index = 0; Index < Variants.size(); ++Index) {
        Runs.push_back(std::unique_ptr<CVariantRun>(new CVariantRun));
        CVariantRun &Run = *Runs.back();
        Run.OutputName = VariantName(OutputName, Variants[Index].Suffix);
        Run.Options = VariantOptions(Options, Variants[Index]);
        Run.Report.reset(new CRunReport(Run.Plan, Options.Messages));
        if (Variants.size() > 1)
            Run.Report->ShareWarnings(Said, Index > 0, Index > 0 ? ScalePrefix(Variants[Index].Scale) : "");
        const int Status = PrepareVariant(SourceList, Run, Index == 0 ? Result : nullptr);
        if (Status != Composed) return Status;
    }
    return SaveVariants(Runs, Options, Result);
}

int ComposeRun(const char *SourceList, const char *OutputName, const CComposeOptions &Options,
               CComposition *Result) {
    // Memory may run out anywhere: the stages that can go on without it fail
    // for their frame or file, and what cannot ends the run here, its outputs
    // abandoned on the way, as a failed run.
    try {
        return ComposeVariants(SourceList, OutputName, Options, Result);
    } catch (const std::bad_alloc &) {
        PrintReason("", "out of memory");
        return RunFailed;
    }
}

std::vector<std::string> RunOutputPatterns(const std::string &OutputName, const CComposeOptions &Options) {
    const std::vector<CScaleVariant> Variants =
        Options.Variants.empty() ? std::vector<CScaleVariant>{CScaleVariant()} : Options.Variants;
    std::vector<std::string> Patterns;
    for (const CScaleVariant &Variant : Variants)
        for (const std::string &Pattern : OutputPatterns(OutputName, Options.Output))
            Patterns.push_back(VariantName(Pattern, Variant.Suffix));
    return Patterns;
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeRun(SourceList, OutputName, CComposeOptions()) == Composed;
}
