// PosliStavovouZpravu: the message built, spooled durably and delivered by
// the library's sender to a Maildir or a real SMTP server, kept while it
// cannot be delivered.
#include "LibraryRun.h"
#include "MaildirTree.h"
#include "SmtpServer.h"
#include "agentkv/Results.h"

#include "../support/FileSizeLimit.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace {

// "Příliš žluťoučký kůň úpěl ďábelské ódy" and a text with a line of its own, code page 1250.
const char kSubject[] = "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2";
const char kSubjectUtf8[] = "Příliš žluťoučký kůň";
const char kText[] =
    "\xDAp\xECl \xEF\xE1"
    "belsk\xE9 \xF3"
    "dy.\n.\nKonec";
const char kTextUtf8[] = "Úpěl ďábelské ódy.\n.\nKonec";

struct Received {
    std::string subject;
    std::string text;
    std::string mark;
    std::string to;
};

std::string normalised(std::string text)
{
    std::erase(text, '\r');
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

Received parse(const fs::path &file)
{
    const std::string bytes = fileText(file);
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    Received received;
    if (!message)
        return received;
    const char *subject = g_mime_message_get_subject(message);
    received.subject = subject ? subject : "";
    const char *mark = g_mime_object_get_header(GMIME_OBJECT(message), "X-Agentkv-Mark");
    received.mark = mark ? mark : "";
    const char *to = g_mime_object_get_header(GMIME_OBJECT(message), "To");
    received.to = to ? to : "";
    GMimeObject *body = g_mime_message_get_mime_part(message);
    if (body && GMIME_IS_TEXT_PART(body)) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
        received.text = normalised(text ? text : "");
        g_free(text);
    }
    g_object_unref(message);
    return received;
}

std::vector<fs::path> filesIn(const fs::path &folder)
{
    std::vector<fs::path> files;
    if (fs::exists(folder))
        for (const auto &entry : fs::directory_iterator(folder))
            files.push_back(entry.path());
    return files;
}

class Sending : public ::testing::Test {
protected:
    static void SetUpTestSuite() { g_mime_init(); }

    std::string config(const std::string &smtpUrl) const
    {
        return "[user]\nnumber = 21\nmaildir = " + (run.root() / "mail").string() +
               "\n[send]\nfrom = agent@tarvo.example\nretry_min_ms = 20\nretry_max_ms = 200\n"
               "[delivery I]\nmethod = smtp\nurl = " +
               smtpUrl +
               "\nstarttls = no\ntimeout_ms = 5000\n"
               "[delivery Q]\nmethod = smtp\nurl = " +
               smtpUrl +
               "\nstarttls = no\nrecipient = {recipient}@sms.tarvo.example\n"
               "[delivery L]\nmethod = maildir\nmaildir = " +
               outbox().string() + "\n";
    }

    fs::path outbox() const { return run.root() / "outbox"; }

    LibraryRun run;
    Maildir mailbox{run.root() / "mail"};
    SmtpServer smtp{run.root() / "received"};
};

TEST_F(Sending, CzechTextsArriveIntactInALocalMaildirWithTheMark)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("Recepce", 'L', kSubject, kText, AGENTKV_MARK_TRAP), 0) << run.log();

    ASSERT_TRUE(eventually([&] { return filesIn(outbox() / "new").size() == 1; })) << run.log();
    const Received received = parse(filesIn(outbox() / "new")[0]);
    EXPECT_EQ(received.subject, kSubjectUtf8);
    EXPECT_EQ(received.text, kTextUtf8);
    EXPECT_EQ(received.mark, "0x31");
    EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); })) << "delivered mail leaves the spool";
}

TEST_F(Sending, CzechTextsArriveIntactAtAnSmtpServer)
{
    ASSERT_TRUE(smtp.start());
    ASSERT_EQ(run.start(config(smtp.url()), "agent", "secret"), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("dispecink@tarvo.example", 'I', kSubject, kText, AGENTKV_MARK_NOTICE), 0);
    ASSERT_EQ(PosliStavovouZpravu("603123456", 'Q', "SMS", "Text", AGENTKV_MARK_TRAP), 0);

    ASSERT_TRUE(eventually([&] { return smtp.received().size() == 2; })) << run.log();
    std::vector<Received> received;
    for (const fs::path &file : smtp.received())
        received.push_back(parse(file));
    std::sort(received.begin(), received.end(), [](const Received &a, const Received &b) { return a.to < b.to; });
    EXPECT_EQ(received[0].to, "603123456@sms.tarvo.example");
    EXPECT_EQ(received[0].mark, "0x31");
    EXPECT_EQ(received[1].to, "dispecink@tarvo.example");
    EXPECT_EQ(received[1].subject, kSubjectUtf8);
    EXPECT_EQ(received[1].text, kTextUtf8);
    EXPECT_EQ(received[1].mark, "0x01");
}

TEST_F(Sending, MailForADownServerStaysSpooledAcrossARestartUntilItReturns)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', "Ztraceno", "Spojeni", AGENTKV_MARK_NOTICE), 0);
    ASSERT_TRUE(eventually([&] { return run.log().find("attempt 2") != std::string::npos; })) << run.log();
    EXPECT_EQ(filesIn(run.spoolQueue()).size(), 1u);

    ASSERT_EQ(DeInicializaceKVKomunikace(), 0);
    ASSERT_EQ(filesIn(run.spoolQueue()).size(), 1u) << "a restart keeps the spool";
    ASSERT_EQ(InicializaceKVKomunikace(run.config().c_str(), "", run.work().c_str(), ""), 0) << run.log();
    ASSERT_TRUE(smtp.start());

    ASSERT_TRUE(eventually([&] { return smtp.received().size() == 1; })) << run.log();
    EXPECT_EQ(parse(smtp.received()[0]).subject, "Ztraceno");
    EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); }));
}

TEST_F(Sending, AFullDiskRefusesTheMessageAndLeavesNothingHalfWritten)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    {
        FileSizeLimit full(100);
        EXPECT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', kSubject, kText, AGENTKV_MARK_TRAP), agentkv::NotSpooled);
    }
    EXPECT_TRUE(filesIn(run.spoolQueue()).empty());
    EXPECT_TRUE(filesIn(run.work() / "agentkv-spool" / "tmp").empty());
}

TEST_F(Sending, MessagesNoTransportCanDeliverAreRefusedAtOnce)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    const struct {
        const char *recipient;
        std::uint8_t type;
        std::int32_t result;
    } cases[] = {
        {"a@tarvo.example", 'Z', agentkv::NoDelivery},  // no delivery for the type
        {"a@tarvo.example", 0, agentkv::NoDelivery},
        {"", 'I', agentkv::BadRecipient},
        {"Recepce", 'I', agentkv::BadRecipient},
        {"a b@tarvo.example", 'I', agentkv::BadRecipient},
        {"a@tarvo.example>\r\nRCPT TO:<b@x", 'I', agentkv::BadRecipient},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PosliStavovouZpravu(c.recipient, c.type, "s", "t", 1), c.result) << c.recipient << " " << int(c.type);
    EXPECT_TRUE(filesIn(run.spoolQueue()).empty());
}

}  // namespace
