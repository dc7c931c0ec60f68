#include "accounting/ui/USetUct.h"
#include "link/ui/USetPort.h"
#include "log/ui/UInfo.h"
#include "log/ui/USetPis.h"
#include "platform/SerialDevice.h"
#include "support/ExchangeAgentFixture.h"
#include "support/ModalDialog.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "support/WindowFixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// How a dialog is left without confirming it.
enum class Leave { CancelButton, Escape };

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
    const QPoint offset = dialog.frameGeometry().center() - dialog.screen()->availableGeometry().center();
    return offset.manhattanLength() <= 8;
}

// --- Log settings -------------------------------------------------------------

TEST(LogSettingsDialogTest, CancelChangesNeitherFlagsNorFile)
{
    for (const Leave how : {Leave::CancelButton, Leave::Escape}) {
        WindowFixture window;
        const QByteArray ini = "[Log]\r\nCom_In=1\r\nCom_Out=0\r\n";
        window.agent.dir.write("Agent.ini", ini);
        TForm1 &form = window.start();
        const bool opened = withModal<TFSetPis>([&]() { form.VpisuLogu1->trigger(); },
            [&](TFSetPis &dialog) {
                EXPECT_TRUE(dialog.CheckBox1->isChecked());
                EXPECT_FALSE(dialog.CheckBox2->isChecked());
                dialog.CheckBox1->setChecked(false);
                dialog.CheckBox2->setChecked(true);
                leave(dialog, dialog.CancelBtn, how);
            });
        ASSERT_TRUE(opened);
        const LogFlags &flags = form.services().settings().logFlags;
        EXPECT_TRUE(flags.Com_In);
        EXPECT_FALSE(flags.Com_Out);
        EXPECT_EQ(window.agent.dir.read("Agent.ini"), ini);
    }
}

TEST(LogSettingsDialogTest, OkWritesTheSixKeysInOrderKeepsExtentAndActsAtOnce)
{
    WindowFixture window;
    window.agent.dir.write(
        "Agent.ini", "[Set]\r\nUctFile=" + window.agent.dir.path("DATA.NEW").toUtf8() + "\r\n[Log]\r\nExtent=1\r\n");
    TForm1 &form = window.start();
    AgentServices &engine = form.services();
    engine.accounting().HandleAccountingReply(
        QByteArray("\x00"
                   "before",
            7));
    ASSERT_EQ(window.logEntries().last(), "<COM before");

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
    EXPECT_EQ(window.agent.dir.read("Agent.ini"),
        "[Set]\r\nUctFile=" + window.agent.dir.path("DATA.NEW").toUtf8() +
            "\r\n[Log]\r\nExtent=1\r\nCom_In=0\r\nCom_PureIn=1\r\nCom_Out=0\r\nCom_LocOut=0\r\n"
            "TCP/IP_In=1\r\nTCP/IP_Out=1\r\n");
    EXPECT_TRUE(engine.settings().logFlags.Extent);

    // The next accounting line is stored but no longer logged.
    const int lines = engine.log().lineCount();
    engine.accounting().HandleAccountingReply(
        QByteArray("\x00"
                   "after",
            6));
    EXPECT_EQ(engine.log().lineCount(), lines);
    EXPECT_EQ(window.agent.dir.read("DATA.NEW"), "before\r\nafter\r\n");
}

TEST(LogSettingsDialogTest, OkWithoutChangesStillWritesAllSixKeys)
{
    WindowFixture window;
    TForm1 &form = window.start();
    ASSERT_FALSE(window.agent.dir.exists("Agent.ini"));
    withModal<TFSetPis>([&]() { form.VpisuLogu1->trigger(); }, [](TFSetPis &dialog) { dialog.OKBtn->click(); });
    EXPECT_EQ(window.agent.dir.read("Agent.ini"),
        "[Log]\r\nCom_In=1\r\nCom_PureIn=1\r\nCom_Out=0\r\nCom_LocOut=0\r\n"
        "TCP/IP_In=1\r\nTCP/IP_Out=0\r\n");
}

// --- Record viewer --------------------------------------------------------------

// A double click as the user makes it: a click, then the second press.
void doubleClick(QListView *list, QPoint at)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

