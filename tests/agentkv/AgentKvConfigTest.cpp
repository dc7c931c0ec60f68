// The library's configuration file: what it accepts, and the reasons it
// gives for what it refuses, also through InicializaceKVKomunikace.
#include "LibraryRun.h"

#include "agentkv/Config.h"
#include "agentkv/Results.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The smallest valid user section; it is appended to other cases so that only the part under test
// can make parsing fail.
const std::string kUser = "[user]\nname = Recepce\nnumber = 21\nmaildir = recepce\n";

TEST(AgentKvConfig, AFullFileGivesUsersKindsAndDeliveries)
{
    // The second argument is the folder relative paths are resolved against: root "mail" and
    // maildir "recepce" become "/etc/agentkv/mail/recepce", while the absolute "/srv/uctarna" is
    // kept as it is.
    const agentkv::ConfigResult result = agentkv::parseConfig(
        "# comment\n[mailboxes]\nbackend = maildir\nroot = mail\nscan_interval_ms = 500\n"
        "[user]\nname = Účtárna\nnumber = 31\nmaildir = /srv/uctarna\n" +
            kUser +
            "[kinds]\nrule = F header X-Type = Fax\nrule = H type audio/*\ntext = S\n"
            "[send]\nfrom = agent@example.org\nretry_min_ms = 100\nretry_max_ms = 1000\n"
            "[delivery Q]\nmethod = smtp\nurl = smtp://gw:25\nstarttls = required\nrecipient = "
            "{recipient}@sms.example\n"
            "[delivery *]\nmethod = maildir\nmaildir = out\n",
        "/etc/agentkv");
    ASSERT_EQ(result.error, "");
    const agentkv::Config &config = result.config;
    ASSERT_EQ(config.users.size(), 2u);
    // The name is given in UTF-8 and stored converted.
    EXPECT_EQ(config.users[0].name, "\xDA\xE8t\xE1rna") << "names are kept in code page 1250";
    EXPECT_EQ(config.users[0].maildir, "/srv/uctarna");
    EXPECT_EQ(config.users[1].maildir, "/etc/agentkv/mail/recepce");
    EXPECT_EQ(config.scanIntervalMs, 500);
    ASSERT_EQ(config.kindRules.size(), 2u);
    EXPECT_TRUE(config.kindRules[0].byHeader);
    EXPECT_EQ(config.kindRules[0].header, "X-Type");
    EXPECT_EQ(config.kindRules[0].headerValue, "Fax");
    EXPECT_EQ(config.textKind, 'S');
    // Letter Q has its own section; any other letter falls back to "[delivery *]".
    ASSERT_NE(config.deliveryFor('Q'), nullptr);
    EXPECT_EQ(config.deliveryFor('Q')->server.startTls, agentkv::StartTls::Required);
    EXPECT_EQ(config.deliveryFor('Q')->recipientTemplate, "{recipient}@sms.example");
    ASSERT_NE(config.deliveryFor('I'), nullptr);
    EXPECT_EQ(config.deliveryFor('I')->transport, agentkv::Transport::Maildir);
    // A delivery maildir is resolved against the configuration's folder, not against the mailbox
    // root.
    EXPECT_EQ(config.deliveryFor('I')->maildir, "/etc/agentkv/out");
}

TEST(AgentKvConfig, AnImapFileGivesAccountsAndFolders)
{
    const agentkv::ConfigResult result = agentkv::parseConfig(
        "[mailboxes]\nbackend = imap\nurl = imaps://mail.example:993\nverify_tls = no\n"
        "[user]\nnumber = 21\naccount = recepce*master\n"
        "[user]\nnumber = 22\nfolder = Sklad\npassword = x\n",
        "/x");
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.config.backend, agentkv::Backend::Imap);
    EXPECT_FALSE(result.config.imap.verifyTls);
    ASSERT_EQ(result.config.users.size(), 2u);
    EXPECT_EQ(result.config.users[0].account, "recepce*master");
    // A user without a folder gets INBOX.
    EXPECT_EQ(result.config.users[0].folder, "INBOX");
    EXPECT_FALSE(result.config.users[1].account.has_value()) << "the agent's user, then";
    EXPECT_EQ(result.config.users[1].folder, "Sklad");
}

