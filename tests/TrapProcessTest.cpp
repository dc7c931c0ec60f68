// The agent, the exchange simulator and our own mail library as processes:
// the agent dies at each step of a TRAP's hand-over to the mail library in
// turn, and every TRAP must arrive exactly once, but for a death between the
// library's spool and the agent's TRAP journal (the one window no agent can
// close alone), which mails it twice.
#include "mail602/TrapHandover.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QSet>

#include <gtest/gtest.h>

#include <map>

namespace {

class TrapProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(p.ready) << p.simulatorOutput().toStdString();
        ASSERT_TRUE(QFile::copy(QStringLiteral(AGENTKV_LIBRARY), p.dir.path("libagentkv.so")));
        ASSERT_TRUE(QDir().mkpath(p.dir.path("mail/recepce/new")));
        const QByteArray root = p.dir.path(QString()).toUtf8();
        p.dir.write("agentkv.conf", "[mailboxes]\nroot = " + root +
                                        "/mail\nscan_interval_ms = 1000\n"
                                        "[user]\nname = Recepce\nnumber = 101\nmaildir = recepce\n"
                                        "[send]\nretry_min_ms = 50\nretry_max_ms = 200\n"
                                        "[delivery *]\nmethod = maildir\nmaildir = " +
                                        root + "/outbox\n");
        p.writeIni("TrapInterval=20\r\nMSGInterval=1000\r\n[M602]\r\nCestaKeKonfiguraciMail602=" + root +
                   "/agentkv.conf\r\nCestaKPracovnimuAdresari=" + root + "\r\n");
    }

    // The mails in a Maildir folder's new/ and cur/: the Message-ID of each
    // copy, by subject. A mail the agent handed over twice has two
    // identifiers; one the library delivered twice has one twice.
    std::map<QString, QStringList> mailsIn(const QString &maildir)
    {
        std::map<QString, QStringList> mails;
        for (const char *folder : {"new", "cur"}) {
            QDirIterator files(p.dir.path(maildir + '/' + folder), QDir::Files);
            while (files.hasNext()) {
                QFile file(files.next());
                if (file.open(QIODevice::ReadOnly)) {
                    const QByteArray text = file.read(64 * 1024);
                    mails[header(text, "Subject")] << header(text, "Message-ID");
                }
            }
        }
        return mails;
    }
    static QString header(const QByteArray &text, const char *name)
    {
        const QByteArray start = '\n' + QByteArray(name).toLower() + ": ";
        const qsizetype at = text.toLower().indexOf(start);
        if (at < 0)
            return {};
        const qsizetype from = at + start.size();
        return QString::fromUtf8(text.mid(from, text.indexOf('\n', from) - from).trimmed());
    }

    bool journalHolds(const QString &subject)
    {
        QString reason;
        const auto records = TrapHandover::decode(p.dir.read(TrapHandover::FileName), &reason);
        if (!records)
            return false;
        for (const auto &record : *records)
            if (record && record->contains(subject.toUtf8()))
                return true;
        return false;
    }

    // What the simulator says its four TRAP records hold, "no TRAP" or the TRAP.
    QStringList trapRecords()
    {
        const qsizetype from = p.simulatorOutput().size();
        if (!p.command("show", "TRAP record 3"))
            return {};
        static const QRegularExpression record(QStringLiteral("TRAP record \\d: ([^\n]*)"));
        QStringList held;
        for (auto match = record.globalMatch(p.simulatorOutput().mid(from)); match.hasNext();)
            held << match.next().captured(1);
        return held;
    }
    bool trapRecordsEmpty() { return trapRecords() == QStringList(4, QStringLiteral("no TRAP")); }

    // The distinct messages of a TRAP that reached the recipient.
    int messagesOf(const QString &subject)
    {
        const QStringList copies = mailsIn("outbox")[subject];
        return int(QSet<QString>(copies.begin(), copies.end()).size());
    }

    AgentAndExchangeProcesses p;
};

