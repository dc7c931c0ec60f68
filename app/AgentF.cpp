/*
 * Implements the main window. It builds the widgets, menus and event-log view, then creates the
 * engine services with a notifier chosen by platform, and routes each menu action to a settings
 * dialog, help or the engine. Start-up runs at the end of construction; closing calls the engine's
 * close once, guarded by m_closed, and destruction calls its shutDown. Settings dialogs are handed
 * the engine's settings and, on OK, call the matching store or apply method. Help is a single
 * window, made again whenever its owner has to change.
 */
#include "app/AgentF.h"

#include "accounting/ui/USetUct.h"
#include "app/About.h"
#include "app/AgentIcon.h"
#include "app/HelpKey.h"
#include "app/HelpWindow.h"
#include "app/MailStateText.h"
#include "app/TrayIcon.h"
#include "engine/HelpContext.h"
#include "link/ui/USetPort.h"
#include "log/ui/UInfo.h"
#include "log/ui/USetPis.h"
#include "mail602/Mail602.h"
#include "mail602/ui/USetM602.h"
#include "mail602/ui/USetTrap.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>

namespace {

// kListLeft is the list's left margin in pixels, used at construction and on every resize; a port
// setting shorter than kShortestPortSettings is refused, so "COM" with 3 characters fails.
constexpr int kListLeft = 7;
constexpr int kItemHeight = 17;
constexpr int kShortestPortSettings = 4;

// The log list shows every line at the same height.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the height is fixed; the width still comes from the style.
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

QFont logFont()
{
    // A fixed-pitch font with a typewriter hint, so a monospace face is used where this family is
    // missing; a pixel size does not change with screen DPI.
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(15);
    return font;
}

// One menu item: a hint "short|long" gives the short text as tooltip and the
// long one in the status bar; a hint without a bar gives both.
QAction *addItem(QMenu *menu, const QString &caption, const QString &hint = {}, int helpContext = 0,
    const QKeySequence &shortcut = {})
{
    QAction *action = menu->addAction(caption);
    if (!hint.isEmpty()) {
        // "Do lišty|Skrýt okno do systémové lišty" gives tooltip "Do lišty" and the rest as status
        // tip; without a bar split returns one part, so first and last are the same string.
        const QStringList parts = hint.split(u'|');
        action->setToolTip(parts.first());
        action->setStatusTip(parts.last());
    }
    // Context 0 means none; a positive one is stored on the action as a dynamic property under
    // HelpContext::Property.
    if (helpContext > 0)
        action->setProperty(HelpContext::Property, helpContext);
    // An empty key sequence leaves the action without a shortcut.
    action->setShortcut(shortcut);
    return action;
}

// A dialog over the mail bridge's settings; OK stores them. Before the
// bridge exists (or after it is gone) there is nothing to edit.
template <typename Dialog>
void editMailSettings(QWidget *owner, AgentServices &services, void (AgentServices::*store)())
{
    // The dialog is given mail->settings(), and the store member is called on the services only
    // when the dialog is accepted.
    TMail602 *mail = services.mail();
    if (!mail)
        return;
    Dialog dialog(owner, mail->settings());
    if (dialog.exec() == QDialog::Accepted)
        (services.*store)();
}

}  // namespace

// A notifier already in the environment is kept; the environment is taken by value, so the
// caller's copy is left as it was.
AgentEnvironment TForm1::withNotifier(AgentEnvironment environment, UserNotifier &boxes)
{
    // Where no one can see a box, the engine's log takes the message instead.
    if (!environment.notifier && !isHeadlessPlatform())
        environment.notifier = &boxes;
    return environment;
}

