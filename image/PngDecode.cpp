/*
 * Lays a picture out in a reusable buffer, and provides the 31-bit size test that keeps the int
 * casts here from overflowing.
 */
#include "image/PngDecode.h"

#include "std/Failure.h"

#include <cstdint>

CPixelView PlaceInBuffer(CByteBuffer &Buffer, uint32_t Width, uint32_t Height, int BytesPerPixel,
                         const char *Subject) {
    const size_t Pitch = size_t(Width) * size_t(BytesPerPixel);
    if (!Buffer.Reserve(Pitch * Height)) {
        Fail(Subject, "out of memory for a frame of %u × %u pixels", Width, Height);
        return CPixelView();
    }
    return TopDownView(Buffer.Data(), int(Width), int(Height), int(Pitch), BytesPerPixel);
}

// Dividing the limit avoids a product that could wrap; the zero test must come first, before the
// division.
bool FitsInt32(uint64_t Rows, uint64_t RowBytes) { return RowBytes == 0 || Rows <= INT32_MAX / RowBytes; }
