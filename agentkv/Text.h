#pragma once

#include <string>
#include <string_view>

namespace agentkv {

// The agent speaks code page 1250; the mail world and our files speak UTF-8.
// Bytes with no counterpart become '?', so hostile input never fails.
std::string utf8FromCp1250(std::string_view cp1250);
std::string cp1250FromUtf8(std::string_view utf8);

std::string trimmed(std::string_view text);
std::string lowerAscii(std::string_view text);

}  // namespace agentkv
