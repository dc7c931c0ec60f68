#pragma once

#include "app/MessageBoxNotifier.h"
#include "engine/AgentServices.h"

#include <QMainWindow>
#include <QPointer>

class HelpWindow;
class QAction;
class QLabel;
class QListView;
class QPushButton;
class QStatusBar;
class TAboutBox;
class TrayIcon;

// The main window: the composition root of the widgets. It owns the engine,
// runs its start-up when created and its shut-down when closed and
// destroyed, shows the event log and the status bar, hides into the
// notification area and opens the settings dialogs, help and About box.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const AgentEnvironment &environment, QWidget *parent = nullptr);
    ~TForm1() override;

    void ShowException(const QString &message);
    AgentServices &services() { return *m_services; }
    // The help window while it is open.
    HelpWindow *helpWindow() const;

    QListView *const ListBox1;
    QStatusBar *const StatusBar1;
    QLabel *const StatusText;
    QPushButton *const Button4;
    TrayIcon *const Tray;
    TAboutBox *const AboutBox;

    // Menu "&Agent"
    QAction *ShowOnTrayClick = nullptr;
    QAction *Ukonit1 = nullptr;
    QAction *Zastavit1 = nullptr;
    // Menu "Na&stavení"
    QAction *Mail6021 = nullptr;
    QAction *LoklnTrapy1 = nullptr;
    QAction *Volbasriovhoportu1 = nullptr;
    QAction *VpisuLogu1 = nullptr;
    QAction *tovn1 = nullptr;
    // Menu "&Nápověda"
    QAction *Obsah1 = nullptr;
    QAction *Kontextovnpovda1 = nullptr;
    QAction *Jakpouvatnpovdu1 = nullptr;
    QAction *Oaplikaci1 = nullptr;

signals:
    // The window was closed: the message loop ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static AgentEnvironment withNotifier(AgentEnvironment environment, UserNotifier &boxes);
    void createMenus();
    void showLog();
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void FormResize();
    void ShowOnTrayClickClick();
    void ShowOnClick();
    void ShutDownClick();
    void Zastavit1Click();
    void Mail6021Click();
    void LoklnTrapy1Click();
    void Volbasriovhoportu1Click();
    void VpisuLogu1Click();
    void tovn1Click();
    void Obsah1Click();
    void Kontextovnpovda1Click();
    void Jakpouvatnpovdu1Click();
    void Oaplikaci1Click();
    void ListBox1DblClick();
    void openHelpTopic(int context);
    HelpWindow &help();

    MessageBoxNotifier m_messageBoxes;
    std::unique_ptr<AgentServices> m_services;
    QPointer<HelpWindow> m_help;
    bool m_closed = false;
};
