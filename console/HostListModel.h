#pragma once
// The rows of one host list: host name, an optional TTL text and the On check box. Kept
// light so that tens of thousands of rows fill and sort in one step. What the rows of the
// three lists are, from the store file and the store, is worked out here too, without a
// widget; the main window only shows them.

#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <limits>
#include <optional>
#include <vector>

class PreferencesItem;

struct HostRow {
    QString host;
    // The TTL column's order: days left, with "Expired" before every number and "Never"
    // after every number. Its text is made from it when shown.
    qint64 ttlOrder = kNever;
    // Where the row's key line stands among its list's key lines in the store file: a walk
    // through the rows in this order reads the store in about its own order.
    int fileOrder = 0;
    bool on = false;
    // The key line is "Host:" and the name alone, with no further ":" field.
    bool wholeKey = true;
    // A Mapped Hosts row, which shows a TTL; the other lists' rows show none.
    bool timed = false;

    // "Expired", "Never" or the days left for a timed row; the empty text otherwise.
    QString ttl() const;

    static constexpr qint64 kExpired = 0;
    static constexpr qint64 kNever = std::numeric_limits<qint64>::max();
};

// The rows of Mapped Hosts, Blocked Hosts and Ad Filters, indexed by list code, in the
// order of the "Host:" key lines of the store file on disk, each with the value the store
// in memory holds for that key ("Unmapped:0:1" when it holds none). A Mapped Hosts row
// shows its days left from today (a day number), "Never", or "Expired" with its box
// cleared. Throws Failure when the file cannot be read. inStep, when given, tells whether the
// file's key lines are the store's own names in its order, so that the rows are what the
// store written whole would show.
using HostListRows = std::array<std::vector<HostRow>, 3>;

HostListRows hostListRows(const PreferencesItem& pref, qint64 today, bool* inStep = nullptr,
                          const std::array<size_t, 3>* sizeHint = nullptr);
// The same from the store file's bytes, read already; each list sorted as setRows sorts it
// when sorted is set. Safe on another thread over a store nobody changes meanwhile.
// sizeHint, when given, is about how many rows each list will get (the lists' sizes before),
// so that each list's rows are placed once without regrowing. storeOrder, when given, is the
// store's entries in store order (pref then only answers lookups, as a StoreSnapshot's
// lookup store does): inStep is told from them.
HostListRows hostListRows(const QByteArray& storeBytes, const PreferencesItem& pref, qint64 today, bool* inStep,
                          bool sorted, const std::array<size_t, 3>* sizeHint = nullptr,
                          const QList<QPair<QString, QString>>* storeOrder = nullptr);

class HostListModel;

// After the store's entries of the name key (a "Host:" key line) changed, and no other entry
// did, brings the three lists (by list code) to what a rebuild from the store written whole
// would show, when they showed that before: the entry's row is updated in place, moved to
// its place in another list, added or taken away. Returns false, changing nothing, where
// that is not sure (a name held twice, lists sorted otherwise, a row whose place among names
// that differ only in letter case depends on the store's order); the caller then rebuilds.
// With apply false nothing changes either way, and true means the lists already show it.
bool updateEntryRows(const std::array<HostListModel*, 3>& lists, const PreferencesItem& pref, const QString& key,
                     qint64 today, bool apply = true);

// The same for the entries of many names at once (names as the store's ChangedSince gives
// them; names that are no "Host:" key are passed over): what the changes do to the rows of
// each list, worked out from the rows shown, then carried out on those rows.
class HostListEdits {
public:
    // Nothing where that is not sure, or where so many names changed that a rebuild costs
    // less. Nothing shown changes either way.
    static std::optional<HostListEdits> of(const std::array<const HostListModel*, 3>& lists,
                                           const PreferencesItem& pref, const std::vector<QString>& names,
                                           qint64 today);
    // The rows of that list (by list code) after the edits, from the rows it showed when they
    // were worked out; taken whole, so that no row is copied.
    std::vector<HostRow> applied(size_t list, std::vector<HostRow> rows);

private:
    // By list: rows that go, rows replaced in place and rows that come before a row (by row
    // number, each in order).
    std::array<std::vector<int>, 3> gone_;
    std::array<std::vector<std::pair<int, HostRow>>, 3> replaced_, come_;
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
    // Replaces every row at once, sorted by host name in ascending order (unless they are).
    // Returns the rows it held, for the caller to let go of where that costs nobody a wait.
    std::vector<HostRow> setRows(std::vector<HostRow> rows, bool sorted = false);
    // Sorts rows as setRows does.
    static void sortByName(std::vector<HostRow>& rows, bool withTtl);
    const HostRow& row(int r) const { return rows_[static_cast<size_t>(r)]; }
    // The row numbers by fileOrder (display order among equals).
    std::vector<int> rowsInFileOrder() const;
    // The text of a cell ("" for the check box cell).
    QString cellText(int r, int column) const;
    // Whether the rows stand in the order setRows gave them: no sort by the user since.
    bool inNameOrder() const { return inNameOrder_; }
    // The rows [first, last) whose host names equal name, letter case aside, in the name
    // order; while the rows are in it.
    std::pair<int, int> rowsNamed(const QString& name) const;
    void replaceRow(int r, HostRow row);
    void insertRow(int r, HostRow row);
    void takeRow(int r);
    // Sets a row's check box from code: no CellAction.
    void setChecked(int r, bool on);
    // Sets every row's check box from code, in one change.
    void setAllChecked(bool on);
    // Clears the box of every row that shows "Expired", as a rebuild shows them, in one change.
    void clearExpiredChecks();
    // The same over rows not shown.
    static void clearExpiredChecks(std::vector<HostRow>& rows);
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
    bool inNameOrder_ = true;
};
