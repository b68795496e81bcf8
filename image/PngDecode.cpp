/*
 * Gives decodes a packed pixel buffer, an overflow-free size check, and grants that share one
 * atomic byte count, raised in Cover and lowered in Release.
 */
#include "image/PngDecode.h"

#include "std/Failure.h"

#include <atomic>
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

// Dividing keeps the product from overflowing: 65536 rows of 32768 bytes fail, since INT32_MAX /
// 32768 is 65535.
bool FitsInt32(uint64_t Rows, uint64_t RowBytes) { return RowBytes == 0 || Rows <= INT32_MAX / RowBytes; }

// The bytes that grants have taken, of every budget they were asked against.
static std::atomic<size_t> Granted{0};

bool CScratchGrant::Cover(size_t Bytes, size_t Budget) {
    if (Bytes <= Held) return true;
    const size_t More = Bytes - Held;
    // A failed exchange reloads Taken, so the budget is tested afresh; Taken <= Budget comes first
    // to keep the subtraction from wrapping.
    for (size_t Taken = Granted.load(); Taken <= Budget && More <= Budget - Taken;)
        if (Granted.compare_exchange_weak(Taken, Taken + More)) {
            Held = Bytes;
            return true;
        }
    return false;
}

void CScratchGrant::Release() {
    Granted -= Held;
    // With Held at 0, the destructor's own Release subtracts nothing more.
    Held = 0;
}
