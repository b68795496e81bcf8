/*
 * Opens one name first through OpenRegularFile and then through OpenRegularFileStream, and
 * compares the outcomes. The failure record is cleared before each open and copied after it, so
 * each reason belongs to its own call. A row with a Reason ends after the failure checks; the
 * others go on to read back, through both handles, the text that WriteFrame stored.
 */
#include "std/Failure.h"
#include "std/RegularFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OpenCase {
    const char *Name;
    // Prepares the scratch directory and gives the name to open.
    std::string (*Prepare)(const CTempDir &Dir);
    const char *Reason; // null when the open must succeed
    // Set where the refusal comes from a permission bit, which does not stop root; the case is
    // then skipped for root.
    bool NeedsPermissions;
};

class OpenRegularFileTest : public testing::TestWithParam<OpenCase> {};

bool EndsWith(const std::string &Text, const std::string &End) {
    // The size test comes first because the subtraction is unsigned and would wrap for a Text
    // shorter than End.
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

std::string WriteFrame(const CTempDir &Dir) {
    const std::string Name = Dir / "frame.png";
    FILE *File = fopen(Name.c_str(), "wb");
    if (File) {
        // Five bytes without a newline; the test expects exactly this count and text.
        fputs("frame", File);
        fclose(File);
    }
    return Name;
}

// Both forms open the same files and refuse the same ones, at once: a FIFO
// without a writer would block a plain open for good, so an alarm ends the
// test instead of letting it hang.
TEST_P(OpenRegularFileTest, OpensOnlyRegularFiles) {
    const OpenCase &Case = GetParam();
    if (Case.NeedsPermissions && RunningAsRoot()) GTEST_SKIP() << "root ignores permission bits";
    CTempDir Dir;
    const std::string Name = Case.Prepare(Dir);
    alarm(10);
    ClearFailure();
    const int Descriptor = OpenRegularFile(Name.c_str());
    // Copied into strings before ClearFailure and the second open can change the record, as both
    // reasons are compared further down.
    const std::string Reason = FailureReason(), Subject = FailureSubject();
    ClearFailure();
    FILE *File = OpenRegularFileStream(Name.c_str());
    const std::string StreamReason = FailureReason();
    // Cancels the alarm, which could otherwise end the process during a later test.
    alarm(0);
    if (Case.Reason) {
        EXPECT_EQ(Descriptor, -1);
        EXPECT_EQ(File, nullptr);
        EXPECT_TRUE(EndsWith(Reason, Case.Reason)) << Reason;
        EXPECT_EQ(Subject, Name);
        EXPECT_EQ(StreamReason, Reason);
        return;
    }
    ASSERT_GE(Descriptor, 0) << Reason;
    EXPECT_NE(fcntl(Descriptor, F_GETFD) & FD_CLOEXEC, 0);
    // F_GETFL also returns status flags, so the mask keeps just the access mode for the
    // comparison.
    EXPECT_EQ(fcntl(Descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
    // Zeroed, so the five bytes read are followed by a terminator for EXPECT_STREQ.
    char Bytes[16] = {};
    EXPECT_EQ(read(Descriptor, Bytes, sizeof Bytes), 5);
    EXPECT_STREQ(Bytes, "frame");
    close(Descriptor);
    ASSERT_NE(File, nullptr) << StreamReason;
    char Line[16] = {};
    EXPECT_NE(fgets(Line, sizeof Line, File), nullptr);
    EXPECT_STREQ(Line, "frame");
    fclose(File);
}

INSTANTIATE_TEST_SUITE_P(
    RegularFile, OpenRegularFileTest,
    testing::Values(
        OpenCase{"RegularFile", WriteFrame, nullptr, false},
        OpenCase{"LinkToRegularFile",
                 [](const CTempDir &Dir) {
                     WriteFrame(Dir);
                     // A relative target is resolved from the link's own folder, so "frame.png"
                     // names the file just written beside it.
                     symlink("frame.png", (Dir / "link.png").c_str());
                     return Dir / "link.png";
                 },
                 nullptr, false},
        OpenCase{"FifoWithoutWriter",
                 [](const CTempDir &Dir) {
                     mkfifo((Dir / "frame.png").c_str(), 0600);
                     return Dir / "frame.png";
                 },
                 "could not open it: not a regular file", false},
        OpenCase{"Device", [](const CTempDir &) { return std::string("/dev/null"); },
                 "could not open it: not a regular file", false},
        OpenCase{"Directory", [](const CTempDir &Dir) { return Dir.Path(); }, "could not open it: Is a directory",
                 false},
        OpenCase{"Missing", [](const CTempDir &Dir) { return Dir / "frame.png"; },
                 "could not open it: No such file or directory", false},
        OpenCase{"EmptyName", [](const CTempDir &) { return std::string(); },
                 "could not open it: No such file or directory", false},
        OpenCase{"Unreadable",
                 [](const CTempDir &Dir) {
                     const std::string Name = WriteFrame(Dir);
                     // Mode 0200 lets the owner write but not read, so an open for reading is
                     // refused.
                     chmod(Name.c_str(), 0200);
                     return Name;
                 },
                 "could not open it: Permission denied", true}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
