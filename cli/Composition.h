#pragma once
#include "draw/DrawnPages.h"
#include "output/OutputNames.h"
#include "plan/SheetPlan.h"

#include <cstdio>
#include <string>
#include <vector>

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
    // What the run saved, as its summary says it ("Saved ..."); empty where it
    // saved nothing.
    std::string Saved;
};

// The same with Options, and, where Result is not null, what the run read and
// saved into it.
bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options,
                  CComposition *Result = nullptr);
