#include "plan/SheetPlan.h"

const CSequence &SequenceOf(const CSheetPlan &Plan, const CPlannedSource &Source) {
    return Plan.Sequences[Source.Sequence].Sequence;
}

bool FailBitmap(const std::string &Spec, const std::string &Reason, CSourceFailure &Failure) {
    Failure.Failed = true;
    Failure.Message = "Error on target bitmap creation";
    Failure.Subject = Spec;
    Failure.Reason = Reason;
    return false;
}

CRect BlankTake(const CSelection &Selection) {
    // The corner a mirrored frame shows first, so that the pixel stands where
    // the atlas says: at the shown frame's corner.
    const CRect &Facet = Selection.Facet;
    return CRect{Selection.Flip ? Facet.X + Facet.Width - 1 : Facet.X, Facet.Y, 1, 1};
}

int SheetDepth(const CSheetPlan &Plan, const CPlanOptions &Options) {
    if (Options.Depth) return Options.Depth;
    return Plan.Sources.empty() ? 0 : SequenceOf(Plan, Plan.Sources[0]).BitsPerPixel;
}