TEST(RecordViewerTest, DoubleClickShowsTheSelectedLineWholeAndNothingWithoutSelection)
{
    WindowFixture window;
    window.agent.dir.write("Agent.ini", "[Set]\r\n");
    TForm1 &form = window.start();
    EventLog &log = form.services().log();
    const QString longText = QString(300, u'x') + QStringLiteral(" konec řádku");
    log.WriteLog("<COM", longText);
    log.refreshView();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QModelIndex last = form.ListBox1->model()->index(log.lineCount() - 1, 0);

    QString shown;
    const bool opened =
        withModal<TFInfo>([&]() { doubleClick(form.ListBox1, form.ListBox1->visualRect(last).center()); },
            [&](TFInfo &viewer) {
                EXPECT_EQ(viewer.windowTitle(), "Info");
                EXPECT_TRUE(viewer.Memo1->isReadOnly());
                EXPECT_EQ(viewer.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
                shown = viewer.Memo1->toPlainText();
                viewer.CancelBtn->click();
            });
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown, log.line(log.lineCount() - 1));
    EXPECT_TRUE(shown.endsWith(longText));

    form.ListBox1->selectionModel()->clearSelection();
    ASSERT_EQ(log.selectedRow(), -1);
    EXPECT_FALSE(withModal<TFInfo>([&]() { doubleClick(form.ListBox1, QPoint(2, 400)); }, [](TFInfo &) {}));
}

// --- Serial port ------------------------------------------------------------------

class SerialPortDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(exchange.linked);
        exchange.agent.dir.write("Agent.ini",
            "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\n[Timer]\r\nInterval=10\r\nMaxTick=1000\r\n");
        form = &window.start(exchange.agent.environment());
        ASSERT_TRUE(waitFor([&]() { return exchange.simulator.requests().size() == 1; }));
    }
    QByteArray ini() const { return exchange.agent.dir.read("Agent.ini"); }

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
            EXPECT_EQ(dialog.ComboBox1->currentText(), exchange.agent.dir.path("exchange"));
            // Held, so the queued request can be seen before the tick sends it.
            engine.pollingCycle().stopTick();
            dialog.BitBtn1->click();
        });
    ASSERT_TRUE(opened);
    EXPECT_EQ(engine.settings().Port, exchange.port());
    EXPECT_EQ(ini(), before);
    EXPECT_TRUE(engine.commPack().IsOpen());
    EXPECT_EQ(engine.log().statusText(), "");
    EXPECT_EQ(engine.pollingCycle().linkState(), LinkState::Idle);
    EXPECT_EQ(engine.pollingCycle().timeoutCount(), 0);
    EXPECT_EQ(engine.pollingCycle().requestQueue().keys(), QStringList{"V"});

    engine.pollingCycle().startTick();
    EXPECT_TRUE(waitFor([&]() { return exchange.simulator.requests().size() == 2; }));
    EXPECT_EQ(exchange.requestMessages().back(), exchange.requestMessages().front());
}

TEST_F(SerialPortDialogTest, ChoosingComFourReplacesTheDeviceAndKeepsTheMode)
{
    AgentServices &engine = form->services();
    withModal<TFSetPort>([&]() { form->Volbasriovhoportu1->trigger(); },
        [](TFSetPort &dialog) {
            dialog.ComboBox1->setCurrentIndex(3);
            dialog.BitBtn1->click();
        });
    EXPECT_EQ(engine.settings().Port, "COM4:9600,N,8,1");
    EXPECT_TRUE(ini().startsWith("[Set]\r\nPort=COM4:9600,N,8,1\r\n"));
    if (!isCharacterDevice(serialDeviceLocation("COM4"))) {
        EXPECT_FALSE(engine.commPack().IsOpen());
        EXPECT_EQ(engine.log().statusText(), "Nevhodný COM");
    }
}

