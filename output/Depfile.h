#pragma once
#include "plan/SheetPlan.h"

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

// The run's inputs as a Make rule, for Make and Ninja builds that rebuild a
// sheet when one of its frames changes.

// The files a plan reads, each once, in the order it meets them: the folders
// and list files its sequences were read from, every sequence's frame 0, and
// every placed cell's frame. A numbered sequence's folder (".", or the path to
// it with its "/") comes before its frame 0, so that a frame added to the
// sequence, or taken from it, counts as a change: it changes the folder.
std::vector<std::string> PlanInputs(const CSheetPlan &Plan);

// The folders among PlanInputs: those that sources named, and those that hold
// numbered sequences.
std::vector<std::string> PlanFolders(const CSheetPlan &Plan);

// A folder among a depfile's inputs as the run found it: its identity, its
// modification time and the names in it, but the hidden files of saves.
struct CFolderTime {
    std::string Name;
    dev_t Device = 0;
    ino_t Inode = 0;
    struct timespec Modified = {0, 0};
    std::vector<std::string> Entries; // sorted
};

// Notes each of Folders as it is now, once the plan has read them and before
// anything is written.
std::vector<CFolderTime> NoteFolderTimes(const std::vector<std::string> &Folders);

// Puts the modification time of each noted folder that holds one of Outputs
// back as it was noted, where the folder holds the same names but Outputs,
// the hidden files of saves and new files that are no frames (no PNG, or a
// sheet: IsOwnOutput), as other builds write there: so that the outputs written there are no
// change to the inputs. Make and Ninja compare the folder's time with the
// outputs', and would otherwise rebuild on every run, or, with two builds
// writing into one folder, each rebuild the other's. A folder that holds other
// names now (a frame added or taken away since the plan read it), that is no
// longer the one noted, or whose time the user may not set (another user's)
// keeps its new time: a rebuild more, never a change missed; so does one that
// another build wrote into just before the plan noted it.
void KeepFolderTimes(const std::vector<CFolderTime> &Folders, const std::vector<std::string> &Outputs);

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
