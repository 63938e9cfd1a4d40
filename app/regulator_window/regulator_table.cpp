#include "regulator_window/regulator_table.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

FrozenFirstColumn::FrozenFirstColumn(QTableView* table) : QObject(table), table_(table), frozen_(new QTableView(table)) {
    frozen_->setObjectName(QStringLiteral("ResultsNames"));
    frozen_->setModel(table->model());
    frozen_->setSelectionModel(table->selectionModel());
    frozen_->setSelectionBehavior(table->selectionBehavior());
    frozen_->setSelectionMode(table->selectionMode());
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->verticalHeader()->hide();
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollMode(table->verticalScrollMode());
    frozen_->setFrameShape(QFrame::NoFrame);
    // The table takes Tab to the next widget, not to its next cell.
    table->setTabKeyNavigation(false);
    table->viewport()->stackUnder(frozen_);

    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, table->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(table->verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section != 0) return;
        frozen_->setColumnWidth(0, size);
        place();
    });
    connect(table->horizontalHeader(), &QHeaderView::geometriesChanged, this, &FrozenFirstColumn::place);
    connect(table->verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int row, int, int size) { frozen_->setRowHeight(row, size); });
    connect(table->model(), &QAbstractItemModel::columnsInserted, this, &FrozenFirstColumn::hideOtherColumns);
    connect(table->model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row) frozen_->setRowHeight(row, table_->rowHeight(row));
    });
    table->installEventFilter(this);
    hideOtherColumns();
    frozen_->show();
    place();
}

bool FrozenFirstColumn::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                              event->type() == QEvent::LayoutRequest))
        place();
    return QObject::eventFilter(watched, event);
}

void FrozenFirstColumn::hideOtherColumns() {
    for (int c = 1; c < table_->model()->columnCount(); ++c) frozen_->setColumnHidden(c, true);
    frozen_->setColumnWidth(0, table_->columnWidth(0));
    frozen_->verticalHeader()->setDefaultSectionSize(table_->verticalHeader()->defaultSectionSize());
}

void FrozenFirstColumn::refit() {
    // The other columns' widths now, not at the next layout: a scroll to a
    // column right after new rows must find it where it will be drawn.
    table_->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table_->resizeColumnToContents(0);
    // A little room: the text must not be elided in either view.
    table_->setColumnWidth(0, table_->columnWidth(0) + table_->fontMetrics().averageCharWidth() * 2);
    frozen_->setColumnWidth(0, table_->columnWidth(0));
    // The scroll bars' range too, which a resize would leave to a timer.
    table_->doItemsLayout();
    place();
}

void FrozenFirstColumn::place() {
    // The window's style sheet gives QTableWidget its font, not this
    // QTableView: the names must be drawn in the font they were measured in.
    if (frozen_->font() != table_->font()) frozen_->setFont(table_->font());
    frozen_->setColumnWidth(0, table_->columnWidth(0));
    const int frame = table_->frameWidth();
    const int left = table_->verticalHeader()->isVisible() ? table_->verticalHeader()->width() : 0;
    frozen_->horizontalHeader()->setFixedHeight(table_->horizontalHeader()->height());
    frozen_->setGeometry(frame + left, frame, table_->columnWidth(0),
                         table_->viewport()->height() + table_->horizontalHeader()->height());
}
