#include "cli/Composition.h"

#include "cli/RunReport.h"
#include "output/Depfile.h"
#include "output/SaveSet.h"
#include "plan/Planner.h"

#include <new>

// Saves the drawn pages; a sheet that could not be written is a failed run.
static bool SaveSheet(const CSheetPlan &Plan, const CDrawnPages &Drawn, const std::vector<CFolderTime> &Folders,
                      const char *OutputName, const CComposeOptions &Options, CRunReport &Report,
                      CComposition *Result) {
    Report.Say(std::string("Saving ") + OutputName + "...");
    COutputSet Set;
    CSourceFailure Failure;
    const bool Ready = PrepareOutputs(Plan, Drawn, OutputName, Options.Output, Set, Failure);
    Set.InputFolders = Folders;
    for (const std::string &Warning : Set.Warnings) Report.Warn(Warning);
    if (!Ready) {
        Report.Failed(Failure);
        return false;
    }
    if (Options.Strict && Report.WarningCount() > 0) {
        PrintReason("", "--strict makes the warnings above errors; nothing was written");
        return false;
    }
    if (!SaveOutputs(Drawn, Options.Output, Set, Failure)) {
        Report.Failed(Failure);
        return false;
    }
    const std::string Saved = DescribeSaved(Plan, Drawn, Set, Options.Plan.Pack);
    if (Options.Summary) Report.Say(Saved);
    if (Result) Result->Saved = Saved;
    return true;
}

// What the plan read, and the names of the sequences it could not open, whose
// frames may yet be made.
static void NoteInputs(const CSheetPlan &Plan, CComposition &Result) {
    Result.Inputs = PlanInputs(Plan);
    for (const CPlannedSequence &Sequence : Plan.Sequences)
        if (!Sequence.Opened) Result.Inputs.push_back(Sequence.Sequence.BaseName);
}

static bool ComposeAll(const char *SourceList, const char *OutputName, const CComposeOptions &Options,
                       CComposition *Result) {
    CSheetPlan Plan;
    PlanSheet(SourceList, Options.Plan, Plan);
    if (Result) {
        *Result = CComposition();
        NoteInputs(Plan, *Result);
    }
    // The depfile's folders as the plan read them, before anything is written.
    const std::vector<CFolderTime> Folders =
        Options.Output.Depfile.empty() ? std::vector<CFolderTime>() : NoteFolderTimes(PlanFolders(Plan));
    CRunReport Report(Plan, Options.Messages);
    CDrawnPages Drawn;
    if (!DrawPlan(Plan, Options.Draw, Report, Drawn)) {
        if (Drawn.Failure.Failed) Report.Failed(Drawn.Failure);
        return false;
    }
    if (Plan.Stops) {
        Report.PlanStopped();
        return false;
    }
    return SaveSheet(Plan, Drawn, Folders, OutputName, Options, Report, Result);
}

bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options,
                  CComposition *Result) {
    // Memory may run out anywhere: the stages that can go on without it fail
    // for their frame or file, and what cannot ends the run here, its outputs
    // abandoned on the way, as a failed run.
    try {
        return ComposeAll(SourceList, OutputName, Options, Result);
    } catch (const std::bad_alloc &) {
        PrintReason("", "out of memory");
        return false;
    }
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    return ComposeSheet(SourceList, OutputName, CComposeOptions());
}
