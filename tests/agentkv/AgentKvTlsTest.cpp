// TLS and authentication against real servers with certificates the test
// makes for a CA of its own: aiosmtpd demanding STARTTLS and AUTH PLAIN or
// LOGIN (after TLS only), Dovecot with ssl = required over IMAPS and over
// IMAP with STARTTLS. The right CA connects; a wrong CA and a wrong password
// are refused with their reason in the library's log and health record;
// nothing goes out in clear where STARTTLS is required.
#include "ImapServer.h"
#include "LibraryRun.h"
#include "MaildirTree.h"
#include "ScriptedSmtpServer.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

namespace {

// An SMTP server offering one authentication mechanism, after STARTTLS.
class TlsSmtpServer {
public:
    // Runs the Python SMTP server script on a free loopback port with the test's server
    // certificate. It accepts user agent with password secret through the one mechanism given and
    // stores accepted mail in maildir. start waits until the port accepts connections.
    TlsSmtpServer(const TestCertificates &certificates, fs::path maildir, const char *mechanism)
        : m_maildir(std::move(maildir))
        , m_port(freeLoopbackPort())
    {
        m_started = m_process.start(
            {"/usr/bin/python3", AGENTKV_TLS_SMTP_SERVER, std::to_string(m_port), certificates.serverCertificate(),
                certificates.serverKey(), m_maildir.string(), "agent", "secret", mechanism},
            [this] { return acceptsOnLoopback(m_port); });
    }
    bool started() const { return m_started; }
    std::string url() const { return "smtp://127.0.0.1:" + std::to_string(m_port); }
    // Counts files in the Maildir's new folder, so a test can compare the count before and after
    // one send.
    std::size_t received() const { return filesIn(m_maildir / "new").size(); }

private:
    fs::path m_maildir;
    int m_port;
    ServerProcess m_process;
    bool m_started = false;
};

// The certificates are made once for the suite, in a fresh folder created by mkdtemp. Each test
// fails in SetUp with openssl's log if making them went wrong.
class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/agentkv-tls.XXXXXX";
        s_folder = mkdtemp(pattern);
        s_certificates = std::make_unique<TestCertificates>(s_folder / "certificates");
    }
    static void TearDownTestSuite()
    {
        // The certificates are released before their folder is removed.
        s_certificates.reset();
        fs::remove_all(s_folder);
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_certificates->made()) << fileText(s_folder / "certificates" / "openssl.log");
    }

    static inline fs::path s_folder;
    static inline std::unique_ptr<TestCertificates> s_certificates;
};

struct Case {
    const char *what;
    std::string server;    // which server, and how to reach it
    std::string settings;  // of the library, for that server
    const char *refusal;   // in the error, or null when it works
};

// Settings that apply to every delivery type: STARTTLS required, login as agent with the given
// password, a 10 s timeout, and the CA file used to check the server.
std::string smtpDelivery(const std::string &url, const std::string &ca, const char *password)
{
    return "[delivery *]\nurl = " + url + "\nstarttls = required\nuser = agent\npassword = " + password +
           "\ntimeout_ms = 10000\nca_file = " + ca + "\n";
}

