// Tests of the 8-bit <-> UTF-8 crossings: typed text, names from the file system, host paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/latin1.h"

namespace {

// Turns raw bytes into printable text, so a failure shows \xE4 and not a byte a terminal may
// garble. Both sides of a comparison pass through it; as each byte becomes four characters, two
// texts are equal here exactly when their bytes are.
std::string bytes(const std::string& s) {
    std::string out;
    for (const char c : s) {
        // Room for a backslash, an x, two hex digits and the closing null.
        char hex[5];
        // Where char is signed, 0xE4 without the cast would widen to FFFFFFE4, and the cut to four
        // characters would print \xFF.
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

TEST(Latin1, TypedTextKeepsWhatHasAnEightBitFormAndDropsTheRest) {
    // The input and the bytes that must remain. Some literals are split, as in "\x80" "a", because
    // a hex escape swallows the hex digits that follow it.
    struct Case { const char* name; std::string utf8; std::string typed; };
    const Case cases[] = {
        {"ASCII", "aZ 1", "aZ 1"},
        {"a-umlaut", "\xC3\xA4", "\xE4"},
        {"u-umlaut and sharp s", "\xC3\xBC\xC3\x9F", "\xFC\xDF"},
        {"first and last of Latin-1", "\xC2\x80\xC3\xBF", "\x80\xFF"},
        {"no-break space", "\xC2\xA0", "\xA0"},
        {"A with macron (U+0100)", "\xC4\x80", ""},
        {"euro sign between letters", "a\xE2\x82\xAC" "b", "ab"},
        {"four-byte character", "\xF0\x9F\x98\x80", ""},
        {"stray continuation byte", "\x80" "a", "a"},
        {"lead byte at the end", "a\xC3", "a"},
        {"truncated three-byte character", "\xE2\x82" "c", "c"},
        {"lead byte followed by ASCII", "\xC3" "a", "a"},
        {"overlong slash", "\xC0\xAF", ""},
        {"overlong three-byte form of a-umlaut", "\xE0\x83\xA4", ""},
        {"surrogate", "\xED\xA0\x80", ""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", ""},
        {"bytes that never occur", "\xFE\xFF", ""},
        {"Latin-1 bytes are not UTF-8", "\xE4", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes(latin1::fromTyped(c.utf8)), bytes(c.typed)) << c.name;
}

TEST(Latin1, HostNamesWithoutAnEightBitFormShowQuestionMarks) {
    // The text alone cannot tell a replaced character from a real question mark, so exact carries
    // that: "what?.bmp" is exact, "back\slash.bmp" is not, though both show a mark.
    struct Case { const char* name; std::string host; std::string shown; bool exact; };
    const Case cases[] = {
        {"ASCII", "a.bmp", "a.bmp", true},
        {"u-umlaut", "ba\xC3\xBC.bmp", "ba\xFC.bmp", true},
        {"a literal question mark", "what?.bmp", "what?.bmp", true},
        {"backslash", "back\\slash.bmp", "back?slash.bmp", false},
        {"two backslashes", "..\\..", "..?..", false},
        {"euro sign", "\xE2\x82\xAC.bmp", "?.bmp", false},
        {"capital sharp s (U+1E9E)", "\xE1\xBA\x9E", "?", false},
        {"four-byte character", "x\xF0\x9F\x98\x80y", "x?y", false},
        {"a Latin-1 byte", "bad\xFF.bmp", "bad?.bmp", false},
        {"truncated: a mark per byte", "\xE2\x82" "c", "??c", false},
        {"overlong", "\xC0\xAF", "??", false},
    };
    for (const Case& c : cases) {
        const latin1::HostName name = latin1::fromHostName(c.host);
        EXPECT_EQ(bytes(name.text), bytes(c.shown)) << c.name;
        EXPECT_EQ(name.exact, c.exact) << c.name;
    }
}

// An exact name names the very file it came from: every 8-bit character survives the trip to
// the host and back, and the host's form is UTF-8.
TEST(Latin1, EveryEightBitCharacterRoundTrips) {
    for (int c = 1; c <= 255; ++c) {
        // A backslash in a host name comes back as a question mark and inexact, so it cannot make
        // this trip.
        if (c == '\\') continue;
        const std::string text(1, static_cast<char>(c));
        const std::string host = latin1::toUtf8(text);
        // From 0x80 up the UTF-8 form takes two bytes: 0xE4 becomes C3 A4.
        EXPECT_EQ(host.size(), c < 0x80 ? 1u : 2u) << c;
        EXPECT_EQ(latin1::fromTyped(host), text) << c;
        const latin1::HostName back = latin1::fromHostName(host);
        EXPECT_TRUE(back.exact) << c;
        EXPECT_EQ(back.text, text) << c;
    }
}

// The literals are split after \xFC since d and e are hex digits too. The backslash turns into a
// slash while 0xFC becomes C3 BC.
TEST(Latin1, HostPathsUseSlashesAndUtf8) {
    EXPECT_EQ(platform::hostPath("m\xFC" "de\\ba\xFC.bmp"), "m\xC3\xBC" "de/ba\xC3\xBC.bmp");
    EXPECT_EQ(platform::hostPath("\xFF"), "\xC3\xBF");
}

}  // namespace
