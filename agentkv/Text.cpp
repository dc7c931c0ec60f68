/*
 * Converts text between code page 1250 and UTF-8 through GLib, and offers small ASCII helpers for
 * trimming and lowercasing. Both conversions go through converted, which puts '?' for anything the
 * target set cannot hold and gives an empty string if GLib fails.
 */
#include "agentkv/Text.h"

#include <glib.h>

#include <memory>

namespace agentkv {

namespace {

// Lets unique_ptr release GLib-allocated strings with g_free instead of delete.
struct GFreeDeleter {
    void operator()(void *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFreeDeleter>;

std::string converted(std::string_view text, const char *to, const char *from)
{
    gsize written = 0;
    // The result is sized by written, the byte count GLib reports, not by a terminating zero; the
    // two null arguments skip the bytes-read count and the error detail.
    GString out(g_convert_with_fallback(
        text.data(), static_cast<gssize>(text.size()), to, from, "?", nullptr, &written, nullptr));
    return out ? std::string(out.get(), written) : std::string();
}

bool undefinedInCp1250(unsigned char byte)
{
    return byte == 0x81 || byte == 0x83 || byte == 0x88 || byte == 0x90 || byte == 0x98;
}

}  // namespace

std::string utf8FromCp1250(std::string_view cp1250)
{
    // The listed bytes become '?' on a copy first, so the converter never meets them.
    std::string defined(cp1250);
    for (char &c : defined)
        if (undefinedInCp1250(static_cast<unsigned char>(c)))
            c = '?';
    return converted(defined, "UTF-8", "WINDOWS-1250");
}

std::string cp1250FromUtf8(std::string_view utf8)
{
    // Invalid UTF-8 sequences are replaced first, so malformed input does not stop the conversion.
    GString valid(g_utf8_make_valid(utf8.data(), static_cast<gssize>(utf8.size())));
    return valid ? converted(valid.get(), "WINDOWS-1250", "UTF-8") : std::string();
}

std::string trimmed(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace agentkv
