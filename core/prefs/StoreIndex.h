#pragma once
// The preference store's index by name. Entries live in slots numbered in store order (the
// store keeps their names and values); the index says which slots are live, finds the first
// live slot of a name, and chains the later slots of an equal name behind it, so that the
// first-match rule and the keeping of duplicate names from a file hold without scanning.
// Names compare equal when they differ only in ASCII letter case.
//
// Every chain knows its tail, so appending to a chain, and rebuilding the whole index, cost
// the same per entry however many entries share one name.

#include <QString>
#include <vector>

class StoreIndex {
public:
    using Names = std::vector<QString>;

    static quint32 hashOf(const QString& name) noexcept;
    static bool sameName(const QString& a, const QString& b) noexcept;

    // The first live slot of that name, or -1.
    int find(const Names& names, const QString& name) const noexcept;
    // The next live slot of the same name after slot, or -1.
    int next(int slot) const noexcept { return slots_[static_cast<size_t>(slot)].next; }
    bool live(int slot) const noexcept { return slots_[static_cast<size_t>(slot)].live; }
    // Whether a live slot is the first of its name, the one find gives.
    bool first(int slot) const noexcept { return slots_[static_cast<size_t>(slot)].first; }
    size_t liveCount() const noexcept { return live_; }
    // Slots indexed so far, live or not: the next append indexes this one.
    size_t slotCount() const noexcept { return slots_.size(); }

    // Indexes the slot names.back(), just added to the store. A name already held joins the
    // end of its chain (only a file brings such); returns whether the name was new.
    bool append(const Names& names);
    // Marks every slot of that name removed; returns how many there were.
    int remove(const Names& names, const QString& name);
    // Room for that many slots in all without regrowing.
    void reserve(const Names& names, size_t count);
    // Forgets every slot and indexes all of names as live, in order (after the store has
    // dropped its removed entries).
    void reset(const Names& names);
    void clear();

private:
    struct Slot {
        quint32 hash;
        int next;  // the next slot of an equal name, or -1
        bool live;
        bool first;  // heads its name's chain
    };
    // Open addressing over (hash, first and last slot of that name). Small and flat, so
    // that a lookup in a large store touches one line of it.
    struct Bucket {
        quint32 hash;
        int head;  // kEmpty, kRemoved, or the first slot of the name
        int tail;  // the last slot of the name's chain
    };
    static constexpr int kEmpty = -1;
    static constexpr int kRemoved = -2;

    static size_t capacityFor(size_t count);
    // The bucket holding name, or the empty bucket where it would go.
    size_t probe(const Names& names, const QString& name, quint32 hash) const noexcept;
    // Makes the table anew at that size from the live slots.
    void rebuild(const Names& names, size_t capacity);
    void link(const Names& names, int slot);

    std::vector<Slot> slots_;
    std::vector<Bucket> table_;  // size a power of two, at most half used
    size_t used_ = 0;            // buckets not empty
    size_t live_ = 0;
};
