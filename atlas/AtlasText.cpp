/*
 * Helpers for turning an atlas model into text. The Append functions add to the end of the
 * caller's string and leave what it holds alone. The others only read the model: they group its
 * entries by page as indices, estimate how long a text will be, and tell whether an entry shows
 * its whole frame or can stand on an earlier one.
 */
#include "atlas/AtlasText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

void AppendInteger(std::string &Text, long long Value) {
    // The longest value, -9223372036854775808, takes 20 characters and the closing null.
    char Digits[24];
    const int Length = snprintf(Digits, sizeof Digits, "%lld", Value);
    Text.append(Digits, size_t(Length));
}

void AppendDecimal(std::string &Text, double Value) {
    // NaN and the infinities have no decimal form and become 0; negative zero also equals 0, so no
    // "-0" is written.
    if (!std::isfinite(Value) || Value == 0) {
        Text += '0';
        return;
    }
    // Whole numbers, most of what the atlases hold, the quick way.
    if (std::fabs(Value) < 1e15 && Value == std::floor(Value)) {
        // Below 1e15 the cast is exact and cannot overflow: 12.0 is written as 12.
        AppendInteger(Text, static_cast<long long>(Value));
        return;
    }
    // The shortest digits that read back as Value, in fixed notation: CSS
    // lengths and plist points take no exponent. A double has at most 1074
    // decimals and 309 digits before the point.
    char Digits[1400];
    const std::to_chars_result Written = std::to_chars(Digits, Digits + sizeof Digits, Value, std::chars_format::fixed);
    if (Written.ec == std::errc()) Text.append(Digits, size_t(Written.ptr - Digits));
}

// The length of the UTF-8 sequence at Text[At] and its code point; 1 and the
// byte itself where no valid sequence starts there.
static size_t DecodeUtf8(const std::string &Text, size_t At, uint32_t &Code) {
    const unsigned char Lead = static_cast<unsigned char>(Text[At]);
    // The lead byte's top bits give the length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. A
    // continuation byte such as 0x80 gives 0.
    const size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 6 ? 2 : (Lead >> 4) == 14 ? 3 : (Lead >> 3) == 30 ? 4 : 0;
    // Set before the checks, so that each early return of 1 leaves the raw byte in Code.
    Code = Lead;
    if (Length <= 1 || At + Length > Text.size()) return 1;
    // Keeps the lead byte's payload, 0x1F for two bytes. For C3 A9 that is 3, and the loop makes 3
    // << 6 | 0x29 = 0xE9.
    uint32_t Value = Lead & (0x7Fu >> Length);
    for (size_t Next = 1; Next < Length; ++Next) {
        const unsigned char Byte = static_cast<unsigned char>(Text[At + Next]);
        if ((Byte >> 6) != 2) return 1;
        Value = Value << 6 | (Byte & 0x3Fu);
    }
    Code = Value;
    return Length;
}

void AppendXmlEscaped(std::string &Text, const std::string &Value) {
    static const char Replacement[] = "\xEF\xBF\xBD";
    for (size_t At = 0; At < Value.size();) {
        uint32_t Code = 0;
        const size_t Length = DecodeUtf8(Value, At, Code);
        switch (Code) {
        case '&': Text += "&amp;"; break;
        case '<': Text += "&lt;"; break;
        case '>': Text += "&gt;"; break;
        case '"': Text += "&quot;"; break;
        case '\'': Text += "&apos;"; break;
        // Written as references because an XML parser turns a bare tab or line break in an
        // attribute into a space.
        case '\t': Text += "&#9;"; break;
        case '\n': Text += "&#10;"; break;
        case '\r': Text += "&#13;"; break;
        default:
            // XML 1.0 has no way to write these characters, not even as references. A length of 1
            // with a code from 0x80 up marks a byte that starts no valid sequence.
            if (Code < 0x20 || Code == 0xFFFE || Code == 0xFFFF || (Length == 1 && Code >= 0x80))
                Text += Replacement;
            else
                Text.append(Value, At, Length);
        }
        // At least 1, so the loop ends; after a bad byte, decoding resumes at the very next one.
        At += Length;
    }
}

