/*
 * Checks the failure record, in which Fail and FailWithError store a subject and a formatted
 * reason, return false, and keep both per thread until ClearFailure.
 */
#include "std/Failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

TEST(FailureTest, KeepsSubjectAndReasonUntilCleared) {
    ClearFailure();
    EXPECT_STREQ(FailureSubject(), "");
    EXPECT_FALSE(Fail("walk0003.png", "frame %d is damaged", 3));
    EXPECT_STREQ(FailureSubject(), "walk0003.png");
    EXPECT_STREQ(FailureReason(), "frame 3 is damaged");
    ClearFailure();
    EXPECT_STREQ(FailureReason(), "");
}

TEST(FailureTest, AppendsTheSystemsReason) {
    EXPECT_FALSE(FailWithError("out.bmp", ENOENT, "cannot create the sheet"));
    EXPECT_STREQ(FailureReason(), "cannot create the sheet: No such file or directory");
    // With an empty message the separating colon goes too, leaving only the system's text.
    EXPECT_FALSE(FailWithError("out.bmp", ENOSPC, "%s", ""));
    EXPECT_STREQ(FailureReason(), "No space left on device");
}

TEST(FailureTest, LongTextsAreCut) {
    const std::string Long(3 * MaxFailureText, 'a');
    Fail(Long.c_str(), "%s", Long.c_str());
    EXPECT_EQ(std::string(FailureSubject()).size(), size_t(MaxFailureText));
    EXPECT_EQ(std::string(FailureReason()).size(), size_t(MaxFailureText));
}

TEST(FailureTest, EachThreadKeepsItsOwn) {
    Fail("main", "here");
    std::string Seen;
    std::thread Other([&Seen] {
        // Reads before its own Fail, so it would see main's subject if the record were shared.
        Seen = FailureSubject();
        Fail("other", "there");
    });
    Other.join();
    EXPECT_EQ(Seen, "");
    EXPECT_STREQ(FailureSubject(), "main");
}

} // namespace
