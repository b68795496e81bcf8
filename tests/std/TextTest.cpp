/*
 * Pins down the edge behaviour of the text helpers: null and empty input, limits, overlapping
 * buffers, repeated separators and case folding. Most helpers are driven by a table: a case struct
 * holds the input and the expected result, one TEST_P body runs the call, and the table below it
 * supplies the rows. The helpers that copy or append into a limited target run on a CMarkedBuffer,
 * so a row checks both the text and the bytes behind it. Behaviour that needs pointers into one
 * particular buffer, or several calls in a row, has a plain TEST instead. Every test builds its
 * own buffers, so they can run in any order.
 */
#include "std/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Makes a row's Name the readable ending of its test name. GoogleTest accepts only letters, digits
// and underscores there, and a name may occur only once within a table.
auto CaseName = [](const auto &Info) { return std::string(Info.param.Name); };

// Fills a buffer with a marker so that a missing terminator or a write past the
// limit shows up in the bytes after the expected text.
struct CMarkedBuffer {
    // Has to hold the longest expected text plus its terminator, with marker bytes left over to
    // inspect.
    char Bytes[32];
    CMarkedBuffer() { memset(Bytes, '#', sizeof Bytes); }
    // Whether everything after the text's terminator is still the marker.
    bool UntouchedAfter(size_t Used) const {
        // Starts one past the terminator: for "abc" Used is 3, the terminator sits at index 3, and
        // indexes 4 to 31 must still be '#'.
        for (size_t Index = Used + 1; Index < sizeof Bytes; Index++)
            if (Bytes[Index] != '#') return false;
        return true;
    }
};

TEST(TextLength, NullAndEmptyAreZero) {
    EXPECT_EQ(0, TextLength(nullptr));
    EXPECT_EQ(0, TextLength(""));
    EXPECT_EQ(8, TextLength("walk.png"));
}

// A Limit of -1 means no limit. Otherwise it counts characters without the terminator, so a limit
// of 3 on "abcdef" puts four bytes into the target.
struct CopyCase { const char *Name, *Source; int Limit; const char *Expected; };
class CopyTextTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyTextTest, CopiesUpToLimit) {
    const CopyCase &Case = GetParam();
    CMarkedBuffer Target;
    CopyText(Case.Source, Target.Bytes, Case.Limit);
    EXPECT_STREQ(Case.Expected, Target.Bytes);
    // Measured from the expected text, not from the result, so padding the rest of the buffer with
    // zeros would fail here even though the strings compare equal.
    EXPECT_TRUE(Target.UntouchedAfter(strlen(Case.Expected)));
}

// A null source still has to leave an empty, terminated target; without the terminator the
// comparison would run into the marker bytes.
INSTANTIATE_TEST_SUITE_P(Text, CopyTextTest, testing::Values(
    CopyCase{"NoLimit", "abcdef", -1, "abcdef"},
    CopyCase{"CutShort", "abcdef", 3, "abc"},
    CopyCase{"LimitEqualsLength", "abcdef", 6, "abcdef"},
    CopyCase{"LimitBeyondLength", "abc", 10, "abc"},
    CopyCase{"LimitZero", "abcdef", 0, ""},
    CopyCase{"NullSource", nullptr, -1, ""},
    CopyCase{"EmptySource", "", 5, ""}),
    CaseName);

TEST(CopyText, SamePointerLeavesBufferUntouched) {
    // The bytes behind the first terminator let the test notice a write beyond the text as well as
    // a cut within it.
    char Buffer[8] = {'a', 'b', 'c', 0, 'x', 'y', 'z', 0};
    CopyText(Buffer, Buffer, 1); // a write would at least cut the text to "a"
    // Compares all eight bytes, because a string comparison would stop at the terminator after
    // "abc".
    EXPECT_EQ(0, memcmp(Buffer, "abc\0xyz", 8));
}

