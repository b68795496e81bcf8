#pragma once
#include "plan/SheetPlan.h"

#include <string>
#include <vector>

// The run's inputs as a Make rule, for Make and Ninja builds that rebuild a
// sheet when one of its frames changes.

// The files a plan reads, each once, in the order it meets them: the folders
// and list files its sequences were read from, every sequence's frame 0, and
// every placed cell's frame.
std::vector<std::string> PlanInputs(const CSheetPlan &Plan);

// "target target: input input ..." and a rule without prerequisites for each
// input, so that make does not stop at an input that was removed (as a
// compiler's -MP output does). Each name is escaped so that GNU make and Ninja
// read it as one file name and nothing else: a blank, "#", ":" and the
// wildcards "*", "?" and "[" after a backslash, the backslashes before them
// doubled, "$" doubled, "%" of a target and "|" of an input after a backslash
// (a pattern rule and order-only inputs otherwise), and a name starting with "~" (a home folder to make) from the
// working folder. Ninja 1.11 reads no name that holds " & ' < > ^ ` | * ? or [
// exactly: it then takes the pieces of the name for missing files and rebuilds
// on every run, which never misses a change. False, Rule unchanged, with the
// file and the reason recorded, for a name that no escaping makes safe, because
// make would read part of it as a command, a variable assignment or the next
// line: one that holds a control character (a line break, a tab), ";" or "=",
// or ends in a backslash.
bool MakeDepfileRule(const std::vector<std::string> &Targets, const std::vector<std::string> &Inputs,
                     std::string &Rule);
