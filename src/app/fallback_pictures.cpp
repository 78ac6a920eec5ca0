/*
 * Makes icons that are drawn from paths when painted, not stored as bitmaps. Each public function
 * wraps a drawing lambda in an engine that QIcon owns; the engine fits a square into the rectangle
 * asked for, and the lambda places its points as fractions of that square. Requests for a pixmap
 * go through the same paint method.
 */
#include "app/fallback_pictures.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace alembra {

namespace {

// Draws on whatever rectangle the icon is asked for, so that it is sharp at every scale.
class DrawnIcon : public QIconEngine {
public:
    using Draw = std::function<void(QPainter&, const QRectF&)>;
    explicit DrawnIcon(Draw draw) : draw_(std::move(draw)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        // The drawings change pen and brush, and the painter belongs to the caller, so its state
        // is put back afterwards.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The shorter side keeps the drawing from being stretched: 30 by 20 gives a box of 20 by
        // 20.
        const qreal side = std::min(rect.width(), rect.height());
        draw_(*painter, QRectF(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap picture(size);
        // A new QPixmap starts with undefined contents, which would show behind the lines.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return picture;
    }
    QIconEngine* clone() const override { return new DrawnIcon(draw_); }

private:
    Draw draw_;
};

QPen line(const QColor& colour, const QRectF& box) {
    // A box 24 wide gets a line of 2; below 12 the width stays at 1, so that small icons keep
    // visible lines.
    QPen pen(colour, std::max(1.0, box.width() / 12));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

} // namespace

QIcon eye_picture(const QColor& colour) {
    // The colour is captured by value because the icon is painted after this function has
    // returned.
    return QIcon(new DrawnIcon([colour](QPainter& painter, const QRectF& box) {
        const qreal w = box.width(), h = box.height();
        QPainterPath outline(QPointF(box.left() + w * 0.06, box.top() + h * 0.5));
        // A quadratic curve reaches only halfway to its control point: with ends at 0.5 and
        // control at 0.08, the upper lid peaks at 0.29 of the height, and the lower one mirrors it
        // at 0.71.
        outline.quadTo(box.left() + w * 0.5, box.top() + h * 0.08, box.left() + w * 0.94, box.top() + h * 0.5);
        outline.quadTo(box.left() + w * 0.5, box.top() + h * 0.92, box.left() + w * 0.06, box.top() + h * 0.5);
        painter.setPen(line(colour, box));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(box.center(), w * 0.14, h * 0.14);
    }));
}

QIcon folder_picture(const QColor& colour) {
    return QIcon(new DrawnIcon([colour](QPainter& painter, const QRectF& box) {
        const qreal w = box.width(), h = box.height();
        const qreal left = box.left() + w * 0.08, right = box.left() + w * 0.92;
        const qreal top = box.top() + h * 0.2, bottom = box.top() + h * 0.82;
        QPainterPath folder(QPointF(left, bottom));
        folder.lineTo(left, top);
        // The tab covers the first 0.3 of the width, then slopes down to the body's upper edge.
        folder.lineTo(left + w * 0.3, top);
        folder.lineTo(left + w * 0.38, top + h * 0.1);
        folder.lineTo(right, top + h * 0.1);
        folder.lineTo(right, bottom);
        folder.closeSubpath();
        painter.setPen(line(colour, box));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(folder);
        painter.drawLine(QPointF(left, top + h * 0.22), QPointF(right, top + h * 0.22));
    }));
}

} // namespace alembra
