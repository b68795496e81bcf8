/*
 * Gathers the names of the files a sheet plan reads and writes them as a single Make rule.
 * PlanInputs walks the opened sequences first and the placed cells second. MakeDepfileRule takes
 * such a list with the targets, passes each name through Escape and stops at the first name that
 * Escape refuses.
 */
#include "app/Depfile.h"

#include "std/Failure.h"

#include <set>

std::vector<std::string> PlanInputs(const CSheetPlan &Plan) {
    std::vector<std::string> Inputs;
    std::set<std::string> Seen;
    // The set decides whether a name is new, while the vector keeps the order of first meeting.
    // Empty names are dropped.
    const auto Add = [&](const std::string &Name) {
        if (!Name.empty() && Seen.insert(Name).second) Inputs.push_back(Name);
    };
    for (const CPlannedSequence &Sequence : Plan.Sequences) {
        if (!Sequence.Opened) continue;
        for (const std::string &Input : Sequence.Inputs) Add(Input);
        Add(Sequence.BaseName);
    }
    for (const CPlacedCell &Cell : Plan.Cells) {
        const CPlannedSource &Planned = Plan.Sources[Cell.Source];
        char Name[FrameNameSize];
        GetSequenceFrameName(Planned.Source, SequenceOf(Plan, Planned), Cell.Frame, Name);
        Add(Name);
    }
    return Inputs;
}

// Escapes Name for a rule; false for a line break.
static bool Escape(const std::string &Name, std::string &Rule) {
    size_t Backslashes = 0;
    for (const char Char : Name) {
        if (Char == '\n' || Char == '\r') return false;
        if (Char == ' ' || Char == '\t') {
            // The backslashes before a blank would escape it: each is doubled.
            Rule.append(Backslashes + 1, '\\');
        } else if (Char == '#') {
            Rule += '\\';
        } else if (Char == '$') {
            Rule += '$';
        }
        Backslashes = Char == '\\' ? Backslashes + 1 : 0;
        Rule += Char;
    }
    return true;
}

bool MakeDepfileRule(const std::vector<std::string> &Targets, const std::vector<std::string> &Inputs,
                     std::string &Rule) {
    // Built apart from Rule, so that a refused name leaves the caller's string as it was.
    std::string Text;
    for (size_t Index = 0; Index < Targets.size(); ++Index) {
        if (Index) Text += ' ';
        if (!Escape(Targets[Index], Text)) return Fail(Targets[Index].c_str(), "cannot stand in a Make rule: its name holds a line break");
    }
    Text += ':';
    for (const std::string &Input : Inputs) {
        Text += ' ';
        if (!Escape(Input, Text)) return Fail(Input.c_str(), "cannot stand in a Make rule: its name holds a line break");
    }
    Rule = Text + "\n";
    return true;
}
