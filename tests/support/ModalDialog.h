#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Runs `open` (which shows a modal dialog and waits in it) and, from inside
// the dialog's own loop, `act` on it if it is a Dialog. A dialog that `act`
// leaves open, or one of another kind, is cancelled so the test never hangs.
// Returns whether a Dialog was opened.
template <typename Dialog>
bool withModal(const std::function<void()> &open, const std::function<void(Dialog &)> &act)
{
    bool seen = false;
    QTimer::singleShot(0, [&seen, &act]() {
        auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (auto *dialog = qobject_cast<Dialog *>(modal)) {
            seen = true;
            act(*dialog);
        }
        if (modal && QApplication::activeModalWidget() == modal)
            modal->reject();
    });
    open();
    QCoreApplication::processEvents();
    return seen;
}
