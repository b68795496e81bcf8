#pragma once
#include "plan/SheetPlan.h"

// Opening the frames a spec's file name names, once however many specs name it.

// The index in Plan.Sequences of the sequence FileName names, opened now or
// found opened by an earlier spec: a list that names one long sequence many
// times opens and counts it once. With Options.Expand, palette and
// gray-with-alpha frames are decoded as RGB or RGBA. With Options.Lists, as in
// a line with options, a name "@FILE" is the frames FILE lists, a folder its
// .png files in natural order, and frames numbered without zero padding
// (walk_1.png ... walk_12.png) one sequence; other names, and every name
// without Lists, are numbered sequences.
// An open that fails is kept too, with its reason.
size_t OpenSequence(const char *FileName, const CPlanOptions &Options, CSheetPlan &Plan);

// The indices in Plan.Sequences of every sequence FileName names, as
// OpenSequence opens them: one, or, for a folder whose files form two or more
// numbered sequences (walk_1.png ... walk_8.png beside idle_1.png ...
// idle_4.png), one for each in the order of their first files, each its own
// animation named after its base name, and each file without a number one of
// its own. A folder of one sequence or of unnumbered files stays one.
std::vector<size_t> OpenSequences(const char *FileName, const CPlanOptions &Options, CSheetPlan &Plan);

// Whether Later names an existing frame file of the numbered sequence that
// Earlier's file is a frame of, as each file of a shell pattern's expansion
// (walk00*.png) does: both existing .png files, numbered before the extension,
// with the same folder, name and extension around the numbers, and numbers of
// one width (zero-padded) or both unpadded.
bool FramesOfOneSequence(const char *Earlier, const char *Later);

// The index in Plan.Sequences of a sequence of exactly Files, in their order,
// opened as a list (or found opened by an earlier source of the same files):
// one animation, named as their numbered sequence is.
size_t OpenNamedFrames(const std::vector<std::string> &Files, const CPlanOptions &Options, CSheetPlan &Plan);
