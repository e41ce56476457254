#pragma once
// The built-in host lists and the functions that apply and remove them.
//
// Each list is a fixed table of whole store keys ("Host:" + host name). Applying a list
// upserts every key in table order with one value; its removal twin deletes the very same
// keys in the same order. None of the list functions writes the store file: the
// installers (initadfilters, initsmutfilters) and the menu actions that call them do.
// A failure at entry k leaves entries 1 to k-1 changed in memory and passes on.

#include <QString>
#include <functional>
#include <span>
#include <string_view>

class PreferencesItem;

namespace HostLists {

using Table = std::span<const std::string_view>;

// Values the lists write.
inline const QString kAdFilterValue = QStringLiteral("Blocked:1:2");  // Ad Filters, enabled
inline const QString kBlockedValue = QStringLiteral("Blocked:1:1");   // Blocked Hosts, enabled
inline const QString kLocalhostKey = QStringLiteral("Host:localhost");
inline const QString kLocalhostValue = QStringLiteral("127.0.0.1:1:0:0");

// The tables, in the order their apply functions walk them.
Table ads();
Table ads2();
Table adsUpdate();
Table malware();
Table porn();
Table socialMedia();
Table google();
Table softwareUpdate();
Table iTunesStore();
Table pennyAuctions();
// The two groups whose removal walks another order than their block order.
Table iTunesStoreUnblockOrder();
Table pennyAuctionsUnblockOrder();

// Upserts every key of the table, in order, with that value; deletes them again.
void applyTable(PreferencesItem& pref, Table keys, const QString& value);
void removeTable(PreferencesItem& pref, Table keys);
// When set, removeTable calls it with each key just before deleting it. Two groups delete
// in an order of their own, which the store's final state cannot show; tests watch it here.
inline std::function<void(const QString& key)> onRemoveKey;

// The ad-filter set's members (value "Blocked:1:2") and their twins.
void coreAds(PreferencesItem& pref);
void deleteCoreAds(PreferencesItem& pref);
void coreAds2(PreferencesItem& pref);
void deleteCoreAds2(PreferencesItem& pref);
void coreAdsUpdate(PreferencesItem& pref);
void deleteCoreAdsUpdate(PreferencesItem& pref);
void coreMalware(PreferencesItem& pref);
void deleteCoreMalware(PreferencesItem& pref);
// Update hooks of the malware list: nothing to add or remove yet.
void coreMalwareUpdate(PreferencesItem& pref);
void deleteCoreMalwareUpdate(PreferencesItem& pref);

// Lists in Blocked Hosts (value "Blocked:1:1").
void corePorn(PreferencesItem& pref);
void deleteCorePorn(PreferencesItem& pref);
void coreSocialMedia(PreferencesItem& pref);
void deleteCoreSocialMedia(PreferencesItem& pref);
void blockGoogle(PreferencesItem& pref);
void unblockGoogle(PreferencesItem& pref);
void blockSoftwareUpdate(PreferencesItem& pref);
void unblockSoftwareUpdate(PreferencesItem& pref);
void blockiTunesStore(PreferencesItem& pref);
void unblockiTunesStore(PreferencesItem& pref);
void blockPennyAuctions(PreferencesItem& pref);
void unblockPennyAuctions(PreferencesItem& pref);

// Stores "Host:localhost" = "127.0.0.1:1:0:0", installs the whole ad-filter set, then
// writes the store.
void initadfilters(PreferencesItem& pref);
// Installs the content-filter list, then writes the store.
void initsmutfilters(PreferencesItem& pref);
// Removes the ad-filter set from memory and keeps the localhost entry (the caller
// writes the store).
void RemoveAdHosts(PreferencesItem& pref);

}  // namespace HostLists
