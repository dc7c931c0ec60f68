#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;

// The agent's help: our own Czech pages in a browser, with their contents
// and a search over their titles and text.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget *parent);

    void showContents();
    // The page of a help context (101 to 104); the contents for any other.
    void showTopic(int context);
    // The search with this keyword; an empty one lists every page.
    void showSearch(const QString &keyword);
    void showHelpOnHelp();

    QUrl currentPage() const;
    // Titles of the pages the search shows.
    QStringList searchResults() const;

    QTabWidget *const Tabs;
    QListWidget *const Contents;
    QLineEdit *const SearchEdit;
    QListWidget *const Results;
    QTextBrowser *const Browser;

private:
    struct Page {
        QString file;
        QString title;
        QString foldedText;  // title and text, for the search
    };
    void open(const QString &file);
    void search(const QString &keyword);
    void present();

    QList<Page> m_pages;
};

// Lower case without diacritics, so "ucet" finds "účet".
QString foldForSearch(const QString &text);
