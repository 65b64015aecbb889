/*
 * Draws the program's icon with QPainter: a light rounded shell, a blue screen with a white note,
 * and a click wheel. AppIcon gathers it at seven sizes into one QIcon. Draw lays every shape out
 * on a 64-unit grid scaled by size/64, so each size is the same picture.
 */
#include "gui/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tavrin {

namespace {

QPixmap Draw(int size) {
    QPixmap pixmap(size, size);
    // Starts transparent so only the drawn shapes show, including past the body's rounded corners.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Scale from the 64-unit design grid: at size 16, s is 0.25, so the body's 36 units come to 9
    // pixels.
    const double s = size / 64.0;
    QRectF body(14 * s, 4 * s, 36 * s, 56 * s);
    QLinearGradient shell(body.topLeft(), body.bottomRight());
    shell.setColorAt(0, QColor(250, 250, 252));
    shell.setColorAt(1, QColor(196, 200, 208));
    p.setPen(QPen(QColor(120, 124, 132), 1.2 * s));
    p.setBrush(shell);
    p.drawRoundedRect(body, 7 * s, 7 * s);
    QRectF screen(18 * s, 8 * s, 28 * s, 20 * s);
    QLinearGradient glass(screen.topLeft(), screen.bottomLeft());
    glass.setColorAt(0, QColor(96, 150, 220));
    glass.setColorAt(1, QColor(36, 82, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(glass);
    p.drawRoundedRect(screen, 2 * s, 2 * s);
    p.setPen(QPen(QColor(255, 255, 255, 220), 2 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(29 * s, 12 * s), QPointF(29 * s, 22 * s));  // a note on the screen
    p.setBrush(QColor(255, 255, 255, 220));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(26.5 * s, 22.5 * s), 3 * s, 2.4 * s);
    p.setPen(QPen(QColor(150, 154, 162), 1 * s));
    p.setBrush(QColor(232, 234, 238));
    p.drawEllipse(QPointF(32 * s, 44 * s), 11 * s, 11 * s);  // the wheel
    p.setBrush(QColor(210, 213, 220));
    p.drawEllipse(QPointF(32 * s, 44 * s), 4 * s, 4 * s);
    return pixmap;
}

}  // namespace

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(Draw(size));
    return icon;
}

}  // namespace tavrin
