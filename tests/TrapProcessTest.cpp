// The agent, the exchange simulator and our own mail library as processes:
// the agent is killed right after it has logged a TRAP's hand-over to the
// mail library, again and again, and every TRAP must arrive exactly once,
// but for kills that fall between the library's spool and the agent's TRAP
// journal (the one window no agent can close alone).
#include "mail602/TrapHandover.h"
#include "support/AgentAndExchangeProcesses.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>

namespace {

// Spins until the condition holds: a kill is to follow the moment it does.
bool assoonAs(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(AgentAndExchangeProcesses::Patience);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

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

    // The files in the spool and the outbox, where a message goes from one to the other.
    QStringList messageFiles()
    {
        QStringList files;
        for (const char *folder : {"agentkv-spool/new", "outbox/new"})
            for (const QString &name : QDir(p.dir.path(folder)).entryList(QDir::Files))
                files << p.dir.path(QString::fromLatin1(folder) + '/' + name);
        return files;
    }
    // A message of this subject appeared in the spool or the outbox.
    bool spooledSince(const QStringList &before, const QString &subject)
    {
        for (const QString &path : messageFiles()) {
            QFile file(path);
            if (!before.contains(path) && file.open(QIODevice::ReadOnly) &&
                header(file.read(4096), "Subject") == subject)
                return true;
        }
        return false;
    }

    AgentAndExchangeProcesses p;
};

TEST_F(TrapProcessTest, KillsRightAfterTheHandOverMailEachTrapOnceButInTheSpoolsWindow)
{
    // TRAP_KILLS kills (20), in turn at each moment below or all at moment TRAP_KILL_MOMENT (0-3).
    const int kills = qEnvironmentVariableIsSet("TRAP_KILLS") ? qEnvironmentVariableIntValue("TRAP_KILLS") : 20;
    const int onlyMoment =
        qEnvironmentVariableIsSet("TRAP_KILL_MOMENT") ? qEnvironmentVariableIntValue("TRAP_KILL_MOMENT") % 4 : -1;
    ASSERT_TRUE(p.startAgent());
    ASSERT_TRUE(p.waitForLog("-OK- Inicializace Mail602")) << p.agentLog().join('\n').toStdString();

    // Kills in turn at four moments: the ">602 Mail:" line, the mail in the
    // spool, the TRAP in the agent's journal, the acknowledgement at the exchange.
    const char *const moments[] = {
        "the \">602 Mail:\" line", "the mail spooled", "the TRAP journal written", "the acknowledgement sent"};
    int landedAt[4] = {};           // when each kill was sent
    std::map<QString, int> landed;  // where each kill fell, as the files and the exchange show it
    std::map<QString, QString> fell;  // the same, by the TRAP's subject
    const QString InJournal = QStringLiteral("in the TRAP journal: emptied without a mail");
    for (int k = 1; k <= kills; ++k) {
        const QString subject = QStringLiteral("Trap-%1").arg(k, 3, 10, QLatin1Char('0'));
        const QStringList filesBefore = messageFiles();
        const qsizetype from = p.simulatorOutput().size();
        ASSERT_TRUE(p.command("trap I dispecink@example.org|" + subject.toUtf8() + "|Linka 101", "TRAP in record"));
        const QString index = QRegularExpression("TRAP in record (\\d)").match(p.simulatorOutput(), from).captured(1);
        const QString acknowledgement = QStringLiteral("  01 01 0%1 00").arg(index);
        const QString logged = ">602 Mail: " + subject + " to dispecink@example.org";
        const std::function<bool()> moment[] = {
            [&]() { return p.logged(logged) > 0; },
            [&]() { return spooledSince(filesBefore, subject); },
            // Or already past it: the journal is cleared once the exchange answers.
            [&]() { return journalHolds(subject) || p.simulatorOutput().indexOf(acknowledgement, from) >= 0; },
            [&]() { return p.simulatorOutput().indexOf(acknowledgement, from) >= 0; },
        };
        const int at = onlyMoment >= 0 ? onlyMoment : k % 4;
        ASSERT_TRUE(assoonAs(moment[at])) << moments[at] << "\n" << p.agentLog().join('\n').toStdString();
        ++landedAt[at];
        p.killAgent();

        const bool spooled = mailsIn("agentkv-spool").count(subject) + mailsIn("outbox").count(subject) > 0;
        const bool inJournal = journalHolds(subject);
        const bool stillInExchange = trapRecords().value(index.toInt()) != "no TRAP";
        const QString where = !stillInExchange ? "emptied by the exchange: no second mail"
                              : inJournal      ? InJournal
                              : spooled        ? "spooled, not in the journal: mailed again"
                                               : "before the spool: mailed after the restart";
        landed[where]++;
        fell[subject] = where;
        ASSERT_TRUE(p.startAgent());
        // The new run deals with what the last one left before the next TRAP comes.
        ASSERT_TRUE(waitFor([&]() { return trapRecordsEmpty(); }, AgentAndExchangeProcesses::Patience))
            << subject.toStdString();
    }

    // Everything handed over is delivered and every record emptied.
    EXPECT_TRUE(
        waitFor([&]() { return mailsIn("outbox").size() == std::size_t(kills) && mailsIn("agentkv-spool").empty(); },
            AgentAndExchangeProcesses::Patience));
    EXPECT_TRUE(trapRecordsEmpty());
    EXPECT_TRUE(p.stopAgent());

    const auto outbox = mailsIn("outbox");
    int lost = 0;
    int handedOverTwice = 0;  // two messages of one TRAP: the agent's doing
    int deliveredTwice = 0;   // one message delivered twice: the library's sender
    for (int k = 1; k <= kills; ++k) {
        const auto found = outbox.find(QStringLiteral("Trap-%1").arg(k, 3, 10, QLatin1Char('0')));
        if (found == outbox.end()) {
            ++lost;
            continue;
        }
        const QStringList &copies = found->second;
        const qsizetype messages = QSet<QString>(copies.begin(), copies.end()).size();
        handedOverTwice += int(messages - 1);
        if (fell[found->first] == InJournal) {
            EXPECT_EQ(messages, 1) << found->first.toStdString() << ": the journal held it, yet it was mailed again";
        }
        deliveredTwice += int(copies.size() - messages);
    }
    std::cout << "kills                                   " << kills << "\n";
    for (int at = 0; at < 4; ++at)
        std::cout << "  as soon as " << moments[at] << ": " << landedAt[at] << "\n";
    std::cout << "where they fell\n";
    for (const auto &[where, count] : landed)
        std::cout << "  " << where.toStdString() << ": " << count << "\n";
    std::cout << "TRAPs lost                              " << lost << "\n"
              << "TRAPs handed to the library twice       " << handedOverTwice << "\n"
              << "messages the library delivered twice    " << deliveredTwice << "\n";
    EXPECT_EQ(lost, 0);
    // Half the kills come once the journal holds the TRAP: some of them must
    // find it there, or the journal is not what saves them.
    if (onlyMoment < 0 && kills >= 8) {
        EXPECT_GT(landed[InJournal], 0);
    }
    EXPECT_EQ(handedOverTwice, landed["spooled, not in the journal: mailed again"])
        << "only a kill between the spool and the journal hands a TRAP over twice";
}

}  // namespace
