// The text helpers: positions from 1, empty texts, and the integer reading of the style files.
#include <gtest/gtest.h>

#include "platform/textutil.h"

TEST(TextHelpers, FindCountAndMiddle) {
    EXPECT_EQ(textFind("a(b,c)", "("), 2);
    EXPECT_EQ(textFind("a,b,c", ",", 3), 4);
    EXPECT_EQ(textFind("a,b,c", ",", -5), 2);  // a start below 1 counts as 1
    EXPECT_EQ(textFind("a,b,c", ",", 5), 0);
    EXPECT_EQ(textFind("", ","), 0);
    EXPECT_EQ(textFind("abc", ""), 0);
    EXPECT_EQ(textCount("a,,b,", ","), 3);
    EXPECT_EQ(textCount("aaaa", "aa"), 2);  // non-overlapping
    EXPECT_EQ(textMiddle("hello", 2, 3), "ell");
    EXPECT_EQ(textMiddle("hello", 0, 2), "he");
    EXPECT_EQ(textMiddle("hello", 4, 10), "lo");
    EXPECT_EQ(textMiddle("hello", 9, 1), "");
    EXPECT_EQ(textMiddle("hello", 2, -1), "");
}

TEST(TextHelpers, IntegerReading) {
    const std::pair<const char*, int64_t> cases[] = {
        {"42", 42},       {"  \t-17x", -17}, {"+8", 8},          {"$1F", 31},      {"$ff", 255},
        {"-$10", -16},    {"%101", 5},       {"%102", 2},        {"abc", 0},       {"", 0},
        {"- 5", 0},       {"12 34", 12},     {"$", 0},           {"007", 7},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(textToInteger(text), value) << text;
    // Callers keep the low bits of what does not fit.
    EXPECT_EQ(static_cast<int16_t>(static_cast<uint16_t>(textToInteger("70000"))), 4464);
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(textToInteger("4294967297"))), 1);
}
