#include "agentkv/OutgoingMessage.h"

#include "agentkv/MessageOutline.h"
#include "agentkv/Text.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace agentkv {

namespace {

constexpr const char *kAddressType = "X-Agentkv-Address-Type";
constexpr const char *kEnvelopeTo = "X-Agentkv-Envelope-To";
constexpr const char *kMark = "X-Agentkv-Mark";
constexpr const char *kRecipient = "X-Agentkv-Recipient";

template <typename T>
struct Unref {
    void operator()(T *object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, Unref<T>>;

std::string hexByte(std::uint8_t byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string oneLine(std::string text)
{
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return text;
}

std::string unixLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            out += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            out += '\n';
    }
    return out;
}

}  // namespace

bool plausibleAddress(std::string_view address)
{
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos)
        return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    const auto dotted = [](std::string_view text, std::size_t most, auto allowed) {
        if (text.empty() || text.size() > most || text.front() == '.' || text.back() == '.' ||
            text.find("..") != std::string_view::npos)
            return false;
        return std::all_of(text.begin(), text.end(), [&](char c) { return c == '.' || allowed(c); });
    };
    const auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // Not '%', '!', '/' or '|': relays and local mailers read routes and
    // commands into them.
    const auto atom = [&](char c) {
        return alnum(c) || std::string_view("#$&'*+-=?^_`{}~").find(c) != std::string_view::npos;
    };
    const auto label = [&](char c) { return alnum(c) || c == '-'; };
    return dotted(local, 64, atom) && dotted(domain, 253, label);
}

std::string internetLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (const char c : unixLineEnds(text)) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::string headerLine(const char *name, const std::string &value)
{
    char *encoded = g_mime_utils_header_encode_text(nullptr, oneLine(value).c_str(), "utf-8");
    std::string line = std::string(name) + ": " + (encoded ? encoded : "") + "\n";
    g_free(encoded);
    return line;
}

std::string composeMessage(const Outgoing &outgoing)
{
    Owned<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeObject *headers = GMIME_OBJECT(message.get());
    g_mime_message_add_mailbox(
        message.get(), GMIME_ADDRESS_TYPE_FROM, outgoing.fromName.c_str(), outgoing.fromAddress.c_str());
    if (!outgoing.envelopeTo.empty())
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, outgoing.envelopeTo.c_str());
    g_mime_message_set_subject(message.get(), oneLine(outgoing.subject).c_str(), "utf-8");
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    const std::string domain = outgoing.fromAddress.substr(outgoing.fromAddress.rfind('@') + 1);
    char *id = g_mime_utils_generate_message_id(domain.empty() ? "localhost" : domain.c_str());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    const char type[2] = {outgoing.addressType, '\0'};
    g_mime_object_set_header(headers, kAddressType, oneLine(type).c_str(), nullptr);
    g_mime_object_set_header(headers, kEnvelopeTo, outgoing.envelopeTo.c_str(), nullptr);
    g_mime_object_set_header(headers, kRecipient, oneLine(outgoing.recipient).c_str(), "utf-8");
    g_mime_object_set_header(headers, kMark, hexByte(outgoing.mark).c_str(), nullptr);

    // One kind of line end, and an encoding that carries every byte as
    // printable ASCII: no bare CR or LF, nor any other raw byte, reaches a
    // server inside the body.
    Owned<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(body.get(), unixLineEnds(outgoing.text).c_str());
    g_mime_part_set_content_encoding(GMIME_PART(body.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));

    char *text = g_mime_object_to_string(headers, nullptr);
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

std::optional<SpooledHeaders> readSpooledHeaders(std::string_view message)
{
    const std::string type = lowerAscii(kAddressType);
    const std::string recipient = lowerAscii(kRecipient);
    const MessageOutline outline = outlineOf(message, {type, recipient});
    const auto typeHeader = outline.headers.find(type);
    const auto recipientHeader = outline.headers.find(recipient);
    if (!outline.overLimit.empty() || typeHeader == outline.headers.end() || typeHeader->second.size() > 1 ||
        recipientHeader == outline.headers.end())
        return std::nullopt;
    SpooledHeaders headers;
    headers.addressType = typeHeader->second.empty() ? '\0' : typeHeader->second[0];
    headers.recipient = decodedHeader(recipientHeader->second);
    return headers;
}

}  // namespace agentkv
