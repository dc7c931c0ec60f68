/*
 * Creates the notification-area icon on first use and turns its activation reasons into either the
 * showRequested signal or the pop-up menu. Neither the icon nor the menu has a Qt parent, so the
 * destructor deletes both.
 */
#include "app/TrayIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// The tip of a notification-area icon holds at most 63 characters.
constexpr int MaxTipLength = 63;
constexpr int MenuAboveCursor = 25;

}  // namespace

TrayIcon::TrayIcon(const QIcon &icon, QObject *parent)
    : QObject(parent)
    , PopupMenu1(new QMenu)
    , Zobrazit1(PopupMenu1->addAction(QStringLiteral("&Zobrazit")))
    , Ukonit2(PopupMenu1->addAction(QStringLiteral("&Ukončit")))
    , m_image(icon)
{
    PopupMenu1->setDefaultAction(Zobrazit1);
    connect(Zobrazit1, &QAction::triggered, this, &TrayIcon::showRequested);
}

TrayIcon::~TrayIcon()
{
    delete m_icon;
    delete PopupMenu1;
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::add(const QString &tip)
{
    // A second call changes nothing, not even the tip.
    if (m_icon)
        return;
    m_icon = new QSystemTrayIcon(m_image);
    // A longer tip is cut to its first 63 characters.
    m_icon->setToolTip(tip.left(MaxTipLength));
    connect(m_icon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    m_icon->show();
}

void TrayIcon::activated(int reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick:
        emit showRequested();
        break;
    case QSystemTrayIcon::Context:
        PopupMenu1->popup(QCursor::pos() - QPoint(0, MenuAboveCursor));
        break;
    // A single click and any other reason do nothing.
    default:
        break;
    }
}
