// The store's operations on controls and windows: they need widgets, so they are built
// into the GUI library while the rest of the store stays widget-free.

#include <QColor>
#include <QComboBox>
#include <QDir>
#include <QTableWidget>
#include <QHeaderView>
#include <QWidget>

#include "core/prefs/PreferencesItem.h"

namespace {

QString joinNumbers(std::initializer_list<qint64> numbers) {
    QStringList parts;
    for (const qint64 n : numbers) parts << QString::number(n);
    return parts.join(QLatin1Char(','));
}

qint64 field(const QStringList& fields, int n) {
    return n < fields.size() ? PreferencesItem::LeadingInteger(fields[n]) : 0;
}

QString cellKey(const QString& base, int r, int c) { return base + QStringLiteral(" Cell(%1,%2)").arg(r).arg(c); }

QString selKey(const QString& base, int r) { return base + QStringLiteral(" Sel %1").arg(r); }

// Column widths as the list gives and takes them: pixel widths joined by ",".
QString columnWidths(const QTableWidget* list) {
    QStringList parts;
    for (int c = 0; c < list->columnCount(); ++c) parts << QString::number(list->columnWidth(c));
    return parts.join(QLatin1Char(','));
}

void setColumnWidths(QTableWidget* list, const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    for (int c = 0; c < list->columnCount() && c < parts.size(); ++c) {
        const qint64 w = PreferencesItem::LeadingInteger(parts[c]);
        if (w > 0) list->setColumnWidth(c, static_cast<int>(w));
    }
}

}  // namespace

QColor PreferencesItem::GetPrefColor(const QString& base, const QColor& defaultColor) const {
    const QString text =
        GetPrefString(base, joinNumbers({defaultColor.red(), defaultColor.green(), defaultColor.blue()}));
    const QStringList f = text.split(QLatin1Char(','));
    auto clamp = [](qint64 v) { return static_cast<int>(std::clamp<qint64>(v, 0, 255)); };
    return QColor(clamp(field(f, 0)), clamp(field(f, 1)), clamp(field(f, 2)));
}

void PreferencesItem::SetPrefColor(const QString& base, const QColor& color) {
    SetPrefString(base, joinNumbers({color.red(), color.green(), color.blue()}));
}

std::optional<QString> PreferencesItem::getPrefFolderItem(const QString& base,
                                                          const std::optional<QString>& defaultPath) const {
    const QString text = GetPrefString(base, defaultPath ? QDir(*defaultPath).absolutePath() : QString());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

void PreferencesItem::SetPrefFolderItem(const QString& base, const std::optional<QString>& path) {
    if (!path) {
        DeletePref(base);
        return;
    }
    SetPrefString(base, QDir(*path).absolutePath());
}

void PreferencesItem::GetPrefWindow(const QString& base, QWidget* window) const {
    const QRect g = window->geometry();
    const QStringList f =
        GetPrefString(base, joinNumbers({g.left(), g.top(), g.width(), g.height()})).split(QLatin1Char(','));
    window->setGeometry(static_cast<int>(field(f, 0)), static_cast<int>(field(f, 1)), static_cast<int>(field(f, 2)),
                        static_cast<int>(field(f, 3)));
}

void PreferencesItem::SetPrefWindow(const QString& base, const QWidget* window) {
    if (!window) {
        DeletePref(base);
        return;
    }
    const QRect g = window->geometry();
    SetPrefString(base, joinNumbers({g.left(), g.top(), g.width(), g.height()}));
}

void PreferencesItem::GetPrefListbox(const QString& base, QTableWidget* list) const {
    const qint64 rows = GetPrefNumber(base + QStringLiteral(" NRows"), list->rowCount());
    const qint64 columns = GetPrefNumber(base + QStringLiteral(" NCols"), list->columnCount());
    list->setColumnCount(static_cast<int>(std::max<qint64>(columns, 0)));
    setColumnWidths(list, GetPrefString(base + QStringLiteral(" CWidths"), columnWidths(list)));
    for (qint64 r = 0; r < rows; ++r) {
        list->insertRow(list->rowCount());
        for (qint64 c = 0; c < columns; ++c)
            list->setItem(static_cast<int>(r), static_cast<int>(c),
                          new QTableWidgetItem(
                              GetPrefString(cellKey(base, static_cast<int>(r), static_cast<int>(c)), QString())));
    }
    for (qint64 r = 0; r < rows; ++r)
        if (GetPrefBoolean(selKey(base, static_cast<int>(r)), false)) list->selectRow(static_cast<int>(r));
}

void PreferencesItem::SetPrefListbox(const QString& base, const QTableWidget* list) {
    const qint64 oldRows = GetPrefNumber(base + QStringLiteral(" NRows"), 0);
    const qint64 oldCols = GetPrefNumber(base + QStringLiteral(" NCols"), 0);
    DeletePref(base + QStringLiteral(" NRows"));
    DeletePref(base + QStringLiteral(" NCols"));
    DeletePref(base + QStringLiteral(" CWidths"));
    for (qint64 r = 0; r < oldRows; ++r)
        for (qint64 c = 0; c < oldCols; ++c) DeletePref(cellKey(base, static_cast<int>(r), static_cast<int>(c)));
    for (qint64 r = 0; r < oldRows; ++r) DeletePref(selKey(base, static_cast<int>(r)));

    SetPrefNumber(base + QStringLiteral(" NRows"), list->rowCount());
    SetPrefNumber(base + QStringLiteral(" NCols"), list->columnCount());
    SetPrefString(base + QStringLiteral(" CWidths"), columnWidths(list));
    for (int r = 0; r < list->rowCount(); ++r)
        for (int c = 0; c < list->columnCount(); ++c) {
            const QTableWidgetItem* item = list->item(r, c);
            SetPrefString(cellKey(base, r, c), item ? item->text() : QString());
        }
    const QItemSelectionModel* sel = list->selectionModel();
    for (int r = 0; r < list->rowCount(); ++r)
        if (sel && sel->isRowSelected(r, QModelIndex())) SetPrefBoolean(selKey(base, r), true);
}

void PreferencesItem::GetPrefPopupmenu(const QString& base, QComboBox* menu) const {
    const qint64 count = GetPrefNumber(base + QStringLiteral(" Items"), 0);
    for (qint64 j = 0; j < count; ++j)
        menu->addItem(GetPrefString(base + QStringLiteral(" Item %1").arg(j), QString()));
    menu->setCurrentIndex(static_cast<int>(GetPrefNumber(base + QStringLiteral(" Selection"), menu->currentIndex())));
}

void PreferencesItem::SetPrefPopupMenu(const QString& base, const QComboBox* menu) {
    const qint64 oldCount = GetPrefNumber(base + QStringLiteral(" Items"), 0);
    DeletePref(base + QStringLiteral(" Items"));
    for (qint64 j = 0; j < oldCount; ++j) DeletePref(base + QStringLiteral(" Item %1").arg(j));
    DeletePref(base + QStringLiteral(" Selection"));
    SetPrefNumber(base + QStringLiteral(" Items"), menu->count());
    for (int j = 0; j < menu->count(); ++j) SetPrefString(base + QStringLiteral(" Item %1").arg(j), menu->itemText(j));
    SetPrefNumber(base + QStringLiteral(" Selection"), menu->currentIndex());
}
