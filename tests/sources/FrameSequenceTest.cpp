/*
 * Checks how a PNG frame sequence is found from one file name: the digit run that carries the
 * frame number, the names built from it, and what an open accepts, counts, notes or refuses. The
 * name functions are tested on plain strings, while the open tests write small PNG files into a
 * scratch directory and go through the helper Open(), which gathers the result and the recorded
 * failure into one value. Base name and failure are state shared between opens, so Open() clears
 * the failure first and tests read the base name after the open they mean to check. The cases sit
 * in tables, and each table's expected values state the rules for its test.
 */
#include "sources/FrameSequence.h"
#include "std/Failure.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// ---- CountTrailingDigits and GetFrameFileName -------------------------------

struct DigitsCase {
    // Name becomes the suffix of the generated test name, so within a table it must be unique and
    // made of letters, digits or underscores, as gtest demands.
    const char *Name, *FileName;
    int Digits;
};

class CountTrailingDigitsTest : public testing::TestWithParam<DigitsCase> {};

TEST_P(CountTrailingDigitsTest, CountsTheRunBeforeTheDot) {
    // An exactly sized heap copy, so that a look before the first character or
    // past the terminator is caught by the address sanitizer.
    std::string Text = GetParam().FileName;
    std::unique_ptr<char[]> Name(new char[Text.size() + 1]);
    // The terminator is copied too. For the empty name the block is then one byte, so that reading
    // Name[-1] or Name[1] already falls outside it.
    memcpy(Name.get(), Text.c_str(), Text.size() + 1);
    EXPECT_EQ(CountTrailingDigits(Name.get()), GetParam().Digits);
}

