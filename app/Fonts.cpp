/*
 * Registers Liberation and DejaVu fallbacks for the two Windows families and makes 8-point "MS
 * Sans Serif" the application's default font.
 */
#include "app/Fonts.h"

#include <QApplication>
#include <QFont>

void mapWindowsFonts()
{
    QFont::insertSubstitutions(
        QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}
