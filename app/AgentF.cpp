#include "app/AgentF.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>

namespace {

constexpr int kListLeft = 7;
constexpr int kItemHeight = 17;

// The log list shows every line at the same height.
class FixedHeightDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
    }
};

QFont logFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(15);
    return font;
}

}  // namespace

AgentEnvironment TForm1::withNotifier(AgentEnvironment environment, UserNotifier &boxes)
{
    // Where no one can see a box, the engine's log takes the message instead.
    if (!environment.notifier && !isHeadlessPlatform())
        environment.notifier = &boxes;
    return environment;
}

TForm1::TForm1(const AgentEnvironment &environment, QWidget *parent)
    : QMainWindow(parent)
    , ListBox1(new QListView)
    , StatusBar1(new QStatusBar)
    , StatusText(new QLabel)
    , Button4(new QPushButton(QStringLiteral("Skrýt")))
    , m_services(std::make_unique<AgentServices>(withNotifier(environment, m_messageBoxes)))
{
    setWindowTitle(QStringLiteral("Tarvo Agent"));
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
        connect(enter, &QShortcut::activated, Button4, &QPushButton::animateClick);
    }

    createMenus();

    resize(493, 368);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TForm1::~TForm1()
{
    FormDestroy();
    // The list view outlives the engine's log, whose model it shows.
    ListBox1->setModel(nullptr);
    m_services.reset();
}

void TForm1::showLog()
{
    EventLog &log = m_services->log();
    ListBox1->setModel(&log.model());
    ListBox1->setSelectionModel(&log.selectionModel());
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setUniformItemSizes(true);
    // The log decides when the view follows its newest line.
    ListBox1->setAutoScroll(false);
    connect(&log, &EventLog::refreshed, this, [this](const QString &statusText, bool followsNewest) {
        StatusText->setText(statusText);
        if (followsNewest)
            ListBox1->scrollToBottom();
    });
}

void TForm1::FormCreate()
{
    m_services->startUp();
}

void TForm1::createMenus()
{
    QMenu *agentMenu = menuBar()->addMenu(QStringLiteral("&Agent"));
    Zastavit1 = agentMenu->addAction(QStringLiteral("Zastavit"));
    connect(Zastavit1, &QAction::triggered, this, &TForm1::Zastavit1Click);
}

void TForm1::Zastavit1Click()
{
    const bool running = m_services->pollingCycle().toggleTick();
    Zastavit1->setText(running ? QStringLiteral("&Zastavit") : QStringLiteral("&Obnovit"));
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    FormClose();
}

void TForm1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    m_services->close();
    emit closed();
}

void TForm1::FormDestroy()
{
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
    const int height = centralWidget()->height() + StatusBar1->height();
    ListBox1->setGeometry(kListLeft, 0, width - 16, height - 70);
    Button4->move(width - Button4->width() - 8, ListBox1->height() + 8);
}
