#pragma once

#include "link/LineSettings.h"

#include <QByteArray>

// The commands of the Telnet COM port control option (RFC 2217) that set a
// terminal server's serial line, as Telnet subnegotiations ready to send.
namespace ComPortControl {

// SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE and SET-CONTROL
// (flow control, both directions) for the settings.
QByteArray settingsCommands(const LineSettings &settings);
// The one of them that sets what changed.
QByteArray settingCommand(const LineSettings &settings, LineSetting changed);
// PURGE-DATA of what the server has received from the line and not sent
// yet: it came before this connection.
QByteArray purgeReceived();
// Whether the option can carry the settings: it knows 5 to 8 data bits.
bool carries(const LineSettings &settings);

}  // namespace ComPortControl
