/*
 * Checks how the text of one source spec is read, in two stages run apart from each other.
 * ParseSourceSpec splits off the leading flags, writes the file name into the caller's buffer and
 * returns a pointer to the text after the first "=", or null without one. ApplySourceParameters
 * takes such text and overwrites fields of a CFrameSource that already holds the defaults, which
 * OpenedSource() supplies here in place of a real open. Its optional third argument receives the
 * first parameter that the syntax did not take whole. The tables fix the reading of odd input as
 * firmly as that of normal input.
 */
#include "plan/SourceSpec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

struct ParseCase {
    const char *Name, *Spec, *FileName;
    bool Flip, Reverse;
    const char *Parameters; // null: the spec has no "="
};

class ParseSourceSpecTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseSourceSpecTest, SplitsFlagsNameAndParameters) {
    const ParseCase &Case = GetParam();
    char FileName[MaxSpecLength + 1];
    memset(FileName, '#', sizeof FileName); // a missing terminator shows up
    // Reverse starts as true, so a case that expects false also proves that the parser clears the
    // flag and does not merely set it.
    bool Flip = false, Reverse = true;
    const char *Parameters = ParseSourceSpec(Case.Spec, FileName, Flip, Reverse);
    EXPECT_STREQ(FileName, Case.FileName);
    EXPECT_EQ(Flip, Case.Flip);
    EXPECT_EQ(Reverse, Case.Reverse);
    if (!Case.Parameters) {
        EXPECT_EQ(Parameters, nullptr);
    } else {
        ASSERT_NE(Parameters, nullptr);
        EXPECT_STREQ(Parameters, Case.Parameters);
        // The parameters are the spec's own text, not a copy.
        EXPECT_EQ(Parameters, strchr(Case.Spec, '=') + 1);
    }
}

