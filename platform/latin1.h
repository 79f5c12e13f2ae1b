// 8-bit texts at the program's edge. Inside, every text is 8-bit, one byte a character, read as
// Latin-1; the keyboard layout and the file system speak UTF-8. These conversions are the only
// crossing. Header-only, so that the SDL platform file and the core library share one copy.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace latin1 {

namespace detail {

// Length of the well-formed UTF-8 character at s[i] (1 to 4) and its code point, or 0 when the
// bytes there are not one: a stray continuation byte, a truncated sequence, an overlong form, a
// surrogate or a code point above U+10FFFF.
inline size_t decode(std::string_view s, size_t i, char32_t& codePoint) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        codePoint = (codePoint << 6) | (c & 0x3Fu);
    }
    return length;
}

}  // namespace detail

// Typed text: each character up to U+00FF becomes its one byte; any other character, and any
// byte that is not part of a well-formed character, gives nothing.
inline std::string fromTyped(std::string_view utf8) {
    std::string text;
    for (size_t i = 0; i < utf8.size();) {
        char32_t codePoint = 0;
        const size_t length = detail::decode(utf8, i, codePoint);
        if (length == 0) {
            ++i;
            continue;
        }
        if (codePoint <= 0xFF) text.push_back(static_cast<char>(codePoint));
        i += length;
    }
    return text;
}

// A name as the file system gives it, in the program's 8-bit form. `exact` is false when the name
// has none: "?" then stands for each character above U+00FF, each byte that is not part of a
// well-formed character, and each "\" (which the program reads as a folder separator). Such a
// name is for showing only; converted back it would name another file, or none.
struct HostName {
    std::string text;
    bool exact = true;
};

inline HostName fromHostName(std::string_view utf8) {
    HostName name;
    for (size_t i = 0; i < utf8.size();) {
        char32_t codePoint = 0;
        const size_t length = detail::decode(utf8, i, codePoint);
        if (length == 0 || codePoint > 0xFF || codePoint == '\\') {
            name.text.push_back('?');
            name.exact = false;
            i += std::max<size_t>(length, 1);
            continue;
        }
        name.text.push_back(static_cast<char>(codePoint));
        i += length;
    }
    return name;
}

// The program's 8-bit text in UTF-8: bytes below 0x80 stay, the others take two bytes each.
inline std::string toUtf8(std::string_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            utf8.push_back(c);
        } else {
            utf8.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace latin1

namespace platform {

// The program's path to the host's: "\" separators become "/", the 8-bit characters UTF-8. Every
// platform call that takes a path (files, folder listings, sprite loads and saves) applies this
// itself, so callers always pass the program's own paths, never converted ones.
inline std::string hostPath(std::string_view path) {
    std::string host = latin1::toUtf8(path);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

}  // namespace platform