TEST_F(SerialPortDialogTest, CancelEscapeAndEnterChangeNothing)
{
    const QByteArray before = ini();
    AgentServices &engine = form->services();
    for (const int key : {0, int(Qt::Key_Escape), int(Qt::Key_Return)}) {
        withModal<TFSetPort>([&]() { form->Volbasriovhoportu1->trigger(); },
            [key](TFSetPort &dialog) {
                dialog.ComboBox1->setCurrentIndex(2);
                if (key == 0)
                    dialog.BitBtn2->click();
                else
                    QTest::keyClick(&dialog, Qt::Key(key));
            });
        EXPECT_EQ(engine.settings().Port, exchange.port()) << key;
    }
    EXPECT_EQ(ini(), before);
    EXPECT_TRUE(engine.commPack().IsOpen());
    QTest::qWait(50);
    EXPECT_EQ(exchange.simulator.requests().size(), 1u);
}

TEST_F(SerialPortDialogTest, AMissingDeviceLeavesThePortClosedAndSaysNevhodnyCom)
{
    AgentServices &engine = form->services();
    const QString missing = exchange.agent.dir.path("gone") + ":9600,N,8,1";
    EXPECT_FALSE(engine.changePort(missing));
    EXPECT_FALSE(engine.commPack().IsOpen());
    EXPECT_EQ(engine.log().statusText(), "Nevhodný COM");
    EXPECT_FALSE(engine.pollingCycle().timerMSG().isEnabled());
    EXPECT_FALSE(engine.pollingCycle().timerSMS().isEnabled());
    EXPECT_TRUE(ini().contains("Port=" + missing.toUtf8() + "\r\n")) << "stored before opening";
}

// --- Accounting -----------------------------------------------------------------

class AccountingDialogTest : public ::testing::Test {
protected:
    void start(const QByteArray &setKeys)
    {
        window.agent.dir.write("Agent.ini", "[Set]\r\n" + setKeys);
        form = &window.start();
    }
    bool open(const std::function<void(TFSetUct &)> &act)
    {
        return withModal<TFSetUct>([this]() { form->tovn1->trigger(); }, act);
    }
    QByteArray ini() const { return window.agent.dir.read("Agent.ini"); }
    const AgentSettings &settings() { return form->services().settings(); }
    bool downloading() { return form->services().pollingCycle().timerUR().isEnabled(); }

    WindowFixture window;
    TForm1 *form = nullptr;
};

TEST_F(AccountingDialogTest, CancelChangesNeitherSettingsNorFileNorTimer)
{
    start("ReadUct=0\r\nUctFile=a.txt\r\n");
    for (const Leave how : {Leave::CancelButton, Leave::Escape}) {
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
        EXPECT_EQ(ini(), "[Set]\r\nReadUct=0\r\nUctFile=a.txt\r\n");
    }
}

TEST_F(AccountingDialogTest, UncheckingGreysTheFileAtOnceAndOkStopsTheDownloadKeepingTheName)
{
    start("ReadUct=1\r\n");
    form->services().pollingCycle().setAccountingTimer(true);
    ASSERT_TRUE(open([](TFSetUct &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Nastavení účtování");
        EXPECT_TRUE(dialog.EditUR->isEnabled());
        dialog.EditUR->setText("účty.txt");
        dialog.CheckBoxUR->click();
        EXPECT_FALSE(dialog.EditUR->isEnabled());
        dialog.CheckBoxIP->click();
        dialog.BitBtnOK->click();
    }));
    EXPECT_FALSE(downloading());
    EXPECT_FALSE(settings().ReadUct);
    EXPECT_TRUE(settings().SendUct);
    EXPECT_EQ(settings().UctFile, QStringLiteral("účty.txt"));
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
    EXPECT_TRUE(downloading());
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
    for (const Case &c : {Case{chosen, chosen}, Case{QString(), "typed.txt"}}) {
        QString proposed;
        ASSERT_TRUE(open([&](TFSetUct &dialog) {
            dialog.setFileChooser([&](QWidget *, const QString &name) {
                proposed = name;
                return c.answer;
            });
            dialog.Button1->click();
            dialog.BitBtnOK->click();
        }));
        EXPECT_EQ(proposed, "typed.txt");
        EXPECT_EQ(settings().UctFile, c.expected);
        EXPECT_TRUE(ini().contains("\r\nUctFile=" + c.expected.toUtf8() + "\r\n"));
        form->services().settings().UctFile = "typed.txt";
    }
}

}  // namespace
