#pragma once

#include <QObject>

#include <functional>

// F1 in a window or on a highlighted menu item that carries a help context
// (the property HelpContext::Property) opens that topic. Installed on the
// application, so every dialog gets it without code of its own.
class HelpKey : public QObject {
    Q_OBJECT
public:
    using OpenTopic = std::function<void(int context)>;

    HelpKey(OpenTopic openTopic, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    OpenTopic m_openTopic;
};
