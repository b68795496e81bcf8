#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

size_t Count(const std::string &Text, const std::string &Part) {
    size_t Found = 0;
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
    return Found;
}

// Entries that show the same pixels in the same frame share one AtlasTexture;
// the same pixels in another frame need their own margin. The read-back tests
// show each frame's region and margin; this, that the sharing happens.
TEST(GodotAtlas, SharesAtlasTexturesBetweenEntriesThatShowTheSame) {
    for (const EAtlasFormat Format : {AtlasGodot, AtlasGodot3}) {
        std::vector<std::string> Texts;
        ASSERT_TRUE(WriteAtlases(MakeCoverageModel(), Format, Texts));
        EXPECT_EQ(Count(Texts[0], "[sub_resource type=\"AtlasTexture\""), 9u); // 10 entries, hop0000.png shares
        EXPECT_EQ(Count(Texts[0], "load_steps=12 "), 1u);
        ASSERT_TRUE(WriteAtlases(MakeGoldenPagedModel("p"), Format, Texts));
        EXPECT_EQ(Count(Texts[0], "[sub_resource type=\"AtlasTexture\""), 4u); // 6 entries, 2 aliases
    }
}

// The forms of the two versions, which their parsers insist on: Godot 4's
// string ids and StringName names, Godot 3's numbered ids and plain frames.
TEST(GodotAtlas, WritesEachVersionsForm) {
    std::vector<std::string> Texts;
    ASSERT_TRUE(WriteAtlases(MakeGoldenStripModel(), AtlasGodot, Texts));
    EXPECT_EQ(Texts[0].substr(0, Texts[0].find('\n')), "[gd_resource type=\"SpriteFrames\" load_steps=5 format=3]");
    EXPECT_NE(Texts[0].find("[ext_resource type=\"Texture2D\" path=\"strip.png\" id=\"page_1\"]"), std::string::npos);
    EXPECT_NE(Texts[0].find("\"frames\": [{\n\"duration\": 1.0,\n\"texture\": SubResource(\"cell_1\")\n}, {"), std::string::npos);
    EXPECT_NE(Texts[0].find("\"name\": &\"walk\",\n\"speed\": 10.0\n}"), std::string::npos);
    ASSERT_TRUE(WriteAtlases(MakeGoldenStripModel(), AtlasGodot3, Texts));
    EXPECT_EQ(Texts[0].substr(0, Texts[0].find('\n')), "[gd_resource type=\"SpriteFrames\" load_steps=5 format=2]");
    EXPECT_NE(Texts[0].find("[ext_resource type=\"Texture\" path=\"strip.png\" id=1]"), std::string::npos);
    EXPECT_NE(Texts[0].find("\"frames\": [ SubResource( 1 ), SubResource( 2 ) ],"), std::string::npos);
    EXPECT_NE(Texts[0].find("\"name\": \"walk\","), std::string::npos);
}

} // namespace
