#include "cli/Composition.h"

#include "cli/RunReport.h"
#include "output/SaveSet.h"
#include "plan/Planner.h"

enum { Composed = 0, RunFailed = 1, LineRefused = 2 };

static int StatusOf(const CSourceFailure &Failure) { return Failure.Usage ? LineRefused : RunFailed; }

// Saves the drawn pages; a sheet that could not be written is a failed run.
static int SaveSheet(const CSheetPlan &Plan, const CDrawnPages &Drawn, const char *OutputName,
                     const CComposeOptions &Options, CRunReport &Report) {
    Report.Say(std::string("Saving ") + OutputName + "...");
    COutputSet Set;
    CSourceFailure Failure;
    const bool Ready = PrepareOutputs(Plan, Drawn, OutputName, Options.Output, Set, Failure);
    for (const std::string &Warning : Set.Warnings) Report.Warn(Warning);
    if (!Ready) {
        Report.Failed(Failure);
        return StatusOf(Failure);
    }
    if (Options.Strict && Report.WarningCount() > 0) {
        PrintReason("", "--strict makes the warnings above errors; nothing was written");
        return RunFailed;
    }
    if (!SaveOutputs(Drawn, Options.Output, Set, Failure)) {
        Report.Failed(Failure);
        return RunFailed;
    }
    if (Options.Summary) Report.Say(DescribeSaved(Plan, Drawn, Set, Options.Plan.Pack));
    return Composed;
}

int ComposeRun(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
    CSheetPlan Plan;
    PlanSheet(SourceList, Options.Plan, Plan);
    CRunReport Report(Plan, Options.Messages);
    CDrawnPages Drawn;
    if (!DrawPlan(Plan, Options.Draw, Report, Drawn)) {
        if (Drawn.Failure.Failed) Report.Failed(Drawn.Failure);
        return RunFailed;
    }
    if (Plan.Stops) {
        Report.PlanStopped();
        return RunFailed;
    }
    return SaveSheet(Plan, Drawn, OutputName, Options, Report);
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeRun(SourceList, OutputName, CComposeOptions()) == Composed;
}
