#pragma once

#include "ServerProcess.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <grp.h>
#include <optional>
#include <pwd.h>

// A real IMAP server on a loopback port: Dovecot with a configuration of its
// own in the test's folder, one account "recepce" (password "tajne"), and
// libcurl to put messages in and change them as a mail client would. With a
// certificate it demands TLS (ssl = required): STARTTLS on the IMAP port, and
// IMAPS on a port of its own.
class ImapServer {
public:
    struct Tls {
        std::string certificate;
        std::string key;
        std::string ca;  // for the test's own client
    };

    explicit ImapServer(fs::path folder, std::optional<Tls> tls = std::nullopt)
        : m_folder(std::move(folder))
        , m_tls(std::move(tls))
        , m_port(freeLoopbackPort())
        , m_tlsPort(m_tls ? freeLoopbackPort() : 0)
    {
    }
    std::string url() const { return "imap://127.0.0.1:" + std::to_string(m_port); }
    std::string imapsUrl() const { return "imaps://127.0.0.1:" + std::to_string(m_tlsPort); }

    bool start()
    {
        writeConfiguration();
        return m_process.start({"/usr/sbin/dovecot", "-F", "-c", (m_folder / "dovecot.conf").string()},
            [this] { return command("NOOP").first; });
    }

    void stop() { m_process.stop(); }

    // A command as a client sends it, on the folder given (or none); the
    // success and the untagged answer.
    std::pair<bool, std::string> command(const std::string &request, const std::string &folder = {}) const
    {
        std::string answer;
        CURL *curl = setUp(folder, answer);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.c_str());
        const bool ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_cleanup(curl);
        return {ok, answer};
    }

    bool append(const std::string &folder, std::string message) const
    {
        std::string answer;
        CURL *curl = setUp(folder, answer);
        std::string_view rest = message;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
        curl_easy_setopt(
            curl, CURLOPT_READFUNCTION, +[](char *buffer, size_t size, size_t count, void *data) {
                auto *left = static_cast<std::string_view *>(data);
                const size_t n = std::min(size * count, left->size());
                std::memcpy(buffer, left->data(), n);
                left->remove_prefix(n);
                return n;
            });
        curl_easy_setopt(curl, CURLOPT_READDATA, &rest);
        const bool ok = curl_easy_perform(curl) == CURLE_OK;
        curl_easy_cleanup(curl);
        // libcurl appends a message as seen; a message just delivered is not.
        std::string uids = command("UID SEARCH ALL", folder).second;
        while (!uids.empty() && std::isspace(static_cast<unsigned char>(uids.back())))
            uids.pop_back();
        const std::string newest = uids.substr(uids.find_last_of(' ') + 1);
        return ok && command("UID STORE " + newest + " -FLAGS (\\Seen)", folder).first;
    }

private:
    CURL *setUp(const std::string &folder, std::string &answer) const
    {
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, (url() + "/" + folder).c_str());
        if (m_tls) {
            curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
            curl_easy_setopt(curl, CURLOPT_CAINFO, m_tls->ca.c_str());
        }
        curl_easy_setopt(curl, CURLOPT_USERNAME, "recepce");
        curl_easy_setopt(curl, CURLOPT_PASSWORD, "tajne");
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char *data, size_t size, size_t count, void *target) {
                static_cast<std::string *>(target)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        return curl;
    }

    // Dovecot will not run its login processes as root, nor hand mail to
    // uid 0: as root its own system users take those places.
    void writeConfiguration() const
    {
        const bool root = getuid() == 0;
        const passwd *mailUser = root ? getpwnam("dovecot") : getpwuid(getuid());
        const std::string self = getpwuid(getuid())->pw_name;
        const std::string internal = root ? "dovecot" : self;
        const std::string login = root ? "dovenull" : self;
        const std::string home = (m_folder / "home").string();
        fs::create_directories(m_folder / "run");
        fs::create_directories(m_folder / "state");
        fs::create_directories(home);
        // Dovecot's own users must reach the configuration and the mail.
        for (const fs::path &folder : {m_folder.parent_path(), m_folder})
            fs::permissions(folder, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
        if (root)
            chown(home.c_str(), mailUser->pw_uid, mailUser->pw_gid);
        writeFile(m_folder / "passwd", "recepce:{PLAIN}tajne\n");
        writeFile(m_folder / "dovecot.conf",
            "base_dir = " + (m_folder / "run").string() + "\nstate_dir = " + (m_folder / "state").string() +
                "\nlog_path = " + (m_folder / "dovecot.log").string() + "\nprotocols = imap\nlisten = 127.0.0.1\n" +
                (m_tls ? "ssl = required\nssl_cert = <" + m_tls->certificate + "\nssl_key = <" + m_tls->key + "\n"
                       : std::string("ssl = no\ndisable_plaintext_auth = no\n")) +
                "default_internal_user = " + internal +
                "\ndefault_internal_group = " + getgrgid(getpwnam(internal.c_str())->pw_gid)->gr_name +
                "\ndefault_login_user = " + login + "\nfirst_valid_uid = 1\nmail_location = maildir:" + home +
                "/%u/Maildir\n"
                "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                (m_folder / "passwd").string() + "\n}\nuserdb {\n  driver = static\n  args = uid=" +
                std::to_string(mailUser->pw_uid) + " gid=" + std::to_string(mailUser->pw_gid) + " home=" + home +
                "/%u\n}\n"
                "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = " +
                std::to_string(m_port) + "\n  }\n  inet_listener imaps {\n    port = " + std::to_string(m_tlsPort) +
                "\n  }\n}\n"
                "service anvil {\n  chroot =\n}\nservice pop3-login {\n  chroot =\n}\n"
                "service submission-login {\n  chroot =\n}\n");
    }

    fs::path m_folder;
    std::optional<Tls> m_tls;
    int m_port;
    int m_tlsPort;
    ServerProcess m_process;
};
