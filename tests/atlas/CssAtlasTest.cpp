/*
 * Checks how the CSS atlas names its classes: first the escaping of a single identifier, then the
 * name built for a frame from its animation and number, and last the clash between an animation's
 * own name and a frame's name. The escaping cases run as a table through one parameterized test.
 * The clash is provoked through the whole writer, on a strip model with one more animation added.
 */
#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"
#include "atlas/CssAtlas.h"
#include "std/Failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct IdentifierCase {
    const char *Name;
    // A std::string rather than a char pointer, because the Nul case holds a zero byte in its
    // middle, which would end a C string after "a".
    std::string Plain;
    const char *Escaped;
};
void PrintTo(const IdentifierCase &Case, std::ostream *Out) { *Out << Case.Name; }

class IdentifierTest : public testing::TestWithParam<IdentifierCase> {};

TEST_P(IdentifierTest, EscapesAsCssomSerializes) {
    EXPECT_EQ(EscapeCssIdentifier(GetParam().Plain), GetParam().Escaped);
}

// A leading digit becomes its hex code point and a blank that ends the escape: 9 is 39, so
// "9lives" gives "\39 lives". Without the blank a following hex digit would be read as part of the
// number. The Nul literal is split before "b" for a like reason in C++, where b would extend \xbd.
INSTANTIATE_TEST_SUITE_P(CssAtlas, IdentifierTest,
                         testing::Values(IdentifierCase{"Plain", "walk_left-2", "walk_left-2"},
                                         IdentifierCase{"LeadingDigit", "9lives", "\\39 lives"},
                                         IdentifierCase{"DashThenDigit", "-1x", "-\\31 x"},
                                         IdentifierCase{"TwoDashes", "--x", "--x"},
                                         IdentifierCase{"LoneDash", "-", "\\-"},
                                         IdentifierCase{"Punctuation", "a b.c#d\"e'f\\g", "a\\ b\\.c\\#d\\\"e\\'f\\\\g"},
                                         IdentifierCase{"Controls", "a\x01\x1f\x7f", "a\\1 \\1f \\7f "},
                                         IdentifierCase{"Nul", std::string("a\0b", 3), "a\xef\xbf\xbd" "b"},
                                         IdentifierCase{"Utf8", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Four digits are a minimum width, not a limit: 3 is padded, 12345 stays whole.
TEST(CssAtlas, NamesFramesAfterTheirAnimation) {
    EXPECT_EQ(CssFrameName("walk", 3), "walk-0003");
    EXPECT_EQ(CssFrameName("hop2", 12345), "hop2-12345");
}

// An animation named as another's frame would share its class: the writer
// fails; a name past that animation's frames, or numbered otherwise, is free.
TEST(CssAtlas, RefusesAnAnimationNamedAsAFrame) {
    // The strip's walk has two frames, numbered 0 and 1, so only walk-0001 is taken; walk-0002 is
    // one past the end, and the last two have the wrong number of digits.
    for (const char *Name : {"walk-0001", "walk-0002", "walk-01", "walk-00001"}) {
        CAtlasModel Model = MakeGoldenStripModel();
        AddAnimation(Model, Name, 10, false);
        std::vector<std::string> Texts;
        const bool Taken = std::string(Name) == "walk-0001";
        EXPECT_EQ(WriteAtlases(Model, AtlasCss, Texts), !Taken) << Name;
        if (Taken) {
            EXPECT_STREQ(FailureSubject(), Name);
        }
    }
}

} // namespace
