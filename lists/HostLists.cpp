#include "lists/HostLists.h"

#include <array>

#include "core/prefs/PreferencesItem.h"
#include "lists/data/HostTables.h"

namespace HostLists {

namespace {

QString keyText(std::string_view key) { return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())); }

// A removal order given as indexes into a block-order table, resolved once.
template <size_t N, size_t M>
std::array<std::string_view, N> reordered(const std::array<std::string_view, M>& table,
                                          const std::array<int, N>& order) {
    std::array<std::string_view, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = table.at(static_cast<size_t>(order[i]));
    return out;
}

}  // namespace

Table ads() { return tables::kAds; }
Table ads2() { return tables::kAds2; }
Table adsUpdate() { return tables::kAdsUpdate; }
Table malware() { return tables::kMalware; }
Table porn() { return tables::kPorn; }
Table socialMedia() { return tables::kSocialMedia; }
Table google() { return tables::kGoogle; }
Table softwareUpdate() { return tables::kSoftwareUpdate; }
Table iTunesStore() { return tables::kITunesStore; }
Table pennyAuctions() { return tables::kPennyAuctions; }

Table iTunesStoreUnblockOrder() {
    static const auto order = reordered(tables::kITunesStore, tables::kITunesStoreUnblockOrder);
    return order;
}

Table pennyAuctionsUnblockOrder() {
    static const auto order = reordered(tables::kPennyAuctions, tables::kPennyAuctionsUnblockOrder);
    return order;
}

void applyTable(PreferencesItem& pref, Table keys, const QString& value) {
    for (std::string_view key : keys) pref.SetPrefString(keyText(key), value);
}

void removeTable(PreferencesItem& pref, Table keys) {
    for (std::string_view key : keys) {
        const QString k = keyText(key);
        if (onRemoveKey) onRemoveKey(k);
        pref.DeletePref(k);
    }
}

void coreAds(PreferencesItem& pref) { applyTable(pref, ads(), kAdFilterValue); }
void deleteCoreAds(PreferencesItem& pref) { removeTable(pref, ads()); }
void coreAds2(PreferencesItem& pref) { applyTable(pref, ads2(), kAdFilterValue); }
void deleteCoreAds2(PreferencesItem& pref) { removeTable(pref, ads2()); }
void coreAdsUpdate(PreferencesItem& pref) { applyTable(pref, adsUpdate(), kAdFilterValue); }
void deleteCoreAdsUpdate(PreferencesItem& pref) { removeTable(pref, adsUpdate()); }
void coreMalware(PreferencesItem& pref) { applyTable(pref, malware(), kAdFilterValue); }
void deleteCoreMalware(PreferencesItem& pref) { removeTable(pref, malware()); }
void coreMalwareUpdate(PreferencesItem&) {}
void deleteCoreMalwareUpdate(PreferencesItem&) {}

void corePorn(PreferencesItem& pref) { applyTable(pref, porn(), kBlockedValue); }
void deleteCorePorn(PreferencesItem& pref) { removeTable(pref, porn()); }
void coreSocialMedia(PreferencesItem& pref) { applyTable(pref, socialMedia(), kBlockedValue); }
void deleteCoreSocialMedia(PreferencesItem& pref) { removeTable(pref, socialMedia()); }
void blockGoogle(PreferencesItem& pref) { applyTable(pref, google(), kBlockedValue); }
void unblockGoogle(PreferencesItem& pref) { removeTable(pref, google()); }
void blockSoftwareUpdate(PreferencesItem& pref) { applyTable(pref, softwareUpdate(), kBlockedValue); }
void unblockSoftwareUpdate(PreferencesItem& pref) { removeTable(pref, softwareUpdate()); }
void blockiTunesStore(PreferencesItem& pref) { applyTable(pref, iTunesStore(), kBlockedValue); }
void unblockiTunesStore(PreferencesItem& pref) { removeTable(pref, iTunesStoreUnblockOrder()); }
void blockPennyAuctions(PreferencesItem& pref) { applyTable(pref, pennyAuctions(), kBlockedValue); }
void unblockPennyAuctions(PreferencesItem& pref) { removeTable(pref, pennyAuctionsUnblockOrder()); }

void initadfilters(PreferencesItem& pref) {
    pref.SetPrefString(kLocalhostKey, kLocalhostValue);
    coreAds(pref);
    coreAds2(pref);
    coreAdsUpdate(pref);
    coreMalware(pref);
    coreMalwareUpdate(pref);
    pref.WritePrefFile();
}

void initsmutfilters(PreferencesItem& pref) {
    corePorn(pref);
    pref.WritePrefFile();
}

void RemoveAdHosts(PreferencesItem& pref) {
    deleteCoreAds(pref);
    deleteCoreAds2(pref);
    deleteCoreAdsUpdate(pref);
    deleteCoreMalware(pref);
    deleteCoreMalwareUpdate(pref);
}

}  // namespace HostLists
