/*
 * Reads the agent's INI configuration into a Config: loadConfig opens and size-checks the file and
 * derives the base directory for relative paths, parseConfig splits the text into sections, and a
 * Reader applies each section's keys in file order through per-key setters. Value parsers throw
 * Bad, which applyKeys prefixes with the line and key and parseConfig turns into the result's
 * error, so the first bad value ends the parse. Because sections are applied in order, a [user]
 * sees only the backend and root set above it.
 */
#include "agentkv/Config.h"

#include "agentkv/IniText.h"
#include "agentkv/OutgoingMessage.h"
#include "agentkv/Text.h"
#include "mail602/AgentKvAbi.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace agentkv {

namespace {

// 4 MiB; loadConfig reads one byte more to tell a file of exactly this size from a larger one.
constexpr std::size_t kMaxFileBytes = 4u << 20;
constexpr std::size_t kMaxUsers = 100000;
// The record field sizes include the terminating zero, which field leaves room for.
constexpr std::size_t kNameField = sizeof(MailboxRecord::name);
constexpr std::size_t kNumberField = sizeof(MailboxRecord::number);

// Thrown by the value parsers, caught once per file; never leaves this file.
struct Bad {
    std::string what;
};

std::string absolute(const std::string &path, const std::string &base)
{
    if (path.empty())
        throw Bad{"an empty path"};
    // An absolute path, or any path when there is no base, is kept as it is; otherwise base
    // "/etc/agent" and "maildir" give "/etc/agent/maildir".
    return path[0] == '/' || base.empty() ? path : base + "/" + path;
}

// A file the library reads later: checked now, so a wrong path stops the start with its reason.
std::string readableFile(const std::string &path, const std::string &base)
{
    const std::string file = absolute(path, base);
    // Only readability is checked, and only at load time.
    if (::access(file.c_str(), R_OK) != 0)
        throw Bad{"cannot read " + file + ": " + std::strerror(errno)};
    return file;
}

long number(const std::string &value, long low, long high)
{
    long n = 0;
    // from_chars takes no leading plus or spaces, so "+12" and " 12" are refused, and "12x" stops
    // before the end and is refused too.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n < low || n > high)
        throw Bad{"expected a number from " + std::to_string(low) + " to " + std::to_string(high)};
    return n;
}

bool yesNo(const std::string &value)
{
    // Case is ignored: "Yes", "TRUE" and "1" all read as true.
    const std::string v = lowerAscii(value);
    if (v == "yes" || v == "true" || v == "1")
        return true;
    if (v == "no" || v == "false" || v == "0")
        return false;
    throw Bad{"expected yes or no"};
}

char letter(const std::string &value)
{
    // One printable ASCII character other than space, 0x21 to 0x7e.
    if (value.size() != 1 || static_cast<unsigned char>(value[0]) < 0x21 || static_cast<unsigned char>(value[0]) > 0x7e)
        throw Bad{"expected one letter"};
    return value[0];
}

// A text for a record field: code page 1250, with room for its zero.
std::string field(const std::string &utf8, std::size_t size)
{
    std::string text = cp1250FromUtf8(utf8);
    // The length is counted in code page 1250 bytes: with size 16, 1 to 15 bytes are taken.
    if (text.empty() || text.size() >= size)
        throw Bad{"must have 1 to " + std::to_string(size - 1) + " characters"};
    return text;
}

// Declared here for kindRule, which checks header names and values with it.
std::string imapText(const std::string &value, const char *what);

KindRule kindRule(const std::string &value)
{
    // "H type audio/*", "F header X-Fax", "F header X-Message-Type=fax"
    KindRule rule;
    const std::size_t first = value.find(' ');
    // With no first space, second stays npos and the rule is refused.
    const std::size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
    if (second == std::string::npos)
        throw Bad{"expected: letter type media/subtype, or letter header Name[=value]"};
    rule.kind = letter(value.substr(0, first));
    const std::string how = value.substr(first + 1, second - first - 1);
    // Example "F header X-Message-Type=fax": kind F, how "header", what "X-Message-Type=fax",
    // which is split below at the equals sign into the name and the value fax.
    const std::string what = trimmed(value.substr(second + 1));
    if (how == "type") {
        const std::size_t slash = what.find('/');
        if (slash == std::string::npos || slash == 0 || slash + 1 == what.size())
            throw Bad{"a type must be media/subtype"};
        rule.media = lowerAscii(what.substr(0, slash));
        rule.subtype = lowerAscii(what.substr(slash + 1));
    } else if (how == "header") {
        const std::size_t equals = what.find('=');
        rule.byHeader = true;
        rule.header = trimmed(what.substr(0, equals));
        if (rule.header.empty())
            throw Bad{"a header rule needs the header's name"};
        // Called only for the check; the name is kept as trimmed.
        imapText(rule.header, "a header name");
        if (equals != std::string::npos)
            rule.headerValue = imapText(trimmed(what.substr(equals + 1)), "a header value");
    } else {
        throw Bad{"a rule is by type or by header"};
    }
    return rule;
}

bool hasScheme(const std::string &url, const std::string &scheme)
{
    return url.rfind(scheme + "://", 0) == 0 || url.rfind(scheme + "s://", 0) == 0;
}

// Text that goes into an IMAP command (a folder, a header name or value):
// printable ASCII, no quotes or backslashes, so it can neither break the
// command nor add one.
std::string imapText(const std::string &value, const char *what)
{
    // c is a plain char, so bytes above 0x7e are refused whether char is signed (they are
    // negative) or unsigned.
    for (const char c : value)
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            throw Bad{std::string(what) + " is printable ASCII without quotes or backslashes"};
    if (value.empty())
        throw Bad{std::string("an empty ") + what};
    return value;
}

StartTls startTls(const std::string &value)
{
    // Matched case-sensitively, unlike yesNo.
    if (value == "no")
        return StartTls::No;
    if (value == "try")
        return StartTls::Try;
    if (value == "required")
        return StartTls::Required;
    throw Bad{"expected no, try or required"};
}

Transport transport(const std::string &value)
{
    if (value == "smtp")
        return Transport::Smtp;
    if (value == "maildir")
        return Transport::Maildir;
    throw Bad{"expected smtp or maildir"};
}

// "dispecink@example.cz, @sms.example.cz example.org": addresses and domains.
std::vector<RecipientRule> recipientRules(const std::string &value)
{
    std::vector<RecipientRule> rules;
    std::size_t at = 0;
    while (at < value.size()) {
        // Commas, spaces and tabs all separate, so a run of them yields empty items, which are
        // skipped below.
        const std::size_t end = std::min(value.find_first_of(", \t", at), value.size());
        std::string item = lowerAscii(value.substr(at, end - at));
        at = end + 1;
        if (item.empty())
            continue;
        RecipientRule rule;
        // An item with @ after its first character is an address; a leading @ or none makes a
        // domain, checked by testing x@domain.
        if (item.find('@') != std::string::npos && item[0] != '@') {
            if (!plausibleAddress(item))
                throw Bad{"\"" + item + "\" is no mail address"};
            rule.address = item;
        } else {
            // "@sms.example.cz" gives the domain sms.example.cz, as does "sms.example.cz".
            rule.domain = item[0] == '@' ? item.substr(1) : item;
            if (!plausibleAddress("x@" + rule.domain))
                throw Bad{"\"" + item + "\" is no mail domain"};
        }
        rules.push_back(std::move(rule));
    }
    // A value of only separators names nothing and is refused.
    if (rules.empty())
        throw Bad{"expected addresses or domains, separated by commas or spaces"};
    return rules;
}

using Setter = std::function<void(const std::string &)>;
using Keys = std::map<std::string, Setter>;

void applyKeys(const IniSection &section, const Keys &keys)
{
    for (const IniEntry &entry : section.entries) {
        // Keys are matched exactly, so case matters.
        const auto key = keys.find(entry.key);
        if (key == keys.end())
            throw Bad{
                "line " + std::to_string(entry.line) + ": unknown key \"" + entry.key + "\" in [" + section.name + "]"};
        try {
            // A key given twice runs its setter twice: a plain assignment keeps the last value,
            // while rule adds to the list.
            key->second(entry.value);
        } catch (const Bad &bad) {
            throw Bad{"line " + std::to_string(entry.line) + ": " + entry.key + ": " + bad.what};
        }
    }
}

class Reader {
public:
    explicit Reader(std::string base)
        : m_base(std::move(base))
    {
    }

