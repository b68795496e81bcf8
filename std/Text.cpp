/*
 * Copies, splits, joins, searches and compares NUL-terminated strings. CopyText and CopyTextUntil
 * do the bounded writing, and the appending and segment functions work out a start and a remaining
 * limit and hand over to them. The searches return an index or a pointer into the caller's own
 * text, so a result is valid only as long as that text is.
 */
#include "std/Text.h"

// -1 is the only "no limit"; other negative limits write nothing rather than
// being mistaken for an endless one.
static bool Unlimited(int Limit) { return Limit == -1; }

int TextLength(const char *Text) {
    if (!Text) return 0;
    int Length = 0;
    while (Text[Length]) Length++;
    return Length;
}

void CopyText(const char *Source, char *Target, int Limit) {
    // The same-pointer test must come before Target is emptied, or copying a text onto itself
    // would erase it.
    if (Source == Target || !Target) return;
    *Target = 0;
    if (!Source) return;
    // Byte by byte from the front: a source further on in the same buffer (the
    // text shifted left by some characters) is read before it is overwritten.
    int Written = 0;
    while (*Source && (Unlimited(Limit) || Written < Limit)) {
        *Target++ = *Source++;
        Written++;
    }
    *Target = 0;
}

// Separators that are passed are copied too and count towards Limit: "a/b/c" with '/' and
// SeparatorsToPass 1 gives "a/b".
void CopyTextUntil(const char *Source, char *Target, char Separator, int Limit, int SeparatorsToPass) {
    if (Source == Target || !Target) return;
    *Target = 0;
    if (!Source) return;
    int Written = 0;
    while (*Source && (Unlimited(Limit) || Written < Limit)) {
        if (*Source == Separator) {
            if (SeparatorsToPass <= 0) break;
            SeparatorsToPass--;
        }
        *Target++ = *Source++;
        Written++;
    }
    *Target = 0;
}

bool CopySegment(const char *Text, int Index, char *Target, char Separator, int Limit, bool SkipWhite) {
    if (!Text) Text = "";
    const char *Start = Text;
    // Each round moves Start just behind the next separator. In "a,,c" Index 1 starts at ",c" and
    // gives an empty segment with true; Index 3 finds no third separator and gives false. A
    // negative Index acts like 0.
    for (int Passed = 0; Passed < Index; Passed++) {
        int Position = CharPosition(Separator, Start, 0);
        if (Position < 0) {
            *Target = 0;
            return false;
        }
        Start += Position + 1;
    }
    if (SkipWhite) Start = SkipWhiteSpace(Start);
    CopyTextUntil(Start, Target, Separator, Limit, 0);
    return true;
}

void AppendText(const char *Source, char *Target, int Limit) {
    if (!Target || !Source) return;
    int Length = TextLength(Target);
    if (Unlimited(Limit)) {
        CopyText(Source, Target + Length, -1);
        return;
    }
    // Also keeps the difference below from going negative: Length 6 with Limit 5 would pass -1,
    // which CopyText takes as no limit. With Length 3 and Limit 5, two more characters fit.
    if (Length >= Limit) return;
    CopyText(Source, Target + Length, Limit - Length);
}

void AppendSeparator(char *Target, const char *Separator) {
    if (!*Target) return;
    AppendText(Separator, Target, -1);
}

int CharPosition(char Char, const char *Text, int Occurrence) {
    if (!Text || Occurrence < 0) return -1;
    for (int Index = 0; Text[Index]; Index++) {
        if (Text[Index] != Char) continue;
        if (Occurrence == 0) return Index;
        Occurrence--;
    }
    return -1;
}

int CountChar(char Char, const char *Text, const char *End) {
    int Count = 0;
    // The terminator ends the count even when End is null or lies outside the text.
    for (const char *Position = Text; *Position && Position != End; Position++)
        if (*Position == Char) Count++;
    return Count;
}

// A character that stands twice in Set is counted twice: "aa" over "banana" gives 6.
int CountCharsOf(const char *Text, const char *Set) {
    int Count = 0;
    for (; *Set; Set++) Count += CountChar(*Set, Text, nullptr);
    return Count;
}

// Finds every occurrence, also one that starts inside a partial match (ab in aab).
const char *FindAfter(const char *Text, const char *Searched) {
    if (!Text || !Searched || !*Text || !*Searched) return nullptr;
    for (const char *Start = Text; *Start; Start++) {
        int Matched = 0;
        while (Searched[Matched] && Start[Matched] == Searched[Matched]) Matched++;
        // Reaching the end of Searched means a full match. The comparison cannot run past Text,
        // because its terminator differs from every character still wanted.
        if (!Searched[Matched]) return Start + Matched;
    }
    return nullptr;
}

char *FindAfter(char *Text, const char *Searched) {
    // The cast to const picks the other overload; without it this function would call itself
    // endlessly.
    return const_cast<char *>(FindAfter(static_cast<const char *>(Text), Searched));
}

const char *SkipWhiteSpace(const char *Text) {
    if (!Text) return nullptr;
    while (IsWhiteSpace(*Text)) Text++;
    return Text;
}

char *SkipWhiteSpace(char *Text) {
    return const_cast<char *>(SkipWhiteSpace(static_cast<const char *>(Text)));
}

bool IsWhiteSpace(char Char) {
    return Char == ' ' || Char == '\t' || Char == '\r' || Char == '\n';
}

char CharToUpper(char Char) {
    // char is signed here: the umlauts must be compared as bytes, not as negative values.
    unsigned char Byte = static_cast<unsigned char>(Char);
    if (Byte >= 'a' && Byte <= 'z') return static_cast<char>(Byte - 'a' + 'A');
    if (Byte == 0xE4 || Byte == 0xF6 || Byte == 0xFC) return static_cast<char>(Byte - 0x20);
    return Char;
}

bool EqualNoCase(const char *First, const char *Second, int Length) {
    if (!First || !Second) return false;
    for (int Compared = 0; Length < 0 || Compared < Length; Compared++) {
        // Texts that both end before Length are equal if they matched so far; if only one ends,
        // they differ.
        if (!First[Compared]) return !Second[Compared];
        if (!Second[Compared]) return false;
        if (CharToUpper(First[Compared]) != CharToUpper(Second[Compared])) return false;
    }
    return true;
}
