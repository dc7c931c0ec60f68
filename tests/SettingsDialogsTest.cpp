/*
 * Drives the agent's settings dialogs, the record viewer and the folder picker the way a user
 * would. Each test writes an Agent.ini into the fixture's directory, starts the main window
 * through WindowFixture, triggers a menu action, and handles the modal dialog inside withModal's
 * second callback. Once the dialog closes, the test checks the engine's settings, the exact bytes
 * of Agent.ini, the log and the timers. withModal returns whether a dialog of the requested type
 * opened, so tests that expect no dialog check for false. The fixture classes give the tests of
 * one dialog a shared window, form pointer and ini() reader.
 */
#include "accounting/ui/USetUct.h"
#include "app/MailStateText.h"
#include "common/Cp1250.h"
#include "common/ProfileFile.h"
#include "link/ui/USetPort.h"
#include "log/ui/UInfo.h"
#include "log/ui/USetPis.h"
#include "mail602/Mail602.h"
#include "mail602/ScramblePassword.h"
#include "mail602/ui/DriveList.h"
#include "mail602/ui/USetDir.h"
#include "mail602/ui/USetM602.h"
#include "mail602/ui/USetTrap.h"
#include "platform/SerialDevice.h"
#include "support/ExchangeAgentFixture.h"
#include "support/ModalDialog.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// How a dialog is left without confirming it.
enum class Leave { CancelButton, Escape };

// Both ways must leave the dialog unconfirmed. The loops over Leave run the same body once for
// each way, so Cancel and Escape are held to the same result.
void leave(QDialog &dialog, QPushButton *cancel, Leave how)
{
    if (how == Leave::CancelButton)
        cancel->click();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
}

// The window frame is unknown before the first showing; it may shift the
// centre by its width.
bool centredOnScreen(const QWidget &dialog)
{
    // The frame's centre includes the window decorations, and it is compared with the centre of
    // the screen's available area, not the whole screen, so a taskbar or panel moves the target.
    const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    // manhattanLength sums the absolute x and y offsets. A frame 5 px off across and 3 px off down
    // gives 8 and still passes; 5 and 4 gives 9 and fails.
    return offset.manhattanLength() <= 8;
}

// --- Log settings -------------------------------------------------------------

TEST(LogSettingsDialogTest, CancelChangesNeitherFlagsNorFile)
{
    // Each pass builds a fresh WindowFixture, so the Escape pass cannot see anything the Cancel
    // pass left behind.
    for (const Leave how : {Leave::CancelButton, Leave::Escape}) {
        WindowFixture window;
        // Com_In on and Com_Out off, so the checks below can tell the stored values apart from the
        // flipped ones made in the dialog.
        const QByteArray ini = "[Log]\r\nCom_In=1\r\nCom_Out=0\r\n";
        window.agent.dir.write("Agent.ini", ini);
        TForm1 &form = window.start();
        // The first callback opens the dialog by triggering the menu action. The second runs while
        // the modal dialog is shown and must close it.
        const bool opened = withModal<TFSetPis>([&]() { form.VpisuLogu1->trigger(); },
            [&](TFSetPis &dialog) {
                EXPECT_TRUE(dialog.CheckBox1->isChecked());
                EXPECT_FALSE(dialog.CheckBox2->isChecked());
                dialog.CheckBox1->setChecked(false);
                dialog.CheckBox2->setChecked(true);
                leave(dialog, dialog.CancelBtn, how);
            });
        ASSERT_TRUE(opened);
        // The in-memory flags are checked as well as the file, because Cancel must touch neither.
        const LogFlags &flags = form.services().settings().logFlags;
        EXPECT_TRUE(flags.Com_In);
        EXPECT_FALSE(flags.Com_Out);
        EXPECT_EQ(window.agent.dir.read("Agent.ini"), ini);
    }
}

TEST(LogSettingsDialogTest, OkWritesTheSixKeysInOrderKeepsExtentAndActsAtOnce)
{
    WindowFixture window;
    // UctFile is an absolute path in the fixture directory so the stored accounting lines can be
    // read back. Extent=1 is a key the dialog does not edit, and it must survive the rewrite.
    window.agent.dir.write(
        "Agent.ini", "[Set]\r\nUctFile=" + window.agent.dir.path("DATA.NEW").toUtf8() + "\r\n[Log]\r\nExtent=1\r\n");
    TForm1 &form = window.start();
    AgentServices &engine = form.services();
    // A reply that starts with a zero byte is handled as an accounting line. The explicit size of
    // 7 (the zero plus six letters) keeps that leading zero, which the C-string constructor would
    // stop at.
    engine.accounting().HandleAccountingReply(
        QByteArray("\x00"
                   "before",
            7));
    // With Com_In on, the line is also logged with the <COM prefix.
    ASSERT_EQ(window.logEntries().last(), "<COM before");

    // Placing the window in the corner makes a dialog centred on the window clearly different from
    // one centred on the screen.
    form.move(0, 0);  // the dialog centres on the screen, not on the window
    const bool opened = withModal<TFSetPis>([&]() { form.VpisuLogu1->trigger(); },
        [](TFSetPis &dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Nastavení Logu");
            EXPECT_TRUE(centredOnScreen(dialog));
            dialog.CheckBox1->setChecked(false);  // Com_In
            dialog.CheckBox4->setChecked(true);   // TCP/IP_Out
            dialog.OKBtn->click();
        });
    ASSERT_TRUE(opened);
    // The six keys are appended after Extent in a fixed order, and every one is written.
    // Com_PureIn and TCP/IP_In were never touched, so they are stored with their default of 1.
    EXPECT_EQ(window.agent.dir.read("Agent.ini"),
        "[Set]\r\nUctFile=" + window.agent.dir.path("DATA.NEW").toUtf8() +
            "\r\n[Log]\r\nExtent=1\r\nCom_In=0\r\nCom_PureIn=1\r\nCom_Out=0\r\nCom_LocOut=0\r\n"
            "TCP/IP_In=1\r\nTCP/IP_Out=1\r\n");
    // Extent was read at start and must still hold in memory after the dialog rewrote the section.
    EXPECT_TRUE(engine.settings().logFlags.Extent);

    // The next accounting line is stored but no longer logged.
    const int lines = engine.log().lineCount();
    // Size 6 covers the zero byte plus "after".
    engine.accounting().HandleAccountingReply(
        QByteArray("\x00"
                   "after",
            6));
    // Com_In is now off, so the log gains no line, while DATA.NEW still receives the line below.
    EXPECT_EQ(engine.log().lineCount(), lines);
    // Each accounting line is appended to the file with CRLF, whether or not it was logged.
    EXPECT_EQ(window.agent.dir.read("DATA.NEW"), "before\r\nafter\r\n");
}

