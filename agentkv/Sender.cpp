/*
 * Runs spool delivery on the worker thread. Each pass lists the queued names in sorted order and
 * hands each one to handle. handle loads the message, drops any dead-letter reason, reads its
 * headers and routes it afresh. It then delivers the message, gives it up to the dead letters, or
 * records its delivery as failing. m_failing keeps failure counts and due times per delivery. A
 * Pass notes which deliveries have messages and which are held, so a held delivery's later
 * messages are skipped unread. m_routes and m_reported are pruned to the names still queued.
 */
#include "agentkv/Sender.h"

#include "agentkv/DeadLetters.h"
#include "agentkv/DurableFile.h"
#include "agentkv/Health.h"
#include "agentkv/LibraryLog.h"
#include "agentkv/OutgoingMessage.h"
#include "agentkv/Routing.h"
#include "agentkv/SmtpDelivery.h"
#include "agentkv/Spool.h"

#include <algorithm>

namespace agentkv {

namespace {

// How often the spool is looked at when nothing is due: messages an operator
// put back from the dead letters go out, and the counts stay true.
constexpr std::chrono::seconds kLookAgain{10};

}  // namespace

Sender::Sender(const Config &config, Spool &spool, DeadLetters &deadLetters, Health &health, LibraryLog &log)
    : m_config(config)
    , m_spool(spool)
    , m_deadLetters(deadLetters)
    , m_health(health)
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
    // With retryMinMs 1000 and retryMaxMs 60000: failure 1 gives 1000, failure 3 gives 4000, and
    // failure 7 gives 64000, cut to 60000; doubling stops at the maximum, so large counts cannot
    // overflow.
    long long delay = m_config.retryMinMs;
    for (int i = 1; i < failures && delay < m_config.retryMaxMs; ++i)
        delay *= 2;
    return std::chrono::milliseconds(std::min<long long>(delay, m_config.retryMaxMs));
}

void Sender::publishFailing()
{
    m_health.deliveryFailing(!m_failing.empty());
}

// Delivers what is due; returns when to look again.
Sender::Clock::time_point Sender::pass()
{
    Clock::time_point next =
        Clock::now() + std::min<Clock::duration>(kLookAgain, std::chrono::milliseconds(m_config.retryMaxMs));
    m_deadLetters.recount();
    Pass look;
    const std::vector<std::string> queued = m_spool.queued();
    for (const std::string &name : queued) {
        if (m_worker.cancellation().requested())
            return Clock::now() + delayAfter(1);
        handle(name, look, next);
    }
    // A delivery with nothing left to deliver is failing no more.
    std::erase_if(m_failing, [&](const auto &item) { return !look.waiting.count(item.first); });
    // binary_search needs queued sorted, which the spool's name-keyed listing gives.
    const auto gone = [&](const std::string &name) { return !std::binary_search(queued.begin(), queued.end(), name); };
    std::erase_if(m_routes, [&](const auto &item) { return gone(item.first); });
    std::erase_if(m_reported, gone);
    publishFailing();
    return next;
}

bool Sender::held(const DeliveryConfig *delivery, Pass &pass, Clock::time_point &next)
{
    pass.waiting.insert(delivery);
    const auto failing = m_failing.find(delivery);
    // A delivery goes ahead only if this pass has not held it and it is not failing or its due
    // time has passed. Once held, it stays held for the pass, so a later message does not overtake
    // the one that failed.
    if (!pass.held.count(delivery) && (failing == m_failing.end() || failing->second.due <= Clock::now()))
        return false;
    pass.held.insert(delivery);
    if (failing != m_failing.end())
        next = std::min(next, failing->second.due);
    return true;
}

