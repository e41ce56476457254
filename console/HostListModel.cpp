#include "console/HostListModel.h"

#include <QFile>
#include <QSet>
#include <QStringView>
#include <algorithm>
#include <optional>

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

// Field 4 of a value, the expiry day, read as the store reads numbers; up to eleven plain
// digits, the common case, without making a text of them. A longer field is never summed
// here: twenty digits would overflow.
qint64 expiryOf(QStringView field) {
    qint64 day = 0;
    bool plainDigits = !field.isEmpty() && field.size() < 12;
    for (qsizetype i = 0; i < field.size() && plainDigits; ++i) {
        const char16_t c = field[i].unicode();
        plainDigits = c >= u'0' && c <= u'9';
        day = day * 10 + (c - u'0');
    }
    return plainDigits ? day : PreferencesItem::LeadingInteger(field.toString());
}

// The text of a number of days left. Most are under ten years, and those texts are made once
// and shared by every row that shows them.
QString daysText(qint64 days) {
    static std::vector<QString> shared;
    if (days < 0 || days >= 4000) return QString::number(days);
    if (shared.empty()) shared.resize(4000);
    QString& text = shared[static_cast<size_t>(days)];
    if (text.isNull()) text = QString::number(days);
    return text;
}

// The list code (0, 1 or 2) of an entry's value, or -1 for an entry shown in no list.
int hostListOf(QStringView value) {
    const QStringView code = fieldOf(value, 3);
    if (code.size() != 1 || code[0] < u'0' || code[0] > u'2') return -1;
    return code[0].unicode() - u'0';
}

// The part of text from `from` of n code units, sharing text's own storage: no copy, no
// memory of its own.
QString sharedPart(const QString& text, qsizetype from, qsizetype n) {
    QString::DataPointer part = text.data_ptr();
    part.ptr += from;
    part.size = n;
    return QString(std::move(part));
}

// The names of rows read from the file's lines, written one after another into one text of
// their own that every row shares: a text per row would be an allocation per row.
class NameArena {
public:
    // Room for names of that many code units in all.
    explicit NameArena(qsizetype room)
        : text_(room, Qt::Uninitialized), next_(text_.data_ptr().data()), end_(next_ + room) {}
    QString add(QStringView name) {
        if (name.size() > end_ - next_) return name.toString();
        std::copy(name.utf16(), name.utf16() + name.size(), next_);
        const qsizetype at = next_ - reinterpret_cast<const char16_t*>(text_.constData());
        next_ += name.size();
        return sharedPart(text_, at, name.size());
    }

private:
    QString text_;
    char16_t* next_;
    char16_t* end_;
};

// The row of one entry of that list: its key line ("Host:" + name) and its value; its name
// from names where given, else sharing the key's text where shareKey is set (a text that
// stays as it is), else a copy.
HostRow hostRowOf(const QString& key, QStringView value, int list, qint64 today, NameArena* names = nullptr,
                  bool shareKey = false) {
    const qsizetype colon = key.indexOf(QLatin1Char(':'), 5);
    HostRow row;
    const qsizetype nameSize = (colon < 0 ? key.size() : colon) - 5;
    const QStringView name = QStringView(key).mid(5, nameSize);
    row.host = names ? names->add(name) : shareKey ? sharedPart(key, 5, nameSize) : name.toString();
    row.on = fieldOf(value, 2) == u"1";
    row.wholeKey = colon < 0;
    if (list == HostEntry::MappedHosts) {
        row.timed = true;
        const qint64 expiry = expiryOf(fieldOf(value, 4));
        if (HostEntry::isExpired(expiry, today)) {
            row.ttlOrder = HostRow::kExpired;
            row.on = false;
        } else if (expiry != 0) {
            row.ttlOrder = HostEntry::daysLeft(expiry, today);
        }
    }
    return row;
}

}  // namespace

QString HostRow::ttl() const {
    if (!timed) return QString();
    if (ttlOrder == kExpired) {
        static const QString expired = QStringLiteral("Expired");
        return expired;
    }
    if (ttlOrder == kNever) {
        static const QString never = QStringLiteral("Never");
        return never;
    }
    return daysText(ttlOrder);
}