// Callers may drop leading characters by copying a text onto its own start. This works only if
// each character is read before the copy overwrites it.
TEST(CopyText, SourceFurtherInTheSameBufferShiftsLeft) {
    char Buffer[16] = "!?walk.png";
    CopyText(Buffer + 1, Buffer, -1);
    EXPECT_STREQ("?walk.png", Buffer);
    // The second shift works on the result of the first, which also shows that the terminator
    // moved along with the text.
    CopyText(Buffer + 1, Buffer, -1);
    EXPECT_STREQ("walk.png", Buffer);

    // A shift by more than one character overlaps too: a block copy that is not
    // strictly front to back garbles it.
    char Long[64] = "0123456789abcdefghijklmnopqrstuvwxyz";
    CopyText(Long + 3, Long, -1);
    EXPECT_STREQ("3456789abcdefghijklmnopqrstuvwxyz", Long);
}

// Pass is the number of separators copied as ordinary text before the next one ends the copy. With
// "a;b;c" and Pass 1 the first ';' is kept and the second stops it, giving "a;b".
struct UntilCase { const char *Name, *Source; char Separator; int Limit, Pass; const char *Expected; };
class CopyTextUntilTest : public testing::TestWithParam<UntilCase> {};

TEST_P(CopyTextUntilTest, StopsBeforeSeparator) {
    const UntilCase &Case = GetParam();
    CMarkedBuffer Target;
    CopyTextUntil(Case.Source, Target.Bytes, Case.Separator, Case.Limit, Case.Pass);
    EXPECT_STREQ(Case.Expected, Target.Bytes);
    EXPECT_TRUE(Target.UntouchedAfter(strlen(Case.Expected)));
}

// Too few separators is no failure: Pass 5 on "a;b;c" copies the whole text. The limit and the
// separator both end the copy, whichever comes first.
INSTANTIATE_TEST_SUITE_P(Text, CopyTextUntilTest, testing::Values(
    UntilCase{"BeforeFirst", "walk.png=2-10", '=', -1, 0, "walk.png"},
    UntilCase{"LeadingSeparator", "=2", '=', -1, 0, ""},
    UntilCase{"NoSeparator", "walk.png", '=', -1, 0, "walk.png"},
    UntilCase{"PassOne", "a;b;c", ';', -1, 1, "a;b"},
    UntilCase{"PassOneLeading", ";b;c", ';', -1, 1, ";b"},
    UntilCase{"PassMoreThanThere", "a;b;c", ';', -1, 5, "a;b;c"},
    UntilCase{"LimitBeforeSeparator", "walk.png=2", '=', 4, 0, "walk"},
    UntilCase{"LimitZero", "walk=2", '=', 0, 0, ""},
    UntilCase{"NullSource", nullptr, '=', -1, 0, ""}),
    CaseName);

// Index counts segments from zero. Found tells an empty segment from one that does not exist,
// since the target is empty in both cases.
struct SegmentCase {
    const char *Name, *Text;
    int Index;
    bool SkipWhite;
    int Limit;
    bool Found;
    const char *Expected;
};
class CopySegmentTest : public testing::TestWithParam<SegmentCase> {};

TEST_P(CopySegmentTest, CopiesSegment) {
    const SegmentCase &Case = GetParam();
    CMarkedBuffer Target;
    EXPECT_EQ(Case.Found, CopySegment(Case.Text, Case.Index, Target.Bytes, ';', Case.Limit, Case.SkipWhite));
    EXPECT_STREQ(Case.Expected, Target.Bytes);
    EXPECT_TRUE(Target.UntouchedAfter(strlen(Case.Expected)));
}

