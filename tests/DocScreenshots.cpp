// Takes the README's pictures under a private X server with a window manager
// and a tray host: the main window with a running log against the exchange
// simulator, the tray menu, the About box, the help window and each dialog
// (the folder picker too).
//
//   doc_screenshots OUTPUT_DIR SCENARIO
#include "app/About.h"
#include "app/AgentF.h"
#include "app/HelpWindow.h"
#include "app/TApplication.h"
#include "app/TrayIcon.h"
#include "common/Cp1250.h"
#include "engine/QtMessages.h"
#include "mail602/Mail602.h"
#include "mail602/ui/USetDir.h"
#include "mail602/ui/USetM602.h"
#include "support/ExchangeAgentFixture.h"
#include "support/ModalDialog.h"
#include "support/WaitFor.h"
#include "support/XSession.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>

namespace {

// Grabs from the screen instead of rendering widgets, so frames drawn by the window manager and
// the tray host appear in the pictures.
class Camera {
public:
    explicit Camera(QString directory)
        : m_directory(std::move(directory))
    {
    }

    // The window with its frame, once the window manager has drawn it.
    bool window(QWidget *widget, const QString &name)
    {
        if (!QTest::qWaitForWindowExposed(widget))
            return false;
        // Gives the window manager time to draw the frame after the window is exposed.
        QTest::qWait(600);
        return area(widget->frameGeometry(), name);
    }
    bool area(const QRect &rect, const QString &name)
    {
        // Window id 0 grabs from the whole screen, so rect is in screen coordinates.
        const QPixmap picture =
            QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height());
        const QString path = QDir(m_directory).filePath(name + QStringLiteral(".png"));
        const bool saved = picture.save(path);
        std::fprintf(stderr, "%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
        return saved;
    }

private:
    QString m_directory;
};

// Opens a dialog by its menu item and photographs it.
bool dialog(Camera &camera, QAction *item, const QString &name, const std::function<void(QDialog &)> &prepare = {})
{
    bool taken = false;
    const bool opened = withModal<QDialog>([item]() { item->trigger(); },
        [&](QDialog &shown) {
            if (prepare)
                prepare(shown);
            taken = camera.window(&shown, name);
        });
    return opened && taken;
}

// The Mail602 dialog, its folder picker and the local TRAP dialog, filled
// in as a user would have them; nothing is stored (the dialogs are cancelled).
bool mailDialogs(Camera &camera, TForm1 &form, const QString &configurationFile)
{
    // Fills the settings in memory only; the text goes through toCp1250, matching the conversion
    // applied to the other text settings.
    Mail602Settings &settings = form.services().mail()->settings();
    settings.configurationPath = toCp1250(configurationFile);
    settings.user = "agent";
    settings.password = "tajne heslo";
    settings.recipient = "dohled@firma.cz";
    settings.addressType = 'I';
    settings.subject = toCp1250(QStringLiteral("Ústředna Tarvo"));
    bool ok = dialog(camera, form.Mail6021, QStringLiteral("mail602"));
    bool picker = false;
    // Opens the Mail602 dialog again, this time to press the button that opens the folder picker
    // inside it.
    withModal<TFSetM602>([&form]() { form.Mail6021->trigger(); },
        [&](TFSetM602 &shown) {
            withModal<TFSetDir>([&shown]() { shown.BitBtn3->click(); },
                [&](TFSetDir &chooser) { picker = camera.window(&chooser, QStringLiteral("folder-picker")); });
        });
    ok = picker && ok;
    return dialog(camera, form.LoklnTrapy1, QStringLiteral("local-traps")) && ok;
}

bool takeAll(Camera &camera, const QString &scenario)
{
    ExchangeAgentFixture exchange;
    QString error;
    if (!exchange.linked || !exchange.simulator.loadScenario(scenario, &error))
        return false;
    // Points the agent at the simulator's port and at an accounting file in its own directory.
    exchange.agent.dir.write("Agent.ini", "[Set]\r\nPort=" + exchange.port().toUtf8() + "\r\nSendUct=1\r\nUctFile=" +
                                              exchange.agent.dir.path("DATA.NEW").toUtf8() +
                                              "\r\n[Log]\r\nCom_LocOut=1\r\nTCP/IP_Out=1\r\n"
                                              "[Timer]\r\nURInterval=700\r\n");
    AgentEnvironment environment = exchange.agent.environment();
    environment.clock = nullptr;  // the pictures show the real time of day
    TForm1 form(environment);
    form.show();
    // Lets the log fill up against the simulator before the first picture.
    QTest::qWait(4000);
    form.services().log().refreshView();

    bool ok = camera.window(&form, QStringLiteral("main-window"));

    // The record viewer opens on the selected line (the accounting line).
    const EventLog &log = form.services().log();
    // Falls back to the last row; otherwise takes the last row holding an accounting line.
    int accountingRow = log.lineCount() - 1;
    for (int row = 0; row < log.lineCount(); ++row)
        if (log.line(row).contains(QStringLiteral("<COM 12.01.26")))
            accountingRow = row;
    const QRect line = form.ListBox1->visualRect(form.ListBox1->model()->index(accountingRow, 0));
    bool viewer = false;
    withModal<QDialog>(
        [&]() {
            // The click selects the row and the double click opens the viewer on it.
            QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {}, line.center());
            QTest::mouseDClick(form.ListBox1->viewport(), Qt::LeftButton, {}, line.center());
        },
        [&](QDialog &shown) { viewer = camera.window(&shown, QStringLiteral("record-viewer")); });
    ok = viewer && ok;