TEST(LogSettingsDialogTest, OkWithoutChangesStillWritesAllSixKeys)
{
    WindowFixture window;
    TForm1 &form = window.start();
    // No file exists yet, so OK must create it with only the [Log] section.
    ASSERT_FALSE(window.agent.dir.exists("Agent.ini"));
    withModal<TFSetPis>([&]() { form.VpisuLogu1->trigger(); }, [](TFSetPis &dialog) { dialog.OKBtn->click(); });
    // These are the defaults the dialog opens with: Com_In, Com_PureIn and TCP/IP_In on, the rest
    // off.
    EXPECT_EQ(window.agent.dir.read("Agent.ini"),
        "[Log]\r\nCom_In=1\r\nCom_PureIn=1\r\nCom_Out=0\r\nCom_LocOut=0\r\n"
        "TCP/IP_In=1\r\nTCP/IP_Out=0\r\n");
}

// --- Record viewer --------------------------------------------------------------

// A double click as the user makes it: a click, then the second press.
void doubleClick(QListView *list, QPoint at)
{
    // The plain click selects the row under the pointer first; the double click then opens the
    // viewer for that selection.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

TEST(RecordViewerTest, DoubleClickShowsTheSelectedLineWholeAndNothingWithoutSelection)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\r\n");
    TForm1 &form = window.start();
    EventLog &log = form.services().log();
    // The run of 300 characters is followed by accented text, so a viewer that truncates or
    // re-encodes the line would fail the endsWith check.
    const QString longText = QString(300, u'x') + QStringLiteral(" konec řádku");
    log.WriteLog({Event::AccountingLine, {longText}});
    // The list is refreshed before the form is shown, so the new line is in the model when its row
    // is located.
    log.refreshView();
    form.show();
    // Row geometry from visualRect is only meaningful once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QModelIndex last = form.ListBox1->model()->index(log.lineCount() - 1, 0);

    QString shown;
    const bool opened =
        withModal<TFInfo>([&]() { doubleClick(form.ListBox1, form.ListBox1->visualRect(last).center()); },
            [&](TFInfo &viewer) {
                EXPECT_EQ(viewer.windowTitle(), "Info");
                EXPECT_TRUE(viewer.Memo1->isReadOnly());
                // Word wrap at the widget's width lets the viewer show a long line whole.
                EXPECT_EQ(viewer.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
                shown = viewer.Memo1->toPlainText();
                viewer.CancelBtn->click();
            });
    ASSERT_TRUE(opened);
    // The viewer shows the full logged line, time prefix included, not just the text written.
    EXPECT_EQ(shown, log.line(log.lineCount() - 1));
    EXPECT_TRUE(shown.endsWith(longText));

    // With no selection and a point low in the list, no viewer may open, so withModal must report
    // false.
    form.ListBox1->selectionModel()->clearSelection();
    ASSERT_EQ(log.selectedRow(), -1);
    EXPECT_FALSE(withModal<TFInfo>([&]() { doubleClick(form.ListBox1, QPoint(2, 400)); }, [](TFInfo &) {}));
}

TEST(RecordViewerTest, AMailLineComesWithTheMailLibrarysStateNow)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\r\n");
    FixtureControl &script = *window.agent.mail.script;
    // These figures are set before start, so the mail library reports 3 waiting messages with the
    // oldest 600 s old, one dead letter, and failing delivery.
    script.health.spoolWaiting = 3;
    script.health.oldestWaitingSince = window.agent.clock.now().toSecsSinceEpoch() - 600;
    script.health.deadLetters = 1;
    script.health.deliveryFailing = 1;
    FixtureControl::setText(script.health.lastDeliveryError, "/var/mail/dispecink: Read-only file system");
    TForm1 &form = window.start();
    EventLog &log = form.services().log();
    // Failing delivery is already reported as an error line during start.
    ASSERT_TRUE(
        window.logEntries().contains("!Err Doručování pošty selhává: /var/mail/dispecink: Read-only file system"));
    log.refreshView();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    // Opens the viewer on the given row, reads its text and closes it with Cancel. It returns an
    // empty string if no viewer opened.
    const auto viewerText = [&](int row) {
        QString shown;
        withModal<TFInfo>(
            [&]() {
                const QModelIndex index = form.ListBox1->model()->index(row, 0);
                doubleClick(form.ListBox1, form.ListBox1->visualRect(index).center());
            },
            [&](TFInfo &viewer) {
                shown = viewer.Memo1->toPlainText();
                viewer.CancelBtn->click();
            });
        return shown;
    };
    // The row in the list is taken to be the same as the entry's position in logEntries.
    const int failing =
        int(window.logEntries().indexOf("!Err Doručování pošty selhává: /var/mail/dispecink: Read-only file system"));
    const QString shown = viewerText(failing);
    // A mail line gets a blank line and then the library's state block appended.
    EXPECT_TRUE(shown.startsWith(log.line(failing) + "\n\nStav pošty podle knihovny agentkv:\n"))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("\nVe frontě k odeslání: 3, nejstarší od ")) << shown.toStdString();
    // The oldest message is 600 s old, and 600 / 60 gives the "10 min" shown as the waiting time.
    EXPECT_TRUE(shown.contains("(čeká 10 min)\nNedoručitelné zprávy: 1\nDoručování: selhává\n")) << shown.toStdString();
    // The start line is not a mail line, so the viewer shows it alone, with no state block.
    EXPECT_EQ(viewerText(0), log.line(0)) << "the start line is no mail line";
}

