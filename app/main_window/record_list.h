// The list of values (Memo1): a view of the run's record, one line a step.
//
// Nothing is stored as text: a line is formatted from the record when it is
// drawn or copied, so a run of a million steps costs the list nothing but the
// lines on screen. It looks as a plain text field would with the same text:
// the lines at the field's margin, one empty line after the last (before a
// run, the only one). It is read-only; lines are selected whole, by mouse
// (click, drag, Shift+click) or keyboard (arrows, Page Up/Down, Home/End,
// with Shift to extend, Ctrl+A), and Ctrl+C copies them, each followed by a
// line break.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <memory>
#include <string>

namespace thermoreg {
class RunRecord;

class RecordList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit RecordList(QWidget* parent = nullptr);
    ~RecordList() override;

    // Shows the first sensor of `record` with `separator`, none of its steps
    // yet; showLines() reveals them as the run publishes.
    void setRecord(std::shared_ptr<const thermoreg::RunRecord> record, std::string separator);
    // No record: the one empty line.
    void clear();
    // The first `lines` steps (at most what the record has published). When
    // the last line was in view, the view follows to the new last line.
    void showLines(int lines);

    int lineCount() const { return lines_; }
    // Lines and the empty one after them.
    int rowCount() const { return lines_ + 1; }
    QString lineText(int line) const;
    // Every line, each followed by a line break: what Ctrl+A, Ctrl+C copies.
    QString toPlainText() const;

    // The selected lines [first, last], or none (first = -1).
    int selectionFirst() const;
    int selectionLast() const;
    bool hasSelection() const { return selectionFirst() >= 0; }
    void selectLines(int first, int last);
    void selectAll();
    void clearSelection();
    QString selectedText() const;
    // The selected lines to the clipboard; nothing when none is selected.
    void copy();

    // The first line shown at the top, and how many fit whole.
    int firstVisibleRow() const;
    int visibleRows() const;
    void scrollToRow(int row);
    // The row under a point of the viewport (may be past the last), and
    // where a row is drawn in the viewport.
    int rowAt(int y) const;
    QRect rowRect(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int rowHeight() const;
    int maxTopRow() const;
    void updateScrollRange();
    // Moves the current line to `line` (clamped); `extend` keeps the anchor.
    void moveCurrent(int line, bool extend);
    void ensureVisible(int row);
    QString linesText(int first, int last) const;

    std::shared_ptr<const thermoreg::RunRecord> record_;
    std::string separator_;
    int lines_ = 0;
    int anchor_ = -1, current_ = -1;  // -1: nothing selected
};

}  // namespace thermoreg
