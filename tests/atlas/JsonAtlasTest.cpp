// The JSON layouts: byte for byte what frameloom wrote before the atlas had a
// model of its own, and what they add now.
#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"
#include "atlas/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

// What frameloom 1.30 wrote for
//   frameloom --pack --trim --max-size 40 --atlas-format F --atlas 'Fg{n}.json' (Fg.json for phaser)
//     'q"\é/walk.png=0-1' '!q"\é/walk.png=3-4&name=le"ft<TAB><U+0001><U+001F>é/'
//     'examples/walk.png=5&4,4,20,20' 'examples/walk.png=5' 'F{n}.png'
// on the bundled frames, the first two sources from a copy in a folder named q"\é; and for
//   frameloom --expand --png --depth 24 --atlas strip.json 'examples/walk.png=0-1' '!examples/coin.png=2' strip.png

const char HashPage0[] = R"J({
  "frames": {
    "q\"\\é/walk0000.png": {
      "frame": {
        "x": 24,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 11,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    "q\"\\é/walk0001.png": {
      "frame": {
        "x": 0,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 10,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    "q\"\\é/walk0003.png": {
      "frame": {
        "x": 12,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 10,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    "q\"\\é/walk0004.png": {
      "frame": {
        "x": 24,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 11,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    "examples/walk0005.png#2": {
      "frame": {
        "x": 12,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 10,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    }
  },
  "animations": {
    "walk": [
      "q\"\\é/walk0000.png",
      "q\"\\é/walk0001.png"
    ],
    "le\"ft\t\u0001\u001fé/": [
      "q\"\\é/walk0003.png",
      "q\"\\é/walk0004.png"
    ],
    "walk#3": [
      "examples/walk0005.png#2"
    ]
  },
  "meta": {
    "app": "frameloom",
    "version": "1.30",
    "image": "hash0.png",
    "format": "RGBA8888",
    "size": {
      "w": 34,
      "h": 32
    },
    "scale": "1",
    "related_multi_packs": [
      "hashg1.json"
    ]
  }
}
)J";

// The second page holds just the facet, so its animations list names walk#2 alone and not the
// animations of page 0. The facet's 10 x 20 pixels stand at 11,4 of the full 32 x 32 source. The
// related pack is the other page's atlas, not this one's.
const char HashPage1[] = R"J({
  "frames": {
    "examples/walk0005.png": {
      "frame": {
        "x": 0,
        "y": 0,
        "w": 10,
        "h": 20
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 11,
        "y": 4,
        "w": 10,
        "h": 20
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    }
  },
  "animations": {
    "walk#2": [
      "examples/walk0005.png"
    ]
  },
  "meta": {
    "app": "frameloom",
    "version": "1.30",
    "image": "hash1.png",
    "format": "RGBA8888",
    "size": {
      "w": 10,
      "h": 20
    },
    "scale": "1",
    "related_multi_packs": [
      "hashg0.json"
    ]
  }
}
)J";

const char ArrayPage0[] = R"J({
  "frames": [
    {
      "filename": "q\"\\é/walk0000.png",
      "frame": {
        "x": 24,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 11,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    {
      "filename": "q\"\\é/walk0001.png",
      "frame": {
        "x": 0,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 10,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    {
      "filename": "q\"\\é/walk0003.png",
      "frame": {
        "x": 12,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 10,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    {
      "filename": "q\"\\é/walk0004.png",
      "frame": {
        "x": 24,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 11,
        "y": 0,
        "w": 10,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    {
      "filename": "examples/walk0005.png#2",
      "frame": {
        "x": 12,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 10,
        "y": 0,
        "w": 12,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    }
  ],
  "animations": {
    "walk": [
      "q\"\\é/walk0000.png",
      "q\"\\é/walk0001.png"
    ],
    "le\"ft\t\u0001\u001fé/": [
      "q\"\\é/walk0003.png",
      "q\"\\é/walk0004.png"
    ],
    "walk#3": [
      "examples/walk0005.png#2"
    ]
  },
  "meta": {
    "app": "frameloom",
    "version": "1.30",
    "image": "array0.png",
    "format": "RGBA8888",
    "size": {
      "w": 34,
      "h": 32
    },
    "scale": "1",
    "related_multi_packs": [
      "arrayg1.json"
    ]
  }
}
)J";

// A page with a single frame still has a list for "frames", of one element.
const char ArrayPage1[] = R"J({
  "frames": [
    {
      "filename": "examples/walk0005.png",
      "frame": {
        "x": 0,
        "y": 0,
        "w": 10,
        "h": 20
      },
      "rotated": false,
      "trimmed": true,
      "spriteSourceSize": {
        "x": 11,
        "y": 4,
        "w": 10,
        "h": 20
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    }
  ],
  "animations": {
    "walk#2": [
      "examples/walk0005.png"
    ]
  },
  "meta": {
    "app": "frameloom",
    "version": "1.30",
    "image": "array1.png",
    "format": "RGBA8888",
    "size": {
      "w": 10,
      "h": 20
    },
    "scale": "1",
    "related_multi_packs": [
      "arrayg0.json"
    ]
  }
}
)J";

// One text covers both pages: each is an element of "textures" with its own image, size and
// frames, so no related packs are listed. The animations come once, in the model's order, which
// puts walk#2 from the second page between two from the first. The scale is the number 1 here,
// where the hash and array layouts write the string "1".
const char PhaserAll[] = R"J({
  "textures": [
    {
      "image": "phaser0.png",
      "format": "RGBA8888",
      "size": {
        "w": 34,
        "h": 32
      },
      "scale": 1,
      "frames": [
        {
          "filename": "q\"\\é/walk0000.png",
          "frame": {
            "x": 24,
            "y": 0,
            "w": 10,
            "h": 32
          },
          "rotated": false,
          "trimmed": true,
          "spriteSourceSize": {
            "x": 11,
            "y": 0,
            "w": 10,
            "h": 32
          },
          "sourceSize": {
            "w": 32,
            "h": 32
          }
        },
        {
          "filename": "q\"\\é/walk0001.png",
          "frame": {
            "x": 0,
            "y": 0,
            "w": 12,
            "h": 32
          },
          "rotated": false,
          "trimmed": true,
          "spriteSourceSize": {
            "x": 10,
            "y": 0,
            "w": 12,
            "h": 32
          },
          "sourceSize": {
            "w": 32,
            "h": 32
          }
        },
        {
          "filename": "q\"\\é/walk0003.png",
          "frame": {
            "x": 12,
            "y": 0,
            "w": 12,
            "h": 32
          },
          "rotated": false,
          "trimmed": true,
          "spriteSourceSize": {
            "x": 10,
            "y": 0,
            "w": 12,
            "h": 32
          },
          "sourceSize": {
            "w": 32,
            "h": 32
          }
        },
        {
          "filename": "q\"\\é/walk0004.png",
          "frame": {
            "x": 24,
            "y": 0,
            "w": 10,
            "h": 32
          },
          "rotated": false,
          "trimmed": true,
          "spriteSourceSize": {
            "x": 11,
            "y": 0,
            "w": 10,
            "h": 32
          },
          "sourceSize": {
            "w": 32,
            "h": 32
          }
        },
        {
          "filename": "examples/walk0005.png#2",
          "frame": {
            "x": 12,
            "y": 0,
            "w": 12,
            "h": 32
          },
          "rotated": false,
          "trimmed": true,
          "spriteSourceSize": {
            "x": 10,
            "y": 0,
            "w": 12,
            "h": 32
          },
          "sourceSize": {
            "w": 32,
            "h": 32
          }
        }
      ]
    },
    {
      "image": "phaser1.png",
      "format": "RGBA8888",
      "size": {
        "w": 10,
        "h": 20
      },
      "scale": 1,
      "frames": [
        {
          "filename": "examples/walk0005.png",
          "frame": {
            "x": 0,
            "y": 0,
            "w": 10,
            "h": 20
          },
          "rotated": false,
          "trimmed": true,
          "spriteSourceSize": {
            "x": 11,
            "y": 4,
            "w": 10,
            "h": 20
          },
          "sourceSize": {
            "w": 32,
            "h": 32
          }
        }
      ]
    }
  ],
  "animations": {
    "walk": [
      "q\"\\é/walk0000.png",
      "q\"\\é/walk0001.png"
    ],
    "le\"ft\t\u0001\u001fé/": [
      "q\"\\é/walk0003.png",
      "q\"\\é/walk0004.png"
    ],
    "walk#2": [
      "examples/walk0005.png"
    ],
    "walk#3": [
      "examples/walk0005.png#2"
    ]
  },
  "meta": {
    "app": "frameloom",
    "version": "1.30"
  }
}
)J";

// The untrimmed case: each spriteSourceSize starts at 0,0 and equals its sourceSize. The page has
// no sibling atlases, so related_multi_packs is left out altogether rather than written as an
// empty list, and "scale" is the last member of "meta".
const char HashStrip[] = R"J({
  "frames": {
    "examples/walk0000.png": {
      "frame": {
        "x": 0,
        "y": 0,
        "w": 32,
        "h": 32
      },
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {
        "x": 0,
        "y": 0,
        "w": 32,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    "examples/walk0001.png": {
      "frame": {
        "x": 32,
        "y": 0,
        "w": 32,
        "h": 32
      },
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {
        "x": 0,
        "y": 0,
        "w": 32,
        "h": 32
      },
      "sourceSize": {
        "w": 32,
        "h": 32
      }
    },
    "examples/coin0002.png": {
      "frame": {
        "x": 0,
        "y": 32,
        "w": 16,
        "h": 16
      },
      "rotated": false,
      "trimmed": false,
      "spriteSourceSize": {
        "x": 0,
        "y": 0,
        "w": 16,
        "h": 16
      },
      "sourceSize": {
        "w": 16,
        "h": 16
      }
    }
  },
  "animations": {
    "walk": [
      "examples/walk0000.png",
      "examples/walk0001.png"
    ],
    "coin": [
      "examples/coin0002.png"
    ]
  },
  "meta": {
    "app": "frameloom",
    "version": "1.30",
    "image": "strip.png",
    "format": "RGB888",
    "size": {
      "w": 64,
      "h": 48
    },
    "scale": "1"
  }
}
)J";

// One writer run and the texts it must give. The model is held by value, so a case depends on
// nothing that another test might change.
struct GoldenCase {
    const char *Name;
    EAtlasFormat Format;
    CAtlasModel Model;
    // One text for each file the format writes, in page order: two for the paged hash and array
    // atlases, one for Phaser whatever the number of pages.
    std::vector<const char *> Expected;
};
// gtest finds this through the namespace of GoldenCase, so it must stay beside the type. It keeps
// a failure message down to the case's name instead of a dump of the object's bytes.
void PrintTo(const GoldenCase &Case, std::ostream *Out) { *Out << Case.Name; }

class GoldenTest : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, WritesTodaysBytes) {
    std::vector<std::string> Texts;
    ASSERT_TRUE(WriteAtlases(GetParam().Model, GetParam().Format, Texts));
    // Must stop the test on a mismatch, since the loop below indexes Expected by the count of
    // Texts. Inside the loop a difference on one page still lets the next be compared.
    ASSERT_EQ(Texts.size(), GetParam().Expected.size());
    for (size_t Page = 0; Page < Texts.size(); ++Page) EXPECT_EQ(Texts[Page], GetParam().Expected[Page]) << "page " << Page;
}

// The prefix given to each model ends up in the golden bytes, as "hash" does in hash0.png and
// hashg1.json, so it must match the constants beside it. The case names become part of the test
// names, where gtest takes only unique ones made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(JsonAtlas, GoldenTest,
                         testing::Values(GoldenCase{"HashPaged", AtlasHash, MakeGoldenPagedModel("hash"), {HashPage0, HashPage1}},
                                         GoldenCase{"ArrayPaged", AtlasArray, MakeGoldenPagedModel("array"), {ArrayPage0, ArrayPage1}},
                                         GoldenCase{"PhaserPaged", AtlasPhaser, MakeGoldenPagedModel("phaser"), {PhaserAll}},
                                         GoldenCase{"HashStrip", AtlasHash, MakeGoldenStripModel(), {HashStrip}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// Every byte from 1 to 255 inside a string, and the empty string, as nlohmann
// dumps them: the escapes of the atlases before.
TEST(JsonText, EscapesStringsAsBefore) {
    // Bytes 1 to 127 go in one by one, which covers the control characters, the quote, the
    // backslash and DEL. Higher bytes enter as whole UTF-8 sequences of two, three and four bytes,
    // because nlohmann's dump throws on a malformed one by default and would leave nothing to
    // compare with.
    std::string Every;
    for (int Byte = 1; Byte < 128; ++Byte) Every += char(Byte);
    Every += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"; // é, €, an emoji
    // The last value is a slash, a backslash and a slash: only the backslash may be doubled, as
    // nlohmann leaves slashes alone.
    for (const std::string &Value : {Every, std::string(), std::string("/\\/")}) {
        std::string Text;
        // The writer appends to Text as it goes; the comparison reads Text while Json is still
        // alive, so nothing may be held back for its destructor.
        CJsonText Json(Text);
        Json.String(Value);
        EXPECT_EQ(Text, nlohmann::json(Value).dump(2, ' ', false));
    }
}

// Nesting, empty objects and arrays and numbers laid out as nlohmann lays them out.
TEST(JsonText, LaysOutAsBefore) {
    std::string Text;
    CJsonText Json(Text);
    // The calls give only structure and values; commas, line breaks and indentation are the
    // writer's work. Inside an object each value needs its Key first, or one of the Member calls
    // that take both; inside an array values follow one another directly.
    Json.BeginObject();
    Json.Key("a");
    Json.BeginArray();
    Json.Integer(-3);
    // Closed without content, an object or array must shrink to {} or [] on one line. Having both
    // in the middle of an array also tests the comma before and after them.
    Json.BeginObject();
    Json.EndObject();
    Json.BeginArray();
    Json.EndArray();
    Json.Bool(false);
    Json.EndArray();
    Json.StringMember("b", "c");
    Json.Key("n");
    // Takes the number as ready text, so the caller decides its form; it must appear without
    // quotes to match the 0.5 below.
    Json.Number("0.5");
    Json.Key("d");
    Json.BeginObject();
    Json.IntegerMember("e", 7);
    Json.EndObject();
    Json.EndObject();
    // Keeps members in the order they were added. Plain nlohmann::json sorts its keys and would
    // put "d" before "n", which the writer does not do. The empty object and array are spelled out
    // because bare braces would mean null.
    const nlohmann::ordered_json Expected = {{"a", {-3, nlohmann::ordered_json::object(), nlohmann::ordered_json::array(), false}},
                                             {"b", "c"},
                                             {"n", 0.5},
                                             {"d", {{"e", 7}}}};
    EXPECT_EQ(Text, Expected.dump(2, ' ', false));
}

// duration where a spec gave the rate, premultipliedAlpha for premultiplied
// pages, the scale as it is: in every layout that carries them, and nowhere else.
TEST(JsonAtlas, AddsDurationPremultipliedAndScale) {
    CAtlasModel Model = MakeGoldenPagedModel("hash");
    // A rate that does not divide 1000 evenly: 1000 / 7 is 142.86, so a writer that cut off the
    // fraction would give 142 and fail.
    Model.Animations[0].Fps = 7;
    Model.Animations[0].FpsGiven = true;
    Model.Animations[1].Fps = 240; // not given: no duration however fast
    Model.Premultiplied = true;
    // Differs from the 1 of the golden texts, and has a short exact decimal, so it can be compared
    // both as a number and as a string.
    Model.Scale = 0.5;
    for (const EAtlasFormat Format : {AtlasHash, AtlasArray, AtlasPhaser}) {
        std::vector<std::string> Texts;
        ASSERT_TRUE(WriteAtlases(Model, Format, Texts));
        // Counts the durations found over all texts of the format. Without it, a text whose frames
        // were missing would pass, as the loops below would simply have nothing to check.
        int Durations = 0;
        for (const std::string &Text : Texts) {
            const nlohmann::json Atlas = nlohmann::json::parse(Text);
            EXPECT_EQ(Atlas["meta"]["premultipliedAlpha"], true);
            // Takes the key apart from the entry because the hash layout keeps it outside, as the
            // member's name, while the others hold it in "filename".
            const auto Check = [&](const nlohmann::json &Entry, const std::string &Key) {
                // Searched for rather than compared, since the keys start with a folder name. The
                // two names belong to the first animation, the one with a given rate. walk0004.png
                // shows the pixels of walk0000.png but belongs to the second animation, so it must
                // have no duration: the rate follows an entry's own animation, not the entry it is
                // an alias of.
                const bool Walking = Key.find("walk0000") != std::string::npos || Key.find("walk0001") != std::string::npos;
                if (Format != AtlasPhaser && Walking) {
                    EXPECT_EQ(Entry["duration"], 143) << Key; // 1000 / 7, rounded
                    ++Durations;
                } else {
                    EXPECT_FALSE(Entry.contains("duration")) << Key;
                }
            };
            // Phaser's frames lie one level deeper, under each page's texture, and the scale is
            // found there as a number instead of in "meta".
            if (Format == AtlasPhaser) {
                for (const auto &Texture : Atlas["textures"]) {
                    EXPECT_EQ(Texture["scale"], 0.5);
                    for (const auto &Entry : Texture["frames"]) Check(Entry, Entry["filename"]);
                }
            } else {
                // The string form of the scale, for the hash and array layouts alike; a bare 0.5
                // would not compare equal.
                EXPECT_EQ(Atlas["meta"]["scale"], "0.5");
                // Both layouts call their frames "frames", but the array's is a list of entries
                // and the hash's an object, whose keys are reached through items().
                if (Format == AtlasArray)
                    for (const auto &Entry : Atlas["frames"]) Check(Entry, Entry["filename"]);
                else
                    for (const auto &Entry : Atlas["frames"].items()) Check(Entry.value(), Entry.key());
            }
        }
        // Both timed entries lie on the first page, so the hash and array layouts reach 2 there
        // and the second page adds none.
        EXPECT_EQ(Durations, Format == AtlasPhaser ? 0 : 2);
    }
}

} // namespace