// Each separator opens another segment, even at the end: "a;" has an empty segment 1 but no
// segment 2. A null text behaves like an empty one, which has exactly one empty segment. The limit
// counts from the segment's start, so 2 on "bcdef" gives "bc".
INSTANTIATE_TEST_SUITE_P(Text, CopySegmentTest, testing::Values(
    SegmentCase{"First", "a;b;c", 0, false, -1, true, "a"},
    SegmentCase{"Middle", "a;bb;c", 1, false, -1, true, "bb"},
    SegmentCase{"Last", "a;b;c", 2, false, -1, true, "c"},
    SegmentCase{"BeyondLast", "a;b;c", 3, false, -1, false, ""},
    SegmentCase{"EmptyBetween", "a;;c", 1, false, -1, true, ""},
    SegmentCase{"EmptyAfterTrailing", "a;", 1, false, -1, true, ""},
    SegmentCase{"BeyondTrailing", "a;", 2, false, -1, false, ""},
    SegmentCase{"EmptyBeforeLeading", ";b", 0, false, -1, true, ""},
    SegmentCase{"SkipWhite", "a; \tb", 1, true, -1, true, "b"},
    SegmentCase{"KeepWhite", "a; \tb", 1, false, -1, true, " \tb"},
    SegmentCase{"Limited", "a;bcdef;g", 1, false, 2, true, "bc"},
    SegmentCase{"NullIsEmpty", nullptr, 0, false, -1, true, ""},
    SegmentCase{"NullHasNoSecond", nullptr, 1, false, -1, false, ""}),
    CaseName);

// Limit caps the whole target, not the part added: "ab" plus "xyz" with limit 4 has room for two
// more characters and gives "abxy".
struct AppendCase { const char *Name, *Start, *Source; int Limit; const char *Expected; };
class AppendTextTest : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendTextTest, LimitCapsTotalLength) {
    const AppendCase &Case = GetParam();
    CMarkedBuffer Target;
    // Replaces only the start of the marker, so the check behind the text also holds for rows
    // where nothing is appended.
    strcpy(Target.Bytes, Case.Start);
    AppendText(Case.Source, Target.Bytes, Case.Limit);
    EXPECT_STREQ(Case.Expected, Target.Bytes);
    EXPECT_TRUE(Target.UntouchedAfter(strlen(Case.Expected)));
}

// A start text already longer than the limit is kept as it is; appending does not shorten it.
INSTANTIATE_TEST_SUITE_P(Text, AppendTextTest, testing::Values(
    AppendCase{"NoLimit", "ab", "xyz", -1, "abxyz"},
    AppendCase{"CutToLimit", "ab", "xyz", 4, "abxy"},
    AppendCase{"AlreadyAtLimit", "abcd", "xyz", 4, "abcd"},
    AppendCase{"AlreadyBeyondLimit", "abcde", "xyz", 4, "abcde"},
    AppendCase{"OntoEmpty", "", "xyz", 2, "xy"},
    AppendCase{"NullSource", "ab", nullptr, -1, "ab"}),
    CaseName);

// The separator goes in only when the target already has text, so a loop can call this before
// every item without getting a leading separator.
TEST(AppendSeparator, OnlyBetweenItems) {
    char Target[8] = "";
    AppendSeparator(Target, ";");
    EXPECT_STREQ("", Target);
    strcpy(Target, "a");
    AppendSeparator(Target, ";");
    EXPECT_STREQ("a;", Target);
}

// Occurrence counts from zero and the result is an offset into Text: "a/b/c" has slashes at 1 and
// 3, so occurrence 2 gives -1.
struct PositionCase { const char *Name, *Text; char Char; int Occurrence, Expected; };
class CharPositionTest : public testing::TestWithParam<PositionCase> {};

TEST_P(CharPositionTest, FindsOccurrence) {
    const PositionCase &Case = GetParam();
    EXPECT_EQ(Case.Expected, CharPosition(Case.Char, Case.Text, Case.Occurrence));
}

INSTANTIATE_TEST_SUITE_P(Text, CharPositionTest, testing::Values(
    PositionCase{"First", "a/b/c", '/', 0, 1},
    PositionCase{"Second", "a/b/c", '/', 1, 3},
    PositionCase{"Missing", "a/b/c", '/', 2, -1},
    PositionCase{"AtStart", "/a", '/', 0, 0},
    PositionCase{"Empty", "", '/', 0, -1},
    PositionCase{"Null", nullptr, '/', 0, -1}),
    CaseName);

