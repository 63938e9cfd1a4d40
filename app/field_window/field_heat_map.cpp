/*
 * Draws one slice of a temperature grid with its labels and colour bar, and turns mouse and key
 * input into cell signals. The setters store what they are given, drop the cached image and ask
 * for a repaint; paintEvent() rebuilds the image through paintFrame() only when it is missing.
 * renderImage() draws through the same paintFrame(), but into an image of its own and without the
 * keyboard's cell. Drawing and hit testing both take their geometry from a FieldMapLayout built
 * for the size at hand, so a point finds the cell that is painted there.
 */
#include "field_window/field_heat_map.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "chart/chart_arithmetic.h"
#include "field/field_colour_map.h"

namespace thermoreg {

using thermoreg::FieldPlane;
using thermoreg::FieldSlice;
using thermoreg::GridCell;
using thermoreg::SlicePlace;

namespace {

// At most about one label per this many text heights of the bar.
constexpr double kTickSpacing = 2.5;

QColor ColourOf(thermoreg::Rgb c) { return QColor(c.r, c.g, c.b); }

// Axis names across and up.
std::pair<QString, QString> AxisNames(FieldPlane plane) {
    // RF leaves the switch for the last return, so every path through the function gives a pair of
    // names.
    switch (plane) {
    case FieldPlane::XR:
        return {QStringLiteral("X"), QStringLiteral("R")};
    case FieldPlane::XF:
        return {QStringLiteral("X"), QStringLiteral("F")};
    case FieldPlane::RF:
        break;
    }
    return {QStringLiteral("R"), QStringLiteral("F")};
}

}  // namespace

FieldHeatMap::FieldHeatMap(QWidget* parent)
    : QWidget(parent), slice_(FieldPlane::XR, GridCell{4, 4, 4}), sensor_{4, 4, 4} {
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintFrame() has to fill the whole
    // area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // At this size a slice of 15 by 15 still gets cells of 8 pixels: 48 + 112 + 120 = 280 wide, 12
    // + 44 + 120 = 176 high.
    setMinimumSize(FieldMapLayout::kLeft + FieldMapLayout::kRight + 15 * 8,
                   FieldMapLayout::kTop + FieldMapLayout::kBottom + 15 * 8);
}

// Only the pointer is kept. The image is dropped even when the same pointer comes again, so a grid
// whose contents have changed is drawn anew.
void FieldHeatMap::setFrame(const double* grid) {
    grid_ = grid;
    invalidate();
}

void FieldHeatMap::setSlice(const FieldSlice& slice) {
    slice_ = slice;
    // The keyboard's cell goes to the sensor where the slice holds it; otherwise it is pulled back
    // inside the new slice, which may have fewer columns or rows than the last.
    cursor_ = slice_.PlaceOf(sensor_).value_or(SlicePlace{std::min(cursor_.column, slice_.Columns() - 1),
                                                          std::min(cursor_.row, slice_.Rows() - 1)});
    invalidate();
}

void FieldHeatMap::setScale(double low, double high) {
    low_ = low;
    high_ = high;
    invalidate();
}

void FieldHeatMap::setSensor(GridCell sensor) {
    sensor_ = sensor;
    // A sensor off this slice leaves the keyboard's cell where it was.
    if (const auto place = slice_.PlaceOf(sensor)) cursor_ = *place;
    invalidate();
}

void FieldHeatMap::setDecimalSeparator(const QString& separator) {
    separator_ = separator;
    invalidate();
}

// The null image is the mark paintEvent() tests. update() only queues a paint, so several setters
// called in a row cost one drawing.
void FieldHeatMap::invalidate() {
    cache_ = QImage();
    update();
}

FieldMapLayout FieldHeatMap::layoutFor(QSize size) const { return FieldMapLayout(size, slice_.Columns(), slice_.Rows()); }

std::optional<GridCell> FieldHeatMap::cellAt(QPointF point) const {
    const auto place = mapLayout().PlaceAt(point);
    if (!place) return std::nullopt;
    return slice_.CellAt(*place);
}

// As the charts' axes write their ticks: "#,##0.###", thousands grouped.
QString FieldHeatMap::number(double value) const { return thermoreg::chart::UserNumberText(value); }

std::vector<double> FieldHeatMap::colourBarTicks() const { return ticksFor(size()); }

std::vector<double> FieldHeatMap::ticksFor(QSize size) const {
    const QRect bar = layoutFor(size).ColourBarRect();
    // The labels are stacked up the bar, so each takes the same extent whatever its value: with a
    // font 16 pixels high, 40 pixels.
    const double text = QFontMetrics(font()).height() * kTickSpacing;
    const thermoreg::chart::Range range{low_, high_};
    const double step = thermoreg::chart::TickStep(range, bar.height(), [text](double) { return text; });
    // Written as a negation so that a NaN step ends here too; the bar then has a single tick at
    // its low end.
    if (!(step > 0)) return {low_};
    return thermoreg::chart::TickValues(range, step);
}

QImage FieldHeatMap::renderImage(QSize size, qreal scale) const {
    // The image has `scale` times the pixels while the painter goes on in units of `size`: 640 by
    // 520 at scale 2 makes 1280 by 1040 pixels with the same layout.
    QImage image(size * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    QPainter painter(&image);
    paintFrame(painter, size);
    return image;
}

void FieldHeatMap::paintFrame(QPainter& p, QSize size, bool withCursor) const {
    const FieldMapLayout layout = layoutFor(size);
    p.fillRect(QRect(QPoint(0, 0), size), palette().window());
    p.setFont(font());
    const QRect map = layout.MapRect();

    // Cells.
    const QBrush hatch(QColor(255, 255, 255, 110), Qt::BDiagPattern);
    for (int row = 0; row < slice_.Rows(); ++row)
        for (int column = 0; column < slice_.Columns(); ++column) {
            const GridCell cell = slice_.CellAt({column, row});
            const QRect r = layout.CellRect({column, row});
            // Without a grid the cells are blank, but the frame, the labels and the colour bar are
            // still drawn.
            if (grid_ == nullptr) {
                p.fillRect(r, palette().base());
                continue;
            }
            // The index is the cell's place in the whole grid, not in the slice.
            p.fillRect(r, ColourOf(thermoreg::ViridisColour(thermoreg::ScalePosition(grid_[cell.Index()], low_, high_))));
            // The hatch is partly transparent and goes over the colour, so a held cell's
            // temperature can still be read.
            if (thermoreg::IsHeldCell(cell)) p.fillRect(r, hatch);
        }
    p.setPen(QPen(palette().windowText().color(), 1));
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size; the -1 keeps the
    // line inside the map.
    p.drawRect(map.adjusted(0, 0, -1, -1));

    // The keyboard's cell, while the keys go to the map: dashed, apart
    // from the sensor's frame.
    if (withCursor) {
        const QRect r = layout.CellRect(cursor_);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2, Qt::DashLine));
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }

