#pragma once
// Element id -> value, open addressing with linear probing: one flat array instead of a
// node per element, so large texts load and index without an allocation per character.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "vorn_doc/types.hpp"

namespace vorn::doc::detail {

template <class V>
class IdMap {
public:
    std::size_t size() const { return size_; }

    V* find(const OpId& id) {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(id);; i = next(i)) {
            Slot& s = slots_[i];
            if (s.key.counter == 0) return nullptr;
            if (s.key == id) return &s.value;
        }
    }
    const V* find(const OpId& id) const { return const_cast<IdMap*>(this)->find(id); }
    bool contains(const OpId& id) const { return find(id) != nullptr; }

    // `id.counter` must not be 0: that marks a free slot.
    void set(const OpId& id, V value) {
        if ((size_ + 1) * 4 > slots_.size() * 3) grow((size_ + 1) * 3 / 2);
        for (std::size_t i = home(id);; i = next(i)) {
            Slot& s = slots_[i];
            if (s.key.counter == 0) {
                s.key = id;
                s.value = value;
                ++size_;
                return;
            }
            if (s.key == id) {
                s.value = value;
                return;
            }
        }
    }

    void erase(const OpId& id) {
        if (slots_.empty()) return;
        std::size_t i = home(id);
        for (;; i = next(i)) {
            if (slots_[i].key.counter == 0) return;
            if (slots_[i].key == id) break;
        }
        // Shift later members of the probe run back so none is cut off from its home.
        std::size_t hole = i;
        for (std::size_t j = next(i); slots_[j].key.counter != 0; j = next(j)) {
            std::size_t h = home(slots_[j].key);
            bool movable = hole <= j ? (h <= hole || h > j) : (h <= hole && h > j);
            if (movable) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = Slot{};
        --size_;
    }

    void reserve(std::size_t n) {
        // Geometric, so reserving one more at a time stays amortised constant.
        if (n * 4 > slots_.size() * 3) grow(std::max(n, size_ + size_ / 2));
    }
    void clear() {
        slots_.clear();
        size_ = 0;
    }

private:
    struct Slot {
        OpId key;
        V value{};
    };

    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
    std::size_t home(const OpId& id) const {
        std::uint64_t a = 0;
        std::memcpy(&a, id.actor.data(), sizeof a);
        std::uint64_t x = id.counter * 0x9E3779B97F4A7C15ull ^ a;
        x ^= x >> 31;
        x *= 0xBF58476D1CE4E5B9ull;
        x ^= x >> 29;
        // Any table size, not only powers of two: no doubling jump in memory.
        return static_cast<std::size_t>((static_cast<unsigned __int128>(x) * slots_.size()) >> 64);
    }

    void grow(std::size_t want) {
        std::size_t cap = std::max<std::size_t>(16, want * 4 / 3 + 1);
        if (cap <= slots_.size()) return;
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(cap, Slot{});
        size_ = 0;
        for (const Slot& s : old)
            if (s.key.counter != 0) set(s.key, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace vorn::doc::detail
