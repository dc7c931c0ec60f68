#pragma once

#include <QIcon>
#include <QPixmap>

// The agent's own pictures, drawn here rather than shipped as files: the
// window and notification-area icon, and the About box's logo.
QPixmap agentIconPixmap(int size);
QIcon agentIcon();
QPixmap agentLogo();  // 77 by 49