// m_services is built last and gets a pointer to m_messageBoxes, which is declared before it and
// so already constructed.
TForm1::TForm1(const AgentEnvironment &environment, QWidget *parent)
    : QMainWindow(parent)
    , ListBox1(new QListView)
    , StatusBar1(new QStatusBar)
    , StatusText(new QLabel)
    , Button4(new QPushButton(QStringLiteral("Skrýt")))
    , Tray(new TrayIcon(agentIcon(), this))
    , AboutBox(new TAboutBox(this))
    , m_services(std::make_unique<AgentServices>(withNotifier(environment, m_messageBoxes)))
{
    setWindowTitle(QStringLiteral("Tarvo Agent"));
    setWindowIcon(agentIcon());
    // The list and button sit in a plain central widget with manual geometry, which FormResize
    // keeps up to date.
    auto *client = new QWidget;
    setCentralWidget(client);
    ListBox1->setParent(client);
    Button4->setParent(client);
    setStatusBar(StatusBar1);
    StatusBar1->addWidget(StatusText, 1);

    ListBox1->setFont(logFont());
    ListBox1->setItemDelegate(new FixedHeightDelegate(ListBox1));
    ListBox1->setGeometry(kListLeft, 0, 464, 188);
    showLog();

    Button4->resize(79, 25);
    Button4->setDefault(true);
    // A main window has no default button of its own: Enter anywhere in it presses "Skrýt".
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *enter = new QShortcut(QKeySequence(key), this);
        // animateClick shows the button pressed for a moment before it clicks.
        connect(enter, &QShortcut::activated, Button4, &QPushButton::animateClick);
    }
    connect(Button4, &QPushButton::clicked, this, &TForm1::ShowOnTrayClickClick);
    // Anywhere in the list, not only on a line: the selected line is shown.
    ListBox1->viewport()->installEventFilter(this);
    connect(Tray, &TrayIcon::showRequested, this, &TForm1::ShowOnClick);
    connect(Tray->Ukonit2, &QAction::triggered, this, &TForm1::ShutDownClick);
    // Installed on the whole application, HelpKey filters events of every object and is handed a
    // callback that opens the help topic for a context number.
    qApp->installEventFilter(new HelpKey([this](int context) { openHelpTopic(context); }, this));

    createMenus();

    resize(493, 368);
    // Centres the window on the primary screen's available area; without a screen it stays where
    // it was placed.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TForm1::~TForm1()
{
    // m_help is a QPointer, so this does nothing once the help window is gone; it goes before the
    // engine shuts down.
    delete m_help;
    FormDestroy();
    // The list view outlives the engine's log, whose model it shows.
    ListBox1->setModel(nullptr);
    // The engine is released explicitly here, before the remaining members and the child widgets
    // go.
    m_services.reset();
}

void TForm1::showLog()
{
    EventLog &log = m_services->log();
    // The view works on the log's own selection model, so a line picked in the view is the one the
    // log reports as selected.
    ListBox1->setModel(&log.model());
    ListBox1->setSelectionModel(&log.selectionModel());
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    // The log decides when the view follows its newest line.
    ListBox1->setAutoScroll(false);
    // Each refresh rewrites the status text, and scrolls to the bottom only when the log asks for
    // it.
    connect(&log, &EventLog::refreshed, this, [this](const QString &statusText, bool followsNewest) {
        StatusText->setText(statusText);
        if (followsNewest)
            ListBox1->scrollToBottom();
    });
}

