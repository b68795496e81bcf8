/*
 * Builds the warning texts of a plan and stores them on the source each one concerns. PlanSheet
 * calls in twice: WarnOfSources once sources are resolved and scaled, and WarnOfLayout once cells
 * are placed, clipped and searched for overlaps. The first call replaces each source's list and
 * the second appends to it, so their order matters. The helpers of the first stage return early
 * where there is nothing to say and otherwise push onto a list handed to them; those of the second
 * write to the plan's sources directly.
 */
#include "plan/PlanWarnings.h"

#include "std/Format.h"

#include <algorithm>
#include <cstring>

static void WarnOfUnread(const CPlannedSource &Planned, std::vector<std::string> &Warnings) {
    if (Planned.Unread.empty()) return;
    // Comparing a prefix of a text shorter than five characters gives unequal rather than an
    // error, so any non-empty Unread may be tested.
    const bool Name = Planned.Unread.compare(0, 5, "name=") == 0;
    const bool Fps = Planned.Unread.compare(0, 4, "fps=") == 0;
    Warnings.push_back(FormatText("%s: the parameter \"%s\" is not read as written (parameters are n, "
                                  "first-last, x,y,wdt,hgt and x,y, joined by &%s); quote the spec in the shell",
                                  Planned.Spec.c_str(), Planned.Unread.c_str(),
                                  Name  ? "; name= names the animation in a line with options"
                                  : Fps ? "; fps=N, 1 to 240, sets the animation's frame rate in a line with options"
                                        : ""));
}

static void WarnOfGap(const CPlannedSequence &Planned, const CSelection &Selection,
                      std::vector<std::string> &Warnings) {
    const CSequenceNotes &Notes = Planned.Notes;
    const CSequence &Sequence = Planned.Sequence;
    // Frames count from 0: with 10 found, a strip whose LastFrame is 9 is warned about, while one
    // ending at 8 never reaches the gap and stays quiet. An empty Later means that no further file
    // was noted.
    if (!*Notes.Later || Selection.LastFrame < Sequence.FoundFrames - 1) return;
    char Last[FrameNameSize];
    GetSequenceFrameName(Sequence, Sequence.FoundFrames - 1, Last);
    // A longer number is told apart from a gap because the remedy differs: leading zeros here, the
    // missing frame named below.
    if (Notes.LongerNumber)
        Warnings.push_back(FormatText("%s: the sequence %s … %s ends there although %s exists: its number has one more "
                                  "digit; give every frame number the same digits (with leading zeros)",
                                  Planned.Name.c_str(), Sequence.BaseName.c_str(), Last, Notes.Later));
    else
        Warnings.push_back(FormatText("%s: the sequence %s … %s stops at the missing %s although %s exists; the frames "
                                  "after the gap are not used",
                                  Planned.Name.c_str(), Sequence.BaseName.c_str(), Last, Notes.Missing, Notes.Later));
}

// Whether Later names the file after the first of Earlier's sequence, as a spec
// of a shell pattern's expansion names it after the one before: both plain file
// names, Earlier numbered.
static bool NamesTheNextFile(const CSheetPlan &Plan, const CPlannedSource &Earlier, const std::string &Later) {
    const CSequence &Sequence = SequenceOf(Plan, Earlier);
    // A spec with '=' carries parameters, so it is no plain file name, and a sequence without
    // digits has no next number to compare.
    if (strchr(Earlier.Spec.c_str(), '=') || Sequence.DigitCount == 0) return false;
    char Next[FrameNameSize];
    GetSequenceFrameName(Sequence, 1, Next);
    return Later == Next;
}

// Compares a source with the one before it. For specs naming files 1, 2, 3 and 4 of one sequence,
// the second source warns; the third finds that the first already led to the second and returns,
// as does the fourth.
static void WarnOfPattern(const CSheetPlan &Plan, size_t Index, std::vector<std::string> &Warnings) {
    const CPlannedSource &Planned = Plan.Sources[Index];
    const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
    if (Index == 0 || strchr(Planned.Spec.c_str(), '=')) return;
    const CPlannedSource &Previous = Plan.Sources[Index - 1];
    if (!NamesTheNextFile(Plan, Previous, Sequence.Sequence.BaseName)) return;
    // Once for a run of such specs: the spec before the previous one was no part of it.
    if (Index >= 2 && NamesTheNextFile(Plan, Plan.Sources[Index - 2], SequenceOf(Plan, Previous).BaseName)) return;
    Warnings.push_back(FormatText("%s %s …: these specs name successive files of one sequence, as a shell pattern "
                                  "expands them, and each takes the rest of the sequence, so the sheet becomes a "
                                  "triangle; the first file's name alone (%s) takes the whole sequence",
                                  Previous.Spec.c_str(), Sequence.Name.c_str(), Previous.Spec.c_str()));
}