// A line counts as mail by its prefix (>602, <602, Mail, Name:, <COM TRAP:) or by an error or OK
// text about 602, Mail602, delivery or TRAP state. "602" inside an IP line's text does not count.
TEST(RecordViewerTest, MailLinesAreKnownByTheirPrefixOrWhatTheySayAbout)
{
    const struct {
        const char *line;
        bool mail;
    } cases[] = {
        {"14:05:09.3  >602 Mail: Porucha to dispecink", true},
        {"14:05:09.3  <602 Změny ve schránkách", true},
        {"14:05:09.3  Mail dispecink > Chyba komunikace s ústřednou", true},
        {"14:05:09.3  Name:Recepce Tel:21 sms:1,fax:0,hlas:0", true},
        {"14:05:09.3  <COM TRAP: Internet to dispecink", true},
        {"14:05:09.3  !Err 602 Chyba PosliStavovouZpravu : 5", true},
        {"14:05:09.3  !Err Chyba při inicializaci Mail602", true},
        {"14:05:09.3  -OK- Doručování pošty obnoveno", true},
        {"14:05:09.3  !Err Chyba zápisu stavu TRAPů do /var/lib/x: open", true},
        {"14:05:09.3  <COM Stav linek", false},
        {"14:05:09.3  !Err Ústředna není dostupná", false},
        {"14:05:09.3  <IP:10.0.0.1:3 Čtení SMS 602", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isMailLogLine(QString::fromUtf8(c.line)), c.mail) << c.line;

    // With no figures at all, a single sentence replaces the whole block.
    EXPECT_EQ(describeMailState(std::nullopt), "Stav pošty: knihovna agentkv jej nehlásí.");
    // Default-constructed figures print "unknown" for the counts, report delivery as fine and say
    // nothing was delivered or read yet.
    MailHealthFigures started;
    EXPECT_EQ(describeMailState(started),
        "Stav pošty podle knihovny agentkv:\n"
        "Ve frontě k odeslání: neznámo\n"
        "Nedoručitelné zprávy: neznámo\n"
        "Doručování: v pořádku\n"
        "Poslední doručení: zatím žádné\n"
        "Schránky: zatím nečteny");
    MailHealthFigures failed;
    failed.initError = "no configuration file given";
    // Setting the counts to 0 prints 0 instead of "unknown", so an unset figure and a zero one
    // stay distinct.
    failed.spoolWaiting = 0;
    failed.deadLetters = 0;
    failed.backendReachable = false;
    // A scan time, its duration and an error together with an unreachable backend turn the last
    // line into the "some cannot be read" form, with the time formatted and the milliseconds in
    // brackets.
    failed.lastScanAt = QDateTime(QDate(2026, 1, 15), QTime(14, 5, 8));
    failed.lastScanMs = 30000;
    failed.scanError = QStringLiteral("imaps://mail.example.cz: Login denied");
    EXPECT_EQ(describeMailState(failed),
        "Stav pošty podle knihovny agentkv:\n"
        "Inicializace selhala: no configuration file given\n"
        "Ve frontě k odeslání: 0\n"
        "Nedoručitelné zprávy: 0\n"
        "Doručování: v pořádku\n"
        "Poslední doručení: zatím žádné\n"
        "Schránky: některé nelze číst, poslední kontrola 15. 1. 2026 14:05:08 (30000 ms): "
        "imaps://mail.example.cz: Login denied");
}

TEST(RecordViewerTest, DoubleClickBesideTheLinesShowsTheSelectedLine)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\r\n");
    TForm1 &form = window.start();
    EventLog &log = form.services().log();
    log.refreshView();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // This point is 2 px above the viewport's bottom edge. The assertion below confirms that no
    // row lies there.
    const QPoint below(2, form.ListBox1->viewport()->height() - 2);
    ASSERT_FALSE(form.ListBox1->indexAt(below).isValid()) << "room below the lines";
    form.ListBox1->setCurrentIndex(form.ListBox1->model()->index(0, 0));
    ASSERT_EQ(log.selectedRow(), 0);

    // A click on empty space must not clear the current selection.
    QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(log.selectedRow(), 0) << "a click beside the lines keeps the selection";
    QString shown;
    // A double click beside the lines still opens the viewer, and it shows the kept selection.
    const bool opened = withModal<TFInfo>([&]() { doubleClick(form.ListBox1, below); },
        [&](TFInfo &viewer) {
            shown = viewer.Memo1->toPlainText();
            viewer.CancelBtn->click();
        });
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown, log.line(0));
}

// --- Serial port ------------------------------------------------------------------

class SerialPortDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture must have linked a simulated exchange before Agent.ini can name its port.
        ASSERT_TRUE(exchange.linked);
        // Port names the exchange's device. ReadUct=0 keeps the accounting download out of the
        // request count, and the Timer keys set the polling pace.
        exchange.agent.dir.write("Agent.ini",
            "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\nReadUct=0\r\n[Timer]\r\nInterval=10\r\nMaxTick=1000\r\n");
        form = &window.start(exchange.agent.environment());
        // Waiting for the first request makes sure the link is up before any test opens the
        // dialog.
        ASSERT_TRUE(waitFor([&]() { return exchange.simulator.requests().size() == 1; }));
    }
    QByteArray ini() const { return exchange.agent.dir.read("Agent.ini"); }

    // Members are built in declaration order, so the exchange exists before the window starts, and
    // the window is torn down first.
    ExchangeAgentFixture exchange;
    WindowFixture window;
    TForm1 *form = nullptr;
};

TEST_F(SerialPortDialogTest, OkKeepsADevicePathIntactReopensAndAsksForTheLineNumbers)
{
    const QByteArray before = ini();
    AgentServices &engine = form->services();
    form->move(0, 0);  // the dialog centres on the screen, not on the window
    const bool opened = withModal<TFSetPort>([&]() { form->Volbasriovhoportu1->trigger(); },
        [&](TFSetPort &dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Serial port selection");
            EXPECT_TRUE(centredOnScreen(dialog));
            EXPECT_EQ(dialog.ComboBox1->itemText(0), "COM 1");
            EXPECT_EQ(dialog.ComboBox1->itemText(3), "COM 4");
            // A device path that no list entry matches is shown in the box as it is.
            EXPECT_EQ(dialog.ComboBox1->currentText(), exchange.agent.dir.path("exchange"));
            // Held, so the queued request can be seen before the tick sends it.
            engine.pollingCycle().stopTick();
            dialog.BitBtn1->click();
        });
    ASSERT_TRUE(opened);
    EXPECT_EQ(engine.settings().Port, exchange.port());
    // Confirming an unchanged port leaves Agent.ini byte for byte as it was.
    EXPECT_EQ(ini(), before);
    // OK reopens the port, clears the status text, resets the link state and timeouts, and queues
    // one request under key "V".
    EXPECT_TRUE(engine.commPack().IsOpen());
    EXPECT_EQ(engine.log().statusText(), "");
    EXPECT_EQ(engine.pollingCycle().linkState(), LinkState::Idle);
    EXPECT_EQ(engine.pollingCycle().timeoutCount(), 0);
    EXPECT_EQ(engine.pollingCycle().requestQueue().keys(), QStringList{"V"});

    engine.pollingCycle().startTick();
    EXPECT_TRUE(waitFor([&]() { return exchange.simulator.requests().size() == 2; }));
    // Once the tick runs again, the queued request goes out and is identical to the one sent at
    // start.
    EXPECT_EQ(exchange.requestMessages().back(), exchange.requestMessages().front());
}

