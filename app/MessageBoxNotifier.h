#pragma once

#include "engine/UserNotifier.h"

// Warnings and errors in message boxes, for a desktop where someone sees them.
class MessageBoxNotifier final : public UserNotifier {
public:
    void warning(const QString &title, const QString &text) override;
    void error(const QString &text) override;
};

// True where no window can be seen (the offscreen and minimal platforms).
bool isHeadlessPlatform();