namespace {

// Whether a line starts as a key line does, "Host:" in any case of its letters, told of its
// text as the file's bytes tell it: only plain ASCII letters match.
bool startsAsKeyLine(const QString& line) {
    static constexpr char kLower[] = "host:";
    if (line.size() < 5) return false;
    for (qsizetype i = 0; i < 5; ++i) {
        const char16_t c = line[i].unicode();
        if (c >= 0x80 || (c >= u'A' && c <= u'Z' ? c + 32 : c) != kLower[i]) return false;
    }
    return true;
}

// The rows of a store that is still the file it was loaded from, entry for entry and in its
// order (nothing changed since, no name held twice): its entries are the file's lines, so
// the rows come from them without the file's lines being read and looked up again, and each
// row's name shares the store's text of it. Nothing where the entries are not such, or
// where a line would tell apart from its entry (a value line that reads as a key line, a
// name whose letters only match "Host:" once folded).
// The caller has made sure that the file holds the entries (FileBytes).
std::optional<HostListRows> rowsOfLoadedEntries(const PreferencesItem& pref, qint64 today, bool* inStep) {
    if (pref.UnkeptEntries() != 0 || pref.HasDuplicateNames()) return std::nullopt;
    HostListRows rows;
    for (std::vector<HostRow>& list : rows) list.reserve(static_cast<size_t>(pref.Count()) + 16);
    bool plain = true;
    pref.ForEachEntry([&](const QString& name, const QString& value) {
        if (!plain) return;
        const bool key = startsAsKeyLine(name);
        if (startsAsKeyLine(value) || key != name.startsWith(HostEntry::kPrefix, Qt::CaseInsensitive)) {
            plain = false;
            return;
        }
        if (!key) return;
        const int list = hostListOf(value);
        if (list < 0) return;
        std::vector<HostRow>& listRows = rows[static_cast<size_t>(list)];
        listRows.push_back(hostRowOf(name, value, list, today, nullptr, true));
        listRows.back().fileOrder = static_cast<int>(listRows.size() - 1);
    });
    if (!plain) return std::nullopt;
    if (inStep) *inStep = true;
    return rows;
}

}  // namespace

HostListRows hostListRows(const PreferencesItem& pref, qint64 today, bool* inStep,
                          const std::array<size_t, 3>* sizeHint) {
    // Asked once: where the file is still the one loaded, its bytes serve either way.
    const QByteArray* kept = pref.FileBytes();
    if (!kept) return hostListRows(HostEntry::readStoreFile(pref.prefFile), pref, today, inStep, false, sizeHint);
    if (std::optional<HostListRows> rows = rowsOfLoadedEntries(pref, today, inStep)) return std::move(*rows);
    return hostListRows(*kept, pref, today, inStep, false, sizeHint);
}

HostListRows hostListRows(const QByteArray& bytes, const PreferencesItem& pref, qint64 today, bool* inStep, bool sorted,
                          const std::array<size_t, 3>* sizeHint, const QList<QPair<QString, QString>>* storeOrder) {
    // The names a write of the store would give key lines to, as the file's lines are told;
    // the store is not changed meanwhile, so its own texts are pointed to, not copied.
    std::vector<const QString*> storeKeys;
    if (inStep) {
        auto keep = [&storeKeys](const QString& name) {
            if (name.startsWith(HostEntry::kPrefix, Qt::CaseInsensitive)) storeKeys.push_back(&name);
        };
        if (storeOrder) {
            storeKeys.reserve(storeOrder->size());
            for (const auto& entry : *storeOrder) keep(entry.first);
        } else {
            storeKeys.reserve(static_cast<size_t>(pref.Count()));
            pref.ForEachEntry([&](const QString& name, const QString&) { keep(name); });
        }
        *inStep = true;
    }
    size_t keyLine = 0;
    HostListRows rows;
    for (size_t l = 0; l < rows.size(); ++l) {
        // With a hint, a little over the list's size before. Without one (or where every list
        // was empty, as before the first rebuild), room for every entry in each list: what no
        // row fills is never touched, so it costs the machine no memory, and no list regrows.
        const bool hinted = sizeHint && (*sizeHint)[0] + (*sizeHint)[1] + (*sizeHint)[2] > 0;
        const size_t n = hinted ? (*sizeHint)[l] + (*sizeHint)[l] / 16 + 16 : static_cast<size_t>(pref.Count()) + 16;
        rows[l].reserve(n);
    }
    size_t cursor = 0;
    // A key line's name is at most as many code units as the line has bytes.
    NameArena names(bytes.size());
    HostEntry::forEachKey(bytes, [&](const QString& key) {
        if (inStep && *inStep) *inStep = keyLine < storeKeys.size() && *storeKeys[keyLine++] == key;
        // The store's own text, not a copy: a copy would write to it.
        const QString* stored = pref.ValueNear(key, cursor);
        const QString& value = stored ? *stored : HostEntry::kUnmappedDefault;
        const int list = hostListOf(value);
        if (list < 0) return;
        std::vector<HostRow>& listRows = rows[static_cast<size_t>(list)];
        listRows.push_back(hostRowOf(key, value, list, today, &names));
        listRows.back().fileOrder = static_cast<int>(listRows.size() - 1);
    });
    if (inStep && keyLine != storeKeys.size()) *inStep = false;
    if (sorted)
        for (size_t l = 0; l < rows.size(); ++l) HostListModel::sortByName(rows[l], l == HostEntry::MappedHosts);
    return rows;
}

