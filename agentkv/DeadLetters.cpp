/*
 * Keeps messages that cannot be delivered in a Maildir and reports how many there are to Health.
 * open creates the Maildir and counts what is already in it; store writes one message durably with
 * its reason on top and raises the count; recount rebuilds the count from new/ and cur/. The mutex
 * guards the count, which store and recount both change.
 */
#include "agentkv/DeadLetters.h"

#include "agentkv/DurableFile.h"
#include "agentkv/Health.h"
#include "agentkv/OutgoingMessage.h"
#include "agentkv/Spool.h"

namespace agentkv {

DeadLetters::DeadLetters(std::string path, Health &health)
    : m_path(std::move(path))
    , m_health(health)
{
}

bool DeadLetters::open(std::string &error)
{
    if (!ensureMaildir(m_path, error))
        return false;
    recount();
    return true;
}

bool DeadLetters::store(
    const std::string &name, std::string_view message, const std::string &reason, std::string &error)
{
    // The earlier reason is stripped before the new one goes on top, so a letter that is resent
    // and kept again carries a single reason header.
    const std::string letter = headerLine(ReasonHeader, reason) + std::string(withoutReason(message));
    if (!deliverDurably(m_path, name, letter, error))
        return false;
    std::lock_guard lock(m_mutex);
    // The count only rises after the durable write has succeeded.
    m_health.deadLetters(++m_count);
    return true;
}

std::string_view DeadLetters::withoutReason(std::string_view message)
{
    const std::string prefix = std::string(ReasonHeader) + ":";
    // Only headers at the very start are removed, matched case by case, and the loop removes
    // several in a row: "X-Agentkv-Undeliverable: a\n\tmore\nSubject: s" becomes "Subject: s".
    while (message.substr(0, prefix.size()) == prefix) {
        // The header and its continuation lines, if a hand folded it.
        std::size_t end = message.find('\n');
        while (end != std::string_view::npos && end + 1 < message.size() &&
               (message[end + 1] == ' ' || message[end + 1] == '\t'))
            end = message.find('\n', end + 1);
        // A reason header with no newline after it takes the whole rest of the message.
        message.remove_prefix(end == std::string_view::npos ? message.size() : end + 1);
    }
    return message;
}

void DeadLetters::recount()
{
    const std::size_t count = filesIn(m_path + "/new").size() + filesIn(m_path + "/cur").size();
    std::lock_guard lock(m_mutex);
    // Clamped so a huge folder cannot overflow the 32-bit count.
    m_count = static_cast<std::int32_t>(std::min<std::size_t>(count, INT32_MAX));
    m_health.deadLetters(m_count);
}

}  // namespace agentkv