    // The sensor: white inside black, visible on either end of the map.
    if (const auto place = slice_.PlaceOf(sensor_)) {
        const QRect r = layout.CellRect(*place);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 3));
        // The 3-pixel pen is centred one pixel inside the cell, so the black covers exactly the
        // cell's three outer pixels on each side, and the white line runs down their middle.
        p.drawRect(r.adjusted(1, 1, -2, -2));
        p.setPen(QPen(Qt::white, 1));
        p.drawRect(r.adjusted(1, 1, -2, -2));
    }

    // Coordinates, 1-based as the window's lists; every one while they fit.
    p.setPen(palette().windowText().color());
    const int metrics = p.fontMetrics().height();
    // Rounded up: text 16 high needs 18 pixels, so cells of 10 label every second row, (18 + 9) /
    // 10 = 2, and cells of 18 or more label every one.
    const int every = std::max(1, (metrics + 2 + layout.CellSize() - 1) / layout.CellSize());
    for (int column = 0; column < slice_.Columns(); column += every) {
        const QRect r = layout.CellRect({column, 0});
        // Ten pixels are added on either side for numbers wider than a small cell.
        p.drawText(QRect(r.left() - 10, map.bottom() + 3, r.width() + 20, metrics), Qt::AlignCenter,
                   QString::number(column + 1));
    }
    for (int row = 0; row < slice_.Rows(); row += every) {
        const QRect r = layout.CellRect({0, row});
        p.drawText(QRect(0, r.top(), map.left() - 6, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(row + 1));
    }
    const auto [across, up] = AxisNames(slice_.Plane());
    p.drawText(QRect(map.left(), map.bottom() + 3 + metrics, map.width(), metrics + 4), Qt::AlignCenter, across);
    p.drawText(QRect(0, map.top() - 2, 16, metrics), Qt::AlignLeft | Qt::AlignTop, up);

    // Colour bar, low at the bottom, in degrees.
    const QRect bar = layout.ColourBarRect();
    for (int y = 0; y < bar.height(); ++y) {
        // The top row gets 1 and the bottom row 0; in a bar 101 high, y = 25 gives 0.75. A bar one
        // pixel high takes the middle colour instead of dividing by zero.
        const double t = bar.height() > 1 ? 1.0 - double(y) / (bar.height() - 1) : 0.5;
        p.fillRect(QRect(bar.left(), bar.top() + y, bar.width(), 1), ColourOf(thermoreg::ViridisColour(t)));
    }
    p.setPen(palette().windowText().color());
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    // Round numbers where they fall on the scale.
    const double span = high_ - low_;
    for (const double v : ticksFor(size)) {
        const double share = span > 0 ? (v - low_) / span : 0.0;
        // bottom() is the last pixel row, hence height - 1: on a scale of 0 to 100 and a bar 201
        // high, 25 lies 50 pixels above the bottom and 100 on the top row. A scale without span
        // puts its tick at the bottom.
        const int y = bar.bottom() - int(std::lround(share * (bar.height() - 1)));
        p.drawLine(bar.right() + 1, y, bar.right() + 4, y);
        p.drawText(QRect(bar.right() + 7, y - metrics / 2, size.width() - bar.right() - 7, metrics),
                   Qt::AlignLeft | Qt::AlignVCenter, number(v));
    }
    p.drawText(QRect(bar.left() - 8, map.bottom() + 3 + metrics, size.width() - bar.left() + 8, metrics + 4),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("T, град"));
}

