// Text helpers used throughout: 8-bit strings, positions counted from 1, byte-wise comparison.
#pragma once

#include <cstdint>
#include <string>

int textFind(const std::string& text, const std::string& what, int start = 1);
int textCount(const std::string& text, const std::string& what);
std::string textMiddle(const std::string& text, int start, int length);  // negative length: ""
int64_t textToInteger(const std::string& text);  // blanks, sign, decimal / "$" hex / "%" binary