// Called last in the constructor; the close is queued, so it happens once the event loop runs, not
// while the window is still being built.
void TForm1::FormCreate()
{
    // Another agent has its files: this one has said so, and goes.
    if (!m_services->startUp())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::createMenus()
{
    QMenu *agent = menuBar()->addMenu(QStringLiteral("&Agent"));
    // Each action is kept in a member so it can be changed later, as Zastavit1's text is.
    ShowOnTrayClick =
        addItem(agent, QStringLiteral("&Skrýt"), QStringLiteral("Do lišty|Skrýt okno do systémové lišty"));
    agent->addSeparator();
    Ukonit1 = addItem(agent, QStringLiteral("&Ukončit"), QStringLiteral("Ukončit program"));
    Zastavit1 = addItem(agent, QStringLiteral("Zastavit"));
    connect(ShowOnTrayClick, &QAction::triggered, this, &TForm1::ShowOnTrayClickClick);
    connect(Ukonit1, &QAction::triggered, this, &TForm1::ShutDownClick);
    connect(Zastavit1, &QAction::triggered, this, &TForm1::Zastavit1Click);

    QMenu *settings = menuBar()->addMenu(QStringLiteral("Na&stavení"));
    Mail6021 = addItem(settings, QStringLiteral("Mail&602"), QStringLiteral("Nastavení Mail602"), HelpContext::Mail602);
    LoklnTrapy1 = addItem(settings, QStringLiteral("&Lokální Trapy"), {}, HelpContext::LocalTraps);
    Volbasriovhoportu1 = addItem(settings, QStringLiteral("&Volba sériového portu"),
        QStringLiteral("Určení portu pro komunikaci s ústřednou"), HelpContext::SerialPort);
    VpisuLogu1 = addItem(settings, QStringLiteral("Výpisu Lo&gu"), {}, HelpContext::LogSettings);
    tovn1 = addItem(settings, QStringLiteral("Účtování"));
    connect(Mail6021, &QAction::triggered, this, &TForm1::Mail6021Click);
    connect(LoklnTrapy1, &QAction::triggered, this, &TForm1::LoklnTrapy1Click);
    connect(Volbasriovhoportu1, &QAction::triggered, this, &TForm1::Volbasriovhoportu1Click);
    connect(VpisuLogu1, &QAction::triggered, this, &TForm1::VpisuLogu1Click);
    connect(tovn1, &QAction::triggered, this, &TForm1::tovn1Click);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Nápověda"));
    // Shift+F1 opens the contents and F1 the search.
    Obsah1 = addItem(help, QStringLiteral("Obsah"), {}, 0, QKeySequence(Qt::SHIFT | Qt::Key_F1));
    Kontextovnpovda1 = addItem(help, QStringLiteral("Kontextová nápověda"), {}, 0, QKeySequence(Qt::Key_F1));
    Jakpouvatnpovdu1 = addItem(help, QStringLiteral("Používání nápovědu "));
    help->addSeparator();
    Oaplikaci1 = addItem(help, QStringLiteral("&O aplikaci..."), QStringLiteral("O aplikaci"));
    connect(Obsah1, &QAction::triggered, this, &TForm1::Obsah1Click);
    connect(Kontextovnpovda1, &QAction::triggered, this, &TForm1::Kontextovnpovda1Click);
    connect(Jakpouvatnpovdu1, &QAction::triggered, this, &TForm1::Jakpouvatnpovdu1Click);
    connect(Oaplikaci1, &QAction::triggered, this, &TForm1::Oaplikaci1Click);

    // QMenu hides action tooltips unless told otherwise, so the short hints set by addItem would
    // not show.
    for (QMenu *menu : {agent, settings, help})
        menu->setToolTipsVisible(true);
}

void TForm1::ShowOnTrayClickClick()
{
    // Without a notification area a hidden window could never come back.
    if (!TrayIcon::available()) {
        // The window is minimized instead, and the log's status line says why.
        showMinimized();
        m_services->log().ShowStatus(Event::TrayUnavailable);
        return;
    }
    // The tray icon is added with the window's title before the window hides.
    Tray->add(windowTitle());
    hide();
}

void TForm1::ShowOnClick()
{
    showNormal();
    raise();
    activateWindow();
}

void TForm1::ShutDownClick()
{
    close();
}

void TForm1::Zastavit1Click()
{
    // toggleTick gives the new state: while running the item reads "Zastavit", while stopped
    // "Obnovit".
    const bool running = m_services->pollingCycle().toggleTick();
    Zastavit1->setText(running ? QStringLiteral("&Zastavit") : QStringLiteral("&Obnovit"));
}

void TForm1::Mail6021Click()
{
    editMailSettings<TFSetM602>(this, *m_services, &AgentServices::storeMail602Settings);
}

void TForm1::LoklnTrapy1Click()
{
    editMailSettings<TFSetTrap>(this, *m_services, &AgentServices::storeTrapSettings);
}

void TForm1::VpisuLogu1Click()
{
    // The dialog is given the log flags; they are stored only on OK.
    TFSetPis dialog(this, m_services->settings().logFlags);
    if (dialog.exec() == QDialog::Accepted)
        m_services->storeLogFlags();
}

void TForm1::Volbasriovhoportu1Click()
{
    const QString current = m_services->settings().Port;
    // Shorter than "COM1" it names no port: nothing to choose from.
    if (current.size() < kShortestPortSettings) {
        m_services->log().WriteLog({Event::PortTooShort, {m_services->settingsName(), current}});
        return;
    }
    // device is handed to the dialog, which may change it; on OK the setting is rebuilt from the
    // current one and that device and passed to changePort.
    QString device = portDevice(current);
    TFSetPort dialog(this, device, portChoices(device, presentSerialDevices()));
    if (dialog.exec() == QDialog::Accepted)
        m_services->changePort(withPortDevice(current, device));
}

void TForm1::tovn1Click()
{
    AgentSettings &settings = m_services->settings();
    // The dialog gets the three accounting fields of the settings; on OK the engine applies them.
    TFSetUct dialog(this, settings.ReadUct, settings.SendUct, settings.UctFile);
    if (dialog.exec() == QDialog::Accepted)
        m_services->applyAccountingSettings();
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
    // Only presses and double clicks on the list's viewport are handled here; everything else goes
    // to the base filter.
    if (watched != ListBox1->viewport() || !(press || doubleClick))
        return QMainWindow::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // A left double click opens the selected line wherever it lands, and the event then still goes
    // through the row check below.
    if (doubleClick && mouse->button() == Qt::LeftButton)
        ListBox1DblClick();
    // Beside the lines a click keeps the selection, as a list box's does, so
    // a double click there still shows the selected line.
    if (ListBox1->indexAt(mouse->position().toPoint()).isValid())
        return false;
    // Off the rows the event is swallowed so the view keeps its selection, but focus is given as a
    // click would give it; on a row, returning false lets the view select as usual.
    ListBox1->setFocus(Qt::MouseFocusReason);
    return true;
}

void TForm1::ListBox1DblClick()
{
    const EventLog &log = m_services->log();
    // With no line selected the row is negative and nothing opens.
    if (log.selectedRow() < 0)
        return;
    QString text = log.line(log.selectedRow());
    // A line about mail comes with the state the mail library reports now.
    if (isMailLogLine(text))
        text += QStringLiteral("\n\n") + describeMailState(m_services->statusFigures().mailHealth);
    // The line is shown in a modal information dialog.
    TFInfo dialog(this, text);
    dialog.exec();
}

HelpWindow *TForm1::helpWindow() const
{
    return m_help;
}

HelpWindow &TForm1::help()
{
    // Opened from a modal dialog, help must belong to it to take input.
    QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
    // A window owned by someone else is deleted, which also sets the QPointer to null, so a new
    // one is made for the current owner.
    if (m_help && m_help->parentWidget() != owner)
        delete m_help;
    if (!m_help)
        m_help = new HelpWindow(owner);
    return *m_help;
}

void TForm1::openHelpTopic(int context)
{
    help().showTopic(context);
}

void TForm1::Obsah1Click()
{
    help().showContents();
}

void TForm1::Kontextovnpovda1Click()
{
    // Context help opens the search with empty text.
    help().showSearch(QString());
}

void TForm1::Jakpouvatnpovdu1Click()
{
    help().showHelpOnHelp();
}

void TForm1::Oaplikaci1Click()
{
    AboutBox->exec();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The close is always accepted; FormClose makes sure the engine is closed only once even if
    // close events repeat.
    event->accept();
    FormClose();
}

void TForm1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_services->close();
    // closed is emitted after the engine has closed.
    emit closed();
}

void TForm1::FormDestroy()
{
    // Runs from the destructor, after FormClose if the window was closed first.
    m_services->shutDown();
}

void TForm1::ShowException(const QString &message)
{
    m_services->showError(message);
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::FormResize()
{
    // The client area of the layout reaches down to the window's bottom edge,
    // status bar included.
    const int width = centralWidget()->width();
    // With a central widget 493 wide and 300 high and a 22-pixel status bar, the list is 477 by
    // 252 and the button sits at x 406, y 260.
    const int height = centralWidget()->height() + StatusBar1->height();
    ListBox1->setGeometry(kListLeft, 0, width - 16, height - 70);
    Button4->move(width - Button4->width() - 8, ListBox1->height() + 8);
}
