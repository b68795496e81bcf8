// The largest and smallest values every option and every spec parameter take,
// through both layouts: each run ends with a result (a sheet, or a refusal
// with its reason) and soon, never with a crash, a run that reads or allocates
// as much as a facet claims, or, in the sanitizer build, a report of
// arithmetic that overflowed.
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LimitCase {
    const char *Name;
    std::vector<std::string> Arguments; // before the output name
};
void PrintTo(const LimitCase &Case, std::ostream *Out) { *Out << Case.Name; }

class LimitsTest : public testing::TestWithParam<LimitCase> {};

TEST_P(LimitsTest, EndsWithAResult) {
    CTempDir Dir;
    for (int Frame = 0; Frame < 3; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 5, 4, PatternRgba(5, 4, Frame)));
    for (const char *Layout : {"", "--pack"})
        for (const char *Trim : {"", "--trim"}) {
            std::vector<std::string> Arguments = {"-q", "--png"};
            if (*Layout) Arguments.push_back(Layout);
            if (*Trim) Arguments.push_back(Trim);
            Arguments.insert(Arguments.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
            Arguments.push_back("s.png");
            SCOPED_TRACE(std::string(Layout) + " " + Trim);
            const CProgramRun Run = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
            // A sheet, a failure or a refusal of the line (a target under --pack): each with its reason.
            ASSERT_TRUE(Run.ExitStatus >= 0 && Run.ExitStatus <= 2) << Run.ExitStatus << "\n" << Run.Errors;
            if (Run.ExitStatus != 0) {
                EXPECT_NE(Run.Errors.find("frameloom: "), std::string::npos) << Run.Errors;
            }
        }
}

const std::string Big = "2147483647", Small = "-2147483648";

INSTANTIATE_TEST_SUITE_P(
    Limits, LimitsTest,
    testing::Values(
        LimitCase{"WidestFacet", {"--extrude", "32", "walk.png=0,0," + Big + ",5"}},
        LimitCase{"TallestFacet", {"--extrude", "32", "walk.png=0,0,5," + Big}},
        LimitCase{"FacetFarOut", {"walk.png=" + Big + "," + Big + "," + Big + "," + Big}},
        LimitCase{"FacetFarIn", {"walk.png=" + Small + "," + Small + ",3,3"}},
        LimitCase{"WidestRange", {"walk.png=" + Small + "-" + Big}},
        LimitCase{"TargetFarOut", {"walk.png=" + Big + "," + Big}},
        LimitCase{"TargetFarIn", {"walk.png=" + Small + "," + Small}},
        LimitCase{"EveryOptionAtItsLargest",
                  {"--padding", "256", "--border", "256", "--extrude", "32", "--max-size", "1048576", "--pow2",
                   "--square", "walk.png=0,0," + Big + "," + Big}},
        LimitCase{"SmallestSheetLargestSpacing",
                  {"--padding", "256", "--border", "256", "--extrude", "32", "--max-size", "1", "walk.png"}},
        LimitCase{"WrappedRowsOfHugeCells", {"--max-size", "1048576x1", "--extrude", "32", "walk.png=0-2&0,0,1000000,4"}},
        LimitCase{"ManyStripsFarDown", {"walk.png=0&0," + Big, "walk.png=1", "walk.png=2"}},
        // Facets and targets scaled by their edges, at the ends of their range.
        LimitCase{"ScaledFacetFarOut", {"--scale", "0.5", "walk.png=" + Big + "," + Big + "," + Big + "," + Big}},
        LimitCase{"ScaledFacetFarIn", {"--scale", "0.3", "walk.png=" + Small + "," + Small + ",3,3"}},
        LimitCase{"ScaledTargetFarOut", {"--scale", "0.5", "walk.png=" + Big + "," + Big, "walk.png=" + Small + ",0"}},
        LimitCase{"WidestScaledFacet", {"--scale", "0.99999", "--extrude", "32", "walk.png=0,0," + Big + ",5"}},
        LimitCase{"SmallestScale", {"--scale", "0.000000000000000001", "walk.png=0,0," + Big + "," + Big}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
