#include "agentkv/MailboxWatcher.h"

#include "agentkv/Health.h"
#include "agentkv/ImapMailbox.h"
#include "agentkv/LibraryLog.h"
#include "agentkv/MaildirMailbox.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace agentkv {

MailboxWatcher::MailboxWatcher(const Config &config, Health &health, LibraryLog &log)
    : m_health(health)
    , m_log(log)
    , m_kinds(config.kindRules, config.textKind, config.maxMessageBytes)
    , m_intervalMs(config.scanIntervalMs)
{
    m_mailboxes.reserve(config.users.size());
    auto first = std::make_shared<Snapshot>();
    for (const UserConfig &user : config.users) {
        if (config.backend == Backend::Imap)
            m_mailboxes.push_back(std::make_unique<ImapMailbox>(config.imap, user, config));
        else
            m_mailboxes.push_back(std::make_unique<MaildirMailbox>(user.maildir));
        first->users.push_back(m_mailboxes.back()->state());
    }
    m_latest = std::move(first);
    m_worker.start([this] {
        pass();
        return Worker::Clock::now() + std::chrono::milliseconds(m_intervalMs);
    });
}

MailboxWatcher::~MailboxWatcher()
{
    m_worker.stop();
}

SnapshotPtr MailboxWatcher::latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

std::uint64_t MailboxWatcher::passes() const
{
    std::lock_guard lock(m_mutex);
    return m_passes;
}

void MailboxWatcher::cancelCurrent()
{
    m_worker.cancel();
}

void MailboxWatcher::pass()
{
    const auto started = Worker::Clock::now();
    bool serverSilent = false;
    ScanOutcome outcome;
    const ScanContext context{m_ids, m_kinds, m_log, m_worker.cancellation(), serverSilent, outcome};
    auto next = std::make_shared<Snapshot>();
    next->users.reserve(m_mailboxes.size());
    for (const std::unique_ptr<Mailbox> &mailbox : m_mailboxes) {
        if (m_worker.cancellation().requested()) {
            m_log.info("mailbox scan stopped");
            return;
        }
        next->users.push_back(mailbox->scan(context));
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Worker::Clock::now() - started).count();
    m_health.scanEnded(
        outcome.everyMailboxRead, outcome.firstError, static_cast<std::int32_t>(std::min<long long>(took, INT32_MAX)));
    std::lock_guard lock(m_mutex);
    m_latest = std::move(next);
    ++m_passes;
}

}  // namespace agentkv