    // Each step runs even after an earlier failure, so every picture is attempted.
    ok = dialog(camera, form.VpisuLogu1, QStringLiteral("log-settings")) && ok;
    ok = dialog(camera, form.Volbasriovhoportu1, QStringLiteral("serial-port")) && ok;
    ok = dialog(camera, form.tovn1, QStringLiteral("accounting")) && ok;
    ok = mailDialogs(camera, form, QStringLiteral("/usr/local/etc/agentkv.conf")) && ok;
    // Double-clicks a label of the About box before the shot.
    ok = dialog(camera, form.Oaplikaci1, QStringLiteral("about"), [&form](QDialog &) {
        QTest::mouseDClick(form.AboutBox->Label2, Qt::LeftButton);
    }) && ok;

    form.Obsah1->trigger();
    HelpWindow *help = form.helpWindow();
    // Selects the second contents entry, so the help window shows a page.
    help->Contents->setCurrentRow(1);
    ok = camera.window(help, QStringLiteral("help")) && ok;
    help->close();

    form.Button4->click();
    // A top-left at the origin means the tray host has not placed the icon yet.
    if (!waitFor([&]() { return !form.Tray->icon()->geometry().topLeft().isNull(); }))
        return false;
    QTest::qWait(500);
    const QRect icon = form.Tray->icon()->geometry();
    // Moves the pointer to the icon's centre and clicks button 3 to open the tray menu.
    XSession::xdotool({QStringLiteral("mousemove"), QString::number(icon.center().x()),
        QString::number(icon.center().y()), QStringLiteral("click"), QStringLiteral("3")});
    QMenu *menu = form.Tray->PopupMenu1;
    if (!waitFor([&]() { return menu->isVisible(); }))
        return false;
    QTest::qWait(300);
    // Takes the menu together with the icon, widened by 4 px left, 30 px up, 60 px right and 30 px
    // down.
    ok = camera.area(menu->geometry().united(icon).adjusted(-4, -30, 60, 30), QStringLiteral("tray-menu")) && ok;
    menu->close();
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR SCENARIO\n", argv[0]);
        return 2;
    }
    // Installs the message handler before the X session and application start up.
    installQtMessageHandler();
    XSession session(XSession::Windows::Managed);
    if (!session.ready()) {
        std::fprintf(stderr, "doc_screenshots: %s\n", qPrintable(session.whyNot()));
        return 1;
    }
    // Set before TApplication is built, since the platform is chosen when the application is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "xcb");
    TApplication application(argc, argv);
    // Waits up to 10 s for the tray host; without it there is no icon or menu to photograph.
    if (!waitFor([]() { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) {
        std::fprintf(stderr, "doc_screenshots: the tray host did not start\n");
        return 1;
    }
    Camera camera(QString::fromLocal8Bit(argv[1]));
    return takeAll(camera, QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
