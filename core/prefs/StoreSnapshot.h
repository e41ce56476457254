#pragma once
// The store as it stood at one moment, for work on other threads: its entries in store order,
// taken on the store's own thread at a fraction of a whole copy's cost (no index is copied),
// and a store that answers lookups as the original did then, made once by whichever thread
// first asks for it and then read by any.

#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <mutex>

class PreferencesItem;

class StoreSnapshot {
public:
    explicit StoreSnapshot(const PreferencesItem& pref);
    ~StoreSnapshot();

    // Every live entry, in store order, duplicate names included.
    const QList<QPair<QString, QString>>& entries() const { return entries_; }
    // The first entry of each name, with the original's file name: lookups answer as the
    // original's did. Safe to call from several threads at once.
    const PreferencesItem& lookup() const;

private:
    QList<QPair<QString, QString>> entries_;
    QString prefFile_;
    mutable std::once_flag built_;
    mutable std::unique_ptr<PreferencesItem> lookup_;
};