TEST_F(SerialPortDialogTest, ChoosingComFourReplacesTheDeviceAndKeepsTheMode)
{
    AgentServices &engine = form->services();
    withModal<TFSetPort>([&]() { form->Volbasriovhoportu1->trigger(); },
        [](TFSetPort &dialog) {
            // Entry 3 is "COM 4", as the previous test showed.
            dialog.ComboBox1->setCurrentIndex(3);
            dialog.BitBtn1->click();
        });
    // The device part is replaced, but the mode suffix from the old setting is kept.
    EXPECT_EQ(engine.settings().Port, "COM4:9600,N,8,1");
    EXPECT_TRUE(ini().startsWith("[Set]\r\nPort=COM4:9600,N,8,1\r\n"));
    // The closed port and the status are only checked where no COM4 character device exists on
    // this machine.
    if (!isCharacterDevice(serialDeviceLocation("COM4"))) {
        EXPECT_FALSE(engine.commPack().IsOpen());
        EXPECT_EQ(engine.log().statusText(), "Nevhodný COM");
    }
}

TEST_F(SerialPortDialogTest, CancelEscapeAndEnterChangeNothing)
{
    const QByteArray before = ini();
    AgentServices &engine = form->services();
    // Key 0 stands for clicking BitBtn2. Return is checked too, so it must not confirm the dialog
    // either.
    for (const int key : {0, int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        withModal<TFSetPort>([&]() { form->Volbasriovhoportu1->trigger(); },
            [key](TFSetPort &dialog) {
                dialog.ComboBox1->setCurrentIndex(2);
                if (key == 0)
                    dialog.BitBtn2->click();
                else
                    QTest::keyClick(&dialog, Qt::Key(key));
            });
        // The selection of entry 2 made in the dialog must never reach the settings.
        EXPECT_EQ(engine.settings().Port, exchange.port()) << key;
    }
    EXPECT_EQ(ini(), before);
    EXPECT_TRUE(engine.commPack().IsOpen());
    // Nothing new to send: no line-number request waits or went out.
    EXPECT_TRUE(engine.pollingCycle().requestQueue().isEmpty());
    // Only the request sent during SetUp has reached the simulator.
    EXPECT_EQ(exchange.simulator.requests().size(), 1u);
}

TEST_F(SerialPortDialogTest, AMissingDeviceLeavesThePortClosedAndSaysNevhodnyCom)
{
    AgentServices &engine = form->services();
    const QString missing = exchange.agent.dir.path("gone") + ":9600,N,8,1";
    // changePort reports failure for a device that does not exist.
    EXPECT_FALSE(engine.changePort(missing));
    EXPECT_FALSE(engine.commPack().IsOpen());
    EXPECT_EQ(engine.log().statusText(), "Nevhodný COM");
    // Both timers are disabled, so nothing polls a closed port.
    EXPECT_FALSE(engine.pollingCycle().timerMSG().isEnabled());
    EXPECT_FALSE(engine.pollingCycle().timerSMS().isEnabled());
    // The new value is written to the file before the open is attempted, so it stays there even
    // though the open failed.
    EXPECT_TRUE(ini().contains("Port=" + missing.toUtf8() + "\r\n")) << "stored before opening";
}

TEST(SerialPortChoiceTest, SettingsTooShortToNameAPortEndTheCommandWithAnErrorLine)
{
    // An empty value, one letter and the bare prefix are all too short to name a port.
    for (const QByteArray port : {"", "C", "COM"}) {
        SCOPED_TRACE(port.toStdString());
        WindowFixture window;
        const QByteArray ini = "[Set]\r\nPort=" + port + "\r\n";
        window.agent.dir.write("Agent.ini", ini);
        TForm1 &form = window.start();
        // No dialog opens; the command ends with an error line instead.
        EXPECT_FALSE(withModal<TFSetPort>([&]() { form.Volbasriovhoportu1->trigger(); }, [](TFSetPort &) {}));
        const QString line = "Agent.ini: Port=" + port + " je příliš krátké nastavení, sériový port nelze zvolit";
        EXPECT_EQ(window.logEntries().last(), "!Err " + line);
        // The status bar shows the same text as the log, but with the prefix padded by spaces.
        EXPECT_EQ(form.services().log().statusText(), "!Err     " + line);
        EXPECT_EQ(window.agent.dir.read("Agent.ini"), ini);
    }
}

TEST(SerialPortChoiceTest, ADeviceBeyondTheListIsOfferedAndKeptOnOk)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\r\nPort=COM7:9600,N,8,1\r\n");
    TForm1 &form = window.start();
    ASSERT_TRUE(withModal<TFSetPort>([&]() { form.Volbasriovhoportu1->trigger(); },
        [](TFSetPort &dialog) {
            // A device beyond the four listed entries is still offered as the current text.
            EXPECT_EQ(dialog.ComboBox1->currentText(), "COM7");
            dialog.BitBtn1->click();
        }));
    EXPECT_EQ(form.services().settings().Port, "COM7:9600,N,8,1");
    // Confirming it rewrites nothing, because the stored value is unchanged.
    EXPECT_EQ(window.agent.dir.read("Agent.ini"), "[Set]\r\nPort=COM7:9600,N,8,1\r\n");
}

