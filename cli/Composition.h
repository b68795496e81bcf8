#pragma once
#include "draw/DrawnPages.h"
#include "output/OutputNames.h"
#include "plan/SheetPlan.h"

#include <cstdio>
#include <string>
#include <vector>

// One full set of a run's outputs: every output name's {v} made Suffix, the
// frames reduced by Scale, in (0, 1].
struct CScaleVariant {
    std::string Suffix;
    double Scale = 1;
};

// How a run composes, beyond what its specs say: what each stage takes.
struct CComposeOptions {
    // Where the banner, the echoes and the messages go: standard output, standard
    // error when the sheet itself goes to standard output, or nowhere (null).
    // Warnings and reasons always go to standard error.
    FILE *Messages = stdout;
    CPlanOptions Plan;
    CDrawSettings Draw;
    COutputOptions Output;
    // Every warning fails the run, and composing nothing does too.
    bool Strict = false;
    // One line after the save that says what was written.
    bool Summary = false;
    // The sets of outputs the run makes, in order, each planned, drawn and
    // named at its own scale (the stages' Scale is set from it); empty for one
    // set at scale 1, the names as given.
    std::vector<CScaleVariant> Variants;
};

// Composes every ";"-separated source spec of SourceList into one sheet, or
// packed pages, and saves it as a BMP (or PNG) file under OutputName with what
// the options add beside it: the plan (plan/Planner), the draw
// (draw/DrawnPages) and the save (output/SaveSet), one after another. Stops at the first empty spec. True when every spec succeeded
// and the sheet was written; false, nothing saved, at the first failing spec,
// and false when the save fails. Each source's echo and messages come out once
// it and every source before it are drawn; a failure prints its message and,
// on standard error, its reason. Memory that runs out is a failure too: of
// the frame it ran out for where the run can tell, else "out of memory".
bool ComposeSheet(const char *SourceList, const char *OutputName);

// What a run read and what it saved, for a caller that runs it again when its
// inputs change.
struct CComposition {
    // The files and folders the plan read (output/Depfile PlanInputs), and the
    // names of sequences that did not open, whose files may yet come.
    std::vector<std::string> Inputs;
    // What the run saved, as its summary says it ("Saved ..."), a line for
    // each variant; empty where it saved nothing.
    std::string Saved;
};

// The same with Options, ending with the run's exit status: 0 when the sheet
// was written, 1 when the run failed, 2 when it found the command line asking
// for what cannot be (a frame outside --keys-relative-to). With scale
// variants, each is planned, drawn and prepared in turn, the first echoing the
// specs and every later one saying only its own warnings and failures, and
// all of their outputs are put in place together once the last is ready: a
// failure in any leaves every file of every variant as it was. Premultiplied
// pages (Draw.Alpha) are said so in the atlases. Where Result is not null,
// what the run read and saved goes into it.
int ComposeRun(const char *SourceList, const char *OutputName, const CComposeOptions &Options,
               CComposition *Result = nullptr);

// Every name of a file the run writes, in every variant, as given ({n}
// numbering pages): the sheet's, the atlas's, the depfile's, the preview's.
std::vector<std::string> RunOutputPatterns(const std::string &OutputName, const CComposeOptions &Options);
