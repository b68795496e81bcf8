// Every format, written from hand-built models and read back by a reader of
// its own (tests/support/AtlasRead): each frame's rectangle on its page, where
// its pixels lie in the frame as shown, the frame's size and its animation.
#include "atlas/AtlasFormats.h"
#include "atlas/AtlasTestModels.h"
#include "atlas/CssAtlas.h"
#include "atlas/SparrowAtlas.h"
#include "std/Failure.h"
#include "support/AtlasRead.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The tests below loop over this list, so a format missing from it is neither read back nor
// checked for refusing broken models or running out of memory.
const EAtlasFormat EveryFormat[] = {AtlasHash,  AtlasArray, AtlasPhaser,  AtlasGodot, AtlasGodot3,
                                    AtlasSpine, AtlasSparrow, AtlasCocos, AtlasCss};

TEST(AtlasFormats, TableNamesEveryFormat) {
    EXPECT_EQ(ListAtlasFormats(), "hash, array, phaser, godot, godot3, spine, sparrow, cocos or css");
    for (const EAtlasFormat Format : EveryFormat) {
        const CAtlasFormatInfo &Info = GetAtlasFormat(Format);
        EXPECT_EQ(Info.Format, Format);
        // Compares addresses, so looking a format up by name must yield the very table entry that
        // looking it up by value does.
        EXPECT_EQ(FindAtlasFormat(Info.Name), &Info);
    }
    // Names match exactly: another case, a trailing space or an empty string finds nothing.
    for (const char *Unknown : {"", "Hash", "json", "godot4", "spine "}) EXPECT_EQ(FindAtlasFormat(Unknown), nullptr) << Unknown;
    EXPECT_EQ(FindAtlasFormat(nullptr), nullptr);
    // Formats in this list give one text per page, those in the next a single text for all pages.
    // Together the two lists cover all nine formats.
    for (const EAtlasFormat Format : {AtlasHash, AtlasArray, AtlasSparrow, AtlasCocos}) EXPECT_TRUE(IsAtlasPerPage(Format));
    for (const EAtlasFormat Format : {AtlasPhaser, AtlasGodot, AtlasGodot3, AtlasSpine, AtlasCss}) EXPECT_FALSE(IsAtlasPerPage(Format));
}

// A frame as a line to compare: who it is, then where it lies.
std::string Describe(const std::string &Name, const std::string &Animation, long long Index, const std::string &Page,
                     int X, int Y, int Width, int Height, int ShownX, int ShownY, int SourceWidth, int SourceHeight) {
    // Both sides of a comparison are built here, so they differ only where the data does. A line
    // reads, for example, "a.png | walk #0 | p.png | 4,6 16x8 at 2,3 of 20x12": page rectangle,
    // offset within the frame as shown, full frame size.
    return Name + " | " + Animation + " #" + std::to_string(Index) + " | " + Page + " | " + std::to_string(X) + "," +
           std::to_string(Y) + " " + std::to_string(Width) + "x" + std::to_string(Height) + " at " +
           std::to_string(ShownX) + "," + std::to_string(ShownY) + " of " + std::to_string(SourceWidth) + "x" +
           std::to_string(SourceHeight);
}

// A name as XML can hold it: control characters other than tab, line feed
// and carriage return become U+FFFD.
std::string AsXmlHolds(const std::string &Name) {
    std::string Held;
    // The cast matters where char is signed: bytes of UTF-8 sequences would otherwise be negative,
    // count as below 0x20 and be replaced. One control byte becomes the three bytes of U+FFFD.
    for (const char Char : Name)
        Held += static_cast<unsigned char>(Char) < 0x20 && Char != '\t' && Char != '\n' && Char != '\r' ? std::string("\xEF\xBF\xBD")
                                                                                                   : std::string(1, Char);
    return Held;
}

