// The notification-area icon on a real X server with a real tray host,
// driven by real input events.
#include "app/AgentF.h"
#include "app/TApplication.h"
#include "app/TrayIcon.h"
#include "engine/QtMessages.h"
#include "support/ProcessPlace.h"
#include "support/QtPrinters.h"
#include "support/WaitFor.h"
#include "support/WindowFixture.h"
#include "support/XSession.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Filled in by main before any test runs, and replaced there when the tray host never shows up;
// SetUp skips every test with this text as the reason.
QString g_noX;  // why the session could not run; empty when it runs

// Builds the start of an xdotool argument list that moves the pointer to a screen point; callers
// append the next command, so at({40, 300}) << "click" << "3" gives "mousemove 40 300 click 3".
QStringList at(QPoint point)
{
    return {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())};
}

// Each test gets its own WindowFixture; SetUp writes an Agent.ini holding only an empty [Set]
// section, then starts and shows the form.
class TrayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_noX.isEmpty())
            GTEST_SKIP() << g_noX.toStdString();
        window.agent.dir.write("Agent.ini", "[Set]\r\n");
        form = &window.start();
        form->show();
        // Input sent through xdotool goes to the X server, so the test waits until the window is
        // really mapped and exposed before using it.
        ASSERT_TRUE(waitFor([&]() { return form->isVisible() && form->windowHandle()->isExposed(); }));
    }
    // Presses Enter, which is "Skrýt", and waits until the window is gone and the icon docked.
    void hideToTray()
    {
        // Return goes to the active window, so the form is activated first and the test waits
        // until it really is active.
        form->activateWindow();
        ASSERT_TRUE(waitFor([&]() { return form->isActiveWindow(); }));
        ASSERT_TRUE(XSession::xdotool({"key", "Return"}));
        ASSERT_TRUE(waitFor([&]() { return !form->isVisible(); }));
        ASSERT_TRUE(form->Tray->TrayIconShown());
        // Until the host has taken the icon in, it stands at the screen's
        // corner or half outside; the host sits in the middle of the left edge.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        ASSERT_TRUE(waitFor([&]() {
            const QRect icon = form->Tray->icon()->geometry();
            // An icon whose top-left is still (0,0), or which reaches outside the screen, is taken
            // as not yet docked.
            return !icon.topLeft().isNull() && screen.contains(icon);
        })) << "the tray host did not dock the icon";
    }
    // Read again on each call, because the host may move the icon after it is docked again.
    QPoint iconCentre() const { return form->Tray->icon()->geometry().center(); }

    WindowFixture window;
    TForm1 *form = nullptr;
};

TEST_F(TrayX11Test, HideTwiceAddsOneIconThatDoubleClickBringsBack)
{
    hideToTray();
    QSystemTrayIcon *icon = form->Tray->icon();
    EXPECT_EQ(icon->toolTip(), "Tarvo Agent");
    EXPECT_TRUE(icon->isVisible());

    // Two left clicks 80 ms apart on the icon's centre make a double click.
    ASSERT_TRUE(XSession::xdotool(at(iconCentre()) << "click"
                                                   << "--repeat"
                                                   << "2"
                                                   << "--delay"
                                                   << "80"
                                                   << "1"));
    EXPECT_TRUE(waitFor([&]() { return form->isVisible(); })) << "double click shows the window";
    EXPECT_TRUE(icon->isVisible()) << "the icon stays while the window is shown";

    hideToTray();
    // Comparing the pointers shows that the second hiding reuses the same QSystemTrayIcon object.
    EXPECT_EQ(form->Tray->icon(), icon) << "the second hiding adds no icon";
}

TEST_F(TrayX11Test, RightClickOpensTheMenuAboveTheCursorAndItsItemsWork)
{
    hideToTray();
    const QPoint cursor = iconCentre();
    QMenu *menu = form->Tray->PopupMenu1;
    // Button 3 is the right mouse button.
    ASSERT_TRUE(XSession::xdotool(at(cursor) << "click"
                                             << "3"));
    ASSERT_TRUE(waitFor([&]() { return menu->isVisible(); })) << "right click opens the menu";
    // The menu opens 25 pixels above the pointer: for a cursor at (12, 300) it is expected at (12,
    // 275).
    EXPECT_EQ(menu->pos(), cursor - QPoint(0, 25));
    EXPECT_EQ(menu->defaultAction(), form->Tray->Zobrazit1);

    const auto clickItem = [&](QAction *item) {
        // actionGeometry is in the menu's own coordinates, but xdotool needs screen coordinates,
        // so the item's centre is mapped to global first.
        const QPoint centre = menu->mapToGlobal(menu->actionGeometry(item).center());
        return XSession::xdotool(at(centre) << "click"
                                            << "1");
    };
    ASSERT_TRUE(clickItem(form->Tray->Zobrazit1));
    EXPECT_TRUE(waitFor([&]() { return form->isVisible(); })) << "\"Zobrazit\" shows the window";

    // The spy is created after "Zobrazit" has been used, so it counts only the close caused by
    // "Ukončit".
    QSignalSpy closed(form, &TForm1::closed);
    ASSERT_TRUE(XSession::xdotool(at(iconCentre()) << "click"
                                                   << "3"));
    ASSERT_TRUE(waitFor([&]() { return menu->isVisible(); }));
    ASSERT_TRUE(clickItem(form->Tray->Ukonit2));
    EXPECT_TRUE(waitFor([&]() { return closed.count() == 1; })) << "\"Ukončit\" ends the program";
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    installQtMessageHandler();
    // The X session and the process place are created before the application, and the platform is
    // chosen from the session's readiness.
    XSession session;
    const ProcessPlace place;
    g_noX = session.whyNot();
    // Qt reads QT_QPA_PLATFORM when the application is built, so it must be set first; with no X
    // server the offscreen platform still lets TApplication start, and every test then skips.
    qputenv("QT_QPA_PLATFORM", session.ready() ? "xcb" : "offscreen");
    TApplication application(argc, argv);
    // The tray host is checked only once the application exists, and it is polled because the host
    // may take the notification area some time after the session is ready.
    if (session.ready() && !waitFor([]() { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        g_noX = QStringLiteral("trayer did not take the notification area");
    return RUN_ALL_TESTS();
}
