#pragma once

#include "app/MessageBoxNotifier.h"
#include "engine/AgentServices.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QListView;
class QPushButton;
class QStatusBar;

// The main window: the composition root of the widgets. It owns the engine,
// runs its start-up when created and its shut-down when closed and
// destroyed, and shows the event log and the status bar.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const AgentEnvironment &environment, QWidget *parent = nullptr);
    ~TForm1() override;

    void ShowException(const QString &message);
    AgentServices &services() { return *m_services; }

    QListView *const ListBox1;
    QStatusBar *const StatusBar1;
    QLabel *const StatusText;
    QPushButton *const Button4;
    QAction *Zastavit1 = nullptr;

signals:
    // The window was closed: the message loop ends.
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static AgentEnvironment withNotifier(AgentEnvironment environment, UserNotifier &boxes);
    void createMenus();
    void showLog();
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void FormResize();
    void Zastavit1Click();

    MessageBoxNotifier m_messageBoxes;
    std::unique_ptr<AgentServices> m_services;
    bool m_closed = false;
};