    void section(const IniSection &section)
    {
        // Any other section name is refused, so a misspelled section stops the load with its line.
        if (section.name == "mailboxes")
            applyKeys(section, mailboxKeys());
        else if (section.name == "user")
            user(section);
        else if (section.name == "kinds")
            applyKeys(section, kindKeys());
        else if (section.name == "send")
            applyKeys(section, sendKeys());
        else if (section.name.rfind("delivery ", 0) == 0)
            delivery(section);
        else
            throw Bad{"line " + std::to_string(section.line) + ": unknown section [" + section.name + "]"};
    }

    Config finish()
    {
        // Checked after all sections, so [user] sections may stand anywhere in the file.
        if (m_config.users.empty())
            throw Bad{"no [user] section: no mailbox to watch"};
        if (m_config.backend == Backend::Imap && !hasScheme(m_config.imap.url, "imap"))
            throw Bad{"[mailboxes] backend = imap needs url = imap://host:port or imaps://host:port"};
        // Without any rule key two rules apply: kind H for audio of any subtype and kind F for
        // TIFF images.
        if (!m_rulesGiven)
            m_config.kindRules = {kindRule("H type audio/*"), kindRule("F type image/tiff")};
        // Checked on the final values, whichever of the two keys were given.
        if (m_config.retryMaxMs < m_config.retryMinMs)
            throw Bad{"retry_max_ms is below retry_min_ms"};
        return std::move(m_config);
    }

private:
    Keys mailboxKeys()
    {
        return {
            {"backend",
                [this](const std::string &v) {
                    if (v == "maildir")
                        m_config.backend = Backend::Maildir;
                    else if (v == "imap")
                        m_config.backend = Backend::Imap;
                    else
                        throw Bad{"the backend is maildir or imap"};
                }},
            {"url", [this](const std::string &v) { m_config.imap.url = v; }},
            {"starttls", [this](const std::string &v) { m_config.imap.startTls = startTls(v); }},
            {"verify_tls", [this](const std::string &v) { m_config.imap.verifyTls = yesNo(v); }},
            {"ca_file", [this](const std::string &v) { m_config.imap.caFile = readableFile(v, m_base); }},
            {"timeout_ms", [this](const std::string &v) { m_config.imap.timeoutMs = number(v, 100, 3600000); }},
            {"root", [this](const std::string &v) { m_config.maildirRoot = absolute(v, m_base); }},
            {"scan_interval_ms",
                [this](const std::string &v) { m_config.scanIntervalMs = static_cast<int>(number(v, 10, 3600000)); }},
            {"max_message_bytes",
                [this](const std::string &v) {
                    // From 1024 bytes up to 2^40 bytes.
                    m_config.maxMessageBytes = static_cast<std::uint64_t>(number(v, 1024, 1L << 40));
                }},
        };
    }

