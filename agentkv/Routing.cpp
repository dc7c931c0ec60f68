/*
 * Decides where a message goes from its address type and its recipient as the agent gave it.
 * routeMessage looks up the delivery and fills the recipient into that delivery's template. It
 * keeps the result as the envelope address only when plausibleAddress accepts it. A refusal is set
 * when no delivery exists for the type, when there is no address where SMTP or an allow-list needs
 * one, or when the address is outside the allow-list.
 */
#include "agentkv/Routing.h"

#include "agentkv/OutgoingMessage.h"
#include "agentkv/Text.h"

#include <algorithm>
#include <cstdio>

namespace agentkv {

namespace {

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    // The search resumes after the inserted text, so text inside a replacement is never replaced
    // again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

bool allowed(const DeliveryConfig &delivery, const std::string &address)
{
    // An empty allow-list lets every address through.
    if (delivery.allowedRecipients.empty())
        return true;
    const std::string lower = lowerAscii(address);
    // The domain is what follows the last '@'; without one, rfind gives npos, npos + 1 is 0, and
    // the whole address counts as the domain.
    const std::string domain = lower.substr(lower.rfind('@') + 1);
    return std::any_of(
        delivery.allowedRecipients.begin(), delivery.allowedRecipients.end(), [&](const RecipientRule &rule) {
            // A rule with an empty address matches by domain; any other rule must equal the whole
            // lower-cased address.
            return rule.address.empty() ? rule.domain == domain : rule.address == lower;
        });
}

// A recipient in a reason, which goes into a log line and a header: quoted,
// cut, and its control characters shown as '?', for it may be anything.
std::string quoted(const std::string &text)
{
    constexpr std::size_t kShown = 80;
    std::string shown = text.size() > kShown ? text.substr(0, kShown) + "..." : text;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "\"" + shown + "\"";
}

}  // namespace

Route routeMessage(const Config &config, char addressType, const std::string &recipient)
{
    Route route;
    route.delivery = config.deliveryFor(addressType);
    if (!route.delivery) {
        char shown[8];
        // A printable type shows as itself, such as K; any other shows as hex, such as 0x05, which
        // fits in the 8 bytes.
        std::snprintf(shown, sizeof shown, addressType > 0x20 && addressType < 0x7f ? "%c" : "0x%02X",
            static_cast<unsigned char>(addressType));
        route.refusal = std::string("no delivery for address type ") + shown;
        return route;
    }
    const DeliveryConfig &delivery = *route.delivery;
    const std::string address = replaced(delivery.recipientTemplate, "{recipient}", recipient);
    if (plausibleAddress(address))
        route.envelopeTo = address;
    // An empty envelope address is accepted only for a non-SMTP delivery with no allow-list; the
    // message then goes out with none.
    if (route.envelopeTo.empty() && (delivery.transport == Transport::Smtp || !delivery.allowedRecipients.empty())) {
        route.refusal = recipient.empty() ? "the recipient is empty" : quoted(address) + " is no mail address";
        route.refusal += " (" + delivery.name + ")";
    } else if (!route.envelopeTo.empty() && !allowed(delivery, route.envelopeTo)) {
        route.refusal = "recipient " + quoted(route.envelopeTo) + " is not allowed by " + delivery.name;
    }
    return route;
}

}  // namespace agentkv
