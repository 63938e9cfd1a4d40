/*
 * Shows a run's values as rows of text that are formatted from the record when they are painted or
 * copied, so no text is stored for the list. setRecord() supplies the run with no lines visible,
 * and showLines() then reveals as many as asked for. The vertical scroll bar counts rows, and its
 * value is the top row; whatever changes the line count, the height or the font must refresh its
 * range. The selection is the pair anchor_ and current_, both -1 when there is none, and mouse and
 * arrow keys alike change it through moveCurrent().
 */
#include "main_window/record_list.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "run/run_record.h"
#include "text/temperature_text.h"

namespace thermoreg {

namespace {

// A plain text field's margin around its text, so the lines sit where they
// did when the list was one.
constexpr int kMargin = 4;

}  // namespace

RecordList::RecordList(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    updateScrollRange();
}

RecordList::~RecordList() = default;

// The old line count and selection refer to the previous run, so they are reset before the range
// is recomputed. The list stays empty until showLines() is called.
void RecordList::setRecord(std::shared_ptr<const thermoreg::RunRecord> record, std::string separator) {
    record_ = std::move(record);
    separator_ = std::move(separator);
    lines_ = 0;
    anchor_ = current_ = -1;
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

void RecordList::clear() { setRecord(nullptr, {}); }

void RecordList::showLines(int lines) {
    if (!record_) return;
    // Never more than the record has, since the count decides how many values are read from it.
    lines = std::clamp(lines, 0, record_->Steps());
    if (lines == lines_) return;
    // Must be asked before the count changes. With 100 rows and 20 visible the last top row is 80:
    // a view at 80 moves to 90 when the list grows to 110, while one the user has scrolled back to
    // 50 stays there.
    const bool following = firstVisibleRow() >= maxTopRow();
    lines_ = lines;
    updateScrollRange();
    if (following) verticalScrollBar()->setValue(maxTopRow());
    viewport()->update();
}

QString RecordList::lineText(int line) const {
    if (!record_ || line < 0 || line >= lines_) return {};
    char text[thermoreg::kTemperatureTextMax];
    const std::size_t n = thermoreg::FormatTemperature(record_->Values(0, lines_)[std::size_t(line)], separator_, text);
    return QString::fromUtf8(text, qsizetype(n));
}

// Both bounds are inclusive, and last must be below lines_; the callers pass clamped selections or
// the whole list. An empty list arrives as 0 to -1 and a missing selection as -1 to -1, and both
// give an empty string. Each line ends with a newline, the last one too.
QString RecordList::linesText(int first, int last) const {
    if (!record_ || first < 0 || last < first) return {};
    const std::span<const double> values = record_->Values(0, lines_);
    // One buffer for the whole copy: a million lines take about 0.1 s.
    std::string text(std::size_t(last - first + 1) * (thermoreg::kTemperatureTextMax + 1), '\0');
    char* out = text.data();
    for (int i = first; i <= last; ++i) {
        // The formatter returns the length it wrote, so the lines are packed tightly, and only the
        // used part of the buffer is converted at the end.
        out += thermoreg::FormatTemperature(values[std::size_t(i)], separator_, out);
        *out++ = '\n';
    }
    return QString::fromUtf8(text.data(), qsizetype(out - text.data()));
}

QString RecordList::toPlainText() const { return linesText(0, lines_ - 1); }

// The anchor is the end that stays put and current_ the one that moves, so either can be the
// larger.
int RecordList::selectionFirst() const { return anchor_ < 0 ? -1 : std::min(anchor_, current_); }
int RecordList::selectionLast() const { return anchor_ < 0 ? -1 : std::max(anchor_, current_); }

void RecordList::selectLines(int first, int last) {
    // An empty list has to leave first: std::clamp is undefined when its upper bound, here -1,
    // lies below the lower one.
    if (lines_ == 0) return clearSelection();
    anchor_ = std::clamp(first, 0, lines_ - 1);
    current_ = std::clamp(last, 0, lines_ - 1);
    viewport()->update();
}

void RecordList::selectAll() {
    if (lines_ > 0) selectLines(0, lines_ - 1);
}

void RecordList::clearSelection() {
    anchor_ = current_ = -1;
    viewport()->update();
}

QString RecordList::selectedText() const { return linesText(selectionFirst(), selectionLast()); }

void RecordList::copy() {
    if (!hasSelection()) return;
    QApplication::clipboard()->setText(selectedText());
}

// Rounded up to whole pixels, so rows start on pixel boundaries and do not overlap: a spacing of
// 15.2 gives 16.
int RecordList::rowHeight() const { return int(std::ceil(QFontMetricsF(font()).lineSpacing())); }

// Counts whole rows only: a height of 100 with rows of 16 gives (100 - 4) / 16 = 6. At least 1, so
// that paging still moves in a viewport lower than a row.
int RecordList::visibleRows() const { return std::max(1, (viewport()->height() - kMargin) / rowHeight()); }

int RecordList::maxTopRow() const { return std::max(0, rowCount() - visibleRows()); }

int RecordList::firstVisibleRow() const { return verticalScrollBar()->value(); }

void RecordList::scrollToRow(int row) { verticalScrollBar()->setValue(std::clamp(row, 0, maxTopRow())); }

// Floor, not integer division, which would round towards zero: with rows of 16, y = -5 gives -9 /
// 16, which is one row above the top and not the top row. The result may lie outside the list;
// moveCurrent() clamps it.
int RecordList::rowAt(int y) const {
    return firstVisibleRow() + int(std::floor(double(y - kMargin) / rowHeight()));
}

QRect RecordList::rowRect(int row) const {
    return {0, kMargin + (row - firstVisibleRow()) * rowHeight(), viewport()->width(), rowHeight()};
}

// Qt pulls the bar's value back into the new range, so a shrinking range cannot leave the top row
// beyond the last allowed one.
void RecordList::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, maxTopRow());
    bar->setPageStep(visibleRows());
}