TEST(SerialPortChoiceTest, ANetworkLineIsShownAsItIsKeptOnCancelAndOkAndReplacedByADevice)
{
    WindowFixture window;
    // Nobody listens there: the agent tries again and again, which the dialog does not mind.
    const QByteArray ini = "[Set]\r\nPort=rfc2217://127.0.0.1:1:19200,E,8,1\r\n";
    window.agent.dir.write("Agent.ini", ini);
    TForm1 &form = window.start();
    // The first pass cancels and the second confirms; neither may alter the network line.
    for (const bool ok : {false, true}) {
        ASSERT_TRUE(withModal<TFSetPort>([&]() { form.Volbasriovhoportu1->trigger(); },
            [ok](TFSetPort &dialog) {
                // The box shows the network address without the trailing mode ":19200,E,8,1".
                EXPECT_EQ(dialog.ComboBox1->currentText(), "rfc2217://127.0.0.1:1");
                EXPECT_EQ(dialog.ComboBox1->itemText(0), "COM 1") << "the devices are still offered";
                (ok ? dialog.BitBtn1 : dialog.BitBtn2)->click();
            }));
        EXPECT_EQ(form.services().settings().Port, "rfc2217://127.0.0.1:1:19200,E,8,1") << ok;
        EXPECT_EQ(window.agent.dir.read("Agent.ini"), ini) << ok;
    }
    ASSERT_TRUE(withModal<TFSetPort>([&]() { form.Volbasriovhoportu1->trigger(); },
        [](TFSetPort &dialog) {
            // Entry 2 is "COM 3". Choosing it replaces the URL, while the mode 19200,E,8,1 carries
            // over to the device.
            dialog.ComboBox1->setCurrentIndex(2);
            dialog.BitBtn1->click();
        }));
    EXPECT_EQ(form.services().settings().Port, "COM3:19200,E,8,1");
    EXPECT_EQ(window.agent.dir.read("Agent.ini"), "[Set]\r\nPort=COM3:19200,E,8,1\r\n");
}

// --- Accounting -----------------------------------------------------------------

class AccountingDialogTest : public ::testing::Test {
protected:
    void start(const QByteArray &setKeys)
    {
        // Every test's file starts with a [Set] section followed by the given keys.
        window.agent.dir.write("Agent.ini", "[Set]\r\n" + setKeys);
        form = &window.start();
    }
    bool open(const std::function<void(TFSetUct &)> &act)
    {
        return withModal<TFSetUct>([this]() { form->tovn1->trigger(); }, act);
    }
    QByteArray ini() const { return window.agent.dir.read("Agent.ini"); }
    const AgentSettings &settings() { return form->services().settings(); }
    // The accounting download counts as running exactly when the UR timer is enabled.
    bool downloading() { return form->services().pollingCycle().timerUR().isEnabled(); }

    WindowFixture window;
    TForm1 *form = nullptr;
};

TEST_F(AccountingDialogTest, CancelChangesNeitherSettingsNorFileNorTimer)
{
    start("ReadUct=0\r\nUctFile=a.txt\r\n");
    for (const Leave how : {Leave::CancelButton, Leave::Escape}) {
        // Both boxes are toggled and the file name edited, so any leak of dialog state into the
        // settings would show.
        ASSERT_TRUE(open([how](TFSetUct &dialog) {
            dialog.CheckBoxUR->click();
            dialog.CheckBoxIP->click();
            dialog.EditUR->setText("b.txt");
            leave(dialog, dialog.BitBtnCancel, how);
        }));
        EXPECT_FALSE(settings().ReadUct);
        EXPECT_FALSE(settings().SendUct);
        EXPECT_EQ(settings().UctFile, "a.txt");
        EXPECT_FALSE(downloading());
        // The file keeps its original two keys; no SendUct key is added.
        EXPECT_EQ(ini(), "[Set]\r\nReadUct=0\r\nUctFile=a.txt\r\n");
    }
}

TEST_F(AccountingDialogTest, UncheckingGreysTheFileAtOnceAndOkStopsTheDownloadKeepingTheName)
{
    start("ReadUct=1\r\n");
    // The UR timer is switched on by hand so the test can see OK switch it off.
    form->services().pollingCycle().setAccountingTimer(true);
    ASSERT_TRUE(open([](TFSetUct &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Nastavení účtování");
        EXPECT_TRUE(dialog.EditUR->isEnabled());
        dialog.EditUR->setText("účty.txt");
        // Unchecking greys the file field at once, before OK is pressed.
        dialog.CheckBoxUR->click();
        EXPECT_FALSE(dialog.EditUR->isEnabled());
        dialog.CheckBoxIP->click();
        dialog.BitBtnOK->click();
    }));
    EXPECT_FALSE(downloading());
    EXPECT_FALSE(settings().ReadUct);
    EXPECT_TRUE(settings().SendUct);
    // The file name is kept even though the download is now off.
    EXPECT_EQ(settings().UctFile, QStringLiteral("účty.txt"));
    // All three keys are written, and the name is stored in its single-byte form, not as UTF-8.
    EXPECT_EQ(ini(), "[Set]\r\nReadUct=0\r\nSendUct=1\r\nUctFile=\xfa\xe8ty.txt\r\n");
}

TEST_F(AccountingDialogTest, CheckingStartsTheDownloadAtOnceBeforeAnyLineNumbers)
{
    start("ReadUct=0\r\n");
    ASSERT_FALSE(downloading());
    ASSERT_TRUE(open([](TFSetUct &dialog) {
        EXPECT_FALSE(dialog.EditUR->isEnabled());
        dialog.CheckBoxUR->click();
        EXPECT_TRUE(dialog.EditUR->isEnabled());
        dialog.BitBtnOK->click();
    }));
    // The download starts as soon as OK is pressed, without waiting for the line numbers.
    EXPECT_TRUE(downloading());
    // With no UctFile key present, the default name DATA.NEW is written out.
    EXPECT_EQ(ini(), "[Set]\r\nReadUct=1\r\nSendUct=0\r\nUctFile=DATA.NEW\r\n");
}

TEST_F(AccountingDialogTest, SearchTakesTheChosenFullNameAndKeepsTheTypedOneOnCancel)
{
    start("UctFile=typed.txt\r\n");
    const QString chosen = window.agent.dir.path("ucto/DATA.NEW");
    struct Case {
        QString answer;  // what the file dialog gives back; empty: cancelled
        QString expected;
    };
    // The first case returns a full path from the chooser; the second returns empty, which stands
    // for a cancelled file dialog.
    for (const Case &c : {Case{chosen, chosen}, Case{QString(), "typed.txt"}}) {
        QString proposed;
        ASSERT_TRUE(open([&](TFSetUct &dialog) {
            // The replaced chooser records the name the dialog proposes and answers without
            // showing a real file dialog.
            dialog.setFileChooser([&](QWidget *, const QString &name) {
                proposed = name;
                return c.answer;
            });
            dialog.Button1->click();
            dialog.BitBtnOK->click();
        }));
        // The chooser is always offered the typed name, not a path built from it.
        EXPECT_EQ(proposed, "typed.txt");
        EXPECT_EQ(settings().UctFile, c.expected);
        EXPECT_TRUE(ini().contains("\r\nUctFile=" + c.expected.toUtf8() + "\r\n"));
        // Resetting the in-memory name makes the second case start from typed.txt again.
        form->services().settings().UctFile = "typed.txt";
    }
}

