#include "atlas/AtlasTestModels.h"
#include "atlas/AtlasText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct DecimalCase {
    const char *Name;
    double Value;
    const char *Expected;
};
void PrintTo(const DecimalCase &Case, std::ostream *Out) { *Out << Case.Name; }

class DecimalTest : public testing::TestWithParam<DecimalCase> {};

// The shortest plain decimal that reads back as the value, never an exponent,
// which neither CSS lengths nor plist points take.
TEST_P(DecimalTest, IsShortestPlainDecimal) {
    std::string Text = "<";
    AppendDecimal(Text, GetParam().Value);
    EXPECT_EQ(Text, std::string("<") + GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(AtlasText, DecimalTest,
                         testing::Values(DecimalCase{"One", 1, "1"}, DecimalCase{"Half", 0.5, "0.5"},
                                         DecimalCase{"MinusHalf", -0.5, "-0.5"},
                                         DecimalCase{"Third", 100.0 / 3, "33.333333333333336"},
                                         DecimalCase{"Small", 1e-7, "0.0000001"},
                                         DecimalCase{"Large", 1e21, "1000000000000000000000"},
                                         DecimalCase{"MinusZero", -0.0, "0"}, DecimalCase{"NotANumber", std::nan(""), "0"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

TEST(AtlasText, EscapesForXml) {
    std::string Text;
    AppendXmlEscaped(Text, "a&b<c>d\"e'f\tg\nh\ri\x01j\x1f\xc3\xa9\xef\xbf\xbe\xef\xbf\xbf\x80z");
    // Controls XML cannot hold, U+FFFE, U+FFFF and a stray byte become U+FFFD; é stays.
    EXPECT_EQ(Text, "a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h&#13;i\xef\xbf\xbdj\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd"
                    "\xef\xbf\xbdz");
}

// An alias is described by its original only where they show the same in the
// same frame; a chain of aliases leads to the entry with pixels of its own.
TEST(AtlasText, SharesEntriesOnlyWhereTheyShowTheSame) {
    const CAtlasModel Model = MakeCoverageModel();
    EXPECT_EQ(SharedEntry(Model, 3), 1);  // hop0000.png: walk0001.png's pixels, offset and frame
    EXPECT_EQ(SharedEntry(Model, 4), -1); // hop0001.png: the same pixels in another frame
    EXPECT_EQ(SharedEntry(Model, 1), -1);
    CAtlasModel Chained = Model;
    Chained.Frames[4] = Chained.Frames[3];
    Chained.Frames[4].AliasOf = 3;
    EXPECT_EQ(SharedEntry(Chained, 4), 1);
}

} // namespace
