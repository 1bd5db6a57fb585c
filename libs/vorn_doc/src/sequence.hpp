#pragma once
// RGA sequence storage: elements in document order (tombstones included), kept in chunks
// so that inserting, deleting and finding a visible index never walk every element.
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ops.hpp"

namespace vorn::doc::detail {

// E has `OpId id` and `bool visible() const`.
template <class E>
class Sequence {
public:
    struct Pos {
        std::size_t chunk = 0;
        std::size_t offset = 0;
    };

    std::size_t visible_count() const { return visible_; }
    bool contains(const OpId& id) const { return where_.contains(id); }

    // Position of the element with this id.
    std::optional<Pos> find(const OpId& id) const {
        auto it = where_.find(id);
        if (it == where_.end()) return std::nullopt;
        const Chunk* c = it->second;
        std::size_t ci = c->index;
        for (std::size_t i = 0; i < c->elems.size(); ++i)
            if (c->elems[i].id == id) return Pos{ci, i};
        return std::nullopt;
    }

    // Position of the visible element with this index.
    std::optional<Pos> find_visible(std::size_t index) const {
        if (index >= visible_) return std::nullopt;
        for (std::size_t ci = 0; ci < chunks_.size(); ++ci) {
            const Chunk& c = *chunks_[ci];
            if (index >= c.visible) {
                index -= c.visible;
                continue;
            }
            for (std::size_t i = 0; i < c.elems.size(); ++i) {
                if (!c.elems[i].visible()) continue;
                if (index == 0) return Pos{ci, i};
                --index;
            }
        }
        return std::nullopt;
    }

    // Number of visible elements before `pos`.
    std::size_t visible_before(Pos pos) const {
        std::size_t n = 0;
        for (std::size_t ci = 0; ci < pos.chunk; ++ci) n += chunks_[ci]->visible;
        const Chunk& c = *chunks_[pos.chunk];
        for (std::size_t i = 0; i < pos.offset; ++i) n += c.elems[i].visible() ? 1 : 0;
        return n;
    }

    E& at(Pos p) { return chunks_[p.chunk]->elems[p.offset]; }
    const E& at(Pos p) const { return chunks_[p.chunk]->elems[p.offset]; }

    // Call around any change of an element's visibility.
    void visibility_changed(Pos p, bool was_visible) {
        bool now = at(p).visible();
        if (now == was_visible) return;
        Chunk& c = *chunks_[p.chunk];
        if (now) {
            ++c.visible;
            ++visible_;
        } else {
            --c.visible;
            --visible_;
        }
    }

    // RGA insertion after `after` (nullopt: at the start): skip the elements with greater
    // ids, which are exactly the ones concurrently inserted at the same place and their
    // descendants.
    void insert_after(std::optional<OpId> after, E elem) {
        Pos p{0, 0};
        if (after) {
            auto found = find(*after);
            if (!found) return;
            p = next(*found);
        }
        while (p.chunk < chunks_.size() && elem.id < at(p).id) p = next(p);
        insert_at(p, std::move(elem));
    }

    template <class F>
    void for_each(F&& f) const {
        for (const auto& c : chunks_)
            for (const E& e : c->elems) f(e);
    }

private:
    static constexpr std::size_t MAX_CHUNK = 512;

    struct Chunk {
        std::vector<E> elems;
        std::size_t visible = 0;
        std::size_t index = 0;
    };

    Pos next(Pos p) const {
        ++p.offset;
        while (p.chunk < chunks_.size() && p.offset >= chunks_[p.chunk]->elems.size()) {
            ++p.chunk;
            p.offset = 0;
        }
        return p;
    }

    void insert_at(Pos p, E elem) {
        if (chunks_.empty()) {
            chunks_.push_back(std::make_unique<Chunk>());
            p = {0, 0};
        } else if (p.chunk >= chunks_.size()) {
            p = {chunks_.size() - 1, chunks_.back()->elems.size()};
        }
        Chunk& c = *chunks_[p.chunk];
        bool vis = elem.visible();
        where_[elem.id] = &c;
        c.elems.insert(c.elems.begin() + static_cast<std::ptrdiff_t>(p.offset), std::move(elem));
        if (vis) {
            ++c.visible;
            ++visible_;
        }
        if (c.elems.size() > MAX_CHUNK) split(p.chunk);
    }

    void split(std::size_t ci) {
        Chunk& c = *chunks_[ci];
        auto tail = std::make_unique<Chunk>();
        std::size_t half = c.elems.size() / 2;
        tail->elems.assign(std::make_move_iterator(c.elems.begin() + static_cast<std::ptrdiff_t>(half)),
                           std::make_move_iterator(c.elems.end()));
        c.elems.resize(half);
        for (const E& e : tail->elems) {
            where_[e.id] = tail.get();
            if (e.visible()) ++tail->visible;
        }
        c.visible -= tail->visible;
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(ci + 1), std::move(tail));
        for (std::size_t i = ci + 1; i < chunks_.size(); ++i) chunks_[i]->index = i;
    }

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::unordered_map<OpId, Chunk*, OpIdHash> where_;
    std::size_t visible_ = 0;
};

}  // namespace vorn::doc::detail
