#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

// The notification-area icon and its pop-up menu. The icon is added once,
// on the first hiding, and stays until the program ends. A double click asks
// for the window; a right click opens the menu 25 pixels above the cursor.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    TrayIcon(const QIcon &icon, QObject *parent);
    ~TrayIcon() override;

    // Whether the desktop has a notification area to hide into.
    static bool available();
    // Adds the icon with the tip, the first time only.
    void add(const QString &tip);
    bool TrayIconShown() const { return m_icon != nullptr; }
    QSystemTrayIcon *icon() const { return m_icon; }

    QMenu *const PopupMenu1;
    QAction *const Zobrazit1;  // the default item, in bold
    QAction *const Ukonit2;

signals:
    void showRequested();

private:
    void activated(int reason);

    QIcon m_image;
    QSystemTrayIcon *m_icon = nullptr;
};
