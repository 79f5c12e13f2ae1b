// Tests of numbered text files and folder listings: line terminators, opening rules, wildcard
// matching, listing order with "." and ".." first, and the mapping of "\" paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/harness.h"

namespace {

// TearDown releases just these two numbers, so a test that opens another one has to close it
// itself.
constexpr int kFile = 3;
constexpr int kList = 4;

// Binary mode keeps CR and LF bytes exactly as given. Earlier content is replaced, and the stream
// closes on return, so the bytes are written out before a test opens the file.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The end is asked for before each read, so an empty file gives no lines and a final terminator
// adds no empty one: "one\ntwo\n" gives two lines.
std::vector<std::string> readAllLines(int n) {
    std::vector<std::string> lines;
    while (!platform::endOfFile(n)) lines.push_back(platform::readLine(n));
    return lines;
}

class Files : public ::testing::Test {
protected:
    harness::TempDir dir;
    // Runs after a failed ASSERT too, and before dir is destroyed. Several tests have already
    // closed their number by then, so closing has to accept an empty one.
    void TearDown() override {
        platform::closeFile(kFile);
        platform::finishDirectory(kList);
    }
};

TEST_F(Files, ReadLineStopsAtEveryKindOfTerminator) {
    // The content is a std::string so that the NUL row can state its length of 7; built from the
    // bare literal it would end at "one".
    struct Case { const char* name; std::string content; std::vector<std::string> lines; };
    // CR LF counts as one terminator, but only in that order. In "a\n\rb" the LF ends "a", the CR
    // ends an empty line, and "b" is left; in "a\r\r\nb" the first CR stands alone and the second
    // pairs with the LF.
    const Case cases[] = {
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"CR", "one\rtwo\r", {"one", "two"}},
        {"NUL", std::string("one\0two", 7), {"one", "two"}},
        {"no terminator at the end", "one\ntwo", {"one", "two"}},
        {"empty lines", "\n\r\n\r\n", {"", "", ""}},
        {"LF CR is two terminators", "a\n\rb", {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"empty file", "", {}},
        {"high bytes kept", "\xe4\xff x\n", {"\xe4\xff x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path + "/lines.txt";
        writeFile(path, c.content);
        ASSERT_TRUE(platform::openFileForReading(kFile, path));
        EXPECT_EQ(readAllLines(kFile), c.lines);
        EXPECT_EQ(platform::readLine(kFile), "");  // past the end: nothing more
        platform::closeFile(kFile);
    }
}

TEST_F(Files, ALongLineIsReadWhole) {
    // Long enough to show a reader that cuts lines at a fixed buffer size. The CR LF after it must
    // be taken as a pair, or an empty line would come before "end".
    const std::string longLine(100000, 'x');
    writeFile(dir.path + "/long.txt", longLine + "\r\nend");
    ASSERT_TRUE(platform::openFileForReading(kFile, dir.path + "/long.txt"));
    EXPECT_EQ(platform::readLine(kFile), longLine);
    EXPECT_EQ(platform::readLine(kFile), "end");
    EXPECT_TRUE(platform::endOfFile(kFile));
}

TEST_F(Files, OpeningRules) {
    const std::string missing = dir.path + "/missing.txt";
    // Opening for reading must not create the file; the next check looks on disk, since the return
    // value alone would not show it.
    EXPECT_FALSE(platform::openFileForReading(kFile, missing));
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(platform::openFileForReading(kFile, dir.path));  // a folder is not a file

    ASSERT_TRUE(platform::openFile(kFile, missing));  // read and write: created empty
    EXPECT_TRUE(platform::endOfFile(kFile));
    platform::closeFile(kFile);
    EXPECT_TRUE(std::filesystem::exists(missing));
    EXPECT_EQ(std::filesystem::file_size(missing), 0u);

    writeFile(dir.path + "/kept.txt", "content\n");  // an existing file is not truncated
    ASSERT_TRUE(platform::openFile(kFile, dir.path + "\\kept.txt"));
    EXPECT_EQ(platform::readLine(kFile), "content");
    // The number still holds kept.txt here, so this open also replaces an earlier one. Missing
    // parent folders are not created, unlike a missing file.
    EXPECT_FALSE(platform::openFile(kFile, dir.path + "/no/such/folder.txt"));
    EXPECT_TRUE(platform::endOfFile(kFile));  // the failed open left the number empty
}

// 77 is a number no test opens. Every call on it must return a neutral answer, and endOfFile must
// say true, or a loop like the one in readAllLines would never finish.
TEST_F(Files, AnEmptyNumberAnswersNothing) {
    EXPECT_EQ(platform::readLine(77), "");
    EXPECT_TRUE(platform::endOfFile(77));
    platform::closeFile(77);
    EXPECT_FALSE(platform::nextDirectoryEntry(77));
    EXPECT_EQ(platform::directoryEntryName(77), "");
    EXPECT_FALSE(platform::directoryEntryIsDirectory(77));
    platform::finishDirectory(77);
}

// The whole name has to match, not just a part: "abc" refuses "abcd", and "a*b*c" refuses
// "aXXcYYb" because nothing may follow the c. A star may stand for no characters, while "?" needs
// exactly one, so "*?" refuses the empty name. "*.*" asks for a real dot.
TEST_F(Files, WildcardsMatchWithoutRegardToCase) {
    struct Case { const char* pattern; const char* name; bool matches; };
    const Case cases[] = {
        {"*", "anything.bmp", true},      {"*", "", true},
        {"*.bmp", "picture.BMP", true},   {"*.bmp", "picture.bmp.txt", false},
        {"*.BMP", "x.bmp", true},         {"*.bmp", ".bmp", true},
        {"?", "a", true},                 {"?", "", false},
        {"?", "ab", false},               {"a?c", "ABC", true},
        {"a*b*c", "aXXbYYc", true},       {"a*b*c", "aXXcYYb", false},
        {"*a*", "bab", true},             {"**x", "x", true},
        {"*.*", "noextension", false},    {"frak*", "fraktal2.bmp", true},
        {"", "", true},                   {"", "a", false},
        {"abc", "abcd", false},           {"abc*", "abc", true},
        {"*?", "", false},                {"*.txt", "Comic Color.txt", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::wildcardMatch(c.pattern, c.name), c.matches) << '"' << c.pattern << "\" vs \"" << c.name << '"';
}

TEST_F(Files, HostPathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(platform::hostPath("bmps\\GUI\\close.bmp"), "bmps/GUI/close.bmp");
    EXPECT_EQ(platform::hostPath("a/b"), "a/b");
    EXPECT_EQ(platform::hostPath(""), "");
}

struct Entry {
    std::string name;
    bool isDirectory;
    // Lets EXPECT_EQ compare whole vectors, so order, names and folder flags are checked together.
    bool operator==(const Entry&) const = default;
};

// Used by the test library to print a failed comparison; a trailing backslash marks a folder.
std::ostream& operator<<(std::ostream& out, const Entry& e) { return out << e.name << (e.isDirectory ? "\\" : ""); }

// Advances before the first read, because a fresh listing stands before its first entry. It leaves
// the listing at its end, so examineDirectory must be called again before another use.
std::vector<Entry> listing(int n) {
    std::vector<Entry> entries;
    while (platform::nextDirectoryEntry(n))
        entries.push_back({platform::directoryEntryName(n), platform::directoryEntryIsDirectory(n)});
    return entries;
}

struct Listed {
    std::string name;
    bool isDirectory;
    bool exact;
    bool operator==(const Listed&) const = default;
};

// Bytes from 0x80 up are printed as escapes, so 0xFC shows as \xfc and not as broken text. The
// cast through unsigned char matters where char is signed: without it the byte would be negative,
// pass the comparison and go out raw.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
    out << '"';
    for (const char c : l.name) {
        if (static_cast<unsigned char>(c) < 0x80) out << c;
        else out << "\\x" << std::hex << static_cast<int>(static_cast<unsigned char>(c)) << std::dec;
    }
    return out << '"' << (l.isDirectory ? " folder" : " file") << (l.exact ? "" : " shown only");
}

// The order ignores case: by plain byte values "Sub" would come before "b.bmp". The names are
// written in a different order from the one expected.
TEST_F(Files, ListingsGiveDotEntriesFirstThenNamesInOrder) {
    std::filesystem::create_directory(dir.path + "/Sub");
    writeFile(dir.path + "/b.bmp", "");
    writeFile(dir.path + "/A.txt", "");
    writeFile(dir.path + "/c.BMP", "");
    writeFile(dir.path + "/sub.bmp", "");

    ASSERT_TRUE(platform::examineDirectory(kList, dir.path, ""));
    EXPECT_EQ(platform::directoryEntryName(kList), "");  // nothing until the first next
    EXPECT_EQ(listing(kList), (std::vector<Entry>{{".", true}, {"..", true}, {"A.txt", false}, {"b.bmp", false},
                                                  {"c.BMP", false}, {"Sub", true}, {"sub.bmp", false}}));
    EXPECT_FALSE(platform::nextDirectoryEntry(kList));  // stays at the end
    EXPECT_EQ(platform::directoryEntryName(kList), "");

    // The pattern applies to the dot entries as well: "*.bmp" drops them here, while "*" below
    // keeps them. The slash at the end of the folder name must make no difference.
    ASSERT_TRUE(platform::examineDirectory(kList, dir.path + "/", "*.bmp"));
    EXPECT_EQ(listing(kList), (std::vector<Entry>{{"b.bmp", false}, {"c.BMP", false}, {"sub.bmp", false}}));

    ASSERT_TRUE(platform::examineDirectory(kList, dir.path + "\\Sub", "*"));  // the system's separator
    EXPECT_EQ(listing(kList), (std::vector<Entry>{{".", true}, {"..", true}}));

    ASSERT_TRUE(platform::examineDirectory(kList, dir.path, "*.none"));  // no match is a success
    EXPECT_EQ(listing(kList), std::vector<Entry>{});
}

// Names go to the host in UTF-8 and come back 8-bit; a name with no 8-bit form, or with the
// program's separator in it, comes back with "?" and flagged as not exact.
TEST_F(Files, EightBitNamesMeetTheHostInUtf8) {
    writeFile(dir.path + "/ba\xC3\xBC.bmp", "utf8\n");          // "ba\xFC.bmp" in 8 bits
    writeFile(dir.path + "/back\\slash.bmp", "");
    writeFile(dir.path + "/bad\xFF.bmp", "");                    // not UTF-8
    writeFile(dir.path + "/\xE2\x82\xAC.bmp", "");               // U+20AC has no 8-bit form
    // On the host this is one folder name containing a backslash. Returned unchanged, it would
    // read as a path two levels up, so it is listed as "..?.." and not exact.
    std::filesystem::create_directory(dir.path + "/..\\..");
    // The literal is split because a hex escape takes in every hex digit that follows, and "d" and
    // "e" are hex digits.
    std::filesystem::create_directory(dir.path + "/m\xC3\xBC" "de");

    std::vector<Listed> listed;
    ASSERT_TRUE(platform::examineDirectory(kList, dir.path, ""));
    while (platform::nextDirectoryEntry(kList))
        listed.push_back({platform::directoryEntryName(kList), platform::directoryEntryIsDirectory(kList),
                          platform::directoryEntryIsExact(kList)});
    // The order follows the 8-bit names: "." (0x2E) sorts before "?" (0x3F), which sorts before
    // the letters, and "ba\xFC" comes after "bad?" because 0xFC is above "d".
    EXPECT_EQ(listed, (std::vector<Listed>{{".", true, true},
                                           {"..", true, true},
                                           {"..?..", true, false},
                                           {"?.bmp", false, false},
                                           {"back?slash.bmp", false, false},
                                           {"bad?.bmp", false, false},
                                           {"ba\xFC.bmp", false, true},
                                           {"m\xFC" "de", true, true}}));
    EXPECT_FALSE(platform::directoryEntryIsExact(kList));  // past the end

    // The pattern sees the 8-bit names; Latin-1 capitals match their small forms.
    ASSERT_TRUE(platform::examineDirectory(kList, dir.path, "BA\xDC.*"));
    // The capital 0xDC in the pattern has to match 0xFC in the name. The other names starting with
    // "ba" have a different third character, so a single entry is left.
    ASSERT_TRUE(platform::nextDirectoryEntry(kList));
    EXPECT_EQ(platform::directoryEntryName(kList), "ba\xFC.bmp");
    EXPECT_FALSE(platform::nextDirectoryEntry(kList));

    // Opening, creating and listing below an 8-bit folder name reach the UTF-8 names on disk.
    ASSERT_TRUE(platform::openFileForReading(kFile, dir.path + "\\ba\xFC.bmp"));
    EXPECT_EQ(platform::readLine(kFile), "utf8");
    // Creates the file, so both the folder and the new name have to be converted: 0xE9 becomes the
    // bytes C3 A9, which the check on disk looks for.
    ASSERT_TRUE(platform::openFile(kFile, dir.path + "\\m\xFC" "de\\n\xE9.txt"));
    platform::closeFile(kFile);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/m\xC3\xBC" "de/n\xC3\xA9.txt"));
    ASSERT_TRUE(platform::examineDirectory(kList, dir.path + "\\m\xFC" "de", "*.txt"));
    ASSERT_TRUE(platform::nextDirectoryEntry(kList));
    EXPECT_EQ(platform::directoryEntryName(kList), "n\xE9.txt");
    EXPECT_TRUE(platform::directoryEntryIsExact(kList));
}

TEST_F(Files, ListingAFolderThatCannotBeReadFails) {
    EXPECT_FALSE(platform::examineDirectory(kList, dir.path + "/missing", ""));
    // After a failed call there is nothing to step through, so a caller that ignores the result
    // gets an empty listing.
    EXPECT_FALSE(platform::nextDirectoryEntry(kList));
    writeFile(dir.path + "/plain", "");
    EXPECT_FALSE(platform::examineDirectory(kList, dir.path + "/plain", ""));
}

TEST_F(Files, AnEmptyFolderNameListsTheWorkingDirectory) {
    // Tests run from the repository root.
    ASSERT_TRUE(platform::examineDirectory(kList, "", ""));
    bool sawBmps = false;
    // Reads through all the entries and keeps a match once found, since where "bmps" stands
    // depends on what else the folder holds.
    for (const Entry& e : listing(kList)) sawBmps = sawBmps || (e.name == "bmps" && e.isDirectory);
    EXPECT_TRUE(sawBmps);
}

}  // namespace