void Sender::handle(const std::string &name, Pass &pass, Clock::time_point &next)
{
    // A message waiting behind a failed one is not read again for nothing.
    const auto known = m_routes.find(name);
    // A remembered route lets a held delivery's message be skipped without loading it.
    if (known != m_routes.end() && held(known->second, pass, next))
        return;
    std::optional<std::string> message = m_spool.load(name);
    if (!message) {
        if (m_reported.insert(name).second)
            m_log.error("spooled message " + name + " cannot be read; it stays in the spool");
        return;
    }
    // Keeps only the tail that withoutReason returns, so a message put back from the dead letters
    // is sent without its reason.
    message->erase(0, message->size() - DeadLetters::withoutReason(*message).size());
    const std::optional<SpooledHeaders> headers = readSpooledHeaders(*message);
    if (!headers) {
        giveUp(name, *message, "the spooled file is no message of ours");
        return;
    }
    const Route route = routeMessage(m_config, headers->addressType, headers->recipient);
    if (!route.refusal.empty()) {
        giveUp(name, *message, route.refusal);
        return;
    }
    m_routes[name] = route.delivery;
    if (held(route.delivery, pass, next))
        return;
    // Looked up before delivering, so a success can tell whether the delivery was failing until
    // now.
    const auto failing = m_failing.find(route.delivery);

    const Attempt attempt = deliver(*route.delivery, name, route.envelopeTo, *message);
    // A cancelled attempt counts as neither success nor failure; the message stays for a later
    // pass.
    if (m_worker.cancellation().requested())
        return;
    // The log first: what the health record says is in the log already.
    if (attempt.error.empty()) {
        m_log.info("delivered " + name + " by " + route.delivery->name);
        if (failing != m_failing.end())
            m_log.notice("delivery by " + route.delivery->name + " works again");
        std::string error;
        if (!m_spool.remove(name, error))
            m_log.error("delivered " + name + " but " + error);
        m_health.delivered();
        if (failing != m_failing.end()) {
            m_failing.erase(failing);
            publishFailing();
        }
        return;
    }
    if (attempt.forGood) {
        giveUp(name, *message, attempt.error);
        return;
    }
    // Held for the rest of this pass, so the delivery's later messages wait behind this one.
    pass.held.insert(route.delivery);
    Failing &state = m_failing[route.delivery];
    state.failures++;
    state.due = Clock::now() + delayAfter(state.failures);
    next = std::min(next, state.due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(state.due - Clock::now()).count();
    m_log.error("delivery of " + name + " by " + route.delivery->name + " failed (attempt " +
                std::to_string(state.failures) + "): " + attempt.error + "; trying again in " + std::to_string(wait) +
                " ms");
    m_health.deliveryFailed(attempt.error);
}

Sender::Attempt Sender::deliver(
    const DeliveryConfig &delivery, const std::string &name, const std::string &envelopeTo, const std::string &message)
{
    if (delivery.transport == Transport::Smtp) {
        const SmtpOutcome outcome = sendBySmtp(delivery, m_config, envelopeTo, message, m_worker.cancellation());
        return {outcome.error, outcome.refusedForGood};
    }
    std::string error;
    // Under the spool's name: a kill after the delivery and before the spool
    // lets go of the message does not deliver it twice.
    if (ensureMaildir(delivery.maildir, error) && deliverOnce(delivery.maildir, name, message, error))
        return {};
    return {error, false};
}

void Sender::giveUp(const std::string &name, const std::string &message, const std::string &reason)
{
    std::string error;
    if (!m_deadLetters.store(name, message, reason, error)) {
        // m_reported keeps this to one log line per name until the store succeeds.
        if (m_reported.insert(name).second)
            m_log.error("message " + name + " is undeliverable (" + reason + ") but cannot be kept as such: " + error +
                        "; it stays in the spool");
        return;
    }
    // Cleared so that a later trouble with the same name is logged again.
    m_reported.erase(name);
    m_log.error("message undeliverable: " + reason + "; kept as " + m_deadLetters.path() + "/new/" + name);
    if (!m_spool.remove(name, error))
        m_log.error("message " + name + " is kept as undeliverable but " + error);
}

}  // namespace agentkv
