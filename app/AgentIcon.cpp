/*
 * Draws the agent's pictures with QPainter at run time. paintMark lays out one design on a 32-unit
 * grid scaled to any square; agentIconPixmap renders it on a transparent square, agentIcon
 * collects several sizes into one QIcon, and agentLogo puts the mark beside two letters on white.
 */
#include "app/AgentIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kNavy(0, 0, 128);
const QColor kLink(255, 200, 0);

// A navy exchange box with a yellow line running out of it: the agent
// beside its exchange.
void paintMark(QPainter &painter, const QRectF &box)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // One unit is a 32nd of the box, so a 64-pixel icon has 2-pixel units and every shape scales
    // with it.
    const qreal unit = box.width() / 32.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kNavy);
    // The box is inset by one unit on each side, with corners rounded by 5 units.
    painter.drawRoundedRect(box.adjusted(unit, unit, -unit, -unit), 5 * unit, 5 * unit);

    painter.setBrush(Qt::white);
    // Three rows of three white rectangles, each 4 by 3 units, starting at (7, 6) and spaced 6
    // units across and 5 down.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawRect(
                QRectF(box.left() + (7 + 6 * column) * unit, box.top() + (6 + 5 * row) * unit, 4 * unit, 3 * unit));

    QPainterPath line;
    line.moveTo(box.left() + 6 * unit, box.top() + 25 * unit);
    line.cubicTo(box.left() + 12 * unit, box.top() + 20 * unit, box.left() + 20 * unit, box.top() + 30 * unit,
        box.left() + 27 * unit, box.top() + 24 * unit);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kLink, 2.5 * unit, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(line);
}

}  // namespace

QPixmap agentIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMark(painter, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon agentIcon()
{
    QIcon icon;
    // Each size is drawn on its own, so QIcon can pick a drawn size instead of scaling one.
    for (const int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(agentIconPixmap(size));
    return icon;
}

QPixmap agentLogo()
{
    QPixmap pixmap(77, 49);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    // The mark takes a 45-pixel square at (2, 2), and the text is centred in the 30 pixels to its
    // right.
    paintMark(painter, QRectF(2, 2, 45, 45));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(kNavy);
    painter.drawText(QRectF(47, 2, 30, 45), Qt::AlignCenter, QStringLiteral("TA"));
    return pixmap;
}
