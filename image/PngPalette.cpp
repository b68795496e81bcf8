/*
 * Collects the distinct pixel values of a picture and turns its rows into packed palette entries.
 * ListColors touches only its own list, so parts of a picture can be listed apart; Add then merges
 * the lists through Find and Insert. Sort renumbers the entries and so must run before the first
 * PackRow, whose output depends on both the numbering and the final count.
 */
#include "image/PngPalette.h"

#include <algorithm>
#include <cstring>

static uint32_t PixelValue(const unsigned char *Pixel, int Bytes) {
    return uint32_t(Pixel[0]) | uint32_t(Pixel[1]) << 8 | uint32_t(Pixel[2]) << 16 |
           uint32_t(Bytes == 4 ? Pixel[3] : 255) << 24;
}

// The top 10 bits of the 32-bit product give a slot from 0 to 1023, the size of both tables.
static unsigned SlotOf(uint32_t Value) { return (Value * 2654435761u) >> 22; }

void ListColors(const CConstPixelView &View, int First, int End, CColorList &List) {
    // A set of what is listed, by open addressing; 257 values never fill it.
    uint32_t Keys[1024];
    bool Used[1024] = {};
    const int Bytes = View.BytesPerPixel;
    List.Count = 0;
    for (int Y = First; Y < End; ++Y) {
        const unsigned char *Pixel = View.Row(Y);
        // Runs of one value, the common case on sprite sheets, are looked up once.
        uint32_t Last = ~PixelValue(Pixel, Bytes);
        for (int X = 0; X < View.Width; ++X, Pixel += Bytes) {
            const uint32_t Value = PixelValue(Pixel, Bytes);
            if (Value == Last) continue;
            Last = Value;
            unsigned Slot = SlotOf(Value);
            while (Used[Slot] && Keys[Slot] != Value) Slot = (Slot + 1) & 1023;
            if (Used[Slot]) continue;
            Used[Slot] = true;
            Keys[Slot] = Value;
            List.Values[List.Count++] = Value;
            // Stopping here keeps the 257th value the last one written to Values.
            if (List.Overflows()) return;
        }
    }
}

int CPalette::Find(uint32_t Value) const {
    for (unsigned Slot = SlotOf(Value);; Slot = (Slot + 1) & 1023) {
        // At most 256 of the 1024 slots are taken, so an empty one always ends the search.
        if (!Slots[Slot]) return -1;
        if (Keys[Slot] == Value) return Slots[Slot] - 1;
    }
}

void CPalette::Insert(uint32_t Value, int Entry) {
    unsigned Slot = SlotOf(Value);
    while (Slots[Slot]) Slot = (Slot + 1) & 1023;
    Keys[Slot] = Value;
    Slots[Slot] = static_cast<uint16_t>(Entry + 1);
}

bool CPalette::Add(const CColorList &List) {
    for (int Index = 0; Index < List.Count; ++Index) {
        const uint32_t Value = List.Values[Index];
        if (Find(Value) >= 0) continue;
        // Tested after Find, so a full palette still accepts lists of known values.
        if (Count == 256) return false;
        Values[Count] = Value;
        Insert(Value, Count++);
    }
    return true;
}

void CPalette::Sort() {
    std::stable_partition(Values, Values + Count, [](uint32_t Value) { return Value >> 24 != 255; });
    // Entry numbers have changed; stale Keys are harmless, since a zero Slot marks them unused.
    memset(Slots, 0, sizeof Slots);
    for (int Entry = 0; Entry < Count; ++Entry) Insert(Values[Entry], Entry);
}

int CPalette::BitDepth() const { return Count <= 2 ? 1 : Count <= 4 ? 2 : Count <= 16 ? 4 : 8; }

void CPalette::PackRow(const unsigned char *Pixels, int Width, int Bytes, unsigned char *Out) const {
    const int Depth = BitDepth(), PerByte = 8 / Depth;
    memset(Out, 0, (size_t(Width) * size_t(Depth) + 7) / 8);
    uint32_t Last = ~PixelValue(Pixels, Bytes);
    int Entry = 0;
    for (int X = 0; X < Width; ++X, Pixels += Bytes) {
        const uint32_t Value = PixelValue(Pixels, Bytes);
        if (Value != Last) Entry = Find(Value);
        Last = Value;
        // At depth 2, X = 5 goes to Out[1], shifted left by 8 - 2 * 2 = 4.
        Out[X / PerByte] = static_cast<unsigned char>(Out[X / PerByte] | Entry << (8 - Depth * (X % PerByte + 1)));
    }
}
