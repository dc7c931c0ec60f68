#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace agentkv {

// The syntax of our configuration file: "[section]" headers, which may repeat,
// and "key = value" lines; "#" or ";" at a line's start makes a comment.
struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;
    int line = 0;
    std::vector<IniEntry> entries;
};

struct IniText {
    std::vector<IniSection> sections;
    std::string error;  // empty when the text was read whole
};

IniText parseIni(std::string_view text);

}  // namespace agentkv
