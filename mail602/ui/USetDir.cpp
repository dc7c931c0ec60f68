/*
 * Builds the folder picker over a QFileSystemModel that shows folders only, rooted at one drive
 * from the drive list. showDirectory maps a folder to its drive, roots the tree there, expands the
 * folder's parents and selects it; choosing a drive calls it with the drive's own path. The model
 * loads folders in the background, so its load and layout signals scroll back to the remembered
 * folder while it is still selected. accept copies the selected path into the caller's string.
 */
#include "mail602/ui/USetDir.h"

#include "mail602/ui/DialogParts.h"
#include "mail602/ui/DriveList.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

TFSetDir::TFSetDir(QWidget *owner, QString &directory)
    : QDialog(owner, NoBorderIcons | Qt::WindowCloseButtonHint)
    , DirectoryListBox1(new QTreeView)
    , DriveComboBox1(new QComboBox)
    , BitBtn2(new QPushButton(QStringLiteral("OK")))
    , BitBtn1(new QPushButton(QStringLiteral("Zrušit")))
    , m_model(new QFileSystemModel(this))
    , m_directory(directory)
{
    setWindowTitle(QStringLiteral("Výběr adresáře"));

    // Hidden folders are listed as well, so a hidden working directory can be picked.
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    m_model->setReadOnly(true);
    DirectoryListBox1->setModel(m_model);
    DirectoryListBox1->setHeaderHidden(true);
    // Column 0 is the name; the size, type and date columns are hidden.
    for (int column = 1; column < m_model->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);
    DirectoryListBox1->setMinimumSize(260, 220);

    DriveComboBox1->addItems(driveRoots());
    connect(DriveComboBox1, &QComboBox::activated, this, &TFSetDir::DriveComboBox1Change);
    // The model reads and sorts folders in the background: the selected one
    // is brought into view again each time, until the user moves on.
    connect(m_model, &QFileSystemModel::directoryLoaded, this, &TFSetDir::keepSelectionInView);
    connect(m_model, &QFileSystemModel::layoutChanged, this, &TFSetDir::keepSelectionInView);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(DirectoryListBox1);
    layout->addWidget(DriveComboBox1);
    layout->addLayout(okCancelRow(this, BitBtn2, BitBtn1));

    showDirectory(directory);
}

void TFSetDir::showDirectory(const QString &folder)
{
    const QString start = existingFolder(folder);
    QStringList roots;
    for (int i = 0; i < DriveComboBox1->count(); ++i)
        roots << DriveComboBox1->itemText(i);
    const QString drive = driveOf(start, roots);
    {
        const QSignalBlocker quiet(DriveComboBox1);
        DriveComboBox1->setCurrentText(drive);
    }
    // setRootPath starts loading the drive, and its index becomes the tree's top, so only that
    // drive is shown.
    DirectoryListBox1->setRootIndex(m_model->setRootPath(drive));
    const QModelIndex current = m_model->index(start);
    // Every parent up to the drive is expanded so the selected folder is visible once its rows are
    // loaded.
    for (QModelIndex above = current.parent(); above.isValid(); above = above.parent())
        DirectoryListBox1->expand(above);
    DirectoryListBox1->setCurrentIndex(current);
    DirectoryListBox1->scrollTo(current);
    m_shownDirectory = current;
}

void TFSetDir::keepSelectionInView()
{
    // Deferred to the next turn of the event loop so the scroll runs after the view has taken in
    // the new rows; it is skipped once the user has selected another folder.
    QTimer::singleShot(0, this, [this]() {
        if (m_shownDirectory.isValid() && DirectoryListBox1->currentIndex() == m_shownDirectory)
            DirectoryListBox1->scrollTo(m_shownDirectory);
    });
}

QString TFSetDir::selectedDirectory() const
{
    // The drive itself is the tree's invisible top.
    QModelIndex selected = DirectoryListBox1->currentIndex();
    if (!selected.isValid())
        selected = DirectoryListBox1->rootIndex();
    return QDir::toNativeSeparators(m_model->filePath(selected));
}

void TFSetDir::DriveComboBox1Change(int index)
{
    showDirectory(DriveComboBox1->itemText(index));
}

void TFSetDir::accept()
{
    const QString chosen = selectedDirectory();
    // An empty path leaves the caller's string unchanged.
    if (!chosen.isEmpty())
        m_directory = chosen;
    QDialog::accept();
}
