#include "core/prefs/StoreIndex.h"

#include <algorithm>
#include <cstring>

namespace {
inline char16_t fold(QChar c) noexcept {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
}
}  // namespace

quint32 StoreIndex::hashOf(const QString& name) noexcept {
    // Four folded UTF-16 units at a time, mixed with one multiplication: a name of 200
    // characters costs fifty steps, not two hundred.
    constexpr quint64 kMul = 0x9E3779B97F4A7C15ULL;
    const char16_t* d = reinterpret_cast<const char16_t*>(name.constData());
    const qsizetype n = name.size();
    quint64 h = static_cast<quint64>(n) * kMul;
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 w;
        std::memcpy(&w, d + i, sizeof w);
        if ((w & 0xFF80FF80FF80FF80ULL) == 0) {
            // All ASCII: each unit from 'A' to 'Z' gets 0x20 added, all four at once.
            const quint64 fromA = w + 0x003F003F003F003FULL;  // bit 7 set from 'A' on
            const quint64 pastZ = w + 0x0025002500250025ULL;  // bit 7 set past 'Z'
            w |= ((fromA & ~pastZ) & 0x0080008000800080ULL) >> 2;
        } else {
            w = 0;
            for (int k = 3; k >= 0; --k) w = (w << 16) | fold(QChar(d[i + k]));
        }
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    quint64 w = 0;
    for (qsizetype k = n - 1; k >= i; --k) w = (w << 16) | fold(QChar(d[k]));
    h = (h ^ w) * kMul;
    h ^= h >> 32;
    return static_cast<quint32>(h);
}

bool StoreIndex::sameName(const QString& a, const QString& b) noexcept {
    const qsizetype n = a.size();
    if (n != b.size()) return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i] && fold(x[i]) != fold(y[i])) return false;
    return true;
}

size_t StoreIndex::capacityFor(size_t count) {
    size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    return capacity;
}

size_t StoreIndex::probe(const Names& names, const QString& name, quint32 hash) const noexcept {
    const size_t mask = table_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Bucket& b = table_[i];
        if (b.head == kEmpty) return i;
        if (b.head >= 0 && b.hash == hash && sameName(names[static_cast<size_t>(b.head)], name)) return i;
    }
}

int StoreIndex::find(const Names& names, const QString& name) const noexcept {
    if (table_.empty()) return -1;
    const int head = table_[probe(names, name, hashOf(name))].head;
    return head >= 0 ? head : -1;
}

// Puts a live slot into the table: a new bucket for a new name, else the end of its chain.
void StoreIndex::link(const Names& names, int slot) {
    Slot& s = slots_[static_cast<size_t>(slot)];
    s.next = -1;
    Bucket& b = table_[probe(names, names[static_cast<size_t>(slot)], s.hash)];
    s.first = b.head == kEmpty;
    if (s.first) {
        b = Bucket{s.hash, slot, slot};
        ++used_;
        return;
    }
    slots_[static_cast<size_t>(b.tail)].next = slot;
    b.tail = slot;
}

void StoreIndex::rebuild(const Names& names, size_t capacity) {
    table_.assign(capacity, Bucket{0, kEmpty, kEmpty});
    used_ = 0;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].live) link(names, static_cast<int>(i));
}

bool StoreIndex::append(const Names& names) {
    const int slot = static_cast<int>(slots_.size());
    const QString& name = names[static_cast<size_t>(slot)];
    const quint32 hash = hashOf(name);
    slots_.push_back({hash, -1, true, false});
    ++live_;
    if (!table_.empty()) {
        Bucket& b = table_[probe(names, name, hash)];
        if (b.head >= 0) {
            slots_[static_cast<size_t>(b.tail)].next = slot;
            b.tail = slot;
            return false;
        }
    }
    if ((used_ + 1) * 2 > table_.size()) {
        // Mostly live names: grow. Mostly removed ones: sweep them out at the same size.
        size_t capacity = std::max<size_t>(16, table_.size());
        if (live_ * 4 > capacity) capacity *= 2;
        rebuild(names, capacity);  // links the new slot too
        return true;
    }
    link(names, slot);
    return true;
}

int StoreIndex::remove(const Names& names, const QString& name) {
    if (table_.empty()) return 0;
    Bucket& b = table_[probe(names, name, hashOf(name))];
    if (b.head < 0) return 0;
    int removed = 0;
    for (int s = b.head; s >= 0; s = slots_[static_cast<size_t>(s)].next) {
        slots_[static_cast<size_t>(s)].live = false;
        ++removed;
    }
    live_ -= static_cast<size_t>(removed);
    b.head = kRemoved;
    return removed;
}

void StoreIndex::reserve(const Names& names, size_t count) {
    slots_.reserve(count);
    const size_t capacity = capacityFor(count);
    if (capacity > table_.size()) rebuild(names, capacity);
}

void StoreIndex::reset(const Names& names) {
    slots_.clear();
    slots_.reserve(names.capacity());
    for (const QString& name : names) slots_.push_back({hashOf(name), -1, true, false});
    live_ = slots_.size();
    rebuild(names, capacityFor(names.capacity()));
}

void StoreIndex::clear() {
    slots_.clear();
    table_.clear();
    used_ = 0;
    live_ = 0;
}