static void WarnOfFacet(const CSheetPlan &Plan, const CPlannedSource &Planned, std::vector<std::string> &Warnings) {
    const CRect &Facet = Planned.Selection.Facet;
    const CSequence &Sequence = SequenceOf(Plan, Planned);
    // The edges are kept in 64 bits, so that adding a large width or height to a large position
    // cannot overflow. Where the plan is scaled down, facet and frame size are both in the reduced
    // frames' pixels by now, and so are the numbers printed.
    const int64_t Left = Facet.X, Top = Facet.Y;
    const int64_t Right = Left + Facet.Width, Bottom = Top + Facet.Height;
    if (IsEmptyRect(Facet)) return; // an empty facet says so where it matters
    // Right and Bottom are exclusive. For frames 64 wide, a facet starting at 64 is outside, while
    // one ending at 64 is still inside.
    const bool Outside = Left >= Sequence.FrameWidth || Top >= Sequence.FrameHeight || Right <= 0 || Bottom <= 0;
    const bool Inside = Left >= 0 && Top >= 0 && Right <= Sequence.FrameWidth && Bottom <= Sequence.FrameHeight;
    if (Inside) return;
    Warnings.push_back(FormatText("%s: the facet %d,%d,%d,%d %s the %d × %d frames, so %s", Planned.Spec.c_str(),
                                  Facet.X, Facet.Y, Facet.Width, Facet.Height,
                                  Outside ? "lies outside" : "reaches outside", int(Sequence.FrameWidth),
                                  int(Sequence.FrameHeight),
                                  Outside ? "its cells stay empty" : "part of each cell stays empty"));
}

static bool HasAlpha(int BitsPerPixel) { return BitsPerPixel == 32; }

static void WarnOfLostAlpha(const CSheetPlan &Plan, const CPlanOptions &Options, size_t Index,
                            std::vector<std::string> &Warnings) {
    const CPlannedSource &Planned = Plan.Sources[Index];
    const int SheetBits = SheetDepth(Plan, Options);
    // Nothing is said where the depth was chosen by option, nor for the first source, which sets
    // the depth otherwise.
    if (Options.Depth || Index == 0 || HasAlpha(SheetBits) || !HasAlpha(SequenceOf(Plan, Planned).BitsPerPixel)) return;
    // With sources of 24, 32 and 32 bits, the second warns and the third finds it here and
    // returns.
    for (size_t Earlier = 0; Earlier < Index; ++Earlier)
        if (HasAlpha(SequenceOf(Plan, Plan.Sources[Earlier]).BitsPerPixel)) return; // said at that one
    Warnings.push_back(FormatText("%s: its frames have alpha, but the sheet has %d bits a pixel, which the first "
                                  "source, %s, sets: the alpha is dropped; --depth 32 keeps it",
                                  Planned.Spec.c_str(), SheetBits, Plan.Sources[0].Spec.c_str()));
}

void WarnOfSources(CSheetPlan &Plan, const CPlanOptions &Options) {
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        std::vector<std::string> Warnings;
        const CPlannedSource &Planned = Plan.Sources[Index];
        WarnOfUnread(Planned, Warnings);
        if (Planned.NameIgnored && Planned.Echoes)
            Warnings.push_back(Planned.Spec + ": name= names one animation, but the folder holds several, which " +
                               "keep the names of their frames");
        WarnOfGap(Plan.Sequences[Planned.Sequence], Planned.Selection, Warnings);
        WarnOfPattern(Plan, Index, Warnings);
        WarnOfFacet(Plan, Planned, Warnings);
        WarnOfLostAlpha(Plan, Options, Index, Warnings);
        // Assigning drops whatever the list held. It has to happen before the strips are laid out,
        // since LayOutStrips copies a failing source's warnings into StopWarnings.
        Plan.Sources[Index].Warnings = Warnings;
    }
}