// One list for each page, empty ones included, with the entries in the model's order.
std::vector<std::vector<size_t>> FramesByPage(const CAtlasModel &Model) {
    std::vector<std::vector<size_t>> Pages(Model.Pages.size());
    for (size_t Frame = 0; Frame < Model.Frames.size(); ++Frame)
        if (Model.Frames[Frame].Page < Pages.size()) Pages[Model.Frames[Frame].Page].push_back(Frame);
    return Pages;
}

// An animation stands only under its own Page, even where its frames lie on several.
std::vector<std::vector<size_t>> AnimationsByPage(const CAtlasModel &Model) {
    std::vector<std::vector<size_t>> Pages(Model.Pages.size());
    for (size_t Animation = 0; Animation < Model.Animations.size(); ++Animation)
        if (Model.Animations[Animation].Page < Pages.size()) Pages[Model.Animations[Animation].Page].push_back(Animation);
    return Pages;
}

// Counts all frames where Entries is null. Two entries with 10-byte keys and 5-byte names, at 100
// bytes each, one key copy and two name copies, give 4096 + 2 × 120 = 4336. Lengths are taken
// before escaping, so the text can turn out longer.
size_t EstimateText(const CAtlasModel &Model, const std::vector<size_t> *Entries, size_t PerEntry, size_t KeyCopies,
                    size_t NameCopies) {
    const size_t Count = Entries ? Entries->size() : Model.Frames.size();
    size_t Bytes = 4096;
    for (size_t Listed = 0; Listed < Count; ++Listed) {
        const CAtlasFrame &Frame = Model.Frames[Entries ? (*Entries)[Listed] : Listed];
        Bytes += PerEntry + KeyCopies * Frame.Key.size() + NameCopies * Model.Animations[Frame.Animation].Name.size();
    }
    return Bytes;
}

// Judged from the rectangles, not from the Trimmed flag.
bool ShowsWholeFrame(const CAtlasFrame &Frame) {
    return Frame.Shown.X == 0 && Frame.Shown.Y == 0 && Frame.Frame.Width == Frame.SourceWidth &&
           Frame.Frame.Height == Frame.SourceHeight;
}

int64_t SharedEntry(const CAtlasModel &Model, size_t Frame) {
    const CAtlasFrame &Entry = Model.Frames[Frame];
    // Follows aliases to the entry that owns the pixels: if 5 names 3 and 3 names 1, the walk ends
    // at 1.
    int64_t Shared = Entry.AliasOf;
    // Each step goes to an earlier entry, so the walk ends.
    while (Shared >= 0 && size_t(Shared) < Frame && Model.Frames[size_t(Shared)].AliasOf >= 0 &&
           Model.Frames[size_t(Shared)].AliasOf < Shared)
        Shared = Model.Frames[size_t(Shared)].AliasOf;
    if (Shared < 0 || size_t(Shared) >= Frame) return -1;
    const CAtlasFrame &Other = Model.Frames[size_t(Shared)];
    // Equal pixels are not enough: an entry trimmed at another offset, or from a frame of another
    // size, needs its own record and gets -1.
    const bool Same = Other.Page == Entry.Page && Other.Frame.X == Entry.Frame.X && Other.Frame.Y == Entry.Frame.Y &&
                      Other.Frame.Width == Entry.Frame.Width && Other.Frame.Height == Entry.Frame.Height &&
                      Other.Shown.X == Entry.Shown.X && Other.Shown.Y == Entry.Shown.Y &&
                      Other.SourceWidth == Entry.SourceWidth && Other.SourceHeight == Entry.SourceHeight;
    return Same ? Shared : -1;
}
