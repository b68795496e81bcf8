#include "std/Utf8.h"

#include <cstddef>

// The bytes a character starting with Lead takes; 0 for a byte no character
// starts with (a continuation, an overlong lead, beyond U+10FFFF).
static size_t SequenceLength(unsigned char Lead) {
    if (Lead < 0x80) return 1;
    if (Lead >= 0xC2 && Lead <= 0xDF) return 2;
    if (Lead >= 0xE0 && Lead <= 0xEF) return 3;
    if (Lead >= 0xF0 && Lead <= 0xF4) return 4;
    return 0;
}

// Whether Byte may follow Lead as its first continuation: the narrower ranges
// are what keeps out overlong forms, surrogates and code points past U+10FFFF.
static bool MayFollow(unsigned char Lead, unsigned char Byte) {
    const unsigned char Low = Lead == 0xE0 ? 0xA0 : Lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char High = Lead == 0xED ? 0x9F : Lead == 0xF4 ? 0x8F : 0xBF;
    return Byte >= Low && Byte <= High;
}

// The length of the character at At, or 0 where none starts there; Broken
// receives where a sequence breaks off (a byte or the end), else the
// character's end.
static size_t CharacterAt(const std::string &Text, size_t At, size_t &Broken) {
    const unsigned char Lead = static_cast<unsigned char>(Text[At]);
    const size_t Length = SequenceLength(Lead);
    Broken = At + 1;
    if (Length <= 1) return Length;
    for (size_t Next = 1; Next < Length; ++Next, ++Broken) {
        if (At + Next >= Text.size()) return 0;
        const unsigned char Byte = static_cast<unsigned char>(Text[At + Next]);
        if (Next == 1 ? !MayFollow(Lead, Byte) : (Byte < 0x80 || Byte > 0xBF)) return 0;
    }
    return Length;
}

bool IsUtf8(const std::string &Text) {
    for (size_t At = 0; At < Text.size();) {
        size_t Broken = 0;
        const size_t Length = CharacterAt(Text, At, Broken);
        if (Length == 0) return false;
        At += Length;
    }
    return true;
}

std::string ReplaceNonUtf8(const std::string &Text) {
    if (IsUtf8(Text)) return Text;
    std::string Valid;
    Valid.reserve(Text.size() + 8);
    for (size_t At = 0; At < Text.size();) {
        size_t Broken = 0;
        const size_t Length = CharacterAt(Text, At, Broken);
        if (Length > 0) {
            Valid.append(Text, At, Length);
            At += Length;
            continue;
        }
        Valid += "\xEF\xBF\xBD";
        At = Broken;
    }
    return Valid;
}
