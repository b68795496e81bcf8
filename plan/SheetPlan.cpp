#include "plan/SheetPlan.h"

CSequenceRef SequenceOf(const CSheetPlan &Plan, const CPlannedSource &Source) {
    const CPlannedSequence &Sequence = Plan.Sequences[Source.Sequence];
    CSequenceRef Ref;
    Ref.BaseName = Sequence.BaseName.c_str();
    Ref.FoundFrames = Sequence.Source.FrameCount;
    if (!Sequence.Files.empty()) Ref.Files = &Sequence.Files;
    return Ref;
}

bool FailBitmap(const std::string &Spec, const std::string &Reason, CSourceFailure &Failure) {
    Failure.Failed = true;
    Failure.Message = "Error on target bitmap creation";
    Failure.Subject = Spec;
    Failure.Reason = Reason;
    return false;
}

CRect BlankTake(const CFrameSource &Source) {
    // The corner a mirrored frame shows first, so that the pixel stands where
    // the atlas says: at the shown frame's corner.
    return CRect{Source.Flip ? Source.FacetX + Source.FacetWidth - 1 : Source.FacetX, Source.FacetY, 1, 1};
}

int SheetDepth(const CSheetPlan &Plan, const CPlanOptions &Options) {
    if (Options.Depth) return Options.Depth;
    return Plan.Sources.empty() ? 0 : Plan.Sources[0].Source.BitsPerPixel;
}
