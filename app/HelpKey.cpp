/*
 * Watches every event for an unmodified F1 press and finds a help context on a menu's highlighted
 * action or on the pressed widget's window. A positive context goes to the stored callback and the
 * key is consumed; anything else passes on.
 */
#include "app/HelpKey.h"

#include "engine/HelpContext.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace {

// Null, or an object without the property, gives 0, which the filter treats as no topic.
int contextOf(const QObject *object)
{
    return object ? object->property(HelpContext::Property).toInt() : 0;
}

// The topic for F1 pressed in this widget: the highlighted menu item's, or
// its window's.
int topicFor(QObject *watched)
{
    if (const auto *menu = qobject_cast<QMenu *>(watched))
        return contextOf(menu->activeAction());
    if (const auto *widget = qobject_cast<QWidget *>(watched))
        return contextOf(widget->window());
    return 0;
}

}  // namespace

HelpKey::HelpKey(OpenTopic openTopic, QObject *parent)
    : QObject(parent)
    , m_openTopic(std::move(openTopic))
{
}

bool HelpKey::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
        return false;
    const int topic = topicFor(watched);
    if (topic <= 0)
        return false;
    m_openTopic(topic);
    return true;
}
