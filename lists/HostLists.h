#pragma once
// The built-in host lists and the functions that apply and remove them.
// None of the list functions writes the store file; the installers do.

class PreferencesItem;

namespace HostLists {

// Stores "Host:localhost" = "127.0.0.1:1:0:0", installs the whole ad-filter set, then
// writes the store.
void initadfilters(PreferencesItem& pref);
// Installs the content-filter list, then writes the store.
void initsmutfilters(PreferencesItem& pref);
// Removes the ad-filter set from memory (the caller writes the store).
void RemoveAdHosts(PreferencesItem& pref);

}  // namespace HostLists
