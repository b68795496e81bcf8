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
    std::string Depfile, Preview;
    std::vector<std::string> Warnings;
    // The folders the depfile names as the plan found them, whose times the
    // save keeps (output/Depfile); none without a depfile.
    std::vector<CFolderTime> InputFolders;
};

// Names the outputs of the pages drawn for Output and makes their texts: an
// atlas for each page or one for all and the preview page, from the run's
// atlas model (output/RunAtlas), and the depfile. False, with Failure's
// subject and reason, where there is nothing to write, where an output may not
// take the place of what its name names (output/OutputCheck), where a sheet of
// palette frames has no pixels, where a frame lies outside the keys' folder
// (Failure.Usage), where the atlas's format cannot say what the run holds, or
// where a name cannot stand in the depfile; Set.Warnings holds what was
// noticed up to there.
bool PrepareOutputs(const CSheetPlan &Plan, const CDrawnPages &Drawn, const std::string &Output,
                    const COutputOptions &Options, COutputSet &Set, CSourceFailure &Failure);

// Writes every output of Set in full and saves it to disk before any takes the
// place of an older file, then puts them in place together: a failure leaves
// every old file alone, and runs at once never mix their files. False, with
// Failure naming the output that failed (found by which it was) and why.
bool SaveOutputs(const CDrawnPages &Drawn, const COutputOptions &Options, const COutputSet &Set,
                 CSourceFailure &Failure);

// One drawn run among those saved together: its pages, how they are
// written, and the outputs prepared for them.
struct CSaveRun {
    const CDrawnPages *Drawn;
    const COutputOptions *Options;
    const COutputSet *Set;
};

// SaveOutputs for several runs at once (the scale variants of one command
// line): every output of every run written in full and saved to disk, then
// all put in place together, so that a failure anywhere leaves every old file
// of every run alone. WebP sheets are encoded side by side first, on the
// threads the first run's options allow, one encode a thread. False, with
// Failure naming the output that failed and why, also where two runs would
// write one file (by name, or an existing file by its identity).
bool SaveOutputSets(const std::vector<CSaveRun> &Runs, CSourceFailure &Failure);

// "Saved sheet.png: 384 × 144 RGBA, 24 frames in 3 strips; atlas sheet.json";
// for pages, the first and last names and their count. A WebP sheet says so
// after its colours ("RGBA lossless WebP", "RGBA WebP at quality 80"), and a
// scale below 1 follows ("at scale 0.5").
std::string DescribeSaved(const CSheetPlan &Plan, const CDrawnPages &Drawn, const COutputSet &Set, bool Packed,
                          const COutputOptions &Options);

// Whether the planned pages can be had in the form Options ask for, checked
// before anything is drawn: a WebP file's sides stop at MaxWebpSide pixels
// (image/WebpWriter). False, with Failure naming the page's output (Output,
// numbered where Options.Paged) and why.
bool CheckSheetForm(const CSheetPlan &Plan, const std::string &Output, const COutputOptions &Options,
                    CSourceFailure &Failure);
