#include "core/prefs/StoreSnapshot.h"

#include "core/prefs/PreferencesItem.h"

StoreSnapshot::StoreSnapshot(const PreferencesItem& pref) : entries_(pref.Entries()), prefFile_(pref.prefFile) {}

StoreSnapshot::~StoreSnapshot() = default;

const PreferencesItem& StoreSnapshot::lookup() const {
    std::call_once(built_, [this] {
        auto store = std::make_unique<PreferencesItem>();
        store->prefFile = prefFile_;
        for (const auto& [name, value] : entries_)
            if (!store->Contains(name)) store->SetPrefString(name, value);
        lookup_ = std::move(store);
    });
    return *lookup_;
}
