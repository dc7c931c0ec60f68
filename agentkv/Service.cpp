/*
 * Links the agent's entry points to the library's parts. start turns the code page 1250 arguments
 * into UTF-8, loads the configuration and opens the spool and the dead letters. It then creates
 * the watcher, the tracker (from the watcher's latest snapshot) and the sender, in that order, and
 * reports any failure in the log, the health record and result. The read and confirm calls go to
 * the tracker. send composes and routes a message, then either spools it and wakes the sender or
 * keeps it as a dead letter at once.
 */
#include "agentkv/Service.h"

#include "agentkv/DurableFile.h"
#include "agentkv/Health.h"
#include "agentkv/LibraryLog.h"
#include "agentkv/OutgoingMessage.h"
#include "agentkv/Routing.h"
#include "agentkv/Text.h"

#include <cstring>

namespace agentkv {

namespace {

// Texts from the agent: at most this long, whatever it sends.
constexpr std::size_t kMaxText = 64 * 1024;

std::string fromAgent(const char *text)
{
    // strnlen reads at most kMaxText bytes, so longer text is cut there; a null text gives an
    // empty string.
    return text ? utf8FromCp1250(std::string_view(text, strnlen(text, kMaxText))) : std::string();
}

}  // namespace

std::unique_ptr<Service> Service::start(const char *configurationPath, const char *user, const char *workingDirectory,
    const char *password, Health &health, LibraryLog &log, std::int32_t &result)
{
    const std::string work = fromAgent(workingDirectory);
    // The log file is set first, so even a failed configuration load is logged; with no working
    // directory, an empty name is passed.
    log.setFile(work.empty() ? std::string() : work + "/agentkv.log");
    const auto refuse = [&](const std::string &reason, std::int32_t failure) {
        log.error(reason);
        health.initFailed(reason);
        result = failure;
        // Returning nullptr leaves start's result empty whenever result holds a failure.
        return nullptr;
    };
    ConfigResult loaded = loadConfig(fromAgent(configurationPath));
    if (!loaded.error.empty())
        return refuse("configuration: " + loaded.error, BadConfiguration);
    // These fill the configuration's agent credentials, which the SMTP delivery uses when a
    // delivery names no user or password of its own.
    loaded.config.agentUser = fromAgent(user);
    loaded.config.agentPassword = fromAgent(password);
    std::unique_ptr<Service> service(
        new Service(std::move(loaded.config), work.empty() ? std::string(".") : work, health, log));
    std::string error;
    // The dead letters are opened only if the spool opened. On refusal the service is destroyed
    // before any thread exists, which is why the destructor tests m_sender and m_watcher.
    if (!service->m_spool.open(error) || !service->m_deadLetters.open(error))
        return refuse("spool: " + error, SpoolUnusable);
    service->m_watcher = std::make_unique<MailboxWatcher>(service->m_config, health, log);
    std::vector<UserIdentity> users;
    for (const UserConfig &u : service->m_config.users)
        users.push_back({u.name, u.number});
    // The tracker starts from the watcher's latest snapshot, so it must be created after the
    // watcher.
    service->m_tracker = std::make_unique<ChangeTracker>(std::move(users), *service->m_watcher->latest());
    // Created last: its constructor starts a pass at once over the spool and dead letters already
    // opened.
    service->m_sender =
        std::make_unique<Sender>(service->m_config, service->m_spool, service->m_deadLetters, health, log);
    log.info(
        "started: " + std::to_string(service->m_config.users.size()) + " mailboxes, spool " + service->m_spool.path());
    result = 0;
    return service;
}

Service::Service(Config config, const std::string &workingDirectory, Health &health, LibraryLog &log)
    : m_log(log)
    , m_config(std::move(config))
    , m_spool(workingDirectory + "/agentkv-spool", health)
    , m_deadLetters(workingDirectory + "/undeliverable", health)
{
}

Service::~Service()
{
    // Threads first: they use the spool and the configuration. Both are told
    // at once, so their transfers end together.
    if (m_sender)
        m_sender->requestStop();
    if (m_watcher)
        m_watcher->requestStop();
    m_sender.reset();
    m_watcher.reset();
    m_log.info("stopped");
}

bool Service::changesWaiting() const
{
    // Valid only after a successful start; m_tracker and m_watcher are null before it.
    return m_tracker->changesWaiting(*m_watcher->latest());
}

std::int32_t Service::read(MailboxRecord **list, const ReadRequest &request)
{
    if (request.mode != AGENTKV_READ_ALL && request.mode != AGENTKV_READ_CHANGES)
        return BadArgument;
    *list = m_tracker->read(m_watcher->latest(), request.mode == AGENTKV_READ_ALL);
    m_log.detail(std::string(request.mode == AGENTKV_READ_ALL ? "full" : "changes-only") + " read");
    return 0;
}

std::int32_t Service::readAgain(MailboxRecord **record, const MailboxRecord *recordToRead)
{
    MailboxRecord *full = m_tracker->readAgain(recordToRead);
    // Null means the tracker does not know the record, so the agent receives BadArgument.
    if (!full)
        return BadArgument;
    *record = full;
    return 0;
}

void Service::confirmList(MailboxRecord **list)
{
    m_tracker->confirmList(*list);
    *list = nullptr;
}

void Service::confirmRecord(MailboxRecord **record)
{
    m_tracker->confirmRecord(*record);
    *record = nullptr;
}

std::int32_t Service::send(
    const char *recipient, std::uint8_t addressType, const char *subject, const char *text, std::uint8_t mark)
{
    Outgoing outgoing;
    outgoing.fromName = m_config.fromName;
    outgoing.fromAddress = m_config.fromAddress;
    outgoing.recipient = fromAgent(recipient);
    outgoing.subject = fromAgent(subject);
    outgoing.text = fromAgent(text);
    outgoing.addressType = static_cast<char>(addressType);
    outgoing.mark = mark;
    // Routed now only to choose between spool and dead letters; the sender routes again when it
    // delivers.
    const Route route = routeMessage(m_config, outgoing.addressType, outgoing.recipient);
    outgoing.envelopeTo = route.envelopeTo;
    // Composed even when refused, so the dead letter holds the complete message.
    const std::string message = composeMessage(outgoing);
    std::string error;
    if (route.refusal.empty()) {
        if (!m_spool.store(message, error)) {
            m_log.error("message not spooled: " + error);
            return NotSpooled;
        }
        m_sender->wake();
        return 0;
    }
    // Refused for good: kept where an operator finds it, and the agent's
    // record is emptied, for asking again would change nothing.
    const std::string name = uniqueFileName();
    if (!m_deadLetters.store(name, message, route.refusal, error)) {
        m_log.error("message undeliverable (" + route.refusal + ") and not kept: " + error);
        return NotSpooled;
    }
    m_log.error("message undeliverable: " + route.refusal + "; kept as " + m_deadLetters.path() + "/new/" + name);
    return 0;
}

void Service::stopAction()
{
    // Both are only told to cancel; neither call waits for a transfer to end.
    m_watcher->cancelCurrent();
    m_sender->cancelCurrent();
}

}  // namespace agentkv