TEST(CountChar, StopsAtEndPositionOrTerminator) {
    const char *Text = "5,5,10,10";
    EXPECT_EQ(3, CountChar(',', Text, nullptr));
    // The end is exclusive: Text + 3 points at the second comma, which is not counted, leaving the
    // one at offset 1.
    EXPECT_EQ(1, CountChar(',', Text, Text + 3));
    EXPECT_EQ(0, CountChar(',', Text, Text));
    EXPECT_EQ(3, CountChar(',', Text, Text + 9)); // end at the terminator itself
}

TEST(CountCharsOf, SumsOverTheSetInOrder) {
    // The digits in the text are 0, 0, 0 and 1, which makes 4; the set "00" below finds the three
    // zeros twice, which makes 6.
    EXPECT_EQ(4, CountCharsOf("walk0001.png", "0123456789"));
    EXPECT_EQ(6, CountCharsOf("walk0001.png", "00")); // a character twice in the set counts twice
    EXPECT_EQ(0, CountCharsOf("walk0001.png", ""));
}

// ExpectedOffset is where the match ends, and -1 stands for a null result. In "walk.png=2-10" the
// '=' is at 8, so the pointer is expected at 9.
struct FindCase { const char *Name, *Text, *Searched; int ExpectedOffset; };
class FindAfterTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindAfterTest, PointsJustAfterMatch) {
    const FindCase &Case = GetParam();
    const char *Found = FindAfter(Case.Text, Case.Searched);
    // Keeps the offset arithmetic away from rows that expect null, one of which has a null Text.
    if (Case.ExpectedOffset < 0)
        EXPECT_EQ(nullptr, Found);
    else
        EXPECT_EQ(Case.Text + Case.ExpectedOffset, Found);
}

// In "aab" the search for "ab" fails at offset 0 after one matching character and has to try again
// at offset 1, so the match ends at 3.
INSTANTIATE_TEST_SUITE_P(Text, FindAfterTest, testing::Values(
    FindCase{"Single", "walk.png=2-10", "=", 9},
    FindCase{"FirstOfSeveral", "a=b=c", "=", 2},
    FindCase{"EmptyText", "", "=", -1},
    FindCase{"NotFound", "walk.png", "=", -1},
    FindCase{"NullText", nullptr, "=", -1},
    FindCase{"NullSearched", "a=b", nullptr, -1},
    FindCase{"Longer", "sprite.png", "te.", 7},
    FindCase{"InsidePartialMatch", "aab", "ab", 3}),
    CaseName);

TEST(FindAfter, WritableFormPointsIntoTheBuffer) {
    // An array rather than a pointer to a literal, because the test writes through the result.
    char Spec[] = "walk.png=2-10";
    char *Parameters = FindAfter(Spec, "=");
    // ASSERT ends the test here on a wrong pointer, before the write below goes through it.
    ASSERT_EQ(Spec + 9, Parameters);
    *Parameters = 'X';
    EXPECT_STREQ("walk.png=X-10", Spec);
}

TEST(SkipWhiteSpace, SkipsExactlyFourCharacters) {
    const char *Text = " \t\r\nx";
    EXPECT_EQ(Text + 4, SkipWhiteSpace(Text));
    // Vertical tab and form feed must stay, although the standard isspace accepts both in the C
    // locale.
    const char *VerticalTab = "\vx", *FormFeed = "\fx", *AllWhite = "  ";
    EXPECT_EQ(VerticalTab, SkipWhiteSpace(VerticalTab));
    EXPECT_EQ(FormFeed, SkipWhiteSpace(FormFeed));
    EXPECT_EQ(AllWhite + 2, SkipWhiteSpace(AllWhite));
    EXPECT_EQ(nullptr, SkipWhiteSpace(static_cast<const char *>(nullptr)));
    EXPECT_FALSE(IsWhiteSpace('\v'));
    // The terminator must not count as white space, or skipping would run past the end of an
    // all-white text.
    EXPECT_FALSE(IsWhiteSpace(0));
}