namespace {

bool foldsToItself(QStringView name) {
    for (const QChar c : name)
        if (c.unicode() >= 0x80 || (c >= u'A' && c <= u'Z')) return false;
    return true;
}

QString foldedName(const QString& name) { return foldsToItself(name) ? name : name.toCaseFolded(); }

// A folded name as the sort compares it, from a depth on. The 16 code units from there are
// packed one byte each into two numbers whose order is the text's, so that most comparisons
// read neither name (which lie scattered in memory): a unit of 0xFF or more packs as 0xFF
// and marks the key clamped, every unit after it packs as 0xFF, and a name that ends is
// padded with 0 (no name holds a NUL). Names whose keys are equal and not clamped agree in
// those units, so they are told apart by the next 16, and only a clamped tie compares the
// texts themselves.
struct NameKey {
    quint64 head[2];
    int row;
    bool clamped;

    static NameKey of(QStringView name, qsizetype depth, int row) {
        NameKey k{{0, 0}, row, false};
        for (qsizetype i = 0; i < 16; ++i) {
            quint64 byte = 0;
            if (k.clamped)
                byte = 0xFF;
            else if (depth + i < name.size()) {
                const char16_t u = name[depth + i].unicode();
                k.clamped = u >= 0xFF;
                byte = k.clamped ? 0xFF : u;
            }
            k.head[i / 8] |= byte << (56 - 8 * (i % 8));
        }
        return k;
    }
    bool sameHead(const NameKey& o) const { return head[0] == o.head[0] && head[1] == o.head[1]; }
};

// Sorts keys[first, last), whose heads are taken at depth, by name and then by row: by the
// heads, then each run of equal heads by the next 16 units, as deep as the names go.
void sortNameKeys(std::vector<NameKey>& keys, size_t first, size_t last, const std::vector<QStringView>& names,
                  qsizetype depth) {
    const auto begin = keys.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = keys.begin() + static_cast<std::ptrdiff_t>(last);
    std::sort(begin, end, [](const NameKey& a, const NameKey& b) {
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
        return a.row < b.row;
    });
    for (size_t run = first; run < last;) {
        size_t runEnd = run + 1;
        bool clamped = keys[run].clamped;
        for (; runEnd < last && keys[runEnd].sameHead(keys[run]); ++runEnd) clamped = clamped || keys[runEnd].clamped;
        if (runEnd - run > 1) {
            bool longer = false;
            for (size_t k = run; k < runEnd && !longer; ++k)
                longer = names[static_cast<size_t>(keys[k].row)].size() > depth + 16;
            if (clamped) {
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(run),
                          keys.begin() + static_cast<std::ptrdiff_t>(runEnd),
                          [&names, depth](const NameKey& a, const NameKey& b) {
                              const int c = names[static_cast<size_t>(a.row)].mid(depth).compare(
                                  names[static_cast<size_t>(b.row)].mid(depth));
                              return c != 0 ? c < 0 : a.row < b.row;
                          });
            } else if (longer) {
                // Names that share a long beginning (labels of one repeated letter, say) skip
                // it in one step rather than 16 units a pass.
                const QStringView lead = names[static_cast<size_t>(keys[run].row)];
                qsizetype next = lead.size();
                for (size_t k = run + 1; k < runEnd && next > depth + 16; ++k) {
                    const QStringView other = names[static_cast<size_t>(keys[k].row)];
                    const qsizetype n = std::min(next, other.size());
                    qsizetype at = depth + 16;
                    while (at < n && lead[at] == other[at]) ++at;
                    next = at;
                }
                next = std::max(next, depth + 16);
                for (size_t k = run; k < runEnd; ++k)
                    keys[k] = NameKey::of(names[static_cast<size_t>(keys[k].row)], next, keys[k].row);
                sortNameKeys(keys, run, runEnd, names, next);
            }
            // Otherwise the names are equal, and already in row order.
        }
        run = runEnd;
    }
}

