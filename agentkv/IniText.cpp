/*
 * Reads configuration text line by line into sections and key/value entries, each tagged with its
 * line number. The first error stops reading and is returned in error, together with whatever was
 * read before it.
 */
#include "agentkv/IniText.h"

#include "agentkv/Text.h"

#include <glib.h>

namespace agentkv {

namespace {

constexpr std::size_t kMaxLine = 4096;

std::string at(int line, const std::string &what)
{
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

IniText parseIni(std::string_view text)
{
    IniText ini;
    // The whole text is checked up front, so no line is parsed from bytes that are not UTF-8; a
    // leading byte order mark is skipped after that.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        ini.error = "the file is not UTF-8 text";
        return ini;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);

    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++number;
        if (raw.size() > kMaxLine) {
            ini.error = at(number, "longer than " + std::to_string(kMaxLine) + " bytes");
            return ini;
        }
        const std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // "[]" is too short, and "[a]" is the smallest valid header; the name inside the
            // brackets is trimmed again.
            if (line.back() != ']' || line.size() < 3) {
                ini.error = at(number, "a section header must be [name]");
                return ini;
            }
            ini.sections.push_back({trimmed(std::string_view(line).substr(1, line.size() - 2)), number, {}});
            continue;
        }
        const std::size_t equals = line.find('=');
        // A line that starts with = has no key. Splitting at the first = lets a value contain =
        // itself: "a = b = c" gives key a and value "b = c".
        if (equals == std::string::npos || equals == 0) {
            ini.error = at(number, "expected key = value");
            return ini;
        }
        if (ini.sections.empty()) {
            ini.error = at(number, "a value before the first [section]");
            return ini;
        }
        ini.sections.back().entries.push_back({trimmed(std::string_view(line).substr(0, equals)),
            trimmed(std::string_view(line).substr(equals + 1)), number});
    }
    return ini;
}

}  // namespace agentkv
