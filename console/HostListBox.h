#pragma once
// One of the main window's host lists: a heading row, at most one selected row, columns the
// user cannot resize whose widths are shares of the list's width, and a check box cell.

#include <QTableView>
#include <vector>

#include "console/HostListModel.h"

class HostListBox : public QTableView {
    Q_OBJECT
public:
    HostListBox(bool withTtl, QWidget* parent = nullptr);

    HostListModel* rows() const { return model_; }
    void setHeadings(const QStringList& headings);
    // Widths as shares of the list's width, such as "77%,13%,10%".
    void setColumnWidths(const QString& widths);
    const QList<double>& columnShares() const { return shares_; }

    int RowCount() const { return model_->rowCount(); }
    QString Cell(int row, int column) const { return model_->cellText(row, column); }
    bool CellCheck(int row) const { return model_->row(row).on; }
    void setCellCheck(int row, bool on) { model_->setChecked(row, on); }
    void setAllCellChecks(bool on) { model_->setAllChecked(on); }
    void DeleteAllRows() { model_->setRows({}); }
    // Replaces the rows (sorted by host name) and marks the Host heading as the sort column.
    // Returns the rows it held (see HostListModel::setRows).
    std::vector<HostRow> setRows(std::vector<HostRow> rows, bool sorted = false);
    // The sort column, or -1 while none is marked.
    int SortedColumn() const;
    // The selected row, or -1; setting -1 clears the selection.
    int ListIndex() const;
    void setListIndex(int row);

signals:
    // The selection changed.
    void Change();
    void CellAction(int row, int column);
    void DoubleClick();

protected:
    void connectNotify(const QMetaMethod& signal) override;
    bool viewportEvent(QEvent* event) override;

private:
    void applyColumnWidths();
    HostListModel* model_;
    QList<double> shares_;
};
