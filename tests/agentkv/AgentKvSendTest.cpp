// PosliStavovouZpravu: the message built, spooled durably and delivered by
// the library's sender to a Maildir or a real SMTP server, in order, kept
// while it cannot be delivered, and kept as a dead letter when it never can.
#include "LibraryRun.h"
#include "MaildirTree.h"
#include "ReadOnlyFolder.h"
#include "ScriptedSmtpServer.h"
#include "SmtpServer.h"
#include "agentkv/DurableFile.h"
#include "agentkv/Results.h"

#include "../support/FileSizeLimit.h"

#include <gmime/gmime.h>
#include <gtest/gtest.h>

namespace {

// "Příliš žluťoučký kůň úpěl ďábelské ódy" and a text with a line of its own, code page 1250.
const char kSubject[] = "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2";
// What parse must give back for kSubject: the code page 1250 bytes handed to the library are
// expected to come through as this UTF-8 text.
const char kSubjectUtf8[] = "Příliš žluťoučký kůň";
const char kText[] =
    "\xDAp\xECl \xEF\xE1"
    "belsk\xE9 \xF3"
    "dy.\n.\nKonec";
// The expected body once parse has run it through normalised. The middle line holding a single dot
// must arrive unchanged, so it must not be taken for the end of the message.
const char kTextUtf8[] = "Úpěl ďábelské ódy.\n.\nKonec";

// The parts of one delivered message that the tests compare. A field stays empty when its header
// or text part is missing, or when the file cannot be parsed at all.
struct Received {
    std::string subject;
    std::string text;
    std::string mark;
    std::string to;
};

// Makes a decoded body comparable with kTextUtf8 whatever line endings the transport used. It
// removes every CR, then drops the trailing newlines. For example, a, CR, LF, b, CR, LF, CR, LF
// becomes a, LF, b.
std::string normalised(std::string text)
{
    std::erase(text, '\r');
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Reads one delivered file with GMime and fills a Received. The parser and stream are unreferenced
// once the message is built. A file that yields no message gives an all-empty Received instead of
// an error, so the comparisons fail and show the cause.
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
    // The mark is compared as the header text the library wrote, for example 0x31 for
    // AGENTKV_MARK_TRAP.
    const char *mark = g_mime_object_get_header(GMIME_OBJECT(message), "X-Agentkv-Mark");
    received.mark = mark ? mark : "";
    const char *to = g_mime_object_get_header(GMIME_OBJECT(message), "To");
    received.to = to ? to : "";
    GMimeObject *body = g_mime_message_get_mime_part(message);
    // Only a message whose top part is a single text part fills text. A multipart body leaves it
    // empty.
    if (body && GMIME_IS_TEXT_PART(body)) {
        // GMime gives back a newly allocated string in UTF-8, which is freed with g_free after it
        // has been copied.
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
        received.text = normalised(text ? text : "");
        g_free(text);
    }
    g_object_unref(message);
    return received;
}

// Each test gets its own LibraryRun root, a Maildir for the user's mail, and an SMTP server that
// stores what it receives under received. The fixture never starts the server; tests that need it
// call start, and the rest rely on it being down.
class Sending : public ::testing::Test {
protected:
    // GMime must be initialised once before parse can use it.
    static void SetUpTestSuite() { g_mime_init(); }

    std::string config(const std::string &smtpUrl) const
    {
        return "[user]\nnumber = 21\nmaildir = " + (run.root() / "mail").string() +
               "\n[send]\nfrom = agent@tarvo.example\nretry_min_ms = 20\nretry_max_ms = 200\n"
               "[delivery I]\nmethod = smtp\nurl = " +
               smtpUrl +
               "\nstarttls = no\ntimeout_ms = 5000\nallowed_recipients = tarvo.example, boss@partner.example\n"
               "[delivery Q]\nmethod = smtp\nurl = " +
               smtpUrl +
               "\nstarttls = no\nrecipient = {recipient}@sms.tarvo.example\n"
               "[delivery L]\nmethod = maildir\nmaildir = " +
               outbox().string() + "\n";
    }

    // The Maildir that delivery L writes into. The tests look in its new, cur and tmp folders.
    fs::path outbox() const { return run.root() / "outbox"; }

