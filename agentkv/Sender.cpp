#include "agentkv/Sender.h"

#include "agentkv/DurableFile.h"
#include "agentkv/LibraryLog.h"
#include "agentkv/OutgoingMessage.h"
#include "agentkv/SmtpDelivery.h"
#include "agentkv/Spool.h"

#include <algorithm>

namespace agentkv {

Sender::Sender(const Config &config, Spool &spool, LibraryLog &log)
    : m_config(config)
    , m_spool(spool)
    , m_log(log)
{
    m_worker.start([this] { return pass(); });  // at once: the spool may hold mail from before a restart
}

Sender::~Sender()
{
    m_worker.stop();
}

void Sender::wake()
{
    m_worker.wake();
}

void Sender::cancelCurrent()
{
    m_worker.cancel();
}

Sender::Clock::duration Sender::delayAfter(int failures) const
{
    long long delay = m_config.retryMinMs;
    for (int i = 1; i < failures && delay < m_config.retryMaxMs; ++i)
        delay *= 2;
    return std::chrono::milliseconds(std::min<long long>(delay, m_config.retryMaxMs));
}

// Delivers what is due; returns when the next message falls due.
Sender::Clock::time_point Sender::pass()
{
    Clock::time_point next = Clock::now() + std::chrono::milliseconds(m_config.retryMaxMs);
    std::map<std::string, Retry> retries;
    for (const std::string &name : m_spool.queued()) {
        if (m_worker.cancelled())
            return Clock::now() + delayAfter(1);
        Retry retry = m_retries.count(name) ? m_retries[name] : Retry{0, Clock::now()};
        if (retry.due > Clock::now()) {
            next = std::min(next, retry.due);
            retries[name] = retry;
            continue;
        }
        const std::optional<std::string> message = m_spool.load(name);
        std::string error = message ? deliver(*message) : "cannot read the spooled file";
        if (error.empty() && !m_spool.remove(name, error))
            m_log.error("delivered " + name + " but " + error);
        if (error.empty()) {
            m_log.info("delivered " + name);
            continue;
        }
        retry.failures++;
        retry.due = Clock::now() + delayAfter(retry.failures);
        next = std::min(next, retry.due);
        retries[name] = retry;
        m_log.error("delivery of " + name + " failed (attempt " + std::to_string(retry.failures) + "): " + error);
    }
    m_retries = std::move(retries);
    return next;
}

std::string Sender::deliver(const std::string &message)
{
    const std::optional<SpooledHeaders> headers = readSpooledHeaders(message);
    if (!headers)
        return "the spooled file is no message of ours";
    const DeliveryConfig *delivery = m_config.deliveryFor(headers->addressType);
    if (!delivery)
        return std::string("no delivery is configured for address type ") + headers->addressType;
    if (delivery->transport == Transport::Smtp)
        return sendBySmtp(*delivery, m_config, headers->envelopeTo, message, m_worker.cancelled());
    std::string error;
    if (ensureMaildir(delivery->maildir, error) && deliverDurably(delivery->maildir, uniqueFileName(), message, error))
        return {};
    return error;
}

}  // namespace agentkv