// A leading run of "!" and "?" is taken as flags in either order, and a repeat changes nothing.
// The first other character starts the name, so later flag characters belong to the name. The
// first "=" ends the name, and further ones stay in the parameters. "&" separates nothing before
// the "=". An empty name is accepted here, and "walk.png=" gives empty parameters, which differ
// from null.
INSTANTIATE_TEST_SUITE_P(
    SourceSpec, ParseSourceSpecTest,
    testing::Values(ParseCase{"PlainName", "walk.png", "walk.png", false, false, nullptr},
                    ParseCase{"BothFlagsAndParameters", "?!walk.png=2-10&10,10,25,15", "walk.png", true, true,
                              "2-10&10,10,25,15"},
                    ParseCase{"RepeatedFlagsStaySet", "!!?!walk.png", "walk.png", true, true, nullptr},
                    ParseCase{"FlipOnly", "!walk.png=3", "walk.png", true, false, "3"},
                    ParseCase{"ReverseOnly", "?walk.png", "walk.png", false, true, nullptr},
                    ParseCase{"FlagsInsideNameAreName", "walk!?.png", "walk!?.png", false, false, nullptr},
                    ParseCase{"OnlyFlags", "!?", "", true, true, nullptr},
                    ParseCase{"EmptyFileName", "=5", "", false, false, "5"},
                    ParseCase{"EmptyParameters", "walk.png=", "walk.png", false, false, ""},
                    ParseCase{"FirstEqualsSplits", "walk.png=1-3=4", "walk.png", false, false, "1-3=4"},
                    ParseCase{"AmpersandBeforeEqualsIsName", "a&b.png=3", "a&b.png", false, false, "3"},
                    ParseCase{"AmpersandWithoutEquals", "a&b.png", "a&b.png", false, false, nullptr},
                    ParseCase{"EmptySpec", "", "", false, false, nullptr}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(ParseSourceSpec, LongestSpecFitsTheBuffer) {
    // One flag and 4095 letters make a spec of 4096 characters, whose name needs 4096 bytes with
    // its terminator.
    std::string Spec = "!" + std::string(4095, 'w');
    // The 8 bytes past the size that callers provide are guards: the loop at the end finds a write
    // beyond MaxSpecLength + 1 bytes, since it would replace a "#".
    char FileName[MaxSpecLength + 1 + 8];
    memset(FileName, '#', sizeof FileName);
    bool Flip, Reverse;
    EXPECT_EQ(ParseSourceSpec(Spec.c_str(), FileName, Flip, Reverse), nullptr);
    EXPECT_EQ(std::string(FileName), Spec.substr(1));
    EXPECT_TRUE(Flip);
    for (size_t Byte = MaxSpecLength + 1; Byte < sizeof FileName; Byte++) EXPECT_EQ(FileName[Byte], '#');
}

// The record as an open of a 12-frame sequence of 64 x 48 frames leaves it, with
// the cursor's target position (7, 9).
CFrameSource OpenedSource() {
    // The braces zero the whole record, so FirstFrame, FacetX, FacetY, Flip and DigitCount are 0
    // unless set below. LastFrame is the last index, 12 - 1, not a count.
    CFrameSource Source{};
    Source.FrameCount = 12;
    Source.LastFrame = 11;
    Source.FacetWidth = 64;
    Source.FacetHeight = 48;
    Source.TargetX = 7;
    Source.TargetY = 9;
    return Source;
}

// The numbers follow the order in which the test compares them. A value equal to that of
// OpenedSource() means that the parameter left the field alone: 12, 0, 11 for the range, 0, 0, 64,
// 48 for the facet and 7, 9 for the target.
struct ApplyCase {
    const char *Name, *Parameters;
    int32_t FrameCount, FirstFrame, LastFrame, FacetX, FacetY, FacetWidth, FacetHeight, TargetX, TargetY;
};

class ApplySourceParametersTest : public testing::TestWithParam<ApplyCase> {};

// Applies the text without a third argument, as a caller does that wants no report of unread text.
// Parameters take effect from left to right on the same record, so a later one builds on what an
// earlier one left.
TEST_P(ApplySourceParametersTest, OverwritesTheDefaults) {
    const ApplyCase &Case = GetParam();
    CFrameSource Source = OpenedSource();
    ApplySourceParameters(Case.Parameters, Source);
    EXPECT_EQ(Source.FrameCount, Case.FrameCount);
    EXPECT_EQ(Source.FirstFrame, Case.FirstFrame);
    EXPECT_EQ(Source.LastFrame, Case.LastFrame);
    EXPECT_EQ(Source.FacetX, Case.FacetX);
    EXPECT_EQ(Source.FacetY, Case.FacetY);
    EXPECT_EQ(Source.FacetWidth, Case.FacetWidth);
    EXPECT_EQ(Source.FacetHeight, Case.FacetHeight);
    EXPECT_EQ(Source.TargetX, Case.TargetX);
    EXPECT_EQ(Source.TargetY, Case.TargetY);
    // Fields that no parameter names are never touched.
    CFrameSource Before = OpenedSource();
    EXPECT_EQ(Source.Flip, Before.Flip);
    EXPECT_EQ(Source.DigitCount, Before.DigitCount);
}

// The counts of "-" and "," choose a parameter's kind before a number is read. Exactly one "-"
// makes a range, even in "-5,20", which sets FirstFrame to -5, keeps LastFrame 11 and so counts 11
// + 5 + 1 = 17 frames. Otherwise three commas make a facet, one comma a target position, and the
// rest a single frame. A number that cannot be read keeps the field's value, and an empty
// parameter ends the reading. Frame numbers are not held to the sequence: "12" is taken although
// the last frame is 11. Values and counts outside 32 bits saturate.
INSTANTIATE_TEST_SUITE_P(
    SourceSpec, ApplySourceParametersTest,
    testing::Values(
        ApplyCase{"NoParameters", nullptr, 12, 0, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"RangeAndFacet", "2-10&10,10,25,15", 9, 2, 10, 10, 10, 25, 15, 7, 9},
        ApplyCase{"SingleFrame", "12", 1, 12, 12, 0, 0, 64, 48, 7, 9},
        ApplyCase{"TargetPosition", "160,75", 12, 0, 11, 0, 0, 64, 48, 160, 75},
        ApplyCase{"LaterSingleFrameWins", "1-10&3", 1, 3, 3, 0, 0, 64, 48, 7, 9},
        ApplyCase{"LaterRangeWins", "3&1-10", 10, 1, 10, 0, 0, 64, 48, 7, 9},
        ApplyCase{"EmptyText", "", 12, 0, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"EmptyFirstParameterStops", "&1-10", 12, 0, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"EmptyParameterStops", "1-10&&5,5,10,10", 10, 1, 10, 0, 0, 64, 48, 7, 9},
        ApplyCase{"OneDashIsRangeWhateverElse", "-5,20", 17, -5, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"TwoCommasIsSingleFrame", "2,3,4", 1, 2, 2, 0, 0, 64, 48, 7, 9},
        ApplyCase{"TwoDashesIsSingleFrame", "1-2-3", 1, 1, 1, 0, 0, 64, 48, 7, 9},
        ApplyCase{"NoNumberKeepsFirstFrame", "x", 1, 0, 0, 0, 0, 64, 48, 7, 9},
        ApplyCase{"NoNumberAfterSingleFrame", "4&x", 1, 4, 4, 0, 0, 64, 48, 7, 9},
        ApplyCase{"RangeWithoutLast", "5-", 7, 5, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"TrailingTextIgnored", "1-3=4", 3, 1, 3, 0, 0, 64, 48, 7, 9},
        ApplyCase{"NumbersSkipLeadingBlanks", "3- 5", 3, 3, 5, 0, 0, 64, 48, 7, 9},
        ApplyCase{"SeparatorMustFollowAtOnce", " 3 - 5", 9, 3, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"TargetStopsAtBlank", "1 , 2", 12, 0, 11, 0, 0, 64, 48, 1, 9},
        ApplyCase{"PartialFacet", "1,2,x,4", 12, 0, 11, 1, 2, 64, 48, 7, 9},
        ApplyCase{"NegativeFacet", "-1,-2,5,5", 12, 0, 11, -1, -2, 5, 5, 7, 9},
        ApplyCase{"PlusSign", "+4", 1, 4, 4, 0, 0, 64, 48, 7, 9},
        ApplyCase{"HugeNumberSaturates", "99999999999999999999", 1, INT32_MAX, INT32_MAX, 0, 0, 64, 48, 7, 9},
        ApplyCase{"HugeNegativeSaturates", "-99999999999,5", INT32_MAX, INT32_MIN, 11, 0, 0, 64, 48, 7, 9},
        ApplyCase{"WidestRangeSaturates", "0-2147483647", INT32_MAX, 0, INT32_MAX, 0, 0, 64, 48, 7, 9},
        // The sign is a second "-", which makes this a single frame.
        ApplyCase{"SignedRangeIsSingleFrame", "-2147483648-2147483647", 1, INT32_MIN, INT32_MIN, 0, 0, 64, 48, 7,
                  9},
        // -5- holds two "-", so it is a single frame that leaves LastFrame at -5.
        ApplyCase{"ReversedRangeSaturates", "-5-&2147483647-", INT32_MIN, INT32_MAX, -5, 0, 0, 64, 48, 7, 9}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// What the syntax does not take as written is handed back, for a warning.
struct UnreadCase {
    const char *Name, *Parameters, *Unread;
};

class UnreadParameterTest : public testing::TestWithParam<UnreadCase> {};

TEST_P(UnreadParameterTest, HandsBackTheFirstParameterNotTakenWhole) {
    CFrameSource Source = OpenedSource();
    char Unread[MaxSpecLength + 1];
    // With the buffer full of "#", an expected empty string also proves that a terminator is
    // written when there is nothing to report.
    memset(Unread, '#', sizeof Unread);
    ApplySourceParameters(GetParam().Parameters, Source, Unread);
    EXPECT_STREQ(Unread, GetParam().Unread);
}

// Being handed back does not mean being ignored: "1-3=4" still sets frames 1 to 3, as the table
// above shows, but its tail was not read. Text after an empty parameter is not applied at all, and
// the first non-empty piece of it is reported. Blanks before a number count as read, and empty
// parameters alone report nothing.
INSTANTIATE_TEST_SUITE_P(SourceSpec, UnreadParameterTest,
                         testing::Values(UnreadCase{"AllRead", "2-10&10,10,25,15&160,75&3", ""},
                                         UnreadCase{"BlanksBeforeNumbersAreRead", "3- 5", ""},
                                         UnreadCase{"NoParameters", "", ""},
                                         UnreadCase{"TwoDots", "1..5", "1..5"}, UnreadCase{"Colon", "1:5", "1:5"},
                                         UnreadCase{"TrailingLetter", "3x", "3x"},
                                         UnreadCase{"NoNumbers", "a,b", "a,b"},
                                         UnreadCase{"RangeStoppedAtComma", "-5,20", "-5,20"},
                                         UnreadCase{"TrailingText", "1-3=4", "1-3=4"},
                                         UnreadCase{"FirstOfSeveral", "1-10&3x&a,b", "3x"},
                                         UnreadCase{"AfterAnEmptyParameter", "1-10&&5,5,10,10", "5,5,10,10"},
                                         UnreadCase{"AfterAnEmptyFirst", "&1-10", "1-10"},
                                         UnreadCase{"OnlyEmptyOnes", "&&", ""}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
