#pragma once
#include "draw/SheetDraw.h"
#include "plan/SheetPlan.h"

#include <cstdio>
#include <set>
#include <string>

// What a run says as it goes: each source as it is drawn, with its echo and
// warnings and, where the run stops, its message on the messages' stream and
// its reason on standard error; and the count of warnings, which fail a
// strict run.
class CRunReport : public CDrawReporter {
public:
    // Messages: standard output, standard error when the sheet itself goes to
    // standard output, or null for none. Warnings and reasons always go to
    // standard error; what goes there is shown as ShownOnTerminal shows it.
    CRunReport(const CSheetPlan &Plan, FILE *Messages) : Plan(Plan), Messages(Messages) {}

    // The report of a scale variant of the run: Said holds every warning the
    // run's reports gave, this one's added. A Later variant echoes no spec,
    // the first having echoed them, and gives only the warnings no report gave
    // before, after Prefix ("at scale 0.5: "); its failures it gives whole.
    void ShareWarnings(std::set<std::string> &Said, bool Later, const std::string &Prefix);

    void SourceDrawn(size_t Index, const CDrawnSource &Drawn) override;
    // The spec at which planning stopped, once every source before it is drawn.
    void PlanStopped();
    void Say(const std::string &Text);
    void Warn(const std::string &Text);
    int WarningCount() const { return Warnings; }
    // A failure of the whole run rather than of one source: its message, if
    // it has one, and its reason.
    void Failed(const CSourceFailure &Failure);

private:
    void WarnOfOddFrames(const CPlannedSource &Planned, const CDrawnSource &Drawn);

    const CSheetPlan &Plan;
    FILE *Messages;
    int Warnings = 0;
    std::set<std::string> *Said = nullptr;
    bool Later = false;
    std::string Prefix;
};

// The one standard error line of a failure: "frameloom: subject: reason", or
// without a subject "frameloom: reason", both as ShownOnTerminal shows them.
void PrintReason(const std::string &Subject, const std::string &Reason);

// Text as standard error shows it, names of any bytes in it: each control
// character (below 0x20, 0x7F, and the C1 controls U+0080 to U+009F in their
// UTF-8 form) written as \xHH, so that no name moves the cursor, colours or
// clears the terminal, or breaks the one line a message takes. Every other
// byte stays as it is, UTF-8 or not.
std::string ShownOnTerminal(const std::string &Text);
