#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An entry that shows what an earlier one shows is that one's alias, with no
// entry of its own; one with the same pixels in another frame keeps its own.
TEST(CocosAtlas, ListsAliasesUnderTheEntryTheyShare) {
    std::vector<std::string> Texts;
    ASSERT_TRUE(WriteAtlases(MakeCoverageModel(), AtlasCocos, Texts));
    ASSERT_EQ(Texts.size(), 2u);
    const std::string &Page = Texts[0];
    EXPECT_EQ(Page.find("<key>hop0000.png</key>"), std::string::npos);
    EXPECT_NE(Page.find("<key>walk0001.png</key>\n\t\t\t<dict>\n\t\t\t\t<key>aliases</key>\n\t\t\t\t<array>\n"
                        "\t\t\t\t\t<string>hop0000.png</string>\n\t\t\t\t</array>"),
              std::string::npos);
    EXPECT_NE(Page.find("<key>hop0001.png</key>"), std::string::npos);
    // Its centre half a pixel off: 10 of 14 wide at 1, 12 of 15 high at 1.
    EXPECT_NE(Page.find("<string>{-1,0.5}</string>"), std::string::npos);
}

} // namespace
