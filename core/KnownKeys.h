#pragma once

#include "log/LogEvent.h"

#include <QList>
#include <QString>
#include <QStringList>

class ProfileFile;

// A section of Agent.ini that the agent owns, with every key it reads there.
struct KnownSection {
    QString name;
    QStringList keys;
};

// Whether the file holds any of the agent's sections. A file without one
// (empty, another program's, UTF-16, a section name the agent cannot read)
// configures nothing: every key would take its default.
bool holdsKnownSection(const ProfileFile &profile, const QList<KnownSection> &sections);

// An event for each key of one of the agent's sections that the agent does
// not know: a typing error leaves the key it meant at its default. It names
// the section and the key (never its value: it may be a password) and a
// known key it is probably a typing error of. The settings file's name, the
// events' first parameter, is put in by who reports them.
QList<LogEvent> unknownKeyProblems(const ProfileFile &profile, const QList<KnownSection> &sections);