TEST(AgentKvConfig, CertificatesAndAllowedRecipientsPerServer)
{
    LibraryRun run;
    // ca_file is checked for readability while parsing, so the file must exist before parseConfig
    // runs.
    writeFile(run.root() / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
    const agentkv::ConfigResult result = agentkv::parseConfig(
        "[mailboxes]\nbackend = imap\nurl = imaps://mail:993\nca_file = ca.pem\n[user]\nnumber = 21\n"
        "[delivery I]\nurl = smtp://mail:587\nca_file = " +
            (run.root() / "ca.pem").string() +
            "\nallowed_recipients = Dispecink@Example.cz, @sms.example.cz example.org\n"
            "[delivery L]\nmethod = maildir\nmaildir = out\n",
        run.root().string());
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.config.imap.caFile, (run.root() / "ca.pem").string()) << "relative to the file's folder";
    EXPECT_TRUE(result.config.imap.verifyTls) << "on unless switched off";
    const agentkv::DeliveryConfig *internet = result.config.deliveryFor('I');
    ASSERT_NE(internet, nullptr);
    EXPECT_EQ(internet->name, "[delivery I]");
    EXPECT_EQ(internet->server.caFile, (run.root() / "ca.pem").string());
    ASSERT_EQ(internet->allowedRecipients.size(), 3u);
    EXPECT_EQ(internet->allowedRecipients[0].address, "dispecink@example.cz");
    EXPECT_EQ(internet->allowedRecipients[1].domain, "sms.example.cz");
    EXPECT_EQ(internet->allowedRecipients[2].domain, "example.org");
    EXPECT_TRUE(result.config.deliveryFor('L')->allowedRecipients.empty()) << "no list: every recipient";
}

TEST(AgentKvConfig, DefaultKindRulesAreVoiceByAudioAndFaxByTiff)
{
    // With no [kinds] section, two default rules apply: H for any audio media and F for the tiff
    // subtype. With no delivery section, no letter gets a delivery.
    const agentkv::ConfigResult result = agentkv::parseConfig(kUser, "/x");
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.config.kindRules.size(), 2u);
    EXPECT_EQ(result.config.kindRules[0].kind, 'H');
    EXPECT_EQ(result.config.kindRules[0].media, "audio");
    EXPECT_EQ(result.config.kindRules[1].kind, 'F');
    EXPECT_EQ(result.config.kindRules[1].subtype, "tiff");
    EXPECT_EQ(result.config.deliveryFor('I'), nullptr);
}

