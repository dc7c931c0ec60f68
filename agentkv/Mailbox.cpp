#include "agentkv/Mailbox.h"

#include "agentkv/LibraryLog.h"

#include <algorithm>

namespace agentkv {

Mailbox::Mailbox(std::string label)
    : m_label(std::move(label))
    , m_state(std::make_shared<const MailboxState>())
{
}

void Mailbox::lose(const ScanContext &context, const std::string &why)
{
    if (!m_lost)
        context.log.error("mailbox " + m_label + " cannot be read (" + why + "); its last state stays");
    context.outcome.unread("mailbox " + m_label + ": " + why);
    m_lost = true;
}

StatePtr Mailbox::publish(std::vector<MessageRef> messages, bool readInFull, const ScanContext &context)
{
    std::sort(messages.begin(), messages.end(), [](const MessageRef &a, const MessageRef &b) { return a.id < b.id; });
    const bool fresh = m_lost || readInFull;
    if (fresh)
        context.log.info("mailbox " + m_label + " will be read in full");
    const std::uint32_t epoch = m_state->trackEpoch + (fresh ? 1 : 0);
    if (messages != m_state->messages || epoch != m_state->trackEpoch)
        m_state = std::make_shared<const MailboxState>(MailboxState{std::move(messages), epoch});
    m_lost = false;
    context.log.detail("mailbox " + m_label + ": " + std::to_string(m_state->messages.size()) + " new messages");
    return m_state;
}

}  // namespace agentkv
