// Text helpers: find, count, middle, and the integer reading shared by the text style loader.
#include "platform/textutil.h"

// Searches, counts and cuts strings by byte, and reads integers with an optional sign and base
// prefix. The functions share no state and answer unusable input with 0 or an empty string. A
// search start below 1 counts as 1, and 0 means not found: "b" in "abcb" from 3 gives 4.
int textFind(const std::string& text, const std::string& what, int start) {
    if (text.empty() || what.empty()) return 0;
    if (start < 1) start = 1;
    if (static_cast<size_t>(start) > text.size()) return 0;
    const size_t at = text.find(what, static_cast<size_t>(start - 1));
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

int textCount(const std::string& text, const std::string& what) {
    if (text.empty() || what.empty()) return 0;
    int count = 0;
    // Resumes behind the whole match, so overlaps do not count: "aa" occurs once in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

std::string textMiddle(const std::string& text, int start, int length) {
    if (length < 0) return {};
    if (start < 1) start = 1;
    // substr throws for a position past the end, so that case is answered here; a length running
    // over the end is merely cut short.
    if (static_cast<size_t>(start) > text.size()) return {};
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length));
}

int64_t textToInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') { base = 16; ++i; }
    else if (i < text.size() && text[i] == '%') { base = 2; ++i; }
    // Wrap-around arithmetic in unsigned: callers keep the low 32 or 16 bits.
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        int digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else break;
        // Only base 2 can meet a digit too large for it: "%102" stops at the 2 and gives 2.
        if (digit >= base) break;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    if (negative) value = ~value + 1u;
    return static_cast<int64_t>(value);
}