    void user(const IniSection &section)
    {
        // Refused once kMaxUsers users are in, before this section is read.
        if (m_config.users.size() >= kMaxUsers)
            throw Bad{"more than " + std::to_string(kMaxUsers) + " users"};
        UserConfig user;
        std::string maildir;
        applyKeys(section, {
                               {"name", [&](const std::string &v) { user.name = field(v, kNameField); }},
                               {"number", [&](const std::string &v) { user.number = field(v, kNumberField); }},
                               {"maildir", [&](const std::string &v) { maildir = v; }},
                               {"account", [&](const std::string &v) { user.account = v; }},
                               {"password", [&](const std::string &v) { user.password = v; }},
                               {"folder", [&](const std::string &v) { user.folder = imapText(v, "a folder name"); }},
                           });
        // The backend as set so far: a [mailboxes] section below this [user] does not count for
        // it.
        const bool imap = m_config.backend == Backend::Imap;
        // A user always needs a number; without imap it also needs a maildir.
        if (user.number.empty() || (!imap && maildir.empty()))
            throw Bad{"line " + std::to_string(section.line) + ": a [user] needs number and maildir (or, for imap, " +
                      "account or folder)"};
        if (!imap)
            user.maildir = absolute(maildir, m_config.maildirRoot.empty() ? m_base : m_config.maildirRoot);
        m_config.users.push_back(std::move(user));
    }

    Keys kindKeys()
    {
        return {
            {"rule",
                [this](const std::string &v) {
                    // The first rule key drops whatever rules were there; later ones, even in
                    // another [kinds] section, add to the list.
                    if (!m_rulesGiven)
                        m_config.kindRules.clear();
                    m_rulesGiven = true;
                    m_config.kindRules.push_back(kindRule(v));
                }},
            {"text", [this](const std::string &v) { m_config.textKind = letter(v); }},
        };
    }

    Keys sendKeys()
    {
        return {
            {"from", [this](const std::string &v) {
                 // It goes into the SMTP envelope as it stands.
                 if (!plausibleAddress(v))
                     throw Bad{"from is a mail address"};
                 m_config.fromAddress = v;
             }},
            {"from_name", [this](const std::string &v) { m_config.fromName = v; }},
            {"retry_min_ms",
                [this](const std::string &v) { m_config.retryMinMs = static_cast<int>(number(v, 10, 86400000)); }},
            {"retry_max_ms",
                [this](const std::string &v) { m_config.retryMaxMs = static_cast<int>(number(v, 10, 86400000)); }},
        };
    }

