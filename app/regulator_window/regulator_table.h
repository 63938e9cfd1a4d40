// The results table's first column (the rule's name) held in view while the
// others scroll past it, and the table one stop of the Tab key: a view of
// the same model and selection laid over the table's left edge, showing
// that column alone, taking no focus. Rows scroll together.
#pragma once

#include <QObject>

class QTableView;

class FrozenFirstColumn : public QObject {
    Q_OBJECT
public:
    // `table` keeps its model and column 0; the view over it is a child of it.
    explicit FrozenFirstColumn(QTableView* table);

    QTableView* view() const { return frozen_; }
    // The column as wide as its names are now (after the rows change).
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hideOtherColumns();
    void place();

    QTableView* table_;
    QTableView* frozen_;
};