// What a format's reader should find for each entry of the model: by key
// where the format keys entries by it, by animation and place where it names
// them after those.
std::vector<std::string> Expected(const CAtlasModel &Model, EAtlasFormat Format) {
    std::vector<std::string> Lines;
    for (const CAtlasFrame &Frame : Model.Frames) {
        const std::string &Animation = Model.Animations[Frame.Animation].Name;
        // Starts from the key, the animation and the index in the model; the branches below
        // replace whatever a format stores differently or not at all.
        std::string Name = Frame.Key, Listed = Animation;
        long long Index = static_cast<long long>(Frame.Index);
        if (Format == AtlasGodot || Format == AtlasGodot3) Name = "";
        // Entries of one animation all share its name here, so the index is what tells them apart.
        if (Format == AtlasSpine) Name = Animation;
        if (Format == AtlasSparrow) {
            // The name is built first and made fit for XML afterwards, as a control character in
            // the animation's name carries over into the frame's name.
            Name = AsXmlHolds(SparrowFrameName(Animation, Frame.Index));
            Listed = AsXmlHolds(Animation);
        }
        if (Format == AtlasCss) Name = CssFrameName(Animation, Frame.Index);
        if (Format == AtlasCocos) {
            Name = AsXmlHolds(Name);
            Listed = "";
            // With the empty animation name, stands for what the reader reports when a format
            // records no animations.
            Index = -1;
        }
        Lines.push_back(Describe(Name, Listed, Index, Model.Pages[Frame.Page].Image, Frame.Frame.X, Frame.Frame.Y,
                                 Frame.Frame.Width, Frame.Frame.Height, Frame.Shown.X, Frame.Shown.Y, Frame.SourceWidth,
                                 Frame.SourceHeight));
    }
    // Readers may return entries in an order other than the model's. Sorting both sides ignores
    // that, yet a lost or doubled entry still shows.
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

std::vector<std::string> Found(const CReadAtlas &Atlas) {
    std::vector<std::string> Lines;
    for (const CReadFrame &Frame : Atlas.Frames)
        Lines.push_back(Describe(Frame.Name, Frame.Animation, Frame.Index, Atlas.Pages[Frame.Page], Frame.Frame.X,
                                 Frame.Frame.Y, Frame.Frame.Width, Frame.Frame.Height, Frame.Shown.X, Frame.Shown.Y,
                                 Frame.SourceWidth, Frame.SourceHeight));
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

// The animations a format lists, as names and frame descriptions in play
// order; those that only name frames after animations cannot list an empty one.
std::vector<std::string> ExpectedAnimations(const CAtlasModel &Model, EAtlasFormat Format) {
    std::vector<std::string> Lines;
    for (const CAtlasAnimation &Animation : Model.Animations) {
        // Must skip the same animations as those formats leave out, or the expected list would
        // hold a line the reader cannot find.
        if (Animation.Frames.empty() && (Format == AtlasSpine || Format == AtlasSparrow)) continue;
        std::string Line = (Format == AtlasSparrow ? AsXmlHolds(Animation.Name) : Animation.Name) + ":";
        // Frames are identified by page, position and shown offset, since an index into the model
        // need not equal an index into what was read.
        for (const size_t Frame : Animation.Frames)
            Line += " " + Model.Pages[Model.Frames[Frame].Page].Image + "@" + std::to_string(Model.Frames[Frame].Frame.X) +
                    "," + std::to_string(Model.Frames[Frame].Frame.Y) + "+" + std::to_string(Model.Frames[Frame].Shown.X) +
                    "," + std::to_string(Model.Frames[Frame].Shown.Y);
        Lines.push_back(Line);
    }
    // Orders the animations only. Frames within a line keep their play order, so a wrong sequence
    // is still a difference.
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

std::vector<std::string> FoundAnimations(const CReadAtlas &Atlas) {
    std::vector<std::string> Lines;
    for (const CReadAnimation &Animation : Atlas.Animations) {
        // The text has to match the form built in ExpectedAnimations character for character; an
        // animation without frames is its name and a colon.
        std::string Line = Animation.Name + ":";
        for (const size_t Frame : Animation.Frames)
            Line += " " + Atlas.Pages[Atlas.Frames[Frame].Page] + "@" + std::to_string(Atlas.Frames[Frame].Frame.X) + "," +
                    std::to_string(Atlas.Frames[Frame].Frame.Y) + "+" + std::to_string(Atlas.Frames[Frame].Shown.X) + "," +
                    std::to_string(Atlas.Frames[Frame].Shown.Y);
        Lines.push_back(Line);
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
}

struct ReadBackCase {
    const char *Name;
    CAtlasModel Model;
};
// gtest calls this to show the parameter; without it a failure would print the raw bytes of the
// struct.
void PrintTo(const ReadBackCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ReadBackTest : public testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBackTest, EveryFormatReadsBackEveryFrame) {
    const CAtlasModel &Model = GetParam().Model;
    for (const EAtlasFormat Format : EveryFormat) {
        const char *Name = GetAtlasFormat(Format).Name;
        SCOPED_TRACE(Name);
        std::vector<std::string> Texts;
        ASSERT_TRUE(WriteAtlases(Model, Format, Texts)) << FailureSubject() << ": " << FailureReason();
        ASSERT_EQ(Texts.size(), IsAtlasPerPage(Format) ? Model.Pages.size() : 1u);
        CReadAtlas Atlas;
        // The reader returns its complaint as text, so an empty string means that everything was
        // parsed.
        ASSERT_EQ(ReadAtlasTexts(Name, Texts, Atlas), "");
        // The stylesheet names only the pages its frames show.
        std::vector<std::string> Pages;
        for (const CAtlasPage &Page : Model.Pages) Pages.push_back(Page.Image);
        // Pages are collected in order of first use, because the lists are compared unsorted:
        // frames on pages 1, 0, 1 give page 1, then page 0.
        if (Format == AtlasCss) {
            Pages.clear();
            for (const CAtlasFrame &Frame : Model.Frames)
                if (std::find(Pages.begin(), Pages.end(), Model.Pages[Frame.Page].Image) == Pages.end())
                    Pages.push_back(Model.Pages[Frame.Page].Image);
        }
        EXPECT_EQ(Atlas.Pages, Pages);
        EXPECT_EQ(Found(Atlas), Expected(Model, Format));
        // The four formats excluded here must read back as not premultiplied even when the model
        // is.
        EXPECT_EQ(Atlas.Premultiplied, Model.Premultiplied && Format != AtlasGodot && Format != AtlasGodot3 &&
                                           Format != AtlasSparrow && Format != AtlasCss);
        if (Format == AtlasCocos) continue; // the property list has no animations
        EXPECT_EQ(FoundAnimations(Atlas), ExpectedAnimations(Model, Format));
        // The rate, where the format gives one.
        for (const CReadAnimation &Read : Atlas.Animations)
            for (const CAtlasAnimation &Animation : Model.Animations) {
                // A rate of 0 means that the reader found none, and an animation without frames
                // has no rate to compare. A name altered for XML matches no model name and is
                // passed over.
                if (Read.Name == Animation.Name && Read.Fps != 0 && !Animation.Frames.empty()) {
                    EXPECT_NEAR(Read.Fps, Animation.Fps, 1e-9) << Read.Name;
                }
            }
    }
}

CAtlasModel OnePage() {
    CAtlasModel Model = MakeGoldenStripModel();
    Model.Premultiplied = true;
    return Model;
}

// The Empty model has a page but no frames or animations, so each format must still write a text
// that parses, and the stylesheet is expected to name no page.
INSTANTIATE_TEST_SUITE_P(AtlasFormats, ReadBackTest,
                         testing::Values(ReadBackCase{"Coverage", MakeCoverageModel()},
                                         ReadBackCase{"Paged", MakeGoldenPagedModel("p")},
                                         ReadBackCase{"OnePagePremultiplied", OnePage()},
                                         ReadBackCase{"Empty", CAtlasModel{{CAtlasPage{"e.png", 1, 1, {}}}, {}, {}, 32, false, 1, "1.30"}}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// A model whose indices leave it, which no writer should follow.
struct BrokenCase {
    const char *Name;
    // A plain function pointer, so the lambdas in the list below must not capture anything.
    void (*Break)(CAtlasModel &Model);
};
void PrintTo(const BrokenCase &Case, std::ostream *Out) { *Out << Case.Name; }

class BrokenModelTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenModelTest, IsRefusedByEveryFormat) {
    // ReadBackTest writes this same model successfully in every format, so a refusal here comes
    // from the one change that Break makes.
    CAtlasModel Model = MakeCoverageModel();
    GetParam().Break(Model);
    for (const EAtlasFormat Format : EveryFormat) {
        // Filled beforehand to show that a failing call empties its output and does not merely
        // leave it alone.
        std::vector<std::string> Texts = {"left over"};
        // The recorded reason outlives the call, so without this the one left by the previous
        // format could satisfy the last check.
        ClearFailure();
        EXPECT_FALSE(WriteAtlases(Model, Format, Texts)) << GetAtlasFormat(Format).Name;
        EXPECT_TRUE(Texts.empty());
        EXPECT_NE(std::string(FailureReason()), "");
    }
}

// An alias may only point to an earlier entry, so entry 1 is refused as an alias of 4 and of
// itself. The rates 0 and 241 are refused at either end of the range.
INSTANTIATE_TEST_SUITE_P(
    AtlasFormats, BrokenModelTest,
    testing::Values(BrokenCase{"PageBeyond", [](CAtlasModel &Model) { Model.Frames[3].Page = 2; }},
                    BrokenCase{"AnimationBeyond", [](CAtlasModel &Model) { Model.Frames[0].Animation = 99; }},
                    BrokenCase{"AliasOfLater", [](CAtlasModel &Model) { Model.Frames[1].AliasOf = 4; }},
                    BrokenCase{"AliasOfItself", [](CAtlasModel &Model) { Model.Frames[1].AliasOf = 1; }},
                    BrokenCase{"ListsAnEntryBeyond", [](CAtlasModel &Model) { Model.Animations[0].Frames.push_back(1000); }},
                    BrokenCase{"NoRate", [](CAtlasModel &Model) { Model.Animations[1].Fps = 0; }},
                    BrokenCase{"RateTooHigh", [](CAtlasModel &Model) { Model.Animations[1].Fps = 241; }}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Memory that runs out while a text grows is a failure with its reason, not
// a crash: each format under an address-space limit too tight for its text.
TEST(AtlasFormats, RunsOutOfMemoryAsAFailure) {
#ifdef FRAMELOOM_SHADOW_MEMORY
    GTEST_SKIP() << "an address-space limit does not work under a sanitizer";
#endif
    CAtlasModel Model = MakeGoldenStripModel();
    const CAtlasFrame Frame = Model.Frames[0];
    // With 200000 entries, a text of 21 bytes or more per entry already exceeds the 4 MiB of
    // headroom granted below.
    for (int Copy = 0; Copy < 200000; ++Copy) {
        CAtlasFrame Entry = Frame;
        // Each copy gets its own key, since some formats store entries by key.
        Entry.Key = "frame" + std::to_string(Copy) + ".png";
        AddEntry(Model, Entry);
    }
    for (const EAtlasFormat Format : EveryFormat) {
        // Pending output would otherwise be copied into the child along with the stdio buffers.
        fflush(nullptr);
        // The limit set below also lowers the hard limit, which an ordinary process cannot raise
        // again, so each format gets a process of its own and the test runner keeps its memory.
        const pid_t Child = fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            // The address space in use now and a little more: too little for any format's text.
            long Pages = 0;
            FILE *Statm = fopen("/proc/self/statm", "r");
            // The first field of statm is the process's total size in pages. Status 3 marks a
            // failed preparation, as opposed to a wrong result from the writer.
            if (!Statm || fscanf(Statm, "%ld", &Pages) != 1) _exit(3);
            fclose(Statm);
            // RLIMIT_AS counts what is mapped already, so the current size has to be included.
            // With 10000 pages of 4096 bytes the limit is 40960000 + 4194304 = 45154304 bytes.
            const rlim_t Limit = rlim_t(Pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (4u << 20);
            const rlimit Tight = {Limit, Limit};
            if (setrlimit(RLIMIT_AS, &Tight) != 0) _exit(3);
            std::vector<std::string> Texts;
            const bool Written = WriteAtlases(Model, Format, Texts);
            // Status 1 means the text was written after all, 2 that the failure left texts behind
            // or gave another reason, and 0 the expected failure. Using _exit keeps the child from
            // returning into the test runner or running its exit handlers.
            _exit(Written ? 1 : !Texts.empty() || !strstr(FailureReason(), "not enough memory") ? 2 : 0);
        }
        int Status = 0;
        ASSERT_EQ(waitpid(Child, &Status, 0), Child);
        // False when a signal ended the child, as an uncaught std::bad_alloc would through abort,
        // so a crash is told apart from a wrong status.
        ASSERT_TRUE(WIFEXITED(Status)) << GetAtlasFormat(Format).Name;
        EXPECT_EQ(WEXITSTATUS(Status), 0) << GetAtlasFormat(Format).Name;
    }
}

} // namespace