TEST(AgentKvConfig, BadFilesAreRefusedWithTheirReason)
{
    // Each reason only has to appear somewhere in the error text, so a case names just the part
    // that tells it apart.
    const struct {
        std::string text;
        const char *reason;
    } cases[] = {
        {"", "no [user]"},
        {"[mailboxes]\nbackend = imap4\n" + kUser, "backend"},
        {"[mailboxes]\nscan_interval_ms = fast\n" + kUser, "line 2: scan_interval_ms: expected a number"},
        {"[mailboxes]\nscan_interval_ms = 99999999999999999999\n" + kUser, "expected a number"},
        {"[mailbox]\n" + kUser, "unknown section [mailbox]"},
        {"[mailboxes]\nbackend = imap\n" + kUser, "needs url = imap://"},
        {"[mailboxes]\nbackend = imap\nurl = imap://x\n[user]\nnumber = 1\nfolder = a\"b\n", "folder name"},
        {"[user]\nnumber = 21\nmaildir = x\ncolour = red\n", "unknown key \"colour\""},
        {"[user]\nname = Recepce\nmaildir = x\n", "needs number and maildir"},
        {"[user]\nnumber = " + std::string(40, '9') + "\nmaildir = x\n", "1 to 39 characters"},
        {"number = 21\n", "before the first [section]"},
        {"[user\n", "section header"},
        {"[user]\njust words\n", "expected key = value"},
        {"[user]\nnumber = \xC8\n", "not UTF-8"},
        {kUser + "[kinds]\nrule = H kind audio\n", "by type or by header"},
        {kUser + "[kinds]\nrule = H type audio\n", "media/subtype"},
        {kUser + "[kinds]\nrule = HH type audio/*\n", "one letter"},
        {kUser + "[kinds]\nrule = F header X-Fax=\"x\" OR ALL\n", "header value is printable ASCII"},
        {kUser + "[kinds]\nrule = F header X-Fa\x7fx\n", "header name is printable ASCII"},
        {kUser + "[send]\nfrom = agent>@x RCPT TO:<y@z\n", "from is a mail address"},
        {kUser + "[delivery I]\nmethod = smtp\n", "needs url"},
        {kUser + "[delivery I]\nmethod = smtp\nurl = http://x\n", "needs url"},
        {kUser + "[delivery I]\nmethod = pigeon\n", "expected smtp or maildir"},
        {kUser + "[delivery I]\nmethod = maildir\n", "needs maildir"},
        {kUser + "[delivery Internet]\nmethod = maildir\nmaildir = x\n", "one address type letter"},
        {kUser + "[delivery I]\nmethod = smtp\nurl = smtp://x\nstarttls = maybe\n", "no, try or required"},
        {kUser + "[send]\nretry_min_ms = 1000\nretry_max_ms = 100\n", "retry_max_ms is below"},
        {kUser + "[delivery I]\nurl = smtp://x\nca_file = /nonexistent/ca.pem\n",
            "ca_file: cannot read /nonexistent/ca.pem: No such file or directory"},
        {"[mailboxes]\nca_file = missing.pem\n" + kUser, "ca_file: cannot read /x/missing.pem"},
        {kUser + "[delivery I]\nurl = smtp://x\nallowed_recipients = a@b.cz c@\n", "\"c@\" is no mail address"},
        {kUser + "[delivery I]\nurl = smtp://x\nallowed_recipients = a%b@c.cz\n", "is no mail address"},
        {kUser + "[delivery I]\nurl = smtp://x\nallowed_recipients = sms..cz\n", "\"sms..cz\" is no mail domain"},
        {kUser + "[delivery I]\nurl = smtp://x\nallowed_recipients = ,\n", "expected addresses or domains"},
        {"[user]\nnumber = 21\nmaildir = x\n" + std::string(5000, 'x') + "\n", "longer than"},
    };
    for (const auto &c : cases) {
        // Every case uses "/x" as its folder, which is why a relative "missing.pem" is reported as
        // "/x/missing.pem".
        const agentkv::ConfigResult result = agentkv::parseConfig(c.text, "/x");
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << "for:\n"
                                                                  << c.text << "\ngot: \"" << result.error << "\"";
    }
}

TEST(AgentKvConfig, InitialisationFailsWithTheReasonInTheLibraryLog)
{
    LibraryRun run;
    // A nonzero return means initialisation refused the configuration; the reason is then found in
    // the library log.
    EXPECT_NE(run.start("[user]\nnumber = 21\n"), 0);
    EXPECT_NE(run.log().find("needs number and maildir"), std::string::npos) << run.log();

    EXPECT_NE(InicializaceKVKomunikace("", "", run.work().c_str(), ""), 0);
    EXPECT_NE(run.log().find("no configuration file given"), std::string::npos) << run.log();

    EXPECT_NE(InicializaceKVKomunikace((run.root() / "missing.conf").c_str(), "", run.work().c_str(), ""), 0);
    EXPECT_NE(run.log().find("cannot open"), std::string::npos) << run.log();

    // A pipe named as the configuration returns at once instead of waiting for a writer.
    const std::string fifo = (run.root() / "agentkv.fifo").string();
    // Reading a FIFO that has no writer would block, so this case would hang the test unless the
    // file type is checked first.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_NE(InicializaceKVKomunikace(fifo.c_str(), "", run.work().c_str(), ""), 0);
    EXPECT_NE(run.log().find("is not a regular file"), std::string::npos) << run.log();

    // After these failed initialisations, sending a status message reports that the library was
    // never started.
    EXPECT_EQ(PosliStavovouZpravu("a@b", 'I', "s", "t", 1), agentkv::NotStarted);
}

}  // namespace