// --- Mail602 and local TRAPs ------------------------------------------------------

QByteArray scrambled(QByteArray plain)
{
    // Produces the Heslo value as the agent stores it, for building and comparing Agent.ini
    // contents.
    return ScramblePassword(plain, ScrambleDirection::Storing);
}

// Every setting the two dialogs edit, to compare before and after.
QByteArrayList editedFields(const Mail602Settings &s)
{
    // addressType becomes a one-byte array so every field fits a single list that compares in one
    // step.
    return {s.configurationPath, s.workingDirectory, s.user, s.password, s.recipient,
        QByteArray(1, char(s.addressType)), s.subject, s.linkLostText, s.linkRestoredText};
}

bool hasBorderIcons(const QWidget &dialog)
{
    // True if any title-bar control or system menu hint is set.
    return dialog.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                      Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
}

QColor textColour(const QDialog &dialog, const QString &labelText)
{
    // Returns the colour of the first label with exactly this text. An invalid QColor comes back
    // when no label matches, and it compares unequal to any real colour.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->text() == labelText)
            return label->palette().color(QPalette::WindowText);
    return {};
}

class MailDialogTest : public ::testing::Test {
protected:
    // Settings of both sections, as a user left them; the stored address
    // type 'F' is one that no entry of the list offers.
    static QByteArray storedIni()
    {
        // The password is scrambled from its Cp1250 bytes and the subject stored in Cp1250,
        // matching what the agent itself writes.
        return "[M602]\r\nCestaKeKonfiguraciMail602=/etc/m602.cfg\r\nUzivatel=agent\r\nHeslo=" +
               scrambled(toCp1250(QStringLiteral("tajné 1"))) +
               "\r\nCestaKPracovnimuAdresari=/var/tmp\r\n"
               "[Trapy]\r\nAdresaPrijemce=dohled@firma.cz\r\nTypAdresyPrijemce=F\r\nSubject=" +
               toCp1250(QStringLiteral("Ústředna")) + "\r\nZpravaComOn=Zpet\r\nZpravaComOff=Pryc\r\n";
    }
    void start(const QByteArray &agentIni) { form = &window.startWith(agentIni); }
    bool openM602(const std::function<void(TFSetM602 &)> &act)
    {
        return withModal<TFSetM602>([this]() { form->Mail6021->trigger(); }, act);
    }
    bool openTrap(const std::function<void(TFSetTrap &)> &act)
    {
        return withModal<TFSetTrap>([this]() { form->LoklnTrapy1->trigger(); }, act);
    }
    QByteArray ini() const { return window.agent.dir.read("Agent.ini"); }
    // It is assumed that mail() is non-null in every test using this fixture.
    Mail602Settings &settings() { return form->services().mail()->settings(); }

    WindowFixture window;
    TForm1 *form = nullptr;
};

TEST_F(MailDialogTest, BothOpenOnTheStoredValuesWithTheirLimitsLabelsAndLook)
{
    start(storedIni());
    form->move(0, 0);  // the TRAP dialog centres on the screen, not on the window
    ASSERT_TRUE(openM602([](TFSetM602 &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Nastavení Mail602");
        EXPECT_FALSE(hasBorderIcons(dialog));
        // HelpContext is an ordinary dynamic property on the dialog.
        EXPECT_EQ(dialog.property("HelpContext").toInt(), 101);
        EXPECT_EQ(dialog.MaskEdit1->text(), "/etc/m602.cfg");
        EXPECT_EQ(dialog.MaskEdit2->text(), "/var/tmp");
        EXPECT_EQ(dialog.MaskEdit3->text(), "agent");
        // The stored Heslo is unscrambled before it is shown.
        EXPECT_EQ(dialog.MaskEdit4->text(), QStringLiteral("tajné 1"));
        for (const QLineEdit *field : {dialog.MaskEdit1, dialog.MaskEdit2, dialog.MaskEdit3})
            EXPECT_EQ(field->maxLength(), 100);
        EXPECT_EQ(dialog.MaskEdit4->maxLength(), 20);
        EXPECT_EQ(dialog.MaskEdit4->echoMode(), QLineEdit::Password);
        // The echo character comes from the style hint, so the style must be set to give '*'.
        EXPECT_EQ(dialog.MaskEdit4->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, dialog.MaskEdit4),
            '*');
        EXPECT_EQ(dialog.BitBtn1->text(), "Zrušit");
        EXPECT_TRUE(dialog.BitBtn2->isDefault());
        dialog.BitBtn1->click();
    }));
    ASSERT_TRUE(openTrap([](TFSetTrap &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Nastavení lokálních TRAPů");
        EXPECT_FALSE(hasBorderIcons(dialog));
        EXPECT_TRUE(centredOnScreen(dialog));
        EXPECT_EQ(dialog.property("HelpContext").toInt(), 104);
        EXPECT_EQ(dialog.MaskEdit3->text(), "dohled@firma.cz");
        EXPECT_EQ(dialog.MaskEdit4->text(), QStringLiteral("Ústředna"));
        EXPECT_EQ(dialog.MaskEdit2->text(), "Pryc");
        EXPECT_EQ(dialog.MaskEdit1->text(), "Zpet");
        for (const QLineEdit *field : {dialog.MaskEdit1, dialog.MaskEdit2, dialog.MaskEdit3, dialog.MaskEdit4})
            EXPECT_EQ(field->maxLength(), 100);
        EXPECT_EQ(dialog.ComboBox1->currentIndex(), -1) << "'F' is no entry";
        QStringList entries;
        for (int i = 0; i < dialog.ComboBox1->count(); ++i)
            entries << dialog.ComboBox1->itemText(i);
        EXPECT_EQ(entries,
            (QStringList{"--------", "Internet", "Sms", "Mail602-vnější", "Mail602-lokální", "Zmodem"}));
        EXPECT_FALSE(dialog.ComboBox1->isEditable());
        // The label colours are read from each label's own palette.
        EXPECT_EQ(textColour(dialog, QStringLiteral("Chyba komunikace s ústřednou")), QColor(Qt::red));
        EXPECT_EQ(textColour(dialog, QStringLiteral("Obnova komunikace s ústřednou")), QColor(0, 128, 0));
        EXPECT_EQ(dialog.BitBtn1->text(), "Zrušit");
        dialog.BitBtn1->click();
    }));
}