// The part of the sheet a source's cells cover, as one rectangle.
static CRect Extent(const CSheetPlan &Plan, const CPlannedSource &Planned) {
    // The limits start inverted, so the first visible cell sets all four. If no cell is visible,
    // Left stays above Right and the empty rectangle is returned below.
    int64_t Left = INT64_MAX, Top = INT64_MAX, Right = INT64_MIN, Bottom = INT64_MIN;
    for (size_t Cell = Planned.FirstCell; Cell < Planned.FirstCell + Planned.CellCount; ++Cell) {
        const CRect &Land = Plan.Cells[Cell].Placement.Land;
        // A cell with nothing on the sheet must not stretch the rectangle to its position.
        if (Land.Width <= 0 || Land.Height <= 0) continue;
        Left = std::min<int64_t>(Left, Land.X);
        Top = std::min<int64_t>(Top, Land.Y);
        // Two cells 32 wide at X 0 and 40 give Left 0 and Right 72, so the extent also takes in
        // the gap from 32 to 40.
        Right = std::max<int64_t>(Right, int64_t(Land.X) + Land.Width);
        Bottom = std::max<int64_t>(Bottom, int64_t(Land.Y) + Land.Height);
    }
    if (Left >= Right) return CRect{};
    return CRect{int(Left), int(Top), int(Right - Left), int(Bottom - Top)};
}

// Gives a strip at most one warning, however many earlier strips it covers, and names the earliest
// of them.
static void WarnOfOverlaps(CSheetPlan &Plan) {
    // For each strip, the first earlier strip one of its cells lies over.
    std::vector<size_t> Covered(Plan.Sources.size(), SIZE_MAX);
    if (Plan.OverlapsFound) {
        // The pairs are indices into Plan.Cells, so they hold only while the cells stay as they
        // were when FindOverlaps ran.
        for (const CCellEdge &Edge : Plan.Overlaps) {
            const size_t Under = Plan.Cells[Edge.first].Source, Over = Plan.Cells[Edge.second].Source;
            // Overlaps within one strip are ignored. SIZE_MAX stands for none and is above every
            // index, so the first pair replaces it; a strip over strips 2 and 0 ends with 0.
            if (Under != Over) Covered[Over] = std::min(Covered[Over], Under);
        }
    } else {
        // Cells stacked too deep to pair one by one: the strips' extents tell.
        std::vector<CRect> Extents;
        for (const CPlannedSource &Planned : Plan.Sources) Extents.push_back(Extent(Plan, Planned));
        // Under rises from 0 and the inner loop ends at the first hit, which gives the earliest
        // strip, as the minimum does above.
        for (size_t Over = 1; Over < Extents.size(); ++Over)
            for (size_t Under = 0; Under < Over && Covered[Over] == SIZE_MAX; ++Under)
                if (RectsOverlap(Extents[Under], Extents[Over])) Covered[Over] = Under;
    }
    for (size_t Over = 0; Over < Plan.Sources.size(); ++Over)
        if (Covered[Over] != SIZE_MAX)
            Plan.Sources[Over].Warnings.push_back(FormatText("%s: its cells lie over cells of %s, which they hide",
                                                             Plan.Sources[Over].Spec.c_str(),
                                                             Plan.Sources[Covered[Over]].Spec.c_str()));
}

// A source split to save a page could be kept whole, at that page's cost; one
// that fits no page cannot.
static void WarnOfSplitSources(CSheetPlan &Plan) {
    for (const size_t Index : Plan.SplitSources) {
        // Being unfit picks the wording, and the option is suggested only where the cells could
        // share a page.
        const bool Unfit = std::find(Plan.UnfitSources.begin(), Plan.UnfitSources.end(), Index) != Plan.UnfitSources.end();
        Plan.Sources[Index].Warnings.push_back(FormatText(
            "%s: %s; an engine that builds the animation from one page's frames misses the rest%s",
            Plan.Sources[Index].Spec.c_str(),
            Unfit ? "its cells fit no single page, so they are split over pages" : "its cells are split over pages to save a page",
            Unfit ? "" : " (--whole-animations keeps them on one)"));
    }
}

// Overlaps matter for strips only, as the packer places its boxes apart. The split warning also
// needs the option that has the same name as the function it guards.
void WarnOfLayout(CSheetPlan &Plan, const CPlanOptions &Options) {
    if (!Options.Pack) WarnOfOverlaps(Plan);
    else if (Options.WarnOfSplitSources) WarnOfSplitSources(Plan);
}
