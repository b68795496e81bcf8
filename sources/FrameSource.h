#pragma once
#include "image/Pixels.h"
#include "image/PngReader.h"
#include "std/Path.h"

#include <cstdint>
#include <string>
#include <vector>

class CBitmapImage;

// One source while it is processed: which frames of the opened sequence go into
// the strip, the facet cut from each, where the strip lies on the sheet, and how
// the frame files are numbered. Created zeroed per source spec.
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
    // cell of Sheet, as DrawFrame draws it. False, the sheet unchanged, when no
    // sequence is open or the frame cannot be decoded.
    bool CopyFrame(int Index, CBitmapImage &Sheet) const;
};

// The cell that frame Index fills, counted from 0 at the strip's left; the cells
// run right to left with Reverse.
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

// The sequence a strip's frames come from: frame 0's file name, how many frames
// were found when it was opened, and, for a sequence given as a list of files
// (a folder, a list file), the list, which names every frame.
struct CSequenceRef {
    const char *BaseName = "";
    int32_t FoundFrames = 0;
    const std::vector<std::string> *Files = nullptr;
};

// The file name of frame Index of Sequence into Destination (FrameNameSize
// bytes): the list's entry, or the numbered name GetFrameFileName builds; empty
// where the sequence has no such frame.
void GetSequenceFrameName(const CFrameSource &Source, const CSequenceRef &Sequence, int Index, char *Destination);

// How frames are decoded for the sheet.
struct CDrawOptions {
    // The alpha of frames without alpha on a 32-bit sheet: opaque, as a later RGB
    // source gets it.
    unsigned char Filler = 255;
    // Regular frames through the fast decoder, the others through libpng.
    bool FastPath = true;
};

// Memory that one drawing thread reuses from frame to frame.
struct CFrameScratch {
    CPngScratch Png;
    CByteBuffer Frame; // for frames that cannot be decoded straight into their cell
};

// What drawing a frame learnt beside the pixels: the frame's own size, which
// file it read, and where its pixels went: From in the frame, To on the sheet,
// both counted from the top-left, the same size; nothing where Visible is false.
struct CFrameOutcome {
    uint32_t Width = 0, Height = 0;
    CFileId File;
    bool Visible = false;
    CRect From, To;
};

// Whether frame Index lies outside the frames Sequence was found to have, and no
// file of its name exists: ranges count frames from 0, which a range written
// with file numbers misses. Numbered sequences and lists have such frames.
bool IsBeyondSequence(const CFrameSource &Source, const CSequenceRef &Sequence, int Index);
// Records why such a frame cannot be had, naming the sequence's extent, and
// returns false.
bool FailBeyondSequence(const CFrameSource &Source, const CSequenceRef &Sequence, int Index);

// Decodes frame Index of Sequence and draws it as Placement says into Sheet (a
// view of the whole sheet, at the sheet's depth). Whatever falls outside the
// frame or the sheet is skipped; a frame of another depth than the sheet is
// converted to the sheet's, and every frame is cut with its own size. A frame
// that is exactly its cell (the whole frame, unmirrored, of the sheet's depth,
// wholly on the sheet) is decoded straight into it; others pass through
// Scratch. A view without pixels draws nothing: the frame is only read. False,
// with the reason recorded, when the frame cannot be had. Only Land is written,
// so frames of cells that do not overlap may be drawn at once.
bool DrawFrame(const CFrameSource &Source, const CSequenceRef &Sequence, int Index, const CCellPlacement &Placement,
               const CPixelView &Sheet, const CDrawOptions &Options, CFrameScratch &Scratch, CFrameOutcome &Outcome);