// Unsigned, so that values such as 0xE4 fit in the braces without a narrowing error where char is
// signed.
struct UpperCase { const char *Name; unsigned char In, Out; };
class CharToUpperTest : public testing::TestWithParam<UpperCase> {};

TEST_P(CharToUpperTest, FoldsAsciiAndUmlauts) {
    const UpperCase &Case = GetParam();
    EXPECT_EQ(static_cast<char>(Case.Out), CharToUpper(static_cast<char>(Case.In)));
}

// 0x60 and 0x7B sit just outside 'a' to 'z' and catch a range that is one too wide. The three
// umlauts fold by subtracting 0x20, as in 0xE4 to 0xC4, but 0xE9 must stay although the same step
// would lead to 0xC9.
INSTANTIATE_TEST_SUITE_P(Text, CharToUpperTest, testing::Values(
    UpperCase{"LowerA", 'a', 'A'},
    UpperCase{"LowerZ", 'z', 'Z'},
    UpperCase{"UpperStays", 'Q', 'Q'},
    UpperCase{"Brace", 0x7B, 0x7B},
    UpperCase{"Backquote", 0x60, 0x60},
    UpperCase{"AUmlaut", 0xE4, 0xC4},
    UpperCase{"OUmlaut", 0xF6, 0xD6},
    UpperCase{"UUmlaut", 0xFC, 0xDC},
    UpperCase{"EAcute", 0xE9, 0xE9},
    UpperCase{"SharpS", 0xDF, 0xDF},
    UpperCase{"UpperAUmlaut", 0xC4, 0xC4},
    UpperCase{"HighBit", 0x84, 0x84}),
    CaseName);

// A Length of -1 compares the whole texts; otherwise at most that many characters count.
struct EqualCase { const char *Name, *First, *Second; int Length; bool Expected; };
class EqualNoCaseTest : public testing::TestWithParam<EqualCase> {};

TEST_P(EqualNoCaseTest, ComparesIgnoringCase) {
    const EqualCase &Case = GetParam();
    EXPECT_EQ(Case.Expected, EqualNoCase(Case.First, Case.Second, Case.Length));
}

// Both texts ending together before Length counts as equal, one ending earlier does not. Null is
// unequal to everything, even to another null or with Length 0, where two real texts always match.
// "[" and "{" differ by 0x20 just like a letter pair, so folding by that bit alone would wrongly
// match them.
INSTANTIATE_TEST_SUITE_P(Text, EqualNoCaseTest, testing::Values(
    EqualCase{"WholeEqual", "PNG", "png", -1, true},
    EqualCase{"FirstShorter", "png", "pngx", -1, false},
    EqualCase{"SecondShorter", "pngx", "png", -1, false},
    EqualCase{"Different", "png", "avi", -1, false},
    EqualCase{"BothEmpty", "", "", -1, true},
    EqualCase{"PrefixEqual", "abc", "abd", 2, true},
    EqualCase{"ShortTextBeforeLength", "ab", "abc", 5, false},
    EqualCase{"BothEndBeforeLength", "ab", "AB", 5, true},
    EqualCase{"LengthZero", "abc", "xyz", 0, true},
    EqualCase{"NullFirst", nullptr, "", 0, false},
    EqualCase{"NullSecond", "", nullptr, 0, false},
    EqualCase{"NullBoth", nullptr, nullptr, -1, false},
    EqualCase{"AUmlaut", "\xE4", "\xC4", -1, true},
    EqualCase{"UUmlautInWord", "gr\xFCn", "GR\xDCN", -1, true},
    EqualCase{"EAcuteNotFolded", "\xE9", "\xC9", -1, false},
    EqualCase{"NotAsciiNeighbours", "[", "{", -1, false}),
    CaseName);

} // namespace
