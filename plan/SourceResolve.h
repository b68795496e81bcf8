#pragma once
#include "plan/SheetPlan.h"

// The first stage of planning: every spec of the source list parsed, its
// sequence opened (once however many specs name it), its parameters applied
// and its frames listed as cells without a place. Reads file headers and
// folders, decodes no frame.

// Resolves the ";"-separated specs of SourceList up to the first empty one, or
// up to the first whose sequence does not open, into Plan.Sequences and
// Plan.Sources, each source's cells listed in ascending frame order: a
// numbered sequence's range ends, as reading it would, at the first frame
// beyond the sequence, whose cell is the last and fails when drawn. A source
// whose cells would pass MaxPlacedCells is marked TooManyCells, and no later
// source is listed. Where a spec fails, Plan.Stops with its echo and failure.
// With Options.Lists, as in a line with options, two or more specs in a row
// that plainly name existing frame files of one numbered sequence, as a shell
// pattern expands (walk00*.png), are one source of exactly those files in
// their order (plan/SequenceOpen OpenNamedFrames), echoed as "first … last";
// a single one still takes the sequence from that frame to its end.
void ResolveSources(const char *SourceList, const CPlanOptions &Options, CSheetPlan &Plan);