    // Declared first because members are initialised in declaration order, and mailbox and smtp
    // both need run.root().
    LibraryRun run;
    Maildir mailbox{run.root() / "mail"};
    SmtpServer smtp{run.root() / "received"};
};

// A type L message goes to the outbox Maildir. Subject and text arrive converted, the trap mark is
// written as 0x31, and the spool file is removed once delivery is done.
TEST_F(Sending, CzechTextsArriveIntactInALocalMaildirWithTheMark)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("Recepce", 'L', kSubject, kText, AGENTKV_MARK_TRAP), 0) << run.log();

    // Delivery happens apart from the call, so the test polls until one file appears in new.
    ASSERT_TRUE(eventually([&] { return filesIn(outbox() / "new").size() == 1; })) << run.log();
    const Received received = parse(filesIn(outbox() / "new")[0]);
    EXPECT_EQ(received.subject, kSubjectUtf8);
    EXPECT_EQ(received.text, kTextUtf8);
    EXPECT_EQ(received.mark, "0x31");
    EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); })) << "delivered mail leaves the spool";
}

// A kill between the delivery into a Maildir and the spool letting go of the
// message leaves both: the next start finds the message delivered (still new,
// or already read) and does not deliver it again; a half-written copy is
// replaced.
TEST_F(Sending, AMessageDeliveredBeforeAKillIsNotDeliveredAgain)
{
    // The same kill is simulated three times. The delivered copy is left in new, moved to cur as
    // read, or moved back into tmp as if it were half written.
    for (const char *left : {"new", "cur", "tmp"}) {
        SCOPED_TRACE(left);
        ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
        ASSERT_EQ(PosliStavovouZpravu("Recepce", 'L', kSubject, kText, AGENTKV_MARK_TRAP), 0) << run.log();
        ASSERT_TRUE(eventually([&] { return filesIn(outbox() / "new").size() == 1; })) << run.log();
        ASSERT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); }));
        // The library is ended before the spool is refilled, so no sender runs while files are
        // moved.
        ASSERT_EQ(DeInicializaceKVKomunikace(), 0);

        const fs::path delivered = filesIn(outbox() / "new")[0];
        const std::string name = delivered.filename().string();
        // Copying the delivered file back into the spool under its own name recreates what a kill
        // leaves behind: one message that is both delivered and still spooled.
        fs::copy_file(delivered, run.spoolQueue() / name);
        // The suffix :2,S is how a Maildir marks a message that has been seen.
        if (std::string(left) == "cur")
            fs::rename(delivered, outbox() / "cur" / (name + ":2,S"));
        else if (std::string(left) == "tmp")
            fs::rename(delivered, outbox() / "tmp" / name);

        ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
        EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); })) << run.log();
        // Exactly one copy may remain in new and cur together. In the tmp round this holds only if
        // the half-written copy was replaced, and tmp must then be empty.
        EXPECT_EQ(filesIn(outbox() / "new").size() + filesIn(outbox() / "cur").size(), 1u);
        EXPECT_TRUE(filesIn(outbox() / "tmp").empty());
        ASSERT_EQ(DeInicializaceKVKomunikace(), 0);
        // Each round starts with an empty outbox, so the counts do not carry over from the last
        // round.
        fs::remove_all(outbox());
    }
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
    // AGENTKV_MARK_NOTICE is written as 0x01.
    EXPECT_EQ(received[1].mark, "0x01");
}

// The server is not running yet, so every attempt fails. The log showing a second attempt proves
// the message is retried while it stays spooled.
TEST_F(Sending, MailForADownServerStaysSpooledAcrossARestartUntilItReturns)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', "Ztraceno", "Spojeni", AGENTKV_MARK_NOTICE), 0);
    ASSERT_TRUE(eventually([&] { return run.log().find("attempt 2") != std::string::npos; })) << run.log();
    EXPECT_EQ(filesIn(run.spoolQueue()).size(), 1u);

    ASSERT_EQ(DeInicializaceKVKomunikace(), 0);
    ASSERT_EQ(filesIn(run.spoolQueue()).size(), 1u) << "a restart keeps the spool";
    // This reuses the configuration and work folder the run already wrote, so the library finds
    // the spool left by the first start.
    ASSERT_EQ(InicializaceKVKomunikace(run.config().c_str(), "", run.work().c_str(), ""), 0) << run.log();
    // The server starts only after the restart, so the one delivery can only come from the kept
    // spool file.
    ASSERT_TRUE(smtp.start());

    ASSERT_TRUE(eventually([&] { return smtp.received().size() == 1; })) << run.log();
    EXPECT_EQ(parse(smtp.received()[0]).subject, "Ztraceno");
    EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); }));
}