// Each case starts a fresh library against one of the two servers. A working case must add one
// mail to that server's Maildir. A refused case must set deliveryFailing, put the refusal in the
// health record and the log, and add no mail. With verify_tls = no, even the wrong CA connects.
TEST_F(Tls, SmtpWithStartTlsAndAuthenticationAgainstTheRightCaOnly)
{
    TlsSmtpServer plain(*s_certificates, s_folder / "plain", "PLAIN");
    TlsSmtpServer login(*s_certificates, s_folder / "login", "LOGIN");
    ASSERT_TRUE(plain.started() && login.started());
    const std::string &ca = s_certificates->ca();
    const std::string &other = s_certificates->otherCa();
    const Case cases[] = {
        {"AUTH PLAIN after STARTTLS, the right CA", "plain", smtpDelivery(plain.url(), ca, "secret"), nullptr},
        {"AUTH LOGIN after STARTTLS, the right CA", "login", smtpDelivery(login.url(), ca, "secret"), nullptr},
        {"a CA that did not sign the server's certificate", "plain", smtpDelivery(plain.url(), other, "secret"),
            "SSL certificate problem: unable to get local issuer certificate"},
        {"the wrong password", "login", smtpDelivery(login.url(), ca, "guess"), "Login denied"},
        {"checking switched off explicitly", "plain", smtpDelivery(plain.url(), other, "secret") + "verify_tls = no\n",
            nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TlsSmtpServer &server = c.server == "plain" ? plain : login;
        // Both servers serve several cases, so success is counted against the number before this
        // case.
        const std::size_t before = server.received();
        LibraryRun run;
        ASSERT_EQ(run.start("[user]\nnumber = 21\nmaildir = " + (run.root() / "mail").string() +
                            "\n[send]\nretry_min_ms = 5000\n" + c.settings),
            0)
            << run.log();
        ASSERT_EQ(PosliStavovouZpravu("dispecink@tarvo.example", 'I', "Porucha", "Linka 21", 0x31), 0);
        if (!c.refusal) {
            EXPECT_TRUE(eventually([&] { return server.received() == before + 1; })) << run.log();
            continue;
        }
        ASSERT_TRUE(eventually([] { return health().deliveryFailing == 1; })) << run.log();
        EXPECT_NE(std::string(health().lastDeliveryError).find(c.refusal), std::string::npos)
            << health().lastDeliveryError;
        EXPECT_NE(run.log().find(c.refusal), std::string::npos) << run.log();
        EXPECT_EQ(server.received(), before);
    }
}

// A plain server without STARTTLS. The library must stop after EHLO, sending none of the listed
// strings, whether commands, credentials or message text. The error must name STARTTLS.
TEST_F(Tls, NothingIsSentInClearWhenStartTlsIsRequiredAndNotOffered)
{
    ScriptedSmtpServer clear({});  // offers AUTH and no STARTTLS
    LibraryRun run;
    ASSERT_EQ(run.start("[user]\nnumber = 21\nmaildir = " + (run.root() / "mail").string() + "\n" +
                        smtpDelivery(clear.url(), s_certificates->ca(), "secret")),
        0)
        << run.log();
    ASSERT_EQ(PosliStavovouZpravu("dispecink@tarvo.example", 'I', "Porucha", "Linka 21", 0x31), 0);
    ASSERT_TRUE(eventually([] { return health().deliveryFailing == 1; })) << run.log();

    const std::string sent = clear.received();
    // The transcript must begin with EHLO.
    EXPECT_EQ(sent.rfind("EHLO ", 0), 0u) << sent;
    for (const char *secret : {"AUTH", "MAIL", "RCPT", "secret", "c2VjcmV0", "agent", "Porucha"})
        EXPECT_EQ(sent.find(secret), std::string::npos) << secret << " in:\n" << sent;
    EXPECT_NE(std::string(health().lastDeliveryError).find("STARTTLS"), std::string::npos)
        << health().lastDeliveryError;
}

// IMAP settings with STARTTLS required and a 50 ms scan interval. The password is passed to start
// separately.
std::string imapSettings(const std::string &url, const std::string &ca)
{
    return "[mailboxes]\nbackend = imap\nurl = " + url + "\nstarttls = required\nca_file = " + ca +
           "\ntimeout_ms = 10000\nscan_interval_ms = 50\n[user]\nname = Recepce\nnumber = 21\naccount = recepce\n";
}

// Dovecot holds one message with a WAV attachment in INBOX. With the right CA, over IMAPS or
// STARTTLS, the backend is reachable and net('H') is 1. A wrong CA or password leaves it
// unreachable, with the reason in scanError and the log, and the record has no groups.
TEST_F(Tls, ImapsAndImapWithStartTlsAgainstTheRightCaOnly)
{
    ImapServer imap(s_folder / "dovecot",
        ImapServer::Tls{s_certificates->serverCertificate(), s_certificates->serverKey(), s_certificates->ca()});
    ASSERT_TRUE(imap.start()) << fileText(s_folder / "dovecot" / "dovecot.log");
    ASSERT_TRUE(imap.append("INBOX", mail::withAttachment("audio/wav")));
    const std::string &ca = s_certificates->ca();
    const struct {
        const char *what;
        std::string settings;
        const char *password;
        const char *refusal;
    } cases[] = {
        {"IMAPS, the right CA", imapSettings(imap.imapsUrl(), ca), "tajne", nullptr},
        {"IMAP with STARTTLS, the right CA", imapSettings(imap.url(), ca), "tajne", nullptr},
        {"IMAPS, a CA that did not sign the certificate", imapSettings(imap.imapsUrl(), s_certificates->otherCa()),
            "tajne", "SSL certificate problem: unable to get local issuer certificate"},
        {"IMAP with STARTTLS, the wrong password", imapSettings(imap.url(), ca), "guess", "Login denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LibraryRun run;
        ASSERT_EQ(run.start(c.settings, "", c.password), 0) << run.log();
        // Waits for a scan to finish, so the health record and mailbox records are current.
        ASSERT_TRUE(LibraryRun::scanned()) << run.log();
        const AgentKvHealth state = health();
        const std::vector<SeenRecord> records = readMailboxes(AGENTKV_READ_ALL);
        // One record is expected in every case, even when the server refuses.
        ASSERT_EQ(records.size(), 1u);
        if (!c.refusal) {
            EXPECT_EQ(state.backendReachable, 1) << state.scanError;
            EXPECT_EQ(records[0].net('H'), 1) << run.log();
            continue;
        }
        EXPECT_EQ(state.backendReachable, 0);
        EXPECT_NE(std::string(state.scanError).find(c.refusal), std::string::npos) << state.scanError;
        EXPECT_NE(run.log().find(c.refusal), std::string::npos) << run.log();
        EXPECT_TRUE(records[0].groups.empty());
    }
}

}  // namespace
