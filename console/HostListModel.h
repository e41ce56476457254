#pragma once
// The rows of one host list: host name, an optional TTL text and the On check box. Kept
// light so that tens of thousands of rows fill and sort in one step.

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

struct HostRow {
    QString host;
    QString ttl;
    bool on = false;
};

class HostListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // withTtl: three columns (Host, TTL, On), else two (Host, On).
    explicit HostListModel(bool withTtl, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

    void setHeadings(const QStringList& headings);
    int onColumn() const { return withTtl_ ? 2 : 1; }
    // Replaces every row at once, sorted by host name in ascending order.
    void setRows(std::vector<HostRow> rows);
    const HostRow& row(int r) const { return rows_[static_cast<size_t>(r)]; }
    // The text of a cell ("" for the check box cell).
    QString cellText(int r, int column) const;
    // Sets a row's check box from code: no CellAction.
    void setChecked(int r, bool on);
    // Whether the user may click the check boxes: only once something acts on the click,
    // so that a box never shows a change the store did not get.
    bool userChecks = false;

signals:
    // The user clicked a row's check box.
    void CellAction(int row, int column);

private:
    bool withTtl_;
    QStringList headings_;
    std::vector<HostRow> rows_;
};
