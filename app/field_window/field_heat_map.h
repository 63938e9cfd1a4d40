// The heat map of one slice of the temperature field: a rectangle per cell
// in the viridis colour of its temperature, a colour bar in degrees, the
// held cells hatched and the sensor outlined. Drawn with QPainter into an
// image that is kept until the frame, the slice, the scale or the size
// changes.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

#include "field_window/field_map_layout.h"
#include "field/field_slice.h"

namespace thermoreg {

class FieldHeatMap : public QWidget {
    Q_OBJECT
public:
    explicit FieldHeatMap(QWidget* parent = nullptr);

    // The grid to show; its memory must outlive the frame (a run's
    // snapshots never move). Null shows no cells.
    void setFrame(const double* grid);
    void setSlice(const thermoreg::FieldSlice& slice);
    const thermoreg::FieldSlice& slice() const { return slice_; }
    void setScale(double low, double high);
    double scaleLow() const { return low_; }
    double scaleHigh() const { return high_; }
    void setSensor(thermoreg::GridCell sensor);
    void setDecimalSeparator(const QString& separator);

    FieldMapLayout mapLayout() const { return layoutFor(size()); }
    // The keyboard's cell: arrows move it over the slice (Right along the
    // first axis, Up along the second, as drawn), Enter or Space chooses it
    // (cellClicked); it starts at the sensor and is outlined while the map
    // has the focus. Each move shows its value (cellHovered).
    thermoreg::SlicePlace keyboardPlace() const { return cursor_; }
    // The colour bar's ticks: round numbers (1, 2 or 5 times a power of
    // ten) inside the scale, as many as fit with room between them.
    std::vector<double> colourBarTicks() const;
    // The cell under a point of the widget; nullopt outside the cells.
    std::optional<thermoreg::GridCell> cellAt(QPointF point) const;

    // The frame laid out for `size`, drawn at `scale` times that in pixels.
    QImage renderImage(QSize size, qreal scale = 1) const;

    QSize sizeHint() const override { return {640, 520}; }

signals:
    // 0-based cells.
    void cellHovered(int x, int r, int f);
    void hoverLeft();
    void cellClicked(int x, int r, int f);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FieldMapLayout layoutFor(QSize size) const;
    void paintFrame(QPainter& painter, QSize size, bool withCursor = false) const;
    std::vector<double> ticksFor(QSize size) const;
    QString number(double value) const;
    void invalidate();

    const double* grid_ = nullptr;
    thermoreg::FieldSlice slice_;
    double low_ = 0, high_ = 1;
    thermoreg::GridCell sensor_;
    QString separator_ = QStringLiteral(".");
    QImage cache_;
    bool hovering_ = false;
    thermoreg::SlicePlace cursor_;
};

}  // namespace thermoreg
