#pragma once
#include "app/Composition.h"

#include <string>

enum { MaxPadding = 256 };

// Where the value of an option stands among the arguments: Arguments[Index],
// from Offset on (after "--name=", or 0 where the value is an argument of its
// own). Index is -1 where the option was not given.
struct CValuePlace {
    int Index = -1;
    int Offset = 0;
};

// What the options of a command line ask for, and where its sources begin.
struct COptions {
    CComposeOptions Compose;
    bool Help = false, Version = false, Quiet = false;
    int First = 1; // the first argument after the options
    CValuePlace AtlasPlace;
};

// Whether a command line has options at all: more than one argument, the first
// starting with "--". Other lines are read as they always were.
bool HasOptions(int Count, char *const *Arguments);

// Reads the leading arguments that start with "--", up to "--" or the first that
// does not, and never the last, which names the output. False, after saying on
// standard error what is wrong, for an unknown option or a bad value: the run
// then ends with status 2 before anything is read.
bool ReadOptions(int Count, char *const *Arguments, COptions &Options);

// The lines that --help adds to the usage text.
void PrintOptionLines(FILE *Stream);