// Scrolls by the least that brings the row into full view: with 6 rows visible from row 10, row 16
// makes 11 the top row.
void RecordList::ensureVisible(int row) {
    if (row < firstVisibleRow())
        scrollToRow(row);
    else if (row >= firstVisibleRow() + visibleRows())
        scrollToRow(row - visibleRows() + 1);
}

void RecordList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const int height = rowHeight(), width = viewport()->width();
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QColor text = palette().color(isEnabled() ? group : QPalette::Disabled, QPalette::Text);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const QColor highlightedText = palette().color(group, QPalette::HighlightedText);
    // Goes one row beyond the whole rows so that a row cut off at the bottom is drawn too. With no
    // lines, last is -1 and the loop does not run.
    const int first = firstVisibleRow(), last = std::min(lines_ - 1, first + visibleRows());
    const int selFirst = selectionFirst(), selLast = selectionLast();
    for (int row = first; row <= last; ++row) {
        const int top = rowRect(row).top();
        const bool selected = row >= selFirst && row <= selLast && selFirst >= 0;
        if (selected) painter.fillRect(QRect(0, top, width, height), highlight);
        painter.setPen(selected ? highlightedText : text);
        painter.drawText(QPointF(kMargin, top + metrics.ascent()), lineText(row));
    }
    // The place of the keyboard's current line, as a text field's cursor.
    if (hasFocus()) {
        // Without a current line the cursor stands at row 0, even in an empty list. A current line
        // is always part of the selection, so its cursor takes the highlighted text's colour to
        // stay visible.
        const int row = current_ < 0 ? 0 : current_;
        if (row >= first && row <= first + visibleRows()) {
            painter.fillRect(QRect(kMargin, rowRect(row).top(), 1, height), current_ >= 0 ? highlightedText : text);
        }
    }
}

void RecordList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

// The bar counts lines, not pixels: everything is drawn anew.
void RecordList::scrollContentsBy(int, int) { viewport()->update(); }

void RecordList::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Both can change the row height, and with it the number of rows that fit.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) updateScrollRange();
}

void RecordList::moveCurrent(int line, bool extend) {
    if (lines_ == 0) return;
    line = std::clamp(line, 0, lines_ - 1);
    // A plain move collapses the selection to one line, an extending one keeps the anchor. With
    // anchor 5 and current 8, Shift+Down selects 5 to 9, while Down alone selects only 9.
    if (!extend || anchor_ < 0) anchor_ = line;
    current_ = line;
    ensureVisible(line);
    viewport()->update();
}

void RecordList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    moveCurrent(rowAt(int(event->position().y())), event->modifiers() & Qt::ShiftModifier);
}

void RecordList::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging past an edge scrolls on, a line a move.
    const int y = int(event->position().y());
    int row = rowAt(y);
    // Beyond an edge the distance no longer counts: the target is the row just outside the view,
    // however far the pointer is, so ensureVisible() scrolls by a single row.
    if (y < 0) row = firstVisibleRow() - 1;
    if (y >= viewport()->height()) row = firstVisibleRow() + visibleRows();
    moveCurrent(row, true);
}

// Qt delivers the second press of a quick pair as a double click; handling it as a press keeps
// rapid clicks and Shift+clicks working.
void RecordList::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void RecordList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return copy();
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int at = current_ < 0 ? 0 : current_;
    switch (event->key()) {
    case Qt::Key_Up: return moveCurrent(current_ < 0 ? 0 : at - 1, extend);
    case Qt::Key_Down: return moveCurrent(current_ < 0 ? 0 : at + 1, extend);
    case Qt::Key_PageUp: return moveCurrent(at - visibleRows(), extend);
    case Qt::Key_PageDown: return moveCurrent(at + visibleRows(), extend);
    case Qt::Key_Home: return moveCurrent(0, extend);
    case Qt::Key_End: return moveCurrent(lines_ - 1, extend);
    // Escape is consumed only while it has a selection to clear; otherwise it is ignored below and
    // Qt offers it to the parent widget.
    case Qt::Key_Escape:
        if (hasSelection()) return clearSelection();
        break;
    default: break;
    }
    // Typing changes nothing: the lines are the run's.
    event->ignore();
}

void RecordList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("Копировать"), this, &RecordList::copy);
    // The menu lives only during exec(), so these shortcuts mainly show the keys; keyPressEvent()
    // handles them the rest of the time.
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* allAction = menu.addAction(QStringLiteral("Выделить всё"), this, &RecordList::selectAll);
    allAction->setShortcut(QKeySequence::SelectAll);
    allAction->setEnabled(lines_ > 0);
    menu.exec(event->globalPos());
}

// Focus decides the highlight colours and whether the cursor is drawn, so gaining or losing it
// needs a repaint.
void RecordList::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void RecordList::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace thermoreg