// Moves the rows into display order: perm[i] is the row that goes to place i. Done in place,
// cycle by cycle, so that no second set of rows is made.
void applyOrder(std::vector<HostRow>& rows, std::vector<int> perm) {
    for (size_t start = 0; start < perm.size(); ++start) {
        if (perm[start] < 0 || static_cast<size_t>(perm[start]) == start) continue;
        HostRow held = std::move(rows[start]);
        size_t at = start;
        for (;;) {
            const size_t from = static_cast<size_t>(perm[at]);
            perm[at] = -1;
            if (from == start) {
                rows[at] = std::move(held);
                break;
            }
            rows[at] = std::move(rows[from]);
            at = from;
        }
    }
}

// The row numbers in display order. Host names go in ascending order, letter case aside;
// the sort is stable, so equal names keep the order of the key lines.
std::vector<int> sortedOrder(const std::vector<HostRow>& rows, int column, int onColumn, int ttlColumn,
                             Qt::SortOrder order) {
    std::vector<int> perm(rows.size());
    if (column != onColumn && column != ttlColumn) {
        // Each name is folded once, not on every comparison, and only where folding changes
        // it: a lower-case ASCII name, the common case, is its own key and costs no copy.
        std::vector<QString> folded;
        std::vector<QStringView> names(rows.size());
        std::vector<NameKey> keyed(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            const QString& host = rows[i].host;
            if (foldsToItself(host))
                names[i] = host;
            else
                names[i] = folded.emplace_back(host.toCaseFolded());
            keyed[i] = NameKey::of(names[i], 0, static_cast<int>(i));
        }
        sortNameKeys(keyed, 0, keyed.size(), names, 0);
        for (size_t i = 0; i < keyed.size(); ++i) perm[i] = keyed[i].row;
        if (order == Qt::DescendingOrder) {
            // Names descending; equal names still in the order of their key lines.
            std::reverse(perm.begin(), perm.end());
            for (size_t run = 0; run < perm.size();) {
                size_t runEnd = run + 1;
                while (runEnd < perm.size() &&
                       names[static_cast<size_t>(perm[runEnd])] == names[static_cast<size_t>(perm[run])])
                    ++runEnd;
                std::reverse(perm.begin() + static_cast<std::ptrdiff_t>(run),
                             perm.begin() + static_cast<std::ptrdiff_t>(runEnd));
                run = runEnd;
            }
        }
        return perm;
    }
    for (size_t i = 0; i < perm.size(); ++i) perm[i] = static_cast<int>(i);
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

}  // namespace

HostListModel::HostListModel(bool withTtl, QObject* parent) : QAbstractTableModel(parent), withTtl_(withTtl) {}

int HostListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HostListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : (withTtl_ ? 3 : 2); }

