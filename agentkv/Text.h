#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace agentkv {

// The agent speaks code page 1250; the mail world and our files speak UTF-8.
// Bytes with no counterpart become '?', so hostile input never fails.
std::string utf8FromCp1250(std::string_view cp1250);
std::string cp1250FromUtf8(std::string_view utf8);

std::string trimmed(std::string_view text);

// Into a fixed text field of a record, cut to fit with its terminating zero.
template <std::size_t N>
void copyField(char (&field)[N], std::string_view text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}
std::string lowerAscii(std::string_view text);

}  // namespace agentkv
