#pragma once
#include "image/Pixels.h"

#include <cstdint>

class CBitmapImage;

// One source while it is processed: which frames of the opened sequence go into
// the strip, the facet cut from each, where the strip lies on the sheet, and how
// the frame files are numbered. Created zeroed per source spec. The record that
// opening a sequence fills and a spec's parameters change; the planned run
// keeps its two halves apart, what the sequence is (CSequence,
// sources/FrameSequence) and what the spec selects of it (CSelection).
struct CFrameSource {
    int32_t FrameCount;   // cells in the strip
    int32_t FirstFrame;   // frame index of the first frame copied
    int32_t LastFrame;    // inclusive
    int32_t FrameWidth;   // of frame 0, in pixels
    int32_t FrameHeight;
    int32_t BitsPerPixel; // 8 x the channel class of frame 0
    int32_t FramePitch;   // bytes per row of a decoded frame
    uint8_t Flip;         // mirror every frame left to right in its cell
    uint8_t Reverse;      // place the frames right to left along the strip
    int32_t FacetX;       // rectangle cut from every frame, from its top-left
    int32_t FacetY;
    int32_t FacetWidth;   // also the width of one cell
    int32_t FacetHeight;  // also the height of the strip
    int32_t TargetX;      // sheet position of the strip's first cell, from the top-left
    int32_t TargetY;
    int32_t DigitCount;   // digits in the frame file names
    int32_t FirstNumber;  // number in the file name of frame 0
    int32_t NumberStep;   // between the numbers of consecutive frames
    int32_t CellSpacing;  // zero columns between neighbouring cells of the strip

    // Decodes frame Index of the current sequence and copies its facet into its
    // cell of Sheet, as DrawFrame (sources/FrameTransfer) draws it. False, the
    // sheet unchanged, when no sequence is open or the frame cannot be decoded.
    bool CopyFrame(int Index, CBitmapImage &Sheet) const;
};

// What a source spec selects of its sequence: the range of frames, the facet
// cut from each, where its strip starts, and whether its frames are mirrored
// and their order reversed.
struct CSelection {
    int32_t FirstFrame = 0, LastFrame = -1, FrameCount = 0;
    CRect Facet;
    int32_t TargetX = 0, TargetY = 0;
    bool Flip = false, Reverse = false;
};

// The selection a source's record holds.
CSelection SelectionOf(const CFrameSource &Source);

// The cell that frame Index fills, counted from 0 at the strip's left; the cells
// run right to left with Reverse.
int64_t CellNumber(const CSelection &Selection, int64_t Index);
int64_t CellNumber(const CFrameSource &Source, int64_t Index);
// The sheet column where cell Cell starts: cells lie FacetWidth + CellSpacing
// apart. Columns beyond 2^62 either way, off every sheet, are given as 2^62.
int64_t CellLeft(const CFrameSource &Source, int64_t Cell);
// The width of the strip: its cells and the spaces between them.
int64_t StripWidth(const CFrameSource &Source);

// Where one frame goes on the sheet: the rectangle Take of the frame (from its
// top-left corner) that the cell shows, mirrored left to right or not; where
// Take's top-left corner lands on the sheet (Left, Top), unclipped, so that
// column k of Take lands at Left + k, or at Left + Take.Width - 1 - k mirrored;
// and Land, the part of the sheet the cell covers, clipped to the sheet and
// empty when the cell lies off it. What falls outside the frame itself is only
// known once the frame is read.
struct CCellPlacement {
    CRect Take;
    bool Mirror = false;
    int64_t Left = 0, Top = 0;
    CRect Land;
    // Pixels of Land's edge repeated outward on every side, within the sheet,
    // so that filtering near the edge samples the cell's own colours.
    int Extrude = 0;
};

// The part of a Width x Height sheet that a rectangle at (Left, Top) covers;
// empty when it covers none.
CRect ClipToSheet(int64_t Left, int64_t Top, int64_t Width, int64_t Height, int SheetWidth, int SheetHeight);

// The placement of frame Index in Source's strip on a SheetWidth x SheetHeight
// sheet: the facet, mirrored with Flip, in the cell that CellNumber and CellLeft
// give, at row TargetY.
CCellPlacement PlaceInStrip(const CFrameSource &Source, int64_t Index, int SheetWidth, int SheetHeight);
