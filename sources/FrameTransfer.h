#pragma once
#include "image/Pixels.h"
#include "image/PngReader.h"
#include "image/Resample.h"
#include "sources/FrameSequence.h"
#include "sources/FrameSource.h"
#include "std/Path.h"

#include <cstdint>

// Frame transfer: one frame of a sequence decoded and drawn into its cell.

// How frames are decoded for the sheet.
struct CDrawOptions {
    // The alpha of frames without alpha on a 32-bit sheet: opaque, as a later RGB
    // source gets it.
    unsigned char Filler = 255;
    // Regular frames through the fast decoder, the others through libpng.
    bool FastPath = true;
    // Every frame reduced by Scale, in (0, 1], before it is cut and drawn, by
    // the filter the survey measures with too (DefaultResampleFilter,
    // image/Resample); 1 draws the frames as their files hold them.
    double Scale = 1;
};

// Memory that one drawing thread reuses from frame to frame.
struct CFrameScratch {
    CPngScratch Png;
    CByteBuffer Frame; // for frames that cannot be decoded straight into their cell
    CByteBuffer Scaled; // a frame reduced for a scale below 1
};

// What drawing a frame learnt beside the pixels: the frame's own size (reduced,
// at a scale below 1), which
// file it read, and where its pixels went: From in the frame, To on the sheet,
// both counted from the top-left, the same size; nothing where Visible is false.
struct CFrameOutcome {
    uint32_t Width = 0, Height = 0;
    CFileId File;
    bool Visible = false;
    CRect From, To;
};

// Decodes frame Index of Sequence, at the sequence's depth, reduces it by
// Options.Scale where that is below 1 (the frame's size becoming ScaledLength
// of each side, and Placement counting in the reduced frame's pixels), and
// draws it as Placement says into Sheet (a view of the whole sheet, at the
// sheet's depth).
// Whatever falls outside the frame or the sheet is skipped; a frame of another
// depth than the sheet is converted to the sheet's, and every frame is cut with
// its own size. A frame that is exactly its cell (the whole frame, unmirrored,
// of the sheet's depth, wholly on the sheet, not reduced) is decoded straight
// into it; others pass through Scratch. A view without pixels draws nothing: the frame
// is only read. False, with the reason recorded, when the frame cannot be had.
// Only Land and its extrusion are written, so frames of cells whose covers do
// not overlap may be drawn at once.
bool DrawFrame(const CSequence &Sequence, int Index, const CCellPlacement &Placement, const CPixelView &Sheet,
               const CDrawOptions &Options, CFrameScratch &Scratch, CFrameOutcome &Outcome);
