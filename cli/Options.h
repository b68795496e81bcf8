#pragma once
#include "cli/Composition.h"

#include <cstdio>
#include <string>
#include <vector>

enum { MaxPadding = 256, MaxExtrude = 32, MaxSheetSide = 1 << 20, MaxVariants = 16 };

// Where the value of an option stands among the arguments: Arguments[Index],
// from Offset on (after "--name=", or 0 where the value is an argument of its
// own). Index is -1 where the option was not given.
struct CValuePlace {
    int Index = -1;
    int Offset = 0;
};

// What a command line asks for.
//
// A classic line (no argument is a known option) is read as it always was:
// every argument but the last is a source, the last names the output. A line
// with options (any argument before "--" that is a known option: --name,
// --name=value, -h, -o or -q; or a first argument starting with "--") may put
// its options anywhere before "--"; -o or --output names the output and then
// every other argument is a source, else the last other argument names it.
struct COptions {
    bool WithOptions = false;
    CComposeOptions Compose;
    bool Help = false, Version = false, Quiet = false;
    bool Bmp = false; // --bmp: a BMP sheet whatever the output's name
    // --scale and --variants, which both set Compose.Variants.
    bool ScaleGiven = false, VariantsGiven = false;
    bool Watch = false; // --watch: compose again whenever an input changes (cli/Watch.h)
    // The arguments that are sources, in order, and the output name ("-" in a
    // line with options is standard output, given as /dev/stdout); empty when
    // the line names none.
    std::vector<int> Sources;
    std::string Output;
    CValuePlace OutputPlace, AtlasPlace, DepfilePlace;
};

// Reads the command line. False, after saying on standard error what is wrong
// (an unknown option, a bad or missing value, an option that takes one value
// given twice, options that contradict each other): the run then ends with
// status 2 before anything is read or written.
bool ReadOptions(int Count, char *const *Arguments, COptions &Options);

// The usage with every option, as --help prints it.
void PrintHelp(FILE *Stream);