// Type F has no delivery, so the message becomes a dead letter at once. Moved back into the spool
// with a delivery F now configured, it must reach the faxes Maildir without the old reason header,
// and the dead-letter count in the health record drops to zero.
TEST_F(Sending, ADeadLetterMovedBackIntoTheSpoolGoesWhereTheMendedConfigurationSays)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("Fax 21", 'F', kSubject, kText, AGENTKV_MARK_TRAP), 0);
    // No polling is needed here: a message that can go nowhere is already a dead letter when
    // PosliStavovouZpravu returns.
    ASSERT_EQ(filesIn(run.deadLetters()).size(), 1u);
    const fs::path letter = filesIn(run.deadLetters())[0];
    ASSERT_EQ(DeInicializaceKVKomunikace(), 0);

    const fs::path faxes = run.root() / "faxes";
    fs::rename(letter, run.spoolQueue() / letter.filename());
    ASSERT_EQ(run.start(config(smtp.url()) + "[delivery F]\nmethod = maildir\nmaildir = " + faxes.string() + "\n"), 0)
        << run.log();

    ASSERT_TRUE(eventually([&] { return filesIn(faxes / "new").size() == 1; })) << run.log();
    const std::string sent = fileText(filesIn(faxes / "new")[0]);
    EXPECT_EQ(sent.find("X-Agentkv-Undeliverable"), std::string::npos) << "the old reason stays behind:\n" << sent;
    EXPECT_EQ(parse(filesIn(faxes / "new")[0]).text, kTextUtf8);
    EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); }));
    EXPECT_EQ(health().deadLetters, 0);
}

// Under a FileSizeLimit of 100, sending must fail with NotSpooled in two cases: a message that
// should be spooled and a message that should be kept as undeliverable. In both, the target
// folder's new and tmp must stay empty.
TEST_F(Sending, AFullDiskRefusesTheMessageAndLeavesNothingHalfWritten)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    const struct {
        const char *what;
        const char *recipient;
        std::uint8_t type;
        const char *folder;
    } cases[] = {
        {"spooled", "a@tarvo.example", 'I', "agentkv-spool"},
        {"kept as undeliverable", "", 'F', "undeliverable"},
    };
    for (const auto &c : cases) {
        {
            FileSizeLimit full(100);
            EXPECT_EQ(PosliStavovouZpravu(c.recipient, c.type, kSubject, kText, AGENTKV_MARK_TRAP), agentkv::NotSpooled)
                << c.what;
        }
        EXPECT_TRUE(filesIn(run.work() / c.folder / "new").empty()) << c.what;
        EXPECT_TRUE(filesIn(run.work() / c.folder / "tmp").empty()) << c.what;
    }
}

// With the spool read-only, a message to be spooled is refused and the system's error text goes to
// the log. A dead letter is still accepted because it is written to another folder.
TEST_F(Sending, AReadOnlySpoolRefusesTheMessageWithTheSystemsReason)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    const ReadOnlyFolder spool(run.work() / "agentkv-spool");
    // Some environments cannot make the folder read-only, and the test is skipped there.
    if (!spool.error().empty())
        GTEST_SKIP() << "cannot make a folder read-only here: " << spool.error();
    EXPECT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', "s", "t", 1), agentkv::NotSpooled);
    EXPECT_NE(run.log().find("Read-only file system"), std::string::npos) << run.log();
    EXPECT_EQ(PosliStavovouZpravu("", 'F', "s", "t", 1), 0) << "the dead letters are elsewhere";
}

// The first line of a file: our header with the reason, when it is a dead letter.
std::string firstLine(const fs::path &file)
{
    // When there is no newline, find returns npos and substr returns the whole text.
    const std::string text = fileText(file);
    return text.substr(0, text.find('\n'));
}

