/*
 * Checks the path helpers on plain strings, and FileExists on real entries in a scratch directory.
 * Apart from the null check, the string tests run from tables whose Name becomes the test's
 * suffix. Lookups are judged by the address they return, which must lie in the string passed in;
 * the editing helpers are judged by the text left in the buffer.
 */
#include "std/Path.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

auto CaseName = [](const auto &Info) { return std::string(Info.param.Name); };

// ExpectedOffset counts from the start of Path to just after the last slash: "sprites/" has 8
// characters, so the name in "sprites/walk0001.png" starts at 8.
struct NameCase { const char *Name, *Path; int ExpectedOffset; };
class GetFileNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(GetFileNameTest, PointsAfterLastSlash) {
    const NameCase &Case = GetParam();
    char Buffer[64];
    // strcpy checks no bounds, so a row's path may have at most 63 characters.
    strcpy(Buffer, Case.Path);
    EXPECT_EQ(Buffer + Case.ExpectedOffset, GetFileName(Buffer));
    EXPECT_EQ(Case.Path + Case.ExpectedOffset, GetFileName(Case.Path));
}

INSTANTIATE_TEST_SUITE_P(Path, GetFileNameTest, testing::Values(
    NameCase{"InDirectory", "sprites/walk0001.png", 8},
    NameCase{"Bare", "walk0001.png", 0},
    NameCase{"Nested", "a/b.c/d", 6},
    NameCase{"TrailingSlash", "sprites/", 8},
    NameCase{"Empty", "", 0},
    NameCase{"BackslashIsOrdinary", "a\\b", 0}),
    CaseName);

TEST(GetFileName, NullGivesNull) {
    EXPECT_EQ(nullptr, GetFileName(static_cast<const char *>(nullptr)));
    EXPECT_EQ(nullptr, GetFileName(static_cast<char *>(nullptr)));
}

// ExpectedOffset is the position after the last dot of the file name, or the path's length when
// that name has no dot: 17 for "sprites.old/walk.png", but 16 for "sprites.old/walk".
struct ExtensionCase { const char *Name, *Path; int ExpectedOffset; };
class GetExtensionTest : public testing::TestWithParam<ExtensionCase> {};

TEST_P(GetExtensionTest, PointsAtExtensionOrTerminator) {
    const ExtensionCase &Case = GetParam();
    // The path sits at the start of a heap block of exactly its size, so that a
    // scan reaching before its first character is caught by the sanitizer.
    size_t Size = strlen(Case.Path) + 1;
    char *Path = new char[Size];
    memcpy(Path, Case.Path, Size);
    char *Extension = GetExtension(Path);
    EXPECT_EQ(Path + Case.ExpectedOffset, Extension);
    EXPECT_EQ(static_cast<const char *>(Extension), GetExtension(static_cast<const char *>(Path)));
    // Without an extension the result is the terminator, which need not follow a dot; for the
    // empty path, Extension[-1] would lie before the block.
    if (*Extension) {
        EXPECT_EQ('.', Extension[-1]);
    }
    delete[] Path;
}

INSTANTIATE_TEST_SUITE_P(Path, GetExtensionTest, testing::Values(
    ExtensionCase{"Plain", "walk0001.png", 9},
    ExtensionCase{"LastOfTwo", "a.tar.gz", 6},
    ExtensionCase{"TrailingDot", "walk.", 5},
    ExtensionCase{"DotInDirectory", "sprites.old/walk", 16},
    ExtensionCase{"DotInDirectoryAndName", "sprites.old/walk.png", 17},
    ExtensionCase{"TrailingSlash", "sprites/", 8},
    ExtensionCase{"LeadingDot", ".hidden", 1},
    ExtensionCase{"LeadingDotInDirectory", "sprites/.hidden", 9},
    ExtensionCase{"OneLetter", "x", 1},
    ExtensionCase{"OnlyDot", ".", 1},
    ExtensionCase{"OnlySlash", "/", 1},
    ExtensionCase{"DotThenLetter", ".x", 1},
    ExtensionCase{"Empty", "", 0}),
    CaseName);

// Replaced and Defaulted are the texts expected from ReplaceExtension and DefaultExtension for the
// same Path. A trailing dot counts as no extension, so "walk." becomes "walk..png" in both.
struct SetCase { const char *Name, *Path, *Replaced, *Defaulted; };
class SetExtensionTest : public testing::TestWithParam<SetCase> {};

TEST_P(SetExtensionTest, ReplacesOrDefaultsPng) {
    const SetCase &Case = GetParam();
    char Buffer[64];
    strcpy(Buffer, Case.Path);
    ReplaceExtension(Buffer, "png");
    EXPECT_STREQ(Case.Replaced, Buffer);
    // ReplaceExtension edited the buffer in place; without a new copy "walk0000.tga" would reach
    // DefaultExtension as "walk0000.png".
    strcpy(Buffer, Case.Path);
    DefaultExtension(Buffer, "png");
    EXPECT_STREQ(Case.Defaulted, Buffer);
}

INSTANTIATE_TEST_SUITE_P(Path, SetExtensionTest, testing::Values(
    SetCase{"OtherExtension", "walk0000.tga", "walk0000.png", "walk0000.tga"},
    SetCase{"NoExtension", "walk", "walk.png", "walk.png"},
    SetCase{"LastOfTwo", "a.tar.gz", "a.tar.png", "a.tar.gz"},
    SetCase{"DotInDirectory", "sprites.old/walk", "sprites.old/walk.png", "sprites.old/walk.png"},
    SetCase{"TrailingDot", "walk.", "walk..png", "walk..png"},
    SetCase{"LeadingDot", "sprites/.hidden", "sprites/.png", "sprites/.hidden"},
    SetCase{"UpperCaseKept", "walk.PNG", "walk.png", "walk.PNG"},
    SetCase{"LongerExtension", "walk.x", "walk.png", "walk.x"},
    SetCase{"Empty", "", ".png", ".png"}),
    CaseName);

TEST(FileExists, FollowsLinksAndIgnoresPermissions) {
    CTempDir Dir;
    ASSERT_FALSE(Dir.Path().empty());
    std::string File = Dir / "frame.png", Locked = Dir / "locked", Link = Dir / "link",
                Dangling = Dir / "dangling";
    FILE *Out = fopen(File.c_str(), "wb");
    ASSERT_NE(nullptr, Out);
    fclose(Out);
    Out = fopen(Locked.c_str(), "wb");
    ASSERT_NE(nullptr, Out);
    fclose(Out);
    // With no permission bits an ordinary user cannot open the file, yet FileExists must still
    // find it.
    ASSERT_EQ(0, chmod(Locked.c_str(), 0));
    ASSERT_EQ(0, symlink(File.c_str(), Link.c_str()));
    // symlink does not check its target, so this succeeds although "missing" is never created.
    ASSERT_EQ(0, symlink((Dir / "missing").c_str(), Dangling.c_str()));

    EXPECT_TRUE(FileExists(File.c_str()));
    EXPECT_TRUE(FileExists(Dir.Path().c_str()));
    EXPECT_TRUE(FileExists(Locked.c_str()));
    EXPECT_TRUE(FileExists(Link.c_str()));
    EXPECT_FALSE(FileExists(Dangling.c_str()));
    EXPECT_FALSE(FileExists((Dir / "missing").c_str()));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
}

} // namespace