    void delivery(const IniSection &section)
    {
        // The rest of the section name is the address type: "delivery *" or a single letter such
        // as "delivery S".
        const std::string type = trimmed(section.name.substr(std::strlen("delivery ")));
        DeliveryConfig d;
        d.name = "[" + section.name + "]";
        applyKeys(
            section, {
                         {"method", [&](const std::string &v) { d.transport = transport(v); }},
                         {"url", [&](const std::string &v) { d.server.url = v; }},
                         {"starttls", [&](const std::string &v) { d.server.startTls = startTls(v); }},
                         {"verify_tls", [&](const std::string &v) { d.server.verifyTls = yesNo(v); }},
                         {"ca_file", [&](const std::string &v) { d.server.caFile = readableFile(v, m_base); }},
                         {"allowed_recipients", [&](const std::string &v) { d.allowedRecipients = recipientRules(v); }},
                         {"auth", [&](const std::string &v) { d.auth = yesNo(v); }},
                         {"user", [&](const std::string &v) { d.user = v; }},
                         {"password", [&](const std::string &v) { d.password = v; }},
                         {"recipient", [&](const std::string &v) { d.recipientTemplate = v; }},
                         {"maildir", [&](const std::string &v) { d.maildir = absolute(v, m_base); }},
                         {"timeout_ms", [&](const std::string &v) { d.server.timeoutMs = number(v, 100, 3600000); }},
                     });
        const std::string where = "line " + std::to_string(section.line) + ": [" + section.name + "]";
        if (d.transport == Transport::Smtp && !hasScheme(d.server.url, "smtp"))
            throw Bad{where + " needs url = smtp://host:port or smtps://host:port"};
        if (d.transport == Transport::Maildir && d.maildir.empty())
            throw Bad{where + " needs maildir"};
        // * gives the delivery for every type without its own section; a later section for the
        // same type replaces an earlier one.
        if (type == "*") {
            m_config.defaultDelivery = d;
        } else {
            try {
                m_config.deliveries[letter(type)] = d;
            } catch (const Bad &) {
                // letter's own reason is replaced by one that names the section.
                throw Bad{where + ": name one address type letter, or *"};
            }
        }
    }

    std::string m_base;
    Config m_config;
    bool m_rulesGiven = false;
};

struct FileCloser {
    // Lets unique_ptr close the stream with fclose, which also closes its descriptor.
    void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

const DeliveryConfig *Config::deliveryFor(char addressType) const
{
    // A type's own delivery first, then the * one; null when neither was configured.
    const auto it = deliveries.find(addressType);
    if (it != deliveries.end())
        return &it->second;
    return defaultDelivery ? &*defaultDelivery : nullptr;
}

ConfigResult parseConfig(std::string_view text, const std::string &baseDirectory)
{
    ConfigResult result;
    const IniText ini = parseIni(text);
    // A syntax error from the INI parser is returned as it stands, before any section is applied.
    if (!ini.error.empty()) {
        result.error = ini.error;
        return result;
    }
    try {
        Reader reader(baseDirectory);
        for (const IniSection &section : ini.sections)
            reader.section(section);
        // A Bad from any section or from finish ends the parse, and its text becomes the error.
        result.config = reader.finish();
    } catch (const Bad &bad) {
        result.error = bad.what;
    }
    return result;
}

ConfigResult loadConfig(const std::string &path)
{
    ConfigResult result;
    if (path.empty()) {
        result.error = "no configuration file given (CestaKeKonfiguraciMail602 is empty)";
        return result;
    }
    // Not blocking, and only a regular file: a pipe or a device named here
    // would hold the initialisation, and every entry point with it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = "cannot open " + path + ": " + std::strerror(errno);
        return result;
    }
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    struct stat info {};
    if (!file || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // When fdopen failed no stream owns the descriptor, so it is closed here; otherwise the
        // FileCloser closes both.
        if (!file)
            ::close(fd);
        result.error = path + " is not a regular file";
        return result;
    }
    std::string text(kMaxFileBytes + 1, '\0');
    // One byte more than the limit is asked for, so only a file longer than the limit can fill the
    // buffer.
    text.resize(std::fread(text.data(), 1, text.size(), file.get()));
    if (text.size() > kMaxFileBytes) {
        result.error = path + " is larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return result;
    }
    const std::size_t slash = path.rfind('/');
    // The base is the file's directory: "/etc/agent.ini" gives "/etc", "/agent.ini" gives "/", and
    // "agent.ini" gives ".".
    const std::string base = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    result = parseConfig(text, base);
    if (!result.error.empty())
        result.error = path + ": " + result.error;
    return result;
}

}  // namespace agentkv
