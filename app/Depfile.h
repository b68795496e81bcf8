#pragma once
#include "app/SheetPlan.h"

#include <string>
#include <vector>

// The run's inputs as a Make rule, for Make and Ninja builds that rebuild a
// sheet when one of its frames changes.

// The files a plan reads, each once, in the order it meets them: the folders
// and list files its sequences were read from, every sequence's frame 0, and
// every placed cell's frame.
std::vector<std::string> PlanInputs(const CSheetPlan &Plan);

// "target target: input input ...", each name escaped as a compiler's -MD
// output escapes it: a blank or tab after a backslash, "#" with a backslash,
// "$" doubled. False, Rule unchanged, where a name holds a line break, which no
// Make rule can carry.
bool MakeDepfileRule(const std::vector<std::string> &Targets, const std::vector<std::string> &Inputs,
                     std::string &Rule);
