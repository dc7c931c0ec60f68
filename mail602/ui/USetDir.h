#pragma once

#include <QDialog>
#include <QPersistentModelIndex>

class QComboBox;
class QFileSystemModel;
class QPushButton;
class QTreeView;

// The folder picker of the Mail602 dialog: a tree of the folders of one
// drive, opened down to the folder it was given, and the drive list under
// it. OK writes the full path of the selected folder into the text it was
// given; "Zrušit" leaves that text alone.
class TFSetDir : public QDialog {
    Q_OBJECT
public:
    TFSetDir(QWidget *owner, QString &directory);

    void accept() override;
    // The full path of the folder selected in the tree.
    QString selectedDirectory() const;
    // Opens the tree on a folder (or its nearest existing parent).
    void showDirectory(const QString &folder);

    QTreeView *const DirectoryListBox1;
    QComboBox *const DriveComboBox1;
    QPushButton *const BitBtn2;  // OK
    QPushButton *const BitBtn1;  // "Zrušit"

private:
    void DriveComboBox1Change(int index);
    void keepSelectionInView();

    QFileSystemModel *const m_model;
    // The folder the tree was opened on, while it is still the selected one.
    QPersistentModelIndex m_shownDirectory;
    QString &m_directory;
};
