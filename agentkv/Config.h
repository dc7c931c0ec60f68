#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace agentkv {

// How a message's kind is decided: the first rule that matches wins.
struct KindRule {
    char kind = 'T';
    bool byHeader = false;
    std::string media;        // type rule: "audio", "*" for any
    std::string subtype;      // type rule: "tiff", "*" for any
    std::string header;       // header rule: the header's name
    std::string headerValue;  // header rule: empty = the header being there is enough
};

struct UserConfig {
    std::string name;     // code page 1250, as the agent gets it
    std::string number;   // code page 1250, the key into the agent's line table
    std::string maildir;  // Maildir back end: absolute path
    // IMAP back end: the account (else the agent's user), its password (else
    // the agent's) and the folder.
    std::optional<std::string> account;
    std::optional<std::string> password;
    std::string folder = "INBOX";
};

enum class Backend { Maildir, Imap };
enum class Transport { Smtp, Maildir };
enum class StartTls { No, Try, Required };

// A mail server reached through libcurl.
struct ServerConfig {
    std::string url;  // smtp://, smtps://, imap:// or imaps://, with host and port
    StartTls startTls = StartTls::Try;
    bool verifyTls = true;
    std::string caFile;  // the certificates to trust; empty: the system's
    long timeoutMs = 30000;
};

// Who a delivery may send to: whole addresses and domains, lower case. An
// empty list lets every recipient through.
struct RecipientRule {
    std::string address;  // "dispecink@example.cz"
    std::string domain;   // "example.cz"
};

struct DeliveryConfig {
    std::string name;  // "[delivery I]", for the log
    Transport transport = Transport::Smtp;
    ServerConfig server;
    bool auth = true;
    std::optional<std::string> user;      // else the agent's user
    std::optional<std::string> password;  // else the agent's password
    std::string recipientTemplate = "{recipient}";
    std::vector<RecipientRule> allowedRecipients;
    std::string maildir;  // absolute path, Transport::Maildir
};

struct Config {
    Backend backend = Backend::Maildir;
    ServerConfig imap;
    std::string maildirRoot;
    int scanIntervalMs = 2000;
    std::uint64_t maxMessageBytes = 64u << 20;
    std::vector<UserConfig> users;

    std::vector<KindRule> kindRules;
    char textKind = 'T';

    std::string fromAddress = "tarvo-agent@localhost";
    std::string fromName = "Tarvo Agent";
    int retryMinMs = 5000;
    int retryMaxMs = 300000;
    std::map<char, DeliveryConfig> deliveries;
    std::optional<DeliveryConfig> defaultDelivery;

    // The agent's credentials (UTF-8), used where a delivery gives none.
    std::string agentUser;
    std::string agentPassword;

    const DeliveryConfig *deliveryFor(char addressType) const;
};

struct ConfigResult {
    Config config;
    std::string error;  // empty when the configuration is usable
};

ConfigResult parseConfig(std::string_view text, const std::string &baseDirectory);
ConfigResult loadConfig(const std::string &path);

}  // namespace agentkv
