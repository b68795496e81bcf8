/*
 * Turns the outcome of planning and drawing into lines of text. SourceDrawn and PlanStopped replay
 * what the plan stored for a source, echo first, then warnings, then any failure, so the lines
 * keep that order. Echoes and failure messages go through Say to the chosen stream, while warnings
 * and reasons are escaped and go to standard error.
 */
#include "cli/RunReport.h"

std::string ShownOnTerminal(const std::string &Text) {
    std::string Shown;
    Shown.reserve(Text.size());
    for (size_t At = 0; At < Text.size(); ++At) {
        const unsigned char Byte = static_cast<unsigned char>(Text[At]);
        // A C1 control is matched only as the pair 0xC2, 0x80 to 0x9F: C2 9B becomes \xc2\x9b,
        // while C3 9B, a letter, passes through. A 0xC2 that ends the text is kept.
        const bool C1 = Byte == 0xC2 && At + 1 < Text.size() && static_cast<unsigned char>(Text[At + 1]) >= 0x80 &&
                        static_cast<unsigned char>(Text[At + 1]) <= 0x9F;
        if (Byte >= 0x20 && Byte != 0x7F && !C1) {
            Shown += Text[At];
            continue;
        }
        for (size_t Part = 0; Part < (C1 ? 2u : 1u); ++Part) {
            // Holds the backslash, the x, two digits and the final null.
            char Escape[5];
            snprintf(Escape, sizeof Escape, "\\x%02x", static_cast<unsigned char>(Text[At + Part]));
            Shown += Escape;
        }
        if (C1) ++At;
    }
    return Shown;
}

void PrintReason(const std::string &Subject, const std::string &Reason) {
    if (Subject.empty()) fprintf(stderr, "frameloom: %s\n", ShownOnTerminal(Reason).c_str());
    else fprintf(stderr, "frameloom: %s: %s\n", ShownOnTerminal(Subject).c_str(), ShownOnTerminal(Reason).c_str());
}

// Keeps a pointer to Shared, so the set must outlive this report's warnings. Without this call
// every warning is printed.
void CRunReport::ShareWarnings(std::set<std::string> &Shared, bool IsLater, const std::string &Before) {
    Said = &Shared;
    Later = IsLater;
    Prefix = Before;
}

void CRunReport::SourceDrawn(size_t Index, const CDrawnSource &Drawn) {
    const CPlannedSource &Planned = Plan.Sources[Index];
    if (Planned.Echoes && !Later) Say(Planned.Spec);
    for (const std::string &Warning : Planned.Warnings) Warn(Warning);
    if (Drawn.OddFrames > 0) WarnOfOddFrames(Planned, Drawn);
    if (Drawn.Failure.Failed) Failed(Drawn.Failure);
}

void CRunReport::PlanStopped() {
    if (!Plan.StopEcho.empty() && !Later) Say(Plan.StopEcho);
    for (const std::string &Warning : Plan.StopWarnings) Warn(Warning);
    Failed(Plan.Stop);
}

void CRunReport::Say(const std::string &Text) {
    // Standard output keeps the bytes it always had; on standard error, where
    // the messages go beside a sheet on standard output, names are shown safely.
    if (Messages) fprintf(Messages, "%s\n", Messages == stderr ? ShownOnTerminal(Text).c_str() : Text.c_str());
}

void CRunReport::Warn(const std::string &Text) {
    // The insert comes before the test of Later, so a first report records its warnings too.
    // Prefix is left out of the stored text, or the same warning at two scales would never match.
    // A warning dropped here isn't counted.
    if (Said && !Said->insert(Text).second && Later) return;
    fprintf(stderr, "frameloom: warning: %s\n", ShownOnTerminal(Prefix + Text).c_str());
    ++Warnings;
}

void CRunReport::Failed(const CSourceFailure &Failure) {
    if (!Failure.Message.empty()) Say(Failure.Message);
    PrintReason(Failure.Subject, Failure.Reason);
}

void CRunReport::WarnOfOddFrames(const CPlannedSource &Planned, const CDrawnSource &Drawn) {
    char Name[FrameNameSize];
    const CSequence &Sequence = SequenceOf(Plan, Planned);
    GetSequenceFrameName(Sequence, Drawn.FirstOddFrame, Name);
    std::string Text = std::string(Name) + ": frame " + std::to_string(Drawn.FirstOddFrame) + " is " +
                       std::to_string(Drawn.OddWidth) + " × " + std::to_string(Drawn.OddHeight) +
                       " pixels, frame 0 is " + std::to_string(Sequence.FrameWidth) + " × " +
                       std::to_string(Sequence.FrameHeight);
    // The first odd frame is already named, so 3 odd frames give "and 2 more".
    if (Drawn.OddFrames > 1) Text += ", and " + std::to_string(Drawn.OddFrames - 1) + " more frames differ";
    Warn(Text + "; each frame is cut with its own size");
}
