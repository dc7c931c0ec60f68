#include "agentkv/Service.h"

#include "agentkv/LibraryLog.h"
#include "agentkv/OutgoingMessage.h"
#include "agentkv/Text.h"

#include <cstring>

namespace agentkv {

namespace {

// Texts from the agent: at most this long, whatever it sends.
constexpr std::size_t kMaxText = 64 * 1024;

std::string fromAgent(const char *text)
{
    return text ? utf8FromCp1250(std::string_view(text, strnlen(text, kMaxText))) : std::string();
}

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

std::unique_ptr<Service> Service::start(const char *configurationPath, const char *user, const char *workingDirectory,
    const char *password, LibraryLog &log, std::int32_t &result)
{
    const std::string work = fromAgent(workingDirectory);
    log.setFile(work.empty() ? std::string() : work + "/agentkv.log");
    ConfigResult loaded = loadConfig(fromAgent(configurationPath));
    if (!loaded.error.empty()) {
        log.error("configuration: " + loaded.error);
        result = BadConfiguration;
        return nullptr;
    }
    loaded.config.agentUser = fromAgent(user);
    loaded.config.agentPassword = fromAgent(password);
    std::unique_ptr<Service> service(
        new Service(std::move(loaded.config), (work.empty() ? std::string(".") : work) + "/agentkv-spool", log));
    std::string error;
    if (!service->m_spool.open(error)) {
        log.error("spool: " + error);
        result = SpoolUnusable;
        return nullptr;
    }
    service->m_watcher = std::make_unique<MailboxWatcher>(service->m_config, log);
    std::vector<UserIdentity> users;
    for (const UserConfig &u : service->m_config.users)
        users.push_back({u.name, u.number});
    service->m_tracker = std::make_unique<ChangeTracker>(std::move(users), *service->m_watcher->latest());
    service->m_sender = std::make_unique<Sender>(service->m_config, service->m_spool, log);
    log.info(
        "started: " + std::to_string(service->m_config.users.size()) + " mailboxes, spool " + service->m_spool.path());
    result = 0;
    return service;
}

Service::Service(Config config, const std::string &spoolPath, LibraryLog &log)
    : m_log(log)
    , m_config(std::move(config))
    , m_spool(spoolPath)
{
}

Service::~Service()
{
    // Threads first: they use the spool and the configuration.
    m_sender.reset();
    m_watcher.reset();
    m_log.info("stopped");
}

bool Service::changesWaiting() const
{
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
    const char type = static_cast<char>(addressType);
    const DeliveryConfig *delivery = m_config.deliveryFor(type);
    if (!delivery) {
        m_log.error(std::string("message refused: no delivery for address type ") +
                    (type ? std::string(1, type) : std::string("0")));
        return NoDelivery;
    }
    Outgoing outgoing;
    outgoing.fromName = m_config.fromName;
    outgoing.fromAddress = m_config.fromAddress;
    outgoing.recipient = fromAgent(recipient);
    outgoing.subject = fromAgent(subject);
    outgoing.text = fromAgent(text);
    outgoing.addressType = type;
    outgoing.mark = mark;
    const std::string address = replaced(delivery->recipientTemplate, "{recipient}", outgoing.recipient);
    if (plausibleAddress(address))
        outgoing.envelopeTo = address;
    else if (delivery->transport == Transport::Smtp) {
        m_log.error("message refused: \"" + address + "\" is no mail address");
        return BadRecipient;
    }
    std::string error;
    if (!m_spool.store(composeMessage(outgoing), error)) {
        m_log.error("message not spooled: " + error);
        return NotSpooled;
    }
    m_sender->wake();
    return 0;
}

void Service::stopAction()
{
    m_watcher->cancelCurrent();
    m_sender->cancelCurrent();
}

}  // namespace agentkv
