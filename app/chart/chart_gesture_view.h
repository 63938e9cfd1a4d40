// The chart's view: turns the mouse into chart gestures and says so by
// signals; it knows nothing of the curves.
//
//   left drag toward the lower right  -> zoomRequested(the dragged rectangle)
//   any other left drag               -> resetRequested()
//   left click                        -> clicked(where)      (the legend)
//   right drag                        -> panRequested(each move's delta)
//   right click                       -> menuRequested(where, on the screen)
//
// The wheel does nothing; a move shorter than a few pixels is a click.
// In span mode (a window that picks a part of a record) every left drag is
// spanRequested(from, to) instead, its band the drag's width at full height.
#pragma once

#include <QChartView>
#include <QPoint>
#include <QPointF>
#include <QRectF>

class QRubberBand;

namespace thermoreg {

class ChartGestureView : public QChartView {
    Q_OBJECT
public:
    explicit ChartGestureView(QChart* chart, QWidget* parent = nullptr);

    void setSpanMode(bool on) { spanMode_ = on; }

signals:
    // In scene coordinates.
    void zoomRequested(QRectF sceneRect);
    void resetRequested();
    // Span mode: the drag's start and end, in scene coordinates.
    void spanRequested(QPointF sceneFrom, QPointF sceneTo);
    void clicked(QPointF scenePos);
    // In pixels, the mouse's move since the last one.
    void panRequested(QPointF delta);
    void menuRequested(QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    Qt::MouseButton button_ = Qt::NoButton;
    QPoint start_;
    QPoint last_;
    bool dragged_ = false;
    bool spanMode_ = false;
    QRubberBand* band_ = nullptr;
};

}  // namespace thermoreg