// Where a kill may fall in a TRAP's hand-over, each moment made certain by
// a fault point at which the agent stops itself, and what each leaves.
struct KillMoment {
    const char *faultPoint;
    const char *what;
    // Where the TRAP stands when the agent dies there.
    bool spooled;
    bool inJournal;
    bool stillInExchange;
    // Messages of the TRAP that reach the recipient in the end.
    int messages;
};

const KillMoment kMoments[] = {
    {"trap-logged", "after the \">602 Mail:\" line, before the hand-over", false, false, true, 1},
    // The one window no agent can close alone: the library has the mail,
    // and nothing says so yet. The restart hands it over again.
    {"trap-spooled", "the mail spooled, the TRAP journal not yet written", true, false, true, 2},
    {"trap-journal-written", "the TRAP journal written, the acknowledgement not yet sent", true, true, true, 1},
    {"trap-emptied", "the exchange confirmed the record empty, the journal not yet cleared", true, true, false, 1},
};

TEST_F(TrapProcessTest, KillAtEachMomentOfTheHandOverLosesNoTrapAndMailsTwiceOnlyFromTheSpoolsWindow)
{
    // TRAP_ROUNDS kills at each moment (2).
    const int rounds = qEnvironmentVariableIsSet("TRAP_ROUNDS") ? qEnvironmentVariableIntValue("TRAP_ROUNDS") : 2;
    for (int round = 1; round <= rounds; ++round) {
        for (const KillMoment &moment : kMoments) {
            const QString subject = QStringLiteral("Trap-%1-%2").arg(QLatin1String(moment.faultPoint)).arg(round);
            SCOPED_TRACE(subject.toStdString() + ": " + moment.what);
            p.environment.insert("AGENT_FAULT_POINT", QString::fromLatin1(moment.faultPoint));
            ASSERT_TRUE(p.startAgent());
            ASSERT_TRUE(p.waitForLog("-OK- Inicializace Mail602")) << p.agentLog().join('\n').toStdString();
            const qsizetype from = p.simulatorOutput().size();
            ASSERT_TRUE(p.command("trap I dispecink@example.org|" + subject.toUtf8() + "|Linka 101", "TRAP in record"));
            const int index =
                QRegularExpression("TRAP in record (\\d)").match(p.simulatorOutput(), from).captured(1).toInt();
            ASSERT_TRUE(p.waitUntilStopped()) << p.agentLog().join('\n').toStdString();
            // What the dead agent left behind, looked at before it is gone:
            // the library's sender may still be running beside the stopped loop.
            const bool inJournal = journalHolds(subject);
            const bool stillInExchange = trapRecords().value(index) != "no TRAP";
            p.killAgent();
            const bool spooled = mailsIn("agentkv-spool").count(subject) + mailsIn("outbox").count(subject) > 0;
            EXPECT_EQ(spooled, moment.spooled);
            EXPECT_EQ(inJournal, moment.inJournal);
            EXPECT_EQ(stillInExchange, moment.stillInExchange);

            // The next run deals with what this one left.
            p.environment.remove("AGENT_FAULT_POINT");
            ASSERT_TRUE(p.startAgent());
            EXPECT_TRUE(waitFor(
                [&]() {
                    return trapRecordsEmpty() && mailsIn("agentkv-spool").empty() &&
                           messagesOf(subject) == moment.messages;
                },
                AgentAndExchangeProcesses::Patience))
                << messagesOf(subject) << " messages\n"
                << p.agentLog().join('\n').toStdString();
            ASSERT_TRUE(p.stopAgent());
            // Nothing more comes later: each message once, no copy delivered twice.
            const QStringList copies = mailsIn("outbox")[subject];
            EXPECT_EQ(copies.size(), moment.messages);
            EXPECT_EQ(messagesOf(subject), moment.messages);
        }
    }
}

}  // namespace
