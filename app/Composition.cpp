#include "app/Composition.h"

#include "app/SourceSpec.h"
#include "image/BitmapImage.h"
#include "sources/FrameSequence.h"
#include "std/Text.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The sheet size a strip needs: its right edge and its bottom edge. False when
// either lies beyond what a 32-bit size can express; the sheet could not hold it.
static bool GetStripExtent(const CFrameSource &Source, int &Right, int &Bottom) {
    int64_t Width = int64_t(Source.TargetX) + int64_t(Source.FrameCount) * Source.FacetWidth;
    int64_t Height = int64_t(Source.TargetY) + Source.FacetHeight;
    if (Width < INT_MIN || Width > INT_MAX || Height < INT_MIN || Height > INT_MAX) return false;
    Right = int(Width);
    Bottom = int(Height);
    return true;
}

static bool CopyFrames(const CFrameSource &Source, CBitmapImage &Sheet) {
    // Frames are loaded in ascending order even when the strip runs reversed; a
    // 64-bit index keeps a range ending at INT_MAX from wrapping.
    for (int64_t Index = Source.FirstFrame; Index <= Source.LastFrame; ++Index)
        if (!Source.CopyFrame(int(Index), Sheet)) {
            printf("Error on frame %i\n", int(Index));
            return false;
        }
    return true;
}

bool AddSource(const char *Spec, CBitmapImage &Sheet, int &CursorX, int &CursorY) {
    fputs(Spec, stdout);
    putchar('\n');
    char FileName[MaxSpecLength + 1];
    bool Flip = false, Reverse = false;
    const char *Parameters = ParseSourceSpec(Spec, FileName, Flip, Reverse);
    CFrameSource Source{};
    if (!OpenFrameSource(FileName, Source)) return false;
    Source.TargetX = CursorX;
    Source.TargetY = CursorY;
    Source.Reverse = Reverse;
    Source.Flip = Flip;
    if (Parameters) ApplySourceParameters(Parameters, Source);
    int Right, Bottom;
    if (!GetStripExtent(Source, Right, Bottom) || !Sheet.Ensure(Right, Bottom, Source.BitsPerPixel)) {
        puts("Error on target bitmap creation");
        return false;
    }
    if (!CopyFrames(Source, Sheet)) return false;
    CursorX = Source.TargetX;
    CursorY = Bottom;
    return true;
}

// Writes the finished sheet; a sheet that could not be written is a failed run.
static bool SaveSheet(const CBitmapImage &Sheet, const char *OutputName) {
    printf("Saving %s...\n", OutputName);
    if (!Sheet.GetPixels()) {
        fprintf(stderr, "frameloom: nothing was composed, so %s was not written\n", OutputName);
        return false;
    }
    if (!Sheet.Save(OutputName)) {
        fprintf(stderr, "frameloom: could not write the sheet to %s\n", OutputName);
        return false;
    }
    return true;
}

bool ComposeSheet(const char *SourceList, const char *OutputName) {
    CBitmapImage Sheet;
    int CursorX = 0, CursorY = 0;
    char Spec[MaxSpecLength + 1];
    // The list is walked once, spec by spec; an empty spec ends it.
    for (const char *Start = SourceList; *Start && *Start != ';';) {
        const char *End = strchr(Start, ';');
        size_t Length = End ? size_t(End - Start) : strlen(Start);
        if (Length > MaxSpecLength) {
            printf("%.*s\n", int(Length), Start);
            fprintf(stderr, "frameloom: a source spec holds at most %d characters; this one has %zu\n", MaxSpecLength,
                    Length);
            return false;
        }
        CopyTextUntil(Start, Spec, ';', MaxSpecLength, 0);
        if (!AddSource(Spec, Sheet, CursorX, CursorY)) return false;
        if (!End) break;
        Start = End + 1;
    }
    return SaveSheet(Sheet, OutputName);
}
