/*
 * Shows the help pages bundled as Qt resources in a browser beside a contents list and a search
 * tab. The constructor reads each listed page once and keeps its title and a folded copy of its
 * title and text, which the search matches against. The show methods pick a page, switch the tab
 * and bring the window forward, all through open, which turns a file name into a qrc URL.
 */
#include "app/HelpWindow.h"

#include "app/AgentIcon.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kRoot = QStringLiteral("qrc:/help/");
const QString kContentsPage = QStringLiteral("index.html");
const QString kHelpOnHelpPage = QStringLiteral("pouzivani.html");

// In the order of the contents.
const char *const kPageFiles[] = {"log.html", "chyby.html", "101.html", "104.html", "103.html", "102.html", "ucto.html",
    "okno.html", "pouzivani.html"};

// Parses the page through a QTextDocument to get its title into the out parameter and its text
// without markup; a missing resource gives an empty text and leaves the title as it was.
QString pageText(const QString &file, QString &title)
{
    QFile source(QStringLiteral(":/help/") + file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QTextDocument document;
    document.setHtml(QString::fromUtf8(source.readAll()));
    title = document.metaInformation(QTextDocument::DocumentTitle);
    return document.toPlainText();
}

}  // namespace

// NFD splits an accented letter into its base letter and a combining mark; dropping the
// non-spacing marks and lowering the rest turns "Účet" into "ucet".
QString foldForSearch(const QString &text)
{
    QString folded;
    for (const QChar c : text.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing)
            folded += c.toLower();
    return folded;
}

HelpWindow::HelpWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
    , Tabs(new QTabWidget)
    , Contents(new QListWidget)
    , SearchEdit(new QLineEdit)
    , Results(new QListWidget)
    , Browser(new QTextBrowser)
{
    setWindowTitle(QStringLiteral("Nápověda – Tarvo Agent"));
    setWindowIcon(agentIcon());

    // Contents rows are appended in kPageFiles order, so a row number indexes m_pages directly in
    // the handler below.
    for (const char *file : kPageFiles) {
        Page page{QString::fromLatin1(file), {}, {}};
        const QString text = pageText(page.file, page.title);
        page.foldedText = foldForSearch(page.title + u'\n' + text);
        m_pages.append(page);
        Contents->addItem(page.title);
    }
    connect(Contents, &QListWidget::currentRowChanged, this, [this](int row) {
        // The list reports -1 when it has no current row; nothing opens then.
        if (row >= 0)
            open(m_pages[row].file);
    });

    auto *searchTab = new QWidget;
    auto *searchLayout = new QVBoxLayout(searchTab);
    SearchEdit->setPlaceholderText(QStringLiteral("Hledané slovo"));
    searchLayout->addWidget(SearchEdit);
    searchLayout->addWidget(Results, 1);
    connect(SearchEdit, &QLineEdit::textChanged, this, &HelpWindow::search);
    connect(Results, &QListWidget::itemActivated, this,
        [this](QListWidgetItem *item) { open(item->data(Qt::UserRole).toString()); });
    // Activation depends on the platform's gesture, so a plain click is connected as well.
    connect(Results, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { open(item->data(Qt::UserRole).toString()); });

    Tabs->addTab(Contents, QStringLiteral("Obsah"));
    Tabs->addTab(searchTab, QStringLiteral("Hledat"));

    Browser->setOpenLinks(true);
    Browser->setSearchPaths({QStringLiteral(":/help")});
    auto *splitter = new QSplitter;
    splitter->addWidget(Tabs);
    splitter->addWidget(Browser);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(splitter);
    resize(760, 520);
    splitter->setSizes({200, 560});
}

void HelpWindow::showContents()
{
    Tabs->setCurrentWidget(Contents);
    open(kContentsPage);
    present();
}

void HelpWindow::showTopic(int context)
{
    // Context 101 gives 101.html; a context with no such resource falls back to the contents page.
    const QString file = QString::number(context) + QStringLiteral(".html");
    if (QFile::exists(QStringLiteral(":/help/") + file))
        open(file);
    else
        open(kContentsPage);
    Tabs->setCurrentWidget(Contents);
    present();
}

void HelpWindow::showSearch(const QString &keyword)
{
    // Index 1 is the search tab, added second in the constructor.
    Tabs->setCurrentIndex(1);
    SearchEdit->setText(keyword);
    search(keyword);
    // Keeps the browser from staying blank when the window has not shown a page yet.
    if (Browser->source().isEmpty())
        open(kContentsPage);
    present();
    SearchEdit->setFocus();
}

void HelpWindow::showHelpOnHelp()
{
    open(kHelpOnHelpPage);
    present();
}

QUrl HelpWindow::currentPage() const
{
    return Browser->source();
}

QStringList HelpWindow::searchResults() const
{
    QStringList titles;
    for (int row = 0; row < Results->count(); ++row)
        titles << Results->item(row)->text();
    return titles;
}

void HelpWindow::open(const QString &file)
{
    Browser->setSource(QUrl(kRoot + file));
}

void HelpWindow::search(const QString &keyword)
{
    // Keywords are folded like the pages and split on spaces; with no words, std::all_of is true
    // for every page, so every page is listed.
    const QStringList words = foldForSearch(keyword).split(u' ', Qt::SkipEmptyParts);
    Results->clear();
    for (const Page &page : m_pages) {
        const bool all = std::all_of(
            words.begin(), words.end(), [&page](const QString &word) { return page.foldedText.contains(word); });
        if (!all)
            continue;
        auto *item = new QListWidgetItem(page.title, Results);
        item->setData(Qt::UserRole, page.file);
    }
    // Results are sorted by title, not kept in contents order.
    Results->sortItems();
}

void HelpWindow::present()
{
    showNormal();
    raise();
    activateWindow();
}
