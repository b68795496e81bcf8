#pragma once
#include "sources/FrameSequence.h"
#include "sources/FrameSource.h"
#include "sources/FrameTransfer.h"
#include "std/Path.h"
#include "std/Threads.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The plan of a run, the result of planning's three stages, each of which
// reads only what the one before it left: the sources resolved (every spec
// parsed, its sequence opened, its parameters applied, its frames listed as
// cells without a place), their frames surveyed where trimming or packing needs
// to know what they show, and the cells laid out: one list of placed cells,
// each a frame of a source at its place on a page, and the pages' sizes. The
// draw and the atlas work from that list alone. Planning prints nothing; only
// the survey decodes.

// How the run treats its sources beyond what their specs say.
struct CPlanOptions {
    // Palette and gray-with-alpha sequences are drawn as RGB or RGBA.
    bool Expand = false;
    // Zero pixels between neighbouring cells of a strip, and below each strip
    // where the next one follows it.
    int Padding = 0;
    // The sheet's bits a pixel, 8, 24 or 32; 0 takes the first source's.
    int Depth = 0;
    // Sources may also be folders, list files (@FILE) and frames numbered
    // without zero padding, and specs may name their animation (name=NAME), as
    // in a line with options.
    bool Lists = false;
    // Every frame with alpha cut to the pixels that are not wholly transparent:
    // in strips to the union of the strip's frames, packed each on its own.
    bool Trim = false;
    // The cells packed into the fewest pixels instead of laid out in strips.
    bool Pack = false;
    // The largest sheet, on each side; 0 for no limit (packing takes 16384).
    // Strips wrap into rows at the width, and pages may not grow beyond it.
    int MaxWidth = 0, MaxHeight = 0;
    // Sides that are powers of two, and equal sides, for packed pages.
    bool PowerOfTwo = false, Square = false;
    // Pixels between a sheet's edge and every cell, its extrusion included.
    int Border = 0;
    // Pixels of each cell's edge repeated outward on all four sides.
    int Extrude = 0;
    // Packed cells may take as many pages as they need.
    bool Pages = false;
    // Every source whose cells fit one page keeps them on one, whatever pages
    // that costs; otherwise a source is split where that saves a page.
    bool WholeAnimations = false;
    // The atlas is one file a page, from which an engine builds an animation
    // out of that page's frames only: a source split over pages is warned of.
    bool WarnOfSplitSources = false;
    // What bounds the threads that read frames, pack, draw and compress.
    CThreadBudget Threads;
    // The frames reduced by Scale, in (0, 1], before they are measured, cut
    // and laid out: their sizes, facets and target positions count in the
    // reduced frames' pixels (PlanSheet); 1 for the frames as they are.
    double Scale = 1;
};

// Why the run stops at a source: the message it stands by on standard output
// ("File check failure: ...", "Error on frame N", "Error on target bitmap
// creation", or none), and the reason beside it on standard error.
struct CSourceFailure {
    bool Failed = false;
    std::string Message;
    std::string Subject, Reason;
    // The command line asked for what cannot be: the run ends as a refused
    // line ends, with status 2.
    bool Usage = false;
};

// Fills Failure as a sheet that cannot be had for Spec's strip ("Error on target
// bitmap creation"), with Reason beside it, and returns false.
bool FailBitmap(const std::string &Spec, const std::string &Reason, CSourceFailure &Failure);

// One sequence, opened once however many specs name it.
struct CPlannedSequence {
    std::string Name; // as the specs name it
    bool Opened = false;
    // What the sequence is: frame 0's file name (after a failed open, the name
    // as far as it was built), a list's files, the frames found, the depth its
    // frames are decoded at (RGB or RGBA for palette and gray-with-alpha
    // frames expanded), and its numbering.
    CSequence Sequence;
    CSequenceNotes Notes;
    std::string Subject, Reason; // why the open failed
    CFileId FirstFrame;          // frame 0's file, which the sheet must not replace
    bool HasFirstFrame = false;
    // The folder or list file a sequence given as a list was read from.
    std::vector<std::string> Inputs;
    std::string Animation; // what its animation is called unless a spec names it
};

