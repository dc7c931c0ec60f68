#pragma once

#include "agentkv/ChangeTracker.h"
#include "agentkv/Config.h"
#include "agentkv/DeadLetters.h"
#include "agentkv/MailboxWatcher.h"
#include "agentkv/Results.h"
#include "agentkv/Sender.h"
#include "agentkv/Spool.h"

#include <memory>
#include <string>

namespace agentkv {

class Health;
class LibraryLog;

// Everything between InicializaceKVKomunikace and DeInicializaceKVKomunikace:
// the watcher and sender threads, the change tracker, the spool and the dead
// letters. The entry points call it one at a time; it never waits for a scan
// or a server.
class Service {
public:
    // Arguments as the agent passes them, code page 1250. A start that fails
    // says why in the log and in the health record.
    static std::unique_ptr<Service> start(const char *configurationPath, const char *user, const char *workingDirectory,
        const char *password, Health &health, LibraryLog &log, std::int32_t &result);
    ~Service();

    bool changesWaiting() const;
    std::int32_t read(MailboxRecord **list, const ReadRequest &request);
    std::int32_t readAgain(MailboxRecord **record, const MailboxRecord *recordToRead);
    void confirmList(MailboxRecord **list);
    void confirmRecord(MailboxRecord **record);
    std::int32_t send(
        const char *recipient, std::uint8_t addressType, const char *subject, const char *text, std::uint8_t mark);
    void stopAction();

    std::uint64_t scanPasses() const { return m_watcher->passes(); }

private:
    Service(Config config, const std::string &workingDirectory, Health &health, LibraryLog &log);

    LibraryLog &m_log;
    Config m_config;
    Spool m_spool;
    DeadLetters m_deadLetters;
    std::unique_ptr<MailboxWatcher> m_watcher;
    std::unique_ptr<ChangeTracker> m_tracker;
    std::unique_ptr<Sender> m_sender;
};

}  // namespace agentkv