// No case here can be delivered: an unconfigured type, an empty recipient, text that is no mail
// address, or an address outside allowed_recipients. Each is still accepted with 0 as a dead
// letter whose first line names the reason, and the log gets exactly one line per case.
TEST_F(Sending, MessagesThatCanGoNowhereAreAcceptedAsDeadLettersWithTheirReason)
{
    ASSERT_EQ(run.start(config(smtp.url())), 0) << run.log();
    const struct {
        const char *recipient;
        std::uint8_t type;
        const char *reason;
    } cases[] = {
        {"a@tarvo.example", 'F', "no delivery for address type F"},
        {"a@tarvo.example", 0, "no delivery for address type 0x00"},
        // What the agent passes for a recipient line of 40 characters or more.
        {"", 'I', "the recipient is empty ([delivery I])"},
        {"", 'Q', "the recipient is empty ([delivery Q])"},
        {"Recepce", 'I', "\"Recepce\" is no mail address ([delivery I])"},
        {"a b@tarvo.example", 'I', "is no mail address"},
        {"a@tarvo.example>\r\nRCPT TO:<b@x", 'I', "is no mail address"},
        {"a%evil.example@tarvo.example", 'I', "is no mail address"},
        {"x@evil.example", 'I', "recipient \"x@evil.example\" is not allowed by [delivery I]"},
        {"boss@partner.example.evil", 'I', "is not allowed by [delivery I]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PosliStavovouZpravu(c.recipient, c.type, "s", "t", 1), 0) << c.reason;

    // The checks by index rely on filesIn listing the letters in the order the cases were sent.
    const std::vector<fs::path> letters = filesIn(run.deadLetters());
    ASSERT_EQ(letters.size(), std::size(cases)) << run.log();
    for (std::size_t i = 0; i < letters.size(); ++i) {
        EXPECT_EQ(firstLine(letters[i]).rfind("X-Agentkv-Undeliverable: ", 0), 0u) << fileText(letters[i]);
        EXPECT_NE(firstLine(letters[i]).find(cases[i].reason), std::string::npos) << firstLine(letters[i]);
        // Every case passes mark 1, written as 0x01, so finding that header shows the full message
        // is kept below the reason line.
        EXPECT_NE(fileText(letters[i]).find("X-Agentkv-Mark: 0x01"), std::string::npos) << "the message itself follows";
    }
    const std::string log = run.log();
    for (const auto &c : cases)
        EXPECT_NE(log.find(c.reason), std::string::npos) << c.reason << " in:\n" << log;
    // Counting newlines shows nothing else was logged: ten cases give ten lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(std::size(cases))) << "one line each:\n"
                                                                                             << log;
    EXPECT_TRUE(filesIn(run.spoolQueue()).empty());
    EXPECT_EQ(health().deadLetters, static_cast<std::int32_t>(std::size(cases)));

    // Allowed ones pass, by domain and by whole address.
    EXPECT_EQ(PosliStavovouZpravu("Boss@Partner.example", 'I', "s", "t", 1), 0);
    EXPECT_EQ(PosliStavovouZpravu("dispecink@tarvo.example", 'I', "s", "t", 1), 0);
    // The dead-letter count is unchanged, so both allowed messages were spooled rather than
    // rejected.
    EXPECT_EQ(filesIn(run.deadLetters()).size(), std::size(cases));
}

// A permanent 550 reply to RCPT makes the message a dead letter that carries the server's reply.
// This does not count as delivery failing.
TEST_F(Sending, ARecipientTheServerRefusesForGoodBecomesADeadLetter)
{
    ScriptedSmtpServer refusing({.rcpt = "550 5.1.1 <nikdo@tarvo.example>: no such user\r\n"});
    ASSERT_EQ(run.start(config(refusing.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("nikdo@tarvo.example", 'I', "s", "t", 1), 0);

    ASSERT_TRUE(eventually([&] { return filesIn(run.deadLetters()).size() == 1; })) << run.log();
    EXPECT_NE(firstLine(filesIn(run.deadLetters())[0]).find("550 5.1.1"), std::string::npos)
        << firstLine(filesIn(run.deadLetters())[0]);
    EXPECT_TRUE(eventually([&] { return filesIn(run.spoolQueue()).empty(); }));
    EXPECT_EQ(health().deliveryFailing, 0) << "the server works; it refused one recipient";
}

TEST_F(Sending, MessagesGoOutOldestFirst)
{
    // Spool names sort as they were made, also within one microsecond.
    std::vector<std::string> names;
    // 2000 names are made back to back. They must come out sorted, and no two may be equal.
    for (int i = 0; i < 2000; ++i)
        names.push_back(agentkv::uniqueFileName());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());

    // Held back while the server asks to try later, then sent in the order given.
    ScriptedSmtpServer server({.rcpt = "451 4.3.0 try later\r\n"});
    ASSERT_EQ(run.start(config(server.url())), 0) << run.log();
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(
            PosliStavovouZpravu("a@tarvo.example", 'I', ("Zprava " + std::to_string(100 + i)).c_str(), "t", 1), 0);
    // deliveryFailing reaching 1 shows the 451 reply was taken as a failure to try again later.
    ASSERT_TRUE(eventually([&] { return health().deliveryFailing == 1; })) << run.log();
    // From here on the server accepts, and all 30 messages must finish their DATA.
    server.setRcpt("250 ok\r\n");
    ASSERT_TRUE(eventually([&] { return server.messagesEnded() == 30; })) << run.log();

    const std::string sent = server.received();
    std::size_t at = 0;
    // Each subject is searched for from where the previous one was found, so a message sent ahead
    // of its predecessor is missed and the check fails. Numbering from 100 keeps all subjects the
    // same length, so no subject is a prefix of another.
    for (int i = 0; i < 30; ++i) {
        const std::size_t next = sent.find("Subject: Zprava " + std::to_string(100 + i), at);
        ASSERT_NE(next, std::string::npos) << "message " << i << " out of order:\n" << sent << run.log();
        at = next;
    }
}

// The subject and text hold bare CRs, a lone dot line and a MAIL FROM command. What reaches the
// server must use only CRLF pairs, end DATA once, have one MAIL command before DATA and none
// after, send the body quoted-printable, and show the subject's CR as a space.
TEST_F(Sending, ABareCarriageReturnCannotEndTheMessageEarly)
{
    ScriptedSmtpServer server({});
    ASSERT_EQ(run.start(config(server.url())), 0) << run.log();
    ASSERT_EQ(PosliStavovouZpravu("a@tarvo.example", 'I', "s\rMAIL FROM:<x@y>",
                  "text\r.\r\nMAIL FROM:<x@y>\r\n.\nkonec\n\r", AGENTKV_MARK_TRAP),
        0);
    ASSERT_TRUE(eventually([&] { return server.messagesEnded() == 1; })) << run.log();

    const std::string sent = server.received();
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // Any CR not followed by LF, and any LF not preceded by CR, fails here.
        ASSERT_FALSE(sent[i] == '\r' && (i + 1 == sent.size() || sent[i + 1] != '\n')) << "a bare CR at " << i;
        ASSERT_FALSE(sent[i] == '\n' && (i == 0 || sent[i - 1] != '\r')) << "a bare LF at " << i;
    }
    const std::size_t data = sent.find("\r\nDATA\r\n");
    ASSERT_NE(data, std::string::npos) << sent;
    // The first end-of-data sequence after DATA must also be the last one in the whole transcript.
    EXPECT_EQ(sent.find("\r\n.\r\n", data), sent.rfind("\r\n.\r\n")) << "one end of DATA only:\n" << sent;
    const std::size_t end = sent.rfind("\r\n.\r\n");
    // The first MAIL FROM anywhere must be the one that starts the line before DATA. The +2 skips
    // the CRLF that rfind matched.
    EXPECT_EQ(sent.find("MAIL FROM:"), sent.rfind("\r\nMAIL FROM:", data) + 2) << "one MAIL command before DATA";
    EXPECT_EQ(sent.find("MAIL", end), std::string::npos) << "and none after it:\n" << sent.substr(end);
    EXPECT_NE(sent.find("Content-Transfer-Encoding: quoted-printable", data), std::string::npos) << sent;
    EXPECT_NE(sent.find("\r\nSubject: s MAIL FROM:<x@y>\r\n", data), std::string::npos) << sent;
}

}  // namespace
