/*
 * Follows one mouse button from press to release and turns its path into a signal. The press
 * stores the button and the start point, moves draw the band or send pan steps, and the release
 * decides between click, zoom, span, reset and menu. Until that button is released, other buttons
 * are ignored. Positions are kept in viewport pixels and are mapped to the scene, or to the screen
 * for the menu, when a signal is sent.
 */
#include "chart/chart_gesture_view.h"

#include <QMouseEvent>
#include <QRubberBand>
#include <QWheelEvent>

namespace thermoreg {

namespace {

constexpr int kDragThreshold = 3;

}  // namespace

ChartGestureView::ChartGestureView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // The view's own rubber band, item interaction and context menu are off, so that the handlers
    // below get the left and right buttons to themselves.
    setRubberBand(QChartView::NoRubberBand);
    setInteractive(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    viewport()->setContextMenuPolicy(Qt::PreventContextMenu);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A style sheet set on the window for the panel colour must not reach
    // the chart's own view.
    setStyleSheet(QStringLiteral("QGraphicsView { border: none; background: white; }"));
}

void ChartGestureView::mousePressEvent(QMouseEvent* e) {
    e->accept();
    if (button_ != Qt::NoButton || (e->button() != Qt::LeftButton && e->button() != Qt::RightButton))
        return;
    button_ = e->button();
    start_ = last_ = e->position().toPoint();
    dragged_ = false;
}

void ChartGestureView::mouseMoveEvent(QMouseEvent* e) {
    e->accept();
    if (button_ == Qt::NoButton)
        return;
    const QPoint pos = e->position().toPoint();
    // Once set this stays set, so a drag that returns to its start is no click. A move of (2, 1)
    // reaches the threshold, (1, 1) does not.
    if (!dragged_ && (pos - start_).manhattanLength() >= kDragThreshold)
        dragged_ = true;
    if (!dragged_)
        return;
    if (button_ == Qt::LeftButton) {
        if (!band_)
            band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
        if (spanMode_)
            band_->setGeometry(QRect(QPoint(start_.x(), 0), QPoint(pos.x(), viewport()->height())).normalized());
        else
            band_->setGeometry(QRect(start_, pos).normalized());
        band_->show();
    } else {
        emit panRequested(pos - last_);
    }
    // Not reached before the threshold, so the first pan step still counts from the press and no
    // distance is lost.
    last_ = pos;
}

void ChartGestureView::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    if (e->button() != button_)
        return;
    const QPoint pos = e->position().toPoint();
    const Qt::MouseButton button = button_;
    button_ = Qt::NoButton;
    if (band_)
        band_->hide();
    // The button may come up far from the press with no move event in between; that is a drag too.
    if (!dragged_ && (pos - start_).manhattanLength() >= kDragThreshold)
        dragged_ = true;
    if (button == Qt::LeftButton) {
        if (!dragged_)
            emit clicked(mapToScene(pos));
        else if (spanMode_)
            emit spanRequested(mapToScene(start_), mapToScene(pos));
        else if (pos.x() > start_.x() && pos.y() > start_.y())
            emit zoomRequested(QRectF(mapToScene(start_), mapToScene(pos)));
        else
            emit resetRequested();
    } else if (dragged_) {
        emit panRequested(pos - last_);
    } else {
        emit menuRequested(viewport()->mapToGlobal(pos));
    }
}

// Ignored, the event goes on to the parent widget, which may scroll with it.
void ChartGestureView::wheelEvent(QWheelEvent* e) { e->ignore(); }

}  // namespace thermoreg
