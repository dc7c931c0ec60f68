#include "agentkv/OutgoingMessage.h"

#include <gmime/gmime.h>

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

}  // namespace

bool plausibleAddress(std::string_view address)
{
    const std::size_t at = address.rfind('@');
    if (address.size() > 254 || at == std::string_view::npos || at == 0 || at + 1 == address.size())
        return false;
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '<' || c == '>' || c == '(' || c == ')' || c == ',' || c == ';' ||
            c == '"' || c == '\\')
            return false;
    }
    return true;
}

std::string composeMessage(const Outgoing &outgoing)
{
    Owned<GMimeMessage> message(g_mime_message_new(TRUE));
    GMimeObject *headers = GMIME_OBJECT(message.get());
    g_mime_message_add_mailbox(
        message.get(), GMIME_ADDRESS_TYPE_FROM, outgoing.fromName.c_str(), outgoing.fromAddress.c_str());
    if (!outgoing.envelopeTo.empty())
        g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, outgoing.envelopeTo.c_str());
    g_mime_message_set_subject(message.get(), outgoing.subject.c_str(), "utf-8");
    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);
    const std::string domain = outgoing.fromAddress.substr(outgoing.fromAddress.rfind('@') + 1);
    char *id = g_mime_utils_generate_message_id(domain.empty() ? "localhost" : domain.c_str());
    g_mime_message_set_message_id(message.get(), id);
    g_free(id);

    const char type[2] = {outgoing.addressType, '\0'};
    g_mime_object_set_header(headers, kAddressType, type, nullptr);
    g_mime_object_set_header(headers, kEnvelopeTo, outgoing.envelopeTo.c_str(), nullptr);
    g_mime_object_set_header(headers, kRecipient, outgoing.recipient.c_str(), "utf-8");
    g_mime_object_set_header(headers, kMark, hexByte(outgoing.mark).c_str(), nullptr);

    Owned<GMimeTextPart> body(g_mime_text_part_new_with_subtype("plain"));
    g_mime_text_part_set_text(body.get(), outgoing.text.c_str());
    g_mime_part_set_content_encoding(GMIME_PART(body.get()),
        g_mime_part_get_best_content_encoding(GMIME_PART(body.get()), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));

    char *text = g_mime_object_to_string(headers, nullptr);
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

std::optional<SpooledHeaders> readSpooledHeaders(std::string_view message)
{
    Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(message.data(), message.size()));
    Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    Owned<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!parsed)
        return std::nullopt;
    const char *type = g_mime_object_get_header(GMIME_OBJECT(parsed.get()), kAddressType);
    const char *envelope = g_mime_object_get_header(GMIME_OBJECT(parsed.get()), kEnvelopeTo);
    if (!type || !envelope)
        return std::nullopt;
    SpooledHeaders headers;
    headers.addressType = type[0];
    headers.envelopeTo = envelope;
    return headers;
}

}  // namespace agentkv
