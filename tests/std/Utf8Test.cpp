#include "std/Utf8.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace {

// What a JSON writer that replaces invalid UTF-8 writes for Text, unquoted.
std::string AsJsonWritesIt(const std::string &Text) {
    const std::string Dumped = nlohmann::json(Text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return Dumped.substr(1, Dumped.size() - 2);
}

// Bytes that need no escape in JSON, so the writer's text is the bytes as replaced.
std::string WithoutEscapes(std::string Text) {
    for (char &Char : Text)
        if (Char == '"' || Char == '\\' || static_cast<unsigned char>(Char) < 0x20) Char = 'x';
    return Text;
}

TEST(Utf8, ReplacesAsJsonWritersDo) {
    const std::vector<std::string> Cases = {
        "walk0000.png", "\xc3\xa4", "\xff", "a\x80z", "\xe0\x80", "\xe2\x82", "\xe2\x82z", "\xed\xa0\x80",
        "\xf4\x90\x80\x80", "\xf0\x9f\x98\x80", "\xc0\xaf", "\xc3", "\xf0\x9f\x98", "\xe2\x82\xac\xff\xe2\x82\xac"};
    for (const std::string &Text : Cases) {
        EXPECT_EQ(ReplaceNonUtf8(Text), AsJsonWritesIt(Text)) << testing::PrintToString(Text);
        EXPECT_EQ(IsUtf8(Text), ReplaceNonUtf8(Text) == Text) << testing::PrintToString(Text);
    }
    // And on random bytes, weighted towards the bytes that start and continue sequences.
    std::mt19937 Random(7);
    const unsigned char Bytes[] = {0x41, 0x80, 0x9f, 0xa0, 0xbf, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    for (int Round = 0; Round < 20000; ++Round) {
        std::string Text(Random() % 9, ' ');
        for (char &Char : Text) Char = char(Bytes[Random() % sizeof Bytes]);
        Text = WithoutEscapes(Text);
        ASSERT_EQ(ReplaceNonUtf8(Text), AsJsonWritesIt(Text)) << testing::PrintToString(Text);
        ASSERT_TRUE(IsUtf8(ReplaceNonUtf8(Text)));
    }
}

} // namespace