TEST_F(MailDialogTest, CancelInEitherDialogChangesNeitherSettingsNorFile)
{
    start(storedIni());
    // Snapshot of every edited field, to compare after both dialogs have been left twice.
    const QByteArrayList before = editedFields(settings());
    for (const Leave how : {Leave::CancelButton, Leave::Escape}) {
        ASSERT_TRUE(openM602([how](TFSetM602 &dialog) {
            for (QLineEdit *field : {dialog.MaskEdit1, dialog.MaskEdit2, dialog.MaskEdit3, dialog.MaskEdit4})
                field->setText("jiné");
            leave(dialog, dialog.BitBtn1, how);
        }));
        ASSERT_TRUE(openTrap([how](TFSetTrap &dialog) {
            for (QLineEdit *field : {dialog.MaskEdit1, dialog.MaskEdit2, dialog.MaskEdit3, dialog.MaskEdit4})
                field->setText("jiné");
            dialog.ComboBox1->setCurrentIndex(1);
            leave(dialog, dialog.BitBtn1, how);
        }));
    }
    // Neither the in-memory settings nor the file may change after four cancelled dialogs.
    EXPECT_EQ(editedFields(settings()), before);
    EXPECT_EQ(ini(), storedIni());
}

TEST_F(MailDialogTest, Mail602OkWritesItsFourKeysInOrderWithThePasswordScrambled)
{
    start("[Set]\r\n");
    const QString password = QStringLiteral("nové heslo");
    ASSERT_TRUE(openM602([&](TFSetM602 &dialog) {
        dialog.MaskEdit1->setText("/etc/m602.cfg");
        dialog.MaskEdit2->setText("/var/tmp");
        dialog.MaskEdit3->setText(QStringLiteral("správce"));
        dialog.MaskEdit4->setText(password);
        dialog.BitBtn2->click();
    }));
    const QByteArray stored = scrambled(toCp1250(password));
    // A fresh [M602] section follows an empty line, with the keys in the order configuration path,
    // working directory, user, password.
    EXPECT_EQ(ini(), "[Set]\r\n\r\n[M602]\r\nCestaKeKonfiguraciMail602=/etc/m602.cfg\r\n"
                     "CestaKPracovnimuAdresari=/var/tmp\r\nUzivatel=spr\xe1vce\r\nHeslo=" + stored + "\r\n");
    EXPECT_NE(stored, toCp1250(password)) << "never in plain text";
    // In "nové heslo" the letters n, o, v and é take bytes 0 to 3 in Cp1250, so the space sits at
    // index 4 and must still be there after scrambling.
    EXPECT_EQ(stored.indexOf(' '), 4) << "a space stays a space";
    EXPECT_EQ(settings().password, toCp1250(password)) << "the bridge keeps the plain password";
    EXPECT_EQ(settings().user, "spr\xe1vce");
    // Reading the file back through readMail602Settings unscrambles the password to its plain
    // bytes.
    EXPECT_EQ(readMail602Settings(ProfileFile(window.agent.dir.path("Agent.ini"))).password, toCp1250(password));
}

TEST_F(MailDialogTest, Mail602OkTwiceWithoutTouchingThePasswordStoresTheSameHeslo)
{
    start(storedIni());
    for (int round = 0; round < 2; ++round) {
        // OK without edits rewrites existing keys in place. The stored order, which differs from a
        // fresh file's order, survives, and the scrambled value matches.
        ASSERT_TRUE(openM602([](TFSetM602 &dialog) { dialog.BitBtn2->click(); }));
        EXPECT_EQ(ini(), storedIni()) << round;
        EXPECT_EQ(settings().password, toCp1250(QStringLiteral("tajné 1"))) << round;
    }
}

TEST_F(MailDialogTest, TrapOkWritesItsFiveKeysInOrderAndTheNextNoticeUsesThem)
{
    start("[Set]\r\n");
    const QByteArray subject = "Ustredna Tarvo, budova B, 2.NP";
    // The subject is exactly 30 bytes long.
    ASSERT_EQ(subject.size(), 30);
    ASSERT_TRUE(openTrap([&](TFSetTrap &dialog) {
        dialog.MaskEdit3->setText("dohled@firma.cz");
        // Entry 0 is the dashed entry; it stores an empty type.
        dialog.ComboBox1->setCurrentIndex(0);
        dialog.MaskEdit4->setText(subject);
        dialog.MaskEdit2->setText(QStringLiteral("Ústředna mlčí"));
        dialog.MaskEdit1->setText("Zpet");
        dialog.BitBtn2->click();
    }));
    // The link-lost text is stored in its single-byte form, not as UTF-8.
    EXPECT_EQ(ini(), "[Set]\r\n\r\n[Trapy]\r\nAdresaPrijemce=dohled@firma.cz\r\nTypAdresyPrijemce=\r\nSubject=" + subject +
                         "\r\nZpravaComOn=Zpet\r\nZpravaComOff=\xdast\xf8" "edna ml\xe8\xed\r\n");

    // The next notice reads the values just stored, with no restart in between.
    form->services().mail()->SendStatusNotice(PollingCycle::LinkLostNotice);
    const std::vector<FixtureControl::Notice> &notices = window.agent.mail.script->notices;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].recipient, "dohled@firma.cz");
    // An empty stored type becomes address type 0 in the notice.
    EXPECT_EQ(notices[0].addressType, 0);
    EXPECT_EQ(QByteArray::fromStdString(notices[0].subject), subject);
    EXPECT_EQ(fromCp1250(QByteArray::fromStdString(notices[0].text)), QStringLiteral("Ústředna mlčí"));
}

