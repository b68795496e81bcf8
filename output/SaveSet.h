#pragma once
#include "draw/DrawnPages.h"
#include "output/Depfile.h"
#include "output/OutputNames.h"
#include "plan/SheetPlan.h"

#include <string>
#include <vector>

// The last stage of a run: every output of the drawn plan named, checked,
// made and put in place together. Nothing here prints: what is worth a word
// and why a step failed come back as data.

// A run's outputs as they will be written: their names, the texts beside the
// sheets, and the warnings they are worth before they are written.
struct COutputSet {
    COutputNames Names;
    std::vector<std::string> Atlases; // one for each of Names.Atlases
    std::string Depfile;
    std::vector<std::string> Warnings;
    // The folders the depfile names as the plan found them, whose times the
    // save keeps (output/Depfile); none without a depfile.
    std::vector<CFolderTime> InputFolders;
};

// Names the outputs of the pages drawn for Output and makes their texts: an
// atlas for each page or one for all, and the depfile. False, with Failure's
// subject and reason, where there is nothing to write, where an output may not
// take the place of what its name names (output/OutputCheck), where a sheet of
// palette frames has no pixels, or where a name cannot stand in the depfile;
// Set.Warnings holds what was noticed up to there.
bool PrepareOutputs(const CSheetPlan &Plan, const CDrawnPages &Drawn, const std::string &Output,
                    const COutputOptions &Options, COutputSet &Set, CSourceFailure &Failure);

// Writes every output of Set in full and saves it to disk before any takes the
// place of an older file, then puts them in place together: a failure leaves
// every old file alone, and runs at once never mix their files. False, with
// Failure naming the output that failed (found by which it was) and why.
bool SaveOutputs(const CDrawnPages &Drawn, const COutputOptions &Options, const COutputSet &Set,
                 CSourceFailure &Failure);

// "Saved sheet.png: 384 × 144 RGBA, 24 frames in 3 strips; atlas sheet.json";
// for pages, the first and last names and their count.
std::string DescribeSaved(const CSheetPlan &Plan, const CDrawnPages &Drawn, const COutputSet &Set, bool Packed);
