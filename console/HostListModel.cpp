#include "console/HostListModel.h"

#include <algorithm>

namespace {

// The row numbers in display order. Host names go in ascending order, letter case aside;
// the sort is stable, so equal names keep the order of the key lines.
std::vector<int> sortedOrder(const std::vector<HostRow>& rows, int column, int onColumn, int ttlColumn,
                             Qt::SortOrder order) {
    std::vector<int> perm(rows.size());
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<int>(i);
    auto less = [&](int ia, int ib) {
        const HostRow& a = rows[static_cast<size_t>(ia)];
        const HostRow& b = rows[static_cast<size_t>(ib)];
        int c;
        if (column == onColumn)
            c = int(a.on) - int(b.on);
        else if (column == ttlColumn)
            c = QString::compare(a.ttl, b.ttl, Qt::CaseInsensitive);
        else
            c = QString::compare(a.host, b.host, Qt::CaseInsensitive);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    };
    std::stable_sort(perm.begin(), perm.end(), less);
    return perm;
}

std::vector<HostRow> permuted(std::vector<HostRow>& rows, const std::vector<int>& perm) {
    std::vector<HostRow> out;
    out.reserve(rows.size());
    for (const int i : perm) out.push_back(std::move(rows[static_cast<size_t>(i)]));
    return out;
}

}  // namespace

HostListModel::HostListModel(bool withTtl, QObject* parent) : QAbstractTableModel(parent), withTtl_(withTtl) {}

int HostListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HostListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : (withTtl_ ? 3 : 2); }

QString HostListModel::cellText(int r, int column) const {
    const HostRow& row = rows_[static_cast<size_t>(r)];
    if (column == 0) return row.host;
    if (withTtl_ && column == 1) return row.ttl;
    return QString();
}

QVariant HostListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole && index.column() != onColumn()) return cellText(index.row(), index.column());
    if (role == Qt::CheckStateRole && index.column() == onColumn())
        return rows_[static_cast<size_t>(index.row())].on ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool HostListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != onColumn() || !userChecks) return false;
    // Only the view calls this, for a click of the user's.
    setChecked(index.row(), value.toInt() == Qt::Checked);
    emit CellAction(index.row(), index.column());
    return true;
}

void HostListModel::setChecked(int r, bool on) {
    rows_[static_cast<size_t>(r)].on = on;
    const QModelIndex i = index(r, onColumn());
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

Qt::ItemFlags HostListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == onColumn() && userChecks) f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant HostListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return section < headings_.size() ? headings_[section] : QString();
}

void HostListModel::setHeadings(const QStringList& headings) {
    headings_ = headings;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

void HostListModel::sort(int column, Qt::SortOrder order) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> perm = sortedOrder(rows_, column, onColumn(), withTtl_ ? 1 : -1, order);
    rows_ = permuted(rows_, perm);
    // The selection follows its row.
    std::vector<int> newRow(perm.size());
    for (size_t i = 0; i < perm.size(); ++i) newRow[static_cast<size_t>(perm[i])] = static_cast<int>(i);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from) to.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void HostListModel::setRows(std::vector<HostRow> rows) {
    beginResetModel();
    const std::vector<int> perm = sortedOrder(rows, 0, onColumn(), withTtl_ ? 1 : -1, Qt::AscendingOrder);
    rows_ = permuted(rows, perm);
    endResetModel();
}
