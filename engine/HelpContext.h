#pragma once

// Help topics of the settings menu items and their dialogs. A window or menu
// item carries its topic in the Qt property named by Property; F1 opens it.
namespace HelpContext {
inline constexpr char Property[] = "HelpContext";

inline constexpr int Mail602 = 101;
inline constexpr int LogSettings = 102;
inline constexpr int SerialPort = 103;
inline constexpr int LocalTraps = 104;
}  // namespace HelpContext