// The run is counted backwards from the last dot, or from the end if there is no dot, up to the
// first character that is not a digit. "walk.part2.png" gives 1 because the search starts at the
// second dot; from the first it would give 0. In "walk2b.png" the b next to the dot ends the run
// at once, and in "frames2/walk.png" the 2 belongs to the directory.
INSTANTIATE_TEST_SUITE_P(FrameSequence, CountTrailingDigitsTest,
                         testing::Values(DigitsCase{"FourDigits", "walk0001.png", 4},
                                         DigitsCase{"NoDigits", "walk.png", 0},
                                         DigitsCase{"DigitNotBeforeDot", "walk2b.png", 0},
                                         DigitsCase{"InnerDot", "walk.part2.png", 1},
                                         DigitsCase{"DirectoryDigits", "frames2/walk.png", 0},
                                         DigitsCase{"StopsAtSlash", "frames2/7.png", 1},
                                         DigitsCase{"WholeNameIsDigits", "0001.png", 4},
                                         DigitsCase{"OnlyExtension", ".png", 0},
                                         DigitsCase{"OneDigitAtStart", "7.png", 1},
                                         DigitsCase{"NoExtension", "walk12", 2},
                                         DigitsCase{"EmptyExtension", "walk1.", 1},
                                         DigitsCase{"Empty", "", 0}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

struct NameCase {
    const char *Name, *Base;
    // The number in a frame's name is FirstNumber + Index x NumberStep, padded with zeros to
    // DigitCount places. StepTen: 10 + 2 x 10 = 30, written as "0030".
    int32_t DigitCount, FirstNumber, NumberStep;
    // Counts frames from 0 and is not the number in the file name. Negative values are tried as
    // well.
    int Index;
    const char *Expected; // empty: no frame can carry that number
};

class GetFrameFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(GetFrameFileNameTest, OverwritesTheDigitRun) {
    const NameCase &Case = GetParam();
    CFrameSource Source{};
    Source.DigitCount = Case.DigitCount;
    Source.FirstNumber = Case.FirstNumber;
    Source.NumberStep = Case.NumberStep;
    char Destination[FrameNameSize];
    // Filled with a visible character so that an expected empty name has to be written: in a
    // zeroed buffer it would pass even if the function stored nothing.
    memset(Destination, '#', sizeof Destination);
    GetFrameFileName(Case.Base, Case.Index, Source, Destination);
    EXPECT_STREQ(Destination, Case.Expected);
    // The form without a destination must give the same text as the one that fills the caller's
    // buffer.
    EXPECT_STREQ(GetFrameFileName(Case.Base, Case.Index, Source), Case.Expected);
}

// The number has to fit the existing run, since the name keeps its length: 99 fits two places, 100
// does not and gives an empty name. A minus sign takes up a place, so -1 becomes "-001" while
// -1000 would need five. With DigitCount 0 the base name comes back unchanged for index 5.
// "12.png" has two characters before the dot, too few for a run of four, and so gives an empty
// name as well.
INSTANTIATE_TEST_SUITE_P(
    FrameSequence, GetFrameFileNameTest,
    testing::Values(NameCase{"FourDigits", "walk0000.png", 4, 0, 1, 11, "walk0011.png"},
                    NameCase{"StepTen", "walk0010.png", 4, 10, 10, 2, "walk0030.png"},
                    NameCase{"NoDigitRun", "walk.png", 0, 0, 1, 5, "walk.png"},
                    NameCase{"InnerDot", "walk.part2.png", 1, 2, 1, 1, "walk.part3.png"},
                    NameCase{"DirectoryUntouched", "f12/walk00.PNG", 2, 0, 1, 7, "f12/walk07.PNG"},
                    NameCase{"LastNumberThatFits", "walk00.png", 2, 0, 1, 99, "walk99.png"},
                    NameCase{"NumberTooLongForRun", "walk00.png", 2, 0, 1, 100, ""},
                    NameCase{"NoRoomAfter9999", "walk9999.png", 4, 9999, 1, 1, ""},
                    // 2147483647 x 50 + 2147483647 needs 64 bits and 12 digits.
                    NameCase{"SixtyFourBitNumber", "w000000000000.png", 12, INT32_MAX, 50, INT32_MAX,
                             "w109521665997.png"},
                    NameCase{"HugeNumberNoRoom", "w0000000000.png", 10, INT32_MAX, 50, INT32_MAX, ""},
                    NameCase{"NegativeThatFits", "walk0000.png", 4, 0, 1, -1, "walk-001.png"},
                    NameCase{"NegativeTooLong", "walk0000.png", 4, 0, 1, -1000, ""},
                    NameCase{"RunLongerThanName", "12.png", 4, 0, 1, 3, ""}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(GetFrameFileName, NeverWritesPastItsBuffer) {
    // The name is 3008 characters long, which has to stay above FrameNameSize - 1 for the cut to
    // be tested. Its digit run lies at the far end, beyond the part that is kept.
    std::string Base = std::string(3000, 'w') + "0000.png";
    CFrameSource Source{};
    Source.DigitCount = 4;
    Source.NumberStep = 1;
    // The 16 extra bytes stand guard behind the size the function may use, so that a write past
    // the limit shows up as a changed '#' and not as damage to other memory.
    char Destination[FrameNameSize + 16];
    memset(Destination, '#', sizeof Destination);
    GetFrameFileName(Base.c_str(), 3, Source, Destination);
    // The cut name fills the buffer to its last character, with the terminator at index
    // FrameNameSize - 1.
    EXPECT_EQ(strlen(Destination), (size_t)FrameNameSize - 1);
    for (size_t Byte = FrameNameSize; Byte < sizeof Destination; Byte++) EXPECT_EQ(Destination[Byte], '#');
}

// ---- Opening sequences on disk ----------------------------------------------

bool WriteFrame(const std::string &Path) { return WriteRgbaPng(Path, 2, 3, PatternRgba(2, 3, 0)); }

// What an open did: its result, the record, the notes, what it printed (which
// must be nothing: the caller reports) and, when it failed, the recorded failure.
struct COpenResult {
    bool Opened;
    CFrameSource Source;
    CSequenceNotes Notes;
    std::string Out, Err;
    std::string Subject, Reason;
};

// Runs one open with both output streams captured. The failure is cleared just before the call, so
// the subject and reason read afterwards cannot come from an earlier open. Both are copied into
// strings, which keeps them valid when a test opens a second source. Each capture must be fetched
// before the next one starts, because gtest allows one at a time for each stream.
COpenResult Open(const std::string &Name) {
    // Value-initialised, so that tests can also compare fields after an open that stopped early.
    COpenResult Result{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ClearFailure();
    Result.Opened = OpenFrameSource(Name.c_str(), Result.Source, &Result.Notes);
    Result.Out = testing::internal::GetCapturedStdout();
    Result.Err = testing::internal::GetCapturedStderr();
    Result.Subject = FailureSubject();
    Result.Reason = FailureReason();
    return Result;
}

// Searching backwards from position 0 can match at the very start and nowhere else, so this is a
// prefix test. An empty Start matches every text.
bool StartsWith(const std::string &Text, const std::string &Start) { return Text.rfind(Start, 0) == 0; }

struct SequenceCase {
    const char *Name;
    // The entries are created in the order given, so a directory has to come before the files in
    // it, as "frames2/" does before "frames2/walk0000.png".
    std::vector<std::string> Files; // created in the scratch directory; a trailing "/" makes a directory
    std::string Opened;             // the name given to OpenFrameSource
    bool Succeeds;
    // The name expected from GetCurrentBaseName() after the open, with appended zeros or
    // extension. It is compared for failed opens too.
    std::string BaseName;
    // Compared whether or not the open succeeds. FrameCount does not tell the two apart: a missing
    // name without a digit run still leaves 1, a missing frame 0 of a numbered run leaves 0.
    int32_t DigitCount, FirstNumber, NumberStep, FrameCount;
    // Used for opens that succeed; a failing case leaves IndexName empty.
    int Index;             // a frame index whose name is checked
    std::string IndexName; // its file name
};

// Last is included if the steps land on it: 10 to 30 by 10 gives three names. Digits is a minimum
// width, so Numbered("run", 1, 1, 10) ends with "run10.png", one digit longer than the rest, which
// the gap cases rely on.
std::vector<std::string> Numbered(const std::string &Prefix, int Digits, int First, int Last, int Step = 1) {
    std::vector<std::string> Names;
    for (int Number = First; Number <= Last; Number += Step) {
        char Text[32];
        snprintf(Text, sizeof Text, "%0*d", Digits, Number);
        Names.push_back(Prefix + Text + ".png");
    }
    return Names;
}

// First is taken by value, so the caller's list is extended as a copy.
std::vector<std::string> Join(std::vector<std::string> First, const std::vector<std::string> &Second) {
    First.insert(First.end(), Second.begin(), Second.end());
    return First;
}

class OpenSequenceTest : public testing::TestWithParam<SequenceCase> {};

TEST_P(OpenSequenceTest, ResolvesTheNumbering) {
    const SequenceCase &Case = GetParam();
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    for (const std::string &File : Case.Files) {
        // The else pairs with the outer if, because gtest's assertion macros are built to act as a
        // single statement. Mode 0700 gives the owner the write and search rights needed to create
        // the files that follow inside the directory.
        if (File.back() == '/') ASSERT_EQ(mkdir((Dir / File).c_str(), 0700), 0);
        else ASSERT_TRUE(WriteFrame(Dir / File)) << File;
    }
    COpenResult Result = Open(Dir / Case.Opened);
    std::string Base = Dir / Case.BaseName;
    EXPECT_EQ(Result.Opened, Case.Succeeds);
    EXPECT_EQ(GetCurrentBaseName(), Base);
    EXPECT_EQ(Result.Source.DigitCount, Case.DigitCount);
    EXPECT_EQ(Result.Source.FirstNumber, Case.FirstNumber);
    EXPECT_EQ(Result.Source.NumberStep, Case.NumberStep);
    EXPECT_EQ(Result.Source.FrameCount, Case.FrameCount);
    EXPECT_EQ(Result.Err, "");
    EXPECT_EQ(Result.Out, "");
    if (Case.Succeeds) {
        EXPECT_EQ(Result.Source.FirstFrame, 0);
        // An index, not a file number: files 0010, 0020 and 0030 give FrameCount 3 and LastFrame
        // 2.
        EXPECT_EQ(Result.Source.LastFrame, Case.FrameCount - 1);
        EXPECT_EQ(Result.Source.FrameWidth, 2);
        EXPECT_EQ(Result.Source.FrameHeight, 3);
        EXPECT_EQ(Result.Source.BitsPerPixel, 32);
        // Two pixels of 32 bits make 8 bytes, so rows carry no padding.
        EXPECT_EQ(Result.Source.FramePitch, 8);
        // A freshly opened source has one facet that covers the whole frame.
        EXPECT_EQ(Result.Source.FacetWidth, 2);
        EXPECT_EQ(Result.Source.FacetHeight, 3);
        EXPECT_EQ(GetFrameFileName(GetCurrentBaseName(), Case.Index, Result.Source), Dir / Case.IndexName);
    } else {
        // Reported as "File check failure: " and the base name, with the reason beside it.
        EXPECT_TRUE(Result.Notes.FileCheckFailed);
        EXPECT_EQ(Result.Subject, Base);
        EXPECT_TRUE(StartsWith(Result.Reason, "no such file")) << Result.Reason;
    }
}

// The step is the distance from the first number to the next file found, searched up to 50: 10 and
// 60 give step 50, while 10 and 61 are too far apart and leave one frame with step 1. Counting
// then stops at the first absent multiple: with 0, 2 and 3 on disk the step is 2, 4 is missing,
// and 3 is never counted. Four zeros are appended only if the name has no digit before its dot and
// does not exist itself, which is why an existing "walk.png" wins over "walk0000.png".
INSTANTIATE_TEST_SUITE_P(
    FrameSequence, OpenSequenceTest,
    testing::Values(
        SequenceCase{"ExistingNameWithoutDigits", {"walk.png", "walk0000.png"}, "walk.png", true, "walk.png", 0, 0, 1,
                     1, 3, "walk.png"},
        SequenceCase{"ZerosAppended", Numbered("walk", 4, 0, 11), "walk.png", true, "walk0000.png", 4, 0, 1, 12, 11,
                     "walk0011.png"},
        SequenceCase{"NoExtensionMeansPng", Numbered("walk", 4, 0, 1), "walk", true, "walk0000.png", 4, 0, 1, 2, 1,
                     "walk0001.png"},
        SequenceCase{"StepTen", Numbered("walk", 4, 10, 30, 10), "walk0010.png", true, "walk0010.png", 4, 10, 10, 3,
                     2, "walk0030.png"},
        SequenceCase{"StepFifty", Numbered("walk", 4, 10, 110, 50), "walk0010.png", true, "walk0010.png", 4, 10, 50,
                     3, 2, "walk0110.png"},
        SequenceCase{"GapOf51", {"walk0010.png", "walk0061.png"}, "walk0010.png", true, "walk0010.png", 4, 10, 1, 1, 0,
                     "walk0010.png"},
        SequenceCase{"StepTwoEndsAtGap", {"walk0000.png", "walk0002.png", "walk0003.png"}, "walk0000.png", true,
                     "walk0000.png", 4, 0, 2, 2, 1, "walk0002.png"},
        SequenceCase{"FrameZeroMissing", Numbered("walk", 4, 1, 3), "walk.png", false, "walk0000.png", 4, 0, 1, 0, 0,
                     ""},
        SequenceCase{"DigitInNameMeansNoZeros", {"walk2b0000.png"}, "walk2b.png", false, "walk2b.png", 0, 0, 1, 1, 0,
                     ""},
        SequenceCase{"DirectoryDigitsDoNotCount", {"frames2/", "frames2/walk0000.png"}, "frames2/walk.png", true,
                     "frames2/walk0000.png", 4, 0, 1, 1, 0, "frames2/walk0000.png"},
        SequenceCase{"ExtensionKeepsCase", {"WALK0000.PNG", "WALK0001.PNG"}, "WALK.PNG", true, "WALK0000.PNG", 4, 0,
                     1, 2, 1, "WALK0001.PNG"},
        SequenceCase{"InnerDot", {"walk.part2.png", "walk.part3.png"}, "walk.part2.png", true, "walk.part2.png", 1,
                     2, 1, 2, 1, "walk.part3.png"},
        SequenceCase{"TwoDigitRun", Numbered("walk", 2, 0, 7), "walk00.png", true, "walk00.png", 2, 0, 1, 8, 7,
                     "walk07.png"},
        // w100.png exists, but a two-digit run ends at 99: names never grow.
        SequenceCase{"TwoDigitRunEndsAt99", Join(Numbered("w", 2, 0, 99), {"w100.png"}), "w00.png", true, "w00.png",
                     2, 0, 1, 100, 99, "w99.png"},
        SequenceCase{"StepNeverLeavesTheRun", {"w99.png", "w100.png"}, "w99.png", true, "w99.png", 2, 99, 1, 1, 0,
                     "w99.png"},
        SequenceCase{"NineDigitsAtTheTop", {"w999999999.png"}, "w999999999.png", true, "w999999999.png", 9,
                     999999999, 1, 1, 0, "w999999999.png"},
        SequenceCase{"HundredDigitRun", {std::string(100, '0') + ".png"}, std::string(100, '0') + ".png", true,
                     std::string(100, '0') + ".png", 100, 0, 1, 1, 0, std::string(100, '0') + ".png"},
        SequenceCase{"OnlyExtensionExisting", {".png"}, ".png", true, ".png", 0, 0, 1, 1, 0, ".png"},
        SequenceCase{"OnlyExtensionMissing", {"0000.png"}, ".png", true, "0000.png", 4, 0, 1, 1, 0, "0000.png"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Where a sequence seems to go on past the frames counted, the notes say so.
struct GapCase {
    const char *Name;
    std::vector<std::string> Files;
    // Missing is the first absent name after the counted frames, Later the file found beyond it.
    // When the sequence goes on with a longer number, Missing stays empty and Later alone is set.
    std::string Opened, Missing, Later; // empty: nothing noted
    bool LongerNumber;
};

class SequenceGapTest : public testing::TestWithParam<GapCase> {};

TEST_P(SequenceGapTest, NotesAFileBeyondTheEnd) {
    const GapCase &Case = GetParam();
    CTempDir Dir;
    for (const std::string &File : Case.Files) ASSERT_TRUE(WriteFrame(Dir / File)) << File;
    COpenResult Result = Open(Dir / Case.Opened);
    ASSERT_TRUE(Result.Opened) << Result.Reason;
    // An empty expectation must stay a bare empty string. Joined to Dir it would turn into the
    // directory's path and never match an empty note.
    EXPECT_EQ(Result.Notes.Missing, Case.Missing.empty() ? "" : Dir / Case.Missing);
    EXPECT_EQ(Result.Notes.Later, Case.Later.empty() ? "" : Dir / Case.Later);
    EXPECT_EQ(Result.Notes.LongerNumber, Case.LongerNumber);
}

// The look ahead covers four steps past the last counted frame. After frame 1, file 5 is still
// noted with 2 as the missing one, but file 6 is not. It moves by the sequence's own step: 0, 2, 4
// look at 6 and then 8. A run that ends at 9 or 99 cannot hold the next number, so "run10.png" or
// "run100.png" is reported through LongerNumber instead.
INSTANTIATE_TEST_SUITE_P(
    FrameSequence, SequenceGapTest,
    testing::Values(GapCase{"NoGap", Numbered("walk", 4, 0, 3), "walk.png", "", "", false},
                    GapCase{"OneMissing", Join(Numbered("walk", 4, 0, 3), {"walk0005.png"}), "walk.png",
                            "walk0004.png", "walk0005.png", false},
                    GapCase{"ThreeMissing", Join(Numbered("walk", 4, 0, 1), {"walk0005.png"}), "walk.png",
                            "walk0002.png", "walk0005.png", false},
                    GapCase{"FourMissing", Join(Numbered("walk", 4, 0, 1), {"walk0006.png"}), "walk.png", "", "",
                            false},
                    GapCase{"AtTheStep", Join(Numbered("walk", 4, 0, 4, 2), {"walk0008.png"}), "walk0000.png",
                            "walk0006.png", "walk0008.png", false},
                    GapCase{"NumberWithOneMoreDigit", Numbered("run", 1, 1, 10), "run1.png", "", "run10.png", true},
                    GapCase{"NumbersWithPadding", Join(Numbered("run", 2, 1, 99), {"run100.png"}), "run01.png", "",
                            "run100.png", true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct DepthCase {
    const char *Name;
    // The depth expected from the open, not the one stored in the file: 16-bit RGBA gives 32
    // rather than 64, and a palette image gives 0 although the open succeeds.
    int ColorType, BitDepth, BitsPerPixel;
};

class OpenDepthTest : public testing::TestWithParam<DepthCase> {};

TEST_P(OpenDepthTest, BitsPerPixelFollowTheColourType) {
    const DepthCase &Case = GetParam();
    CTempDir Dir;
    CTestPng Png;
    Png.Width = 5;
    Png.Height = 2;
    Png.ColorType = Case.ColorType;
    Png.BitDepth = Case.BitDepth;
    // Width, ColorType and BitDepth have to be set before this, since RowBytes() takes no
    // arguments and can go only by what Png holds. The byte 0x55 is 01 01 01 01 in binary, so each
    // 2-bit palette pixel is index 1.
    Png.Rows.assign((size_t)Png.RowBytes() * Png.Height, 0x55);
    // Two bits can address the indexes 0 to 3, so four entries cover every possible pixel.
    if (Case.ColorType == PNG_COLOR_TYPE_PALETTE) Png.Palette.assign(4, png_color{1, 2, 3});
    ASSERT_TRUE(WriteTestPng(Dir / "walk0000.png", Png));
    COpenResult Result = Open(Dir / "walk.png");
    EXPECT_TRUE(Result.Opened);
    EXPECT_EQ(Result.Source.BitsPerPixel, Case.BitsPerPixel);
    // Multiplied before dividing: 5 x 24 / 8 = 15 bytes for RGB, with no rounding up to a multiple
    // of four. For the palette case the pitch is 0, like the depth.
    EXPECT_EQ(Result.Source.FramePitch, 5 * Case.BitsPerPixel / 8);
    EXPECT_EQ(Result.Source.FrameWidth, 5);
    EXPECT_EQ(Result.Source.FrameHeight, 2);
}

INSTANTIATE_TEST_SUITE_P(FrameSequence, OpenDepthTest,
                         testing::Values(DepthCase{"Gray", PNG_COLOR_TYPE_GRAY, 8, 8},
                                         DepthCase{"Rgb", PNG_COLOR_TYPE_RGB, 8, 24},
                                         DepthCase{"Rgba", PNG_COLOR_TYPE_RGBA, 8, 32},
                                         DepthCase{"GrayAlpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 16},
                                         DepthCase{"Palette", PNG_COLOR_TYPE_PALETTE, 2, 0},
                                         DepthCase{"SixteenBitRgba", PNG_COLOR_TYPE_RGBA, 16, 32}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Refusals ------------------------------------------------------------------

struct RefusalCase {
    const char *Name;
    std::string Opened;   // inside the scratch directory
    // Compared as a prefix, so that text after it in the recorded reason does not matter.
    const char *Problem;  // how the reason starts
    std::string Reported; // the name the failure gives, inside the scratch directory
    bool KeepsBaseName;   // refused before the name is taken apart
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, FailsWithItsReasonAndPrintsNothing) {
    const RefusalCase &Case = GetParam();
    CTempDir Dir;
    // The previous source's base name must survive a refused name untouched.
    ASSERT_TRUE(WriteFrame(Dir / "keep0000.png"));
    // Leaves a known base name behind, which the refused open below is then measured against.
    ASSERT_TRUE(Open(Dir / "keep.png").Opened);
    // Copied into a string, because the returned pointer may refer to storage that the next open
    // rewrites.
    std::string Before = GetCurrentBaseName();
    // A file under the refused name shows that nothing is read for it either.
    ASSERT_TRUE(WriteFrame(Dir / Case.Opened));
    COpenResult Result = Open(Dir / Case.Opened);
    EXPECT_FALSE(Result.Opened);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "");
    // Tells a refusal apart from a frame file that could not be found, where this note is set.
    EXPECT_FALSE(Result.Notes.FileCheckFailed);
    EXPECT_EQ(Result.Subject, Dir / Case.Reported);
    EXPECT_TRUE(StartsWith(Result.Reason, Case.Problem)) << Result.Reason;
    EXPECT_EQ(Result.Source.FrameCount, 0);
    EXPECT_EQ(Result.Source.BitsPerPixel, 0);
    // For the other cases the name has already been taken apart when the refusal comes, so nothing
    // is asserted about the base name.
    if (Case.KeepsBaseName) {
        EXPECT_EQ(GetCurrentBaseName(), Before);
    }
}

// The extension is compared without regard to case. 2147483648 is one more than a signed 32-bit
// number can hold. A run of 101 ones would be far out of range too, so its expected reason also
// fixes the order: the length of the run is checked before its value. A run of 100 zeros is
// accepted in the sequence cases above.
INSTANTIATE_TEST_SUITE_P(
    FrameSequence, RefusalTest,
    testing::Values(RefusalCase{"Avi", "clip.avi", "AVI sources are not supported", "clip.avi", true},
                    RefusalCase{"AviUpperCase", "clip.AVI", "AVI sources are not supported", "clip.AVI", true},
                    RefusalCase{"Gif", "walk.gif", "not a PNG sequence", "walk.gif", true},
                    RefusalCase{"OutOfRangeValue", "walk2147483648.png", "frame numbers beyond the 32-bit range",
                                "walk2147483648.png", false},
                    // Its value fits, but the step search would need 2147483648.
                    RefusalCase{"OutOfRangeStep", "walk2147483647.png", "frame numbers beyond the 32-bit range",
                                "walk2147483647.png", false},
                    RefusalCase{"DigitRunOver100", std::string(101, '1') + ".png",
                                "digit run longer than 100 characters", std::string(101, '1') + ".png", false}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Names near the 1024-character limit, with the scratch directory in front so
// that they are absolute; none of them exists.
struct LengthCase {
    const char *Name;
    // Includes the path of the scratch directory, so the amount of filler differs with that path.
    int Length;            // of the name as given
    const char *Tail;      // its ending; the rest is filler
    bool Accepted;         // then the open gets as far as probing frame 0
    const char *Reported;  // the tail of the name in the refusal, if refused
};

class NameLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(NameLengthTest, OverLongNamesAreRefusedNotCut) {
    const LengthCase &Case = GetParam();
    CTempDir Dir;
    std::string Prefix = Dir.Path() + "/";
    // With a prefix of 20 characters, length 1024 and tail "1.png", the filler is 1024 - 20 - 5 =
    // 999 characters. The subtraction is unsigned, so the prefix must be no longer than Length
    // less the tail. The filler must not be a digit, or it would join the digit run and change
    // which rule applies.
    std::string Name = Prefix + std::string(Case.Length - Prefix.size() - strlen(Case.Tail), 'x') + Case.Tail;
    ASSERT_EQ(Name.size(), (size_t)Case.Length);
    COpenResult Result = Open(Name);
    EXPECT_FALSE(Result.Opened);
    EXPECT_EQ(Result.Out, "");
    EXPECT_EQ(Result.Err, "");
    if (Case.Accepted) {
        EXPECT_TRUE(Result.Notes.FileCheckFailed);
        // The subject is the completed name, with any zeros or extension added, and not the name
        // as given.
        EXPECT_EQ(Result.Subject, GetCurrentBaseName());
        EXPECT_LE(strlen(GetCurrentBaseName()), (size_t)MaxSourceNameLength);
    } else {
        // Swaps the tail for the expected one, which shows how far the name had been completed
        // when it was refused.
        std::string Reported = Name.substr(0, Name.size() - strlen(Case.Tail)) + Case.Reported;
        EXPECT_FALSE(Result.Notes.FileCheckFailed);
        EXPECT_EQ(Result.Subject, Reported);
        EXPECT_EQ(Result.Reason, "file name longer than 1024 characters");
    }
}

// The limit applies to the completed name. 1020 characters plus ".png" or plus "0000" make exactly
// 1024 and pass; 1021 make 1025 and are refused. A refusal over the added extension reports the
// name as given, one over the added zeros reports it with them. At 4096 the name is too long
// before anything is added, so it is reported without zeros.
INSTANTIATE_TEST_SUITE_P(FrameSequence, NameLengthTest,
                         testing::Values(LengthCase{"WithDigitAtLimit", 1024, "1.png", true, ""},
                                         LengthCase{"WithDigitOverLimit", 1025, "1.png", false, "1.png"},
                                         LengthCase{"PngAddedAtLimit", 1020, "1", true, ""},
                                         LengthCase{"PngAddedOverLimit", 1021, "1", false, "1"},
                                         LengthCase{"ZerosAddedAtLimit", 1020, ".png", true, ""},
                                         LengthCase{"ZerosAddedOverLimit", 1021, ".png", false, "0000.png"},
                                         LengthCase{"FarOverLimit", 4096, ".png", false, ".png"}),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