// One source spec as the run draws it.
struct CPlannedSource {
    std::string Spec;
    CSelection Selection;  // what its spec selects of the sequence
    size_t Sequence = 0;   // in CSheetPlan::Sequences
    // Its cells in CSheetPlan::Cells: CellCount of them from FirstCell on.
    size_t FirstCell = 0, CellCount = 0;
    // How far its cells reach on the sheet, right and down: what the sheet must
    // cover for it.
    int Right = 0, Bottom = 0;
    std::string Animation; // its animation's name in an atlas
    // Its animation's frames a second, and whether the spec gave it (fps=N).
    int Fps = 10;
    bool FpsGiven = false;
    // The coordinates of the target the spec gave; the others come from the
    // strip cursor when the strip is laid out.
    bool TargetXGiven = false, TargetYGiven = false;
    // The first parameter the spec's syntax did not read as written; empty for none.
    std::string Unread;
    // Listing its frames would have passed MaxPlacedCells: its cells stop there.
    bool TooManyCells = false;
    // Its spec is echoed as it is drawn: the first of the sources a spec
    // makes (a folder of several animations makes one for each), whose name=
    // then names none of them.
    bool Echoes = true;
    bool NameIgnored = false;
    std::vector<std::string> Warnings;
};

// One frame of one source at its place on the sheet.
struct CPlacedCell {
    uint32_t Source = 0; // in CSheetPlan::Sources
    int32_t Frame = 0;   // frame index in the source's sequence
    int64_t Slot = 0;    // its place in the source's animation, counted from 0
    // The frame lies beyond what its sequence was found to have, and no file
    // is there: drawing it fails, as reading it would.
    bool Beyond = false;
    // Trimmed away whole: the cell is one transparent pixel.
    bool Blank = false;
    int Page = 0; // the sheet it lies on, 0 but for packed pages
    // The cell whose pixels this one shares, being the same after trim and
    // flip; -1 where it has its own.
    int64_t AliasOf = -1;
    CCellPlacement Placement;
    // The part of its page the cell writes: Land and its extrusion.
    CRect Cover;
};

struct CPageSize {
    int Width = 0, Height = 0;
};

// What the survey learnt of one cell's frame.
struct CFrameSurvey {
    // False where the frame could not be read now, or was not surveyed;
    // drawing it reports why.
    bool Read = false;
    uint32_t Width = 0, Height = 0;
    // The smallest rectangle of the facet, in the frame's coordinates, that
    // holds every pixel whose alpha is not 0, and whether there is none. For
    // frames without alpha: the facet within the frame.
    CRect Opaque;
    bool Blank = false;
    // The rectangle the cell takes (trimmed: Opaque for frames with alpha, one
    // pixel at the facet's corner for a blank one; else the facet), and a
    // fingerprint of the pixels the sheet shows there: mirrored with the
    // source's Flip, at the sheet's depth, nothing outside the frame.
    CRect Take;
    uint64_t Print[2] = {0, 0};
};

// The rectangle of a frame a blank cell takes: one pixel at the corner of the
// facet the cell shows first.
CRect BlankTake(const CSelection &Selection);

// An earlier cell and a later one whose covers overlap on one page, as indices
// into CSheetPlan::Cells.
typedef std::pair<uint32_t, uint32_t> CCellEdge;

// The most cells a run places: a million frames, more than any sheet GPUs load
// shows, and few enough that the plan's memory stays bounded.
enum { MaxPlacedCells = 1 << 20 };

struct CSheetPlan {
    // Every source up to the one where the run stops, in order.
    std::vector<CPlannedSource> Sources;
    std::vector<CPlannedSequence> Sequences;
    // Where each name's sequences are in Sequences: one, or one for each
    // animation of a folder that holds several.
    std::map<std::string, std::vector<size_t>> SequencesNamed;
    // The cells of every source, source after source, each source's frames in
    // ascending order: the order in which a run reads them and meets a failure.
    std::vector<CPlacedCell> Cells;
    // What the survey learnt of each cell, one per cell where the layout needs
    // it (trimming, packing), else none.
    std::vector<CFrameSurvey> Surveys;
    // The spec at which the run stops before drawing anything of it: its echo, its
    // warnings and its failure. Empty when every spec plans.
    bool Stops = false;
    std::string StopEcho;
    std::vector<std::string> StopWarnings;
    CSourceFailure Stop;
    // The sheets the cells lie on, one but for packed pages; none before the
    // first strip. Their depth: the first source's, unless a depth was asked for.
    std::vector<CPageSize> Pages;
    int BitsPerPixel = 0;
    // Sources whose cells lie on several pages, in order; of those, the ones
    // whose cells fit no single page.
    std::vector<size_t> SplitSources, UnfitSources;
    // Every pair of overlapping cells, each once, where OverlapsFound; else
    // there were too many to pair one by one (plan/CellOrder.h).
    std::vector<CCellEdge> Overlaps;
    bool OverlapsFound = false;
};

// The sequence a planned source draws from.
const CSequence &SequenceOf(const CSheetPlan &Plan, const CPlannedSource &Source);

// The depth of the pages: Options' where it names one, else the first
// source's; 0 before any source.
int SheetDepth(const CSheetPlan &Plan, const CPlanOptions &Options);
