#pragma once

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

// A test program works in a folder of its own, as its temporary folder and
// its working directory. The agents it runs take their settings' defaults
// there (the temporary folder is the mail library's working folder, the
// working directory holds the TRAP journal and a relative accounting file),
// so they never share a file with the agents of another test program run at
// the same time, which the agent refuses.
class ProcessPlace {
public:
    ProcessPlace()
    {
        if (!m_dir.isValid())
            return;
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
        QDir::setCurrent(m_dir.path());
    }

private:
    QTemporaryDir m_dir;
};
