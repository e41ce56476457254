#include "console/HostListModel.h"

#include <QFile>
#include <QStringView>
#include <algorithm>

#include "platform/Failure.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"

namespace {

// Field n (from 1) of a value split at ":", or the empty text when there is none.
QStringView fieldOf(QStringView value, int n) {
    qsizetype start = 0;
    for (int k = 1; k < n; ++k) {
        const qsizetype colon = value.indexOf(QLatin1Char(':'), start);
        if (colon < 0) return {};
        start = colon + 1;
    }
    const qsizetype end = value.indexOf(QLatin1Char(':'), start);
    return value.mid(start, end < 0 ? value.size() - start : end - start);
}

}  // namespace

HostListRows hostListRows(const PreferencesItem& pref, const std::function<qint64()>& today) {
    QFile f(pref.prefFile);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Could not read the preference file %1: %2").arg(pref.prefFile, f.errorString()));
    const QByteArray bytes = f.readAll();
    HostListRows rows;
    PreferencesItem::ForEachLine(bytes, [&](const char* d, qsizetype n) {
        if (n < 5 || qstrnicmp(d, "Host:", 5) != 0) return;
        const QString key = PreferencesItem::DecodeText(d, n);
        const QString value = pref.GetPrefString(key, HostEntry::kUnmappedDefault);
        const QStringView code = fieldOf(value, 3);
        if (code.size() != 1 || code[0] < u'0' || code[0] > u'2') return;
        const int list = code[0].unicode() - u'0';
        const qsizetype colon = key.indexOf(QLatin1Char(':'), 5);
        HostRow row{key.mid(5, colon < 0 ? -1 : colon - 5), QString(), fieldOf(value, 2) == u"1"};
        if (list == HostEntry::MappedHosts) {
            const qint64 now = today();
            const qint64 expiry = PreferencesItem::LeadingInteger(fieldOf(value, 4).toString());
            if (HostEntry::isExpired(expiry, now)) {
                row.ttl = QStringLiteral("Expired");
                row.ttlOrder = HostRow::kExpired;
                row.on = false;
            } else if (expiry == 0) {
                row.ttl = QStringLiteral("Never");
            } else {
                row.ttlOrder = HostEntry::daysLeft(expiry, now);
                row.ttl = QString::number(row.ttlOrder);
            }
        }
        rows[static_cast<size_t>(list)].push_back(std::move(row));
    });
    return rows;
}

namespace {

// The row numbers in display order. Host names go in ascending order, letter case aside;
// the sort is stable, so equal names keep the order of the key lines.
std::vector<int> sortedOrder(const std::vector<HostRow>& rows, int column, int onColumn, int ttlColumn,
                             Qt::SortOrder order) {
    std::vector<int> perm(rows.size());
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<int>(i);
    if (column != onColumn && column != ttlColumn) {
        // Each name folded once, not on every comparison: the same order, at a fraction of
        // the cost for a list of 100,000 rows.
        std::vector<QString> folded;
        folded.reserve(rows.size());
        for (const HostRow& r : rows) folded.push_back(r.host.toCaseFolded());
        std::stable_sort(perm.begin(), perm.end(), [&](int ia, int ib) {
            const int c = folded[static_cast<size_t>(ia)].compare(folded[static_cast<size_t>(ib)]);
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        return perm;
    }
    auto less = [&](int ia, int ib) {
        const HostRow& a = rows[static_cast<size_t>(ia)];
        const HostRow& b = rows[static_cast<size_t>(ib)];
        int c;
        if (column == onColumn)
            c = int(a.on) - int(b.on);
        else
            c = a.ttlOrder < b.ttlOrder ? -1 : (a.ttlOrder > b.ttlOrder ? 1 : 0);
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
