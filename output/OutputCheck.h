#pragma once
#include "output/OutputNames.h"
#include "plan/SheetPlan.h"

#include <string>
#include <vector>

// Whether a run's outputs may take the place of what their names name: never a
// frame the run reads, never one another, and never art that a forgotten or
// split output name would destroy.

// False, with the name and the reason recorded (std/Failure.h), where an
// output may not be written:
// - it is one of the files the run reads (frame 0 of a sequence, or any frame
//   drawn, as Outcomes tell);
// - two outputs name one file;
// - unless Force: a sheet's name is an existing PNG file while the sheet is a
//   BMP, or (unless Paged) a frame of a numbered sequence of two or more files;
// - the sheet's name reads as a source spec (a ".png=" parameter, or "!" or "?"
//   before an existing sequence), as the last argument does where the shell
//   split the command at an unquoted "&" or ";".
bool MayWriteOutputs(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const COutputNames &Names,
                     bool Png, bool Force);

// Whether Path is a regular file that starts with the PNG signature.
bool IsPngFile(const char *Path);

// A file that, beside Path, makes Path a frame of a numbered sequence: the
// same name with a number up to MaxNumberStep away, zero-padded to the same
// width or unpadded; empty when there is none or Path does not exist.
std::string NeighbourFrame(const char *Path);

// Whether Name reads as a source spec rather than a file name.
bool ReadsAsSpec(const char *Name);
