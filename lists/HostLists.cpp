#include "lists/HostLists.h"

#include "core/prefs/PreferencesItem.h"

namespace HostLists {

void initadfilters(PreferencesItem& pref) {
    pref.SetPrefString(QStringLiteral("Host:localhost"), QStringLiteral("127.0.0.1:1:0:0"));
    pref.WritePrefFile();
}

void initsmutfilters(PreferencesItem& pref) { pref.WritePrefFile(); }

void RemoveAdHosts(PreferencesItem&) {}

}  // namespace HostLists
