#include "cli/Composition.h"

#include "cli/RunReport.h"
#include "output/OutputNames.h"
#include "output/SaveSet.h"
#include "plan/Planner.h"

#include <cstdio>
#include <memory>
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

// Plans, draws and prepares the outputs of one variant; Composed when it is
// ready to be saved.
static int PrepareVariant(const char *SourceList, CVariantRun &Run) {
    const CComposeOptions &Options = Run.Options;
    PlanSheet(SourceList, Options.Plan, Run.Plan);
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
    for (const std::string &Warning : Run.Set.Warnings) Report.Warn(Warning);
    if (Ready) return Composed;
    Report.Failed(Failure);
    return StatusOf(Failure);
}

// Saves every variant's outputs together; a sheet that could not be written
// is a failed run.
static int SaveVariants(const std::vector<std::unique_ptr<CVariantRun>> &Runs, const CComposeOptions &Options) {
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
    if (Options.Summary)
        for (const std::unique_ptr<CVariantRun> &Run : Runs)
            Run->Report->Say(
                DescribeSaved(Run->Plan, Run->Drawn, Run->Set, Run->Options.Plan.Pack, Run->Options.Output));
    return Composed;
}

int ComposeRun(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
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
        const int Status = PrepareVariant(SourceList, Run);
        if (Status != Composed) return Status;
    }
    return SaveVariants(Runs, Options);
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeRun(SourceList, OutputName, CComposeOptions()) == Composed;
}