TEST_F(MailDialogTest, TrapOkStoresTheChosenEntrysLetterAndKeepsOneNoEntryOffers)
{
    start(storedIni());
    struct Case {
        int entry;  // -1: the list left as it opened
        const char *stored;
    };
    // Each list entry maps to one stored letter. The dashed entry stores nothing, and -1 keeps the
    // 'F' that no entry offers.
    const Case cases[] = {{-1, "F"}, {0, ""}, {1, "I"}, {2, "Q"}, {3, "V"}, {4, "L"}, {5, "Z"}};
    for (const Case &c : cases) {
        // Reset before each case, so the -1 case proves the unlisted letter survives OK.
        settings().addressType = 'F';
        ASSERT_TRUE(openTrap([&](TFSetTrap &dialog) {
            if (c.entry >= 0)
                dialog.ComboBox1->setCurrentIndex(c.entry);
            dialog.BitBtn2->click();
        }));
        EXPECT_TRUE(ini().contains("\r\nTypAdresyPrijemce=" + QByteArray(c.stored) + "\r\nSubject=")) << c.entry;
        // An empty stored value means type 0 in memory.
        EXPECT_EQ(settings().addressType, *c.stored ? std::uint8_t(*c.stored) : 0) << c.entry;
    }
}

TEST(MailDialogEngineTest, WithoutTheBridgeNothingIsStored)
{
    AgentFixture agent;
    // Without a window and without the mail library bridge, mail() is null.
    AgentServices engine(agent.environment());
    ASSERT_EQ(engine.mail(), nullptr);
    // Both store calls return without writing, so no Agent.ini is created.
    engine.storeMail602Settings();
    engine.storeTrapSettings();
    EXPECT_FALSE(agent.dir.exists("Agent.ini"));
}

// --- Folder picker ------------------------------------------------------------------

TEST(DriveListTest, AFolderBelongsToTheLongestRootAboveIt)
{
    // A folder takes the longest root that contains it. "/homer" falls to "/" because the prefix
    // "/home" does not end at a path separator, and a trailing slash is ignored.
    const QStringList roots{"/", "/home", "/mnt/data"};
    struct Case {
        const char *folder;
        const char *drive;
    };
    const Case cases[] = {
        {"/", "/"},
        {"/etc", "/"},
        {"/home", "/home"},
        {"/home/agent/mail", "/home"},
        {"/homer", "/"},
        {"/mnt/data/", "/mnt/data"},
        {"/mnt", "/"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(driveOf(c.folder, roots), c.drive) << c.folder;
    // driveRoots must at least contain the filesystem root.
    EXPECT_TRUE(driveRoots().contains("/"));
}

TEST(DriveListTest, APathThatIsNoFolderOpensOnItsNearestExistingParent)
{
    TempDir dir;
    // Builds an existing folder, a plain file beside it, and a missing path below them.
    QDir(dir.path(".")).mkpath("mail/in");
    dir.write("mail/file", "x");
    const QString base = QDir::cleanPath(dir.path("."));
    struct Case {
        QString path;
        QString folder;
    };
    // A trailing slash is dropped, missing parts climb to the nearest existing parent, and a file
    // yields its folder. A Windows-style path or an empty path falls back to the current
    // directory.
    const Case cases[] = {
        {base + "/mail/in", base + "/mail/in"},
        {base + "/mail/in/", base + "/mail/in"},
        {base + "/mail/gone/deeper", base + "/mail"},
        {base + "/mail/file", base + "/mail"},
        {"C:\\Mail602", QDir::currentPath()},
        {"", QDir::currentPath()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(existingFolder(c.path), c.folder) << c.path.toStdString();
}

// The folder picker, opened from the Mail602 dialog's first small button.
class FolderPickerTest : public MailDialogTest {
protected:
    void SetUp() override
    {
        QDir(dir.path(".")).mkpath("m602/config");
        // The QString member start hides the base class's start method, so the base call below
        // must be qualified.
        start.clear();
        start = QDir::cleanPath(dir.path("m602"));
        // The Mail602 dialog's configuration path field opens on the m602 folder.
        MailDialogTest::start("[M602]\r\nCestaKeKonfiguraciMail602=" + start.toUtf8() + "\r\n");
    }
    // Opens the picker on the path field, acts in it, and gives the field's text after.
    QString pick(const std::function<void(TFSetDir &)> &act)
    {
        QString after;
        // The picker runs nested inside the Mail602 dialog. That dialog is cancelled afterwards,
        // so nothing is stored and only the field's text is returned.
        const bool opened = openM602([&](TFSetM602 &dialog) {
            EXPECT_TRUE(withModal<TFSetDir>([&]() { dialog.BitBtn3->click(); }, act));
            after = dialog.MaskEdit1->text();
            dialog.BitBtn1->click();
        });
        EXPECT_TRUE(opened);
        return after;
    }

    // TempDir is declared first so the folders exist for as long as the fixture does.
    TempDir dir;
    QString start;
};

TEST_F(FolderPickerTest, OkWithoutClickingGivesTheStartFolderAndTheTreeShowsItsDrive)
{
    const QString chosen = pick([&](TFSetDir &picker) {
        EXPECT_EQ(picker.windowTitle(), "Výběr adresáře");
        EXPECT_TRUE(picker.windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(picker.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        // The drive box shows the root that driveOf picks for the start folder.
        EXPECT_EQ(picker.DriveComboBox1->currentText(), driveOf(start, driveRoots()));
        // With nothing clicked, the selected directory is the start folder itself.
        EXPECT_EQ(picker.selectedDirectory(), start);
        picker.BitBtn2->click();
    });
    EXPECT_EQ(chosen, start);
}

TEST_F(FolderPickerTest, OkTakesTheClickedFolderAndCancelKeepsTheText)
{
    struct Case {
        bool confirm;
        QString expected;
    };
    // Confirming takes the clicked subfolder; cancelling leaves the field at the start folder.
    for (const Case &c : {Case{true, start + "/config"}, Case{false, start}}) {
        const QString chosen = pick([&](TFSetDir &picker) {
            // The directory tree's model is a QFileSystemModel, so a folder's index can be looked
            // up by path.
            auto *model = qobject_cast<QFileSystemModel *>(picker.DirectoryListBox1->model());
            picker.DirectoryListBox1->setCurrentIndex(model->index(start + "/config"));
            (c.confirm ? picker.BitBtn2 : picker.BitBtn1)->click();
        });
        EXPECT_EQ(chosen, c.expected) << c.confirm;
    }
}

}  // namespace
