#pragma once

#include "core/KnownKeys.h"

#include <QString>

class ProfileFile;

// The sections of Agent.ini the agent owns, with every key it reads: the
// engine's own and the mail bridge's.
QList<KnownSection> knownSections();

// Why the settings file cannot configure the agent (missing, unreadable, or
// without any of the agent's sections), in words for the log; empty when it
// can.
QString unusableSettingsReason(const ProfileFile &profile);