void FieldHeatMap::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    // The image is made in device pixels to stay sharp on scaled screens. Whether the keyboard's
    // cell shows is part of it, which is why both focus handlers drop it.
    if (cache_.isNull()) {
        cache_ = QImage(size() * ratio, QImage::Format_RGB32);
        cache_.setDevicePixelRatio(ratio);
        QPainter p(&cache_);
        paintFrame(p, size(), hasFocus());
    }
    QPainter(this).drawImage(0, 0, cache_);
}

// Qt repaints a resized widget by itself, so dropping the image is enough.
void FieldHeatMap::resizeEvent(QResizeEvent*) { cache_ = QImage(); }

// hovering_ makes hoverLeft() come once per stay, on the first move off the cells or on leaving
// the widget. Keyboard moves do not set it, so a pointer that was not over a cell does not wipe
// their text.
void FieldHeatMap::mouseMoveEvent(QMouseEvent* event) {
    if (const auto cell = cellAt(event->position())) {
        hovering_ = true;
        emit cellHovered(cell->x, cell->r, cell->f);
    } else if (hovering_) {
        hovering_ = false;
        emit hoverLeft();
    }
}

void FieldHeatMap::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (const auto cell = cellAt(event->position())) emit cellClicked(cell->x, cell->r, cell->f);
}

void FieldHeatMap::leaveEvent(QEvent*) {
    if (!hovering_) return;
    hovering_ = false;
    emit hoverLeft();
}

void FieldHeatMap::keyPressEvent(QKeyEvent* event) {
    // The move is made on a copy and clamped before it is stored, so cursor_ stays on the slice:
    // Left from column 0 gives -1, then 0 again.
    SlicePlace next = cursor_;
    switch (event->key()) {
    case Qt::Key_Left: --next.column; break;
    case Qt::Key_Right: ++next.column; break;
    case Qt::Key_Down: --next.row; break;  // rows go up from the bottom
    case Qt::Key_Up: ++next.row; break;
    case Qt::Key_Home: next.column = 0; break;
    case Qt::Key_End: next.column = slice_.Columns() - 1; break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        const GridCell cell = slice_.CellAt(cursor_);
        emit cellClicked(cell.x, cell.r, cell.f);
        return;
    }
    // Keys not used here go to the base class, which passes them on to the parent; that is how
    // Escape reaches the window.
    default: QWidget::keyPressEvent(event); return;
    }
    next.column = std::clamp(next.column, 0, slice_.Columns() - 1);
    next.row = std::clamp(next.row, 0, slice_.Rows() - 1);
    cursor_ = next;
    const GridCell cell = slice_.CellAt(cursor_);
    emit cellHovered(cell.x, cell.r, cell.f);
    invalidate();
}

void FieldHeatMap::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    invalidate();
}

void FieldHeatMap::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    invalidate();
}

}  // namespace thermoreg
