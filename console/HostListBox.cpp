/*
 * Wraps a HostListModel in a table view that shows at most one selected row, never edits cells,
 * and passes on the model's selection, check box clicks and double clicks as its own signals.
 * Column widths are kept as shares of the viewport's width and are applied again on every viewport
 * resize and every setRows. A heading click sorts the model, while setRows puts the Host sort mark
 * back without sorting a second time.
 */
#include "console/HostListBox.h"

#include <QEvent>
#include <QMetaMethod>
#include <QHeaderView>
#include <QSignalBlocker>
#include <algorithm>

HostListBox::HostListBox(bool withTtl, QWidget* parent) : QTableView(parent), model_(new HostListModel(withTtl, this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    // Fixed row heights keep long lists cheap to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* h = horizontalHeader();
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->setStretchLastSection(false);
    h->setHighlightSections(false);
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    // A click on a heading sorts by that column, as list controls do.
    connect(h, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        horizontalHeader()->setSortIndicatorShown(true);
        model_->sort(column, order);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit Change(); });
    connect(model_, &HostListModel::CellAction, this, &HostListBox::CellAction);
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit DoubleClick(); });
}

void HostListBox::connectNotify(const QMetaMethod& signal) {
    // The model makes the On cells user-checkable and takes their clicks only once something
    // listens to CellAction; with no listener the boxes stay read-only.
    if (signal == QMetaMethod::fromSignal(&HostListBox::CellAction)) model_->userChecks = true;
    QTableView::connectNotify(signal);
}

void HostListBox::setHeadings(const QStringList& headings) { model_->setHeadings(headings); }

void HostListBox::setColumnWidths(const QString& widths) {
    shares_.clear();
    for (const QString& part : widths.split(QLatin1Char(',')))
        shares_.append(QString(part).remove(QLatin1Char('%')).trimmed().toDouble() / 100.0);
    applyColumnWidths();
}

void HostListBox::applyColumnWidths() {
    const int width = viewport()->width();
    const int last = model_->columnCount() - 1;
    // The last column takes what is left, so the shares always fill the list exactly.
    int used = 0;
    // For a 400-pixel viewport with shares 0.77 and 0.13, the first two columns get 308 and 52
    // pixels and the last gets 40; the last share itself is never read.
    for (int c = 0; c < last && c < shares_.size(); ++c) {
        const int w = qRound(width * shares_[c]);
        setColumnWidth(c, w);
        used += w;
    }
    // Shares above 100% leave the last column at width 0 rather than a negative width.
    if (last >= 0) setColumnWidth(last, std::max(0, width - used));
}

bool HostListBox::viewportEvent(QEvent* event) {
    // Also when the scroll bar comes or goes and the view itself keeps its size.
    if (event->type() == QEvent::Resize) applyColumnWidths();
    return QTableView::viewportEvent(event);
}

std::vector<HostRow> HostListBox::setRows(std::vector<HostRow> rows, bool sorted) {
    std::vector<HostRow> previous = model_->setRows(std::move(rows), sorted);
    QHeaderView* h = horizontalHeader();
    const QSignalBlocker quiet(h);  // the rows are sorted already
    // With the header's signals blocked, this mark does not fire sortIndicatorChanged, which would
    // sort the model again.
    h->setSortIndicator(0, Qt::AscendingOrder);
    h->setSortIndicatorShown(true);
    applyColumnWidths();
    return previous;
}

int HostListBox::SortedColumn() const {
    return horizontalHeader()->isSortIndicatorShown() ? horizontalHeader()->sortIndicatorSection() : -1;
}

int HostListBox::ListIndex() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    // Single selection leaves at most one selected row, so the first one is the selection.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void HostListBox::setListIndex(int row) {
    // Any row out of range, -1 included, clears the selection instead of selecting.
    if (row < 0 || row >= RowCount()) {
        clearSelection();
        return;
    }
    selectRow(row);
    scrollTo(model_->index(row, 0));
}