QString HostListModel::cellText(int r, int column) const {
    const HostRow& row = rows_[static_cast<size_t>(r)];
    if (column == 0) return row.host;
    if (withTtl_ && column == 1) return row.ttl();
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

void HostListModel::setAllChecked(bool on) {
    if (rows_.empty()) return;
    for (HostRow& row : rows_) row.on = on;
    emit dataChanged(index(0, onColumn()), index(rowCount() - 1, onColumn()), {Qt::CheckStateRole});
}

namespace {

bool expiredTicked(const HostRow& row) { return row.on && row.timed && row.ttlOrder == HostRow::kExpired; }

}  // namespace

void HostListModel::clearExpiredChecks(std::vector<HostRow>& rows) {
    for (HostRow& row : rows)
        if (expiredTicked(row)) row.on = false;
}

void HostListModel::clearExpiredChecks() {
    const auto ticked = [](const HostRow& row) { return expiredTicked(row); };
    const auto first = std::find_if(rows_.begin(), rows_.end(), ticked);
    if (first == rows_.end()) return;
    const auto last = std::find_if(rows_.rbegin(), rows_.rend(), ticked).base();
    for (auto row = first; row != last; ++row)
        if (expiredTicked(*row)) row->on = false;
    emit dataChanged(index(static_cast<int>(first - rows_.begin()), onColumn()),
                     index(static_cast<int>(last - rows_.begin()) - 1, onColumn()), {Qt::CheckStateRole});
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
    inNameOrder_ = false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> perm = sortedOrder(rows_, column, onColumn(), withTtl_ ? 1 : -1, order);
    applyOrder(rows_, perm);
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

std::vector<int> HostListModel::rowsInFileOrder() const {
    const size_t n = rows_.size();
    std::vector<int> out(n, -1);
    // Rows made from one reading of the file number 0 to n - 1 once each, and take their
    // places directly; anything else is sorted.
    bool placed = true;
    for (size_t r = 0; r < n && placed; ++r) {
        const int at = rows_[r].fileOrder;
        placed = at >= 0 && static_cast<size_t>(at) < n && out[static_cast<size_t>(at)] < 0;
        if (placed) out[static_cast<size_t>(at)] = static_cast<int>(r);
    }
    if (placed) return out;
    // After edits the numbers have gaps (rows taken away), numbers of another list (rows
    // moved from it) and rows added since, numbered after every other. They are counted out
    // by number, as a stable sort by it orders them, without sorting every row: an edit that
    // added a row must not make Enable All cost a sort.
    constexpr int kAdded = std::numeric_limits<int>::max();
    int highest = -1;
    bool countable = true;
    for (size_t r = 0; r < n && countable; ++r) {
        const int at = rows_[r].fileOrder;
        countable = at >= 0;
        if (at != kAdded) highest = std::max(highest, at);
    }
    // Numbers stay within a few times the larger list's rows; past that the sort is cheaper.
    if (countable && static_cast<size_t>(highest) <= 4 * n + 1024) {
        const size_t added = static_cast<size_t>(highest) + 1;
        auto place = [added](int at) { return at == kAdded ? added : static_cast<size_t>(at); };
        std::vector<int> start(added + 2, 0);
        for (size_t r = 0; r < n; ++r) ++start[place(rows_[r].fileOrder) + 1];
        for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
        for (size_t r = 0; r < n; ++r)
            out[static_cast<size_t>(start[place(rows_[r].fileOrder)]++)] = static_cast<int>(r);
        return out;
    }
    for (size_t r = 0; r < n; ++r) out[r] = static_cast<int>(r);
    std::stable_sort(out.begin(), out.end(), [this](int a, int b) {
        return rows_[static_cast<size_t>(a)].fileOrder < rows_[static_cast<size_t>(b)].fileOrder;
    });
    return out;
}

void HostListModel::sortByName(std::vector<HostRow>& rows, bool withTtl) {
    applyOrder(rows, sortedOrder(rows, 0, withTtl ? 2 : 1, withTtl ? 1 : -1, Qt::AscendingOrder));
}

std::vector<HostRow> HostListModel::setRows(std::vector<HostRow> rows, bool sorted) {
    beginResetModel();
    if (!sorted) sortByName(rows, withTtl_);
    std::swap(rows_, rows);
    inNameOrder_ = true;
    endResetModel();
    return rows;
}

std::pair<int, int> HostListModel::rowsNamed(const QString& name) const {
    // The same order as the sort's: folded names compared unit by unit.
    const QString key = foldedName(name);
    auto before = [](const HostRow& row, const QString& k) { return foldedName(row.host).compare(k) < 0; };
    auto after = [](const QString& k, const HostRow& row) { return k.compare(foldedName(row.host)) < 0; };
    const auto first = std::lower_bound(rows_.begin(), rows_.end(), key, before);
    const auto last = std::upper_bound(first, rows_.end(), key, after);
    return {static_cast<int>(first - rows_.begin()), static_cast<int>(last - rows_.begin())};
}

void HostListModel::replaceRow(int r, HostRow row) {
    rows_[static_cast<size_t>(r)] = std::move(row);
    emit dataChanged(index(r, 0), index(r, columnCount() - 1));
}

void HostListModel::insertRow(int r, HostRow row) {
    beginInsertRows({}, r, r);
    rows_.insert(rows_.begin() + r, std::move(row));
    endInsertRows();
}

void HostListModel::takeRow(int r) {
    beginRemoveRows({}, r, r);
    rows_.erase(rows_.begin() + r);
    endRemoveRows();
}

namespace {

// Where the row of one name key's entry stands now, and what a rebuild would show for it.
struct EntryChange {
    int oldList = -1, oldRow = -1;
    int newList = -1;
    HostRow fresh;
};

// False where that is not sure: a key a rebuild would not read back as itself or not show
// as the whole name, a name held twice, or two rows of it.
bool entryChange(const std::array<const HostListModel*, 3>& lists, const PreferencesItem& pref, const QString& key,
                 qint64 today, EntryChange& change) {
    // The key line a rebuild reads back must be the key itself, and show as the whole name.
    if (!key.startsWith(HostEntry::kPrefix) || key.size() <= 5 || key.indexOf(QLatin1Char(':'), 5) >= 0) return false;
    const QByteArray line = PreferencesItem::EncodeText(key);
    if (PreferencesItem::DecodeText(line.constData(), line.size()) != key) return false;
    const QStringList names = pref.NamesOf(key);
    if (names.size() > 1) return false;
    const QString host = key.mid(5);

    // Where the entry's row stands now: the one row of that name from a whole key line.
    for (int l = 0; l < 3; ++l) {
        const auto [first, last] = lists[static_cast<size_t>(l)]->rowsNamed(host);
        for (int r = first; r < last; ++r) {
            const HostRow& row = lists[static_cast<size_t>(l)]->row(r);
            if (!row.wholeKey || !StoreIndex::sameName(row.host, host)) continue;
            if (change.oldList >= 0) return false;
            change.oldList = l;
            change.oldRow = r;
        }
    }

    // What a rebuild shows for it now.
    if (names.size() == 1) {
        const QString value = pref.GetPrefString(key, HostEntry::kUnmappedDefault);
        change.newList = hostListOf(value);
        if (change.newList >= 0) change.fresh = hostRowOf(names.front(), value, change.newList, today);
    }
    return true;
}

// The row the change leaves in the same list, or false where the name's letter case changed.
bool keptRow(const std::array<const HostListModel*, 3>& lists, EntryChange& change) {
    const HostRow& now = lists[static_cast<size_t>(change.oldList)]->row(change.oldRow);
    if (now.host != change.fresh.host) return false;
    change.fresh.fileOrder = now.fileOrder;
    return true;
}

// Among names that differ only in letter case the rows keep the store's order, which the
// lists do not hold: a row that moves to another list goes only where no such name stands.
// Returns where it goes, or -1.
int placeOfMoved(const std::array<const HostListModel*, 3>& lists, EntryChange& change) {
    const auto [first, last] = lists[static_cast<size_t>(change.newList)]->rowsNamed(change.fresh.host);
    if (first != last) return -1;
    change.fresh.fileOrder = change.oldList >= 0
                                 ? lists[static_cast<size_t>(change.oldList)]->row(change.oldRow).fileOrder
                                 : std::numeric_limits<int>::max();
    return first;
}

}  // namespace

bool updateEntryRows(const std::array<HostListModel*, 3>& lists, const PreferencesItem& pref, const QString& key,
                     qint64 today, bool apply) {
    const std::array<const HostListModel*, 3> shown{lists[0], lists[1], lists[2]};
    for (const HostListModel* m : shown)
        if (!m->inNameOrder()) return false;
    EntryChange change;
    if (!entryChange(shown, pref, key, today, change)) return false;

    if (change.newList >= 0 && change.newList == change.oldList) {
        if (!keptRow(shown, change)) return false;
        HostListModel& m = *lists[static_cast<size_t>(change.newList)];
        const HostRow& now = m.row(change.oldRow);
        if (!apply)
            return now.timed == change.fresh.timed && now.on == change.fresh.on &&
                   now.ttlOrder == change.fresh.ttlOrder;
        m.replaceRow(change.oldRow, std::move(change.fresh));
        return true;
    }
    if (change.oldList < 0 && change.newList < 0) return true;
    if (!apply) return false;
    int at = -1;
    if (change.newList >= 0 && (at = placeOfMoved(shown, change)) < 0) return false;
    if (change.oldList >= 0) lists[static_cast<size_t>(change.oldList)]->takeRow(change.oldRow);
    if (change.newList >= 0) lists[static_cast<size_t>(change.newList)]->insertRow(at, std::move(change.fresh));
    return true;
}

std::optional<HostListEdits> HostListEdits::of(const std::array<const HostListModel*, 3>& lists,
                                               const PreferencesItem& pref, const std::vector<QString>& names,
                                               qint64 today) {
    size_t shown = 0;
    for (const HostListModel* m : lists) {
        if (!m->inNameOrder()) return std::nullopt;
        shown += static_cast<size_t>(m->rowCount());
    }
    // Each name costs a few searches of the lists: past this many a rebuild is cheaper.
    if (names.size() > shown / 8 + 64) return std::nullopt;

    HostListEdits edits;
    QSet<QString> seen;
    // The store tells names apart only beyond ASCII letter case, and the lists order names
    // by their folded letters; two such spellings among the changes would make each one's
    // row depend on the other's.
    QSet<QString> seenFolded;
    for (const QString& key : names) {
        if (!key.startsWith(HostEntry::kPrefix, Qt::CaseInsensitive)) continue;  // shown in no list
        if (seen.contains(key)) continue;
        seen.insert(key);
        const QString folded = key.toCaseFolded();
        if (seenFolded.contains(folded)) return std::nullopt;
        seenFolded.insert(folded);

        EntryChange change;
        if (!entryChange(lists, pref, key, today, change)) return std::nullopt;
        if (change.newList >= 0 && change.newList == change.oldList) {
            if (!keptRow(lists, change)) return std::nullopt;
            edits.replaced_[static_cast<size_t>(change.newList)].emplace_back(change.oldRow, std::move(change.fresh));
            continue;
        }
        if (change.newList >= 0) {
            const int at = placeOfMoved(lists, change);
            if (at < 0) return std::nullopt;
            edits.come_[static_cast<size_t>(change.newList)].emplace_back(at, std::move(change.fresh));
        }
        if (change.oldList >= 0) edits.gone_[static_cast<size_t>(change.oldList)].push_back(change.oldRow);
    }

    for (size_t l = 0; l < 3; ++l) {
        std::sort(edits.gone_[l].begin(), edits.gone_[l].end());
        auto& replaced = edits.replaced_[l];
        std::sort(replaced.begin(), replaced.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Rows that come before the same row go in name order.
        auto& come = edits.come_[l];
        std::sort(come.begin(), come.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first
                                      : foldedName(a.second.host).compare(foldedName(b.second.host)) < 0;
        });
    }
    return edits;
}

std::vector<HostRow> HostListEdits::applied(size_t list, std::vector<HostRow> rows) {
    const std::vector<int>& gone = gone_[list];
    auto& replaced = replaced_[list];
    auto& come = come_[list];
    for (const auto& [r, row] : replaced) rows[static_cast<size_t>(r)] = std::move(row);
    if (gone.empty() && come.empty()) return rows;
    std::vector<HostRow> out;
    out.reserve(rows.size() - gone.size() + come.size());
    size_t g = 0, c = 0;
    for (size_t r = 0; r <= rows.size(); ++r) {
        while (c < come.size() && static_cast<size_t>(come[c].first) == r) out.push_back(std::move(come[c++].second));
        if (r == rows.size()) break;
        if (g < gone.size() && static_cast<size_t>(gone[g]) == r) {
            ++g;
            continue;
        }
        out.push_back(std::move(rows[r]));
    }
    return out;
}
