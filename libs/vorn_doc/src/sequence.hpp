#pragma once
// RGA sequence storage: elements in document order (tombstones included), kept in chunks
// so that inserting, deleting and finding a visible index never walk every element.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "id_map.hpp"
#include "ops.hpp"

namespace vorn::doc::detail {

// E has `OpId id`, `bool visible() const`, `std::size_t bytes() const` (UTF-8 length)
// and `bool newline() const`; chunks sum the last two over visible elements so that
// offsets and lines are found without walking every element.
template <class E>
class Sequence {
public:
    struct Totals {
        std::size_t visible = 0;
        std::size_t bytes = 0;
        std::size_t newlines = 0;
    };

    struct Pos {
        std::size_t chunk = 0;
        std::size_t offset = 0;
    };

    std::size_t visible_count() const { return visible_; }
    std::size_t size() const { return where_.size(); }
    bool contains(const OpId& id) const { return where_.contains(id); }

    // Position of the element with this id.
    std::optional<Pos> find(const OpId& id) const {
        Chunk* const* found = where_.find(id);
        if (!found) return std::nullopt;
        const Chunk* c = *found;
        std::size_t ci = c->index;
        for (std::size_t i = 0; i < c->elems.size(); ++i)
            if (c->elems[i].id == id) return Pos{ci, i};
        return std::nullopt;
    }

    // Position of the visible element with this index.
    std::optional<Pos> find_visible(std::size_t index) const {
        if (index >= visible_) return std::nullopt;
        auto [pos, before] = seek([&](const Totals& t) { return t.visible > index; });
        if (at_end(pos)) return std::nullopt;
        return pos;
    }

    // Number of visible elements before `pos`.
    std::size_t visible_before(Pos pos) const { return totals_before(pos).visible; }

    Totals totals_before(Pos pos) const {
        Totals t = prefix_at(std::min(pos.chunk, chunks_.size()));
        if (pos.chunk >= chunks_.size()) return t;
        const Chunk& c = *chunks_[pos.chunk];
        for (std::size_t i = 0; i < pos.offset; ++i) add(t, c.elems[i]);
        return t;
    }
    Totals totals() const { return prefix_at(chunks_.size()); }

    // The first position whose visible prefix reaches `pred` (a monotone test on Totals
    // that is false before); end() when none does.
    template <class P>
    std::pair<Pos, Totals> seek(P&& pred) const {
        // The first chunk whose end reaches the test, by bisection over the chunk prefixes.
        prefix_at(chunks_.size());
        std::size_t lo = 0, hi = chunks_.size();
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (pred(prefix_[mid + 1])) hi = mid;
            else lo = mid + 1;
        }
        Totals t = prefix_[lo];
        for (std::size_t ci = lo; ci < chunks_.size(); ++ci) {
            const Chunk& c = *chunks_[ci];
            Totals next = t;
            add(next, c.totals);
            if (!pred(next)) {
                t = next;
                continue;
            }
            for (std::size_t i = 0; i < c.elems.size(); ++i) {
                Totals after = t;
                add(after, c.elems[i]);
                if (c.elems[i].visible() && pred(after)) return {Pos{ci, i}, t};
                t = after;
            }
        }
        return {end(), t};
    }

    Pos end() const { return Pos{chunks_.size(), 0}; }
    bool at_end(Pos p) const { return p.chunk >= chunks_.size(); }
    Pos next(Pos p) const {
        ++p.offset;
        while (p.chunk < chunks_.size() && p.offset >= chunks_[p.chunk]->elems.size()) {
            ++p.chunk;
            p.offset = 0;
        }
        return p;
    }
    Pos begin() const {
        Pos p{0, 0};
        while (p.chunk < chunks_.size() && chunks_[p.chunk]->elems.empty()) ++p.chunk;
        return p;
    }

    E& at(Pos p) { return chunks_[p.chunk]->elems[p.offset]; }
    const E& at(Pos p) const { return chunks_[p.chunk]->elems[p.offset]; }

    // Call around any change of an element's visibility.
    void visibility_changed(Pos p, bool was_visible) {
        const E& e = at(p);
        bool now = e.visible();
        if (now == was_visible) return;
        touched(p.chunk);
        Chunk& c = *chunks_[p.chunk];
        if (now) {
            ++c.visible;
            ++visible_;
            c.totals.bytes += e.bytes();
            c.totals.newlines += e.newline() ? 1 : 0;
        } else {
            --c.visible;
            --visible_;
            c.totals.bytes -= e.bytes();
            c.totals.newlines -= e.newline() ? 1 : 0;
        }
        c.totals.visible = c.visible;
    }

    // RGA insertion after `after` (nullopt: at the start): skip the elements with greater
    // ids, which are exactly the ones concurrently inserted at the same place and their
    // descendants.
    // Returns where it went.
    Pos insert_after(std::optional<OpId> after, E elem) {
        Pos p = begin();
        if (after) {
            auto found = find(*after);
            if (!found) return end();
            p = next(*found);
        }
        while (p.chunk < chunks_.size() && elem.id < at(p).id) p = next(p);
        return insert_at(p, std::move(elem));
    }

    // Local typing: elements whose ids are greater than every id here go right after
    // `after` (nullopt: at the start) in one step.
    void insert_run_after(std::optional<OpId> after, std::vector<E> elems) {
        if (elems.empty()) return;
        Pos p = begin();
        if (after) {
            auto found = find(*after);
            if (!found) return;
            p = Pos{found->chunk, found->offset + 1};
        }
        if (chunks_.empty()) {
            chunks_.push_back(std::make_unique<Chunk>());
            p = {0, 0};
        } else if (p.chunk >= chunks_.size()) {
            p = {chunks_.size() - 1, chunks_.back()->elems.size()};
        }
        std::size_t ci = p.chunk;
        touched(ci);
        Chunk& c = *chunks_[ci];
        where_.reserve(where_.size() + elems.size());
        for (const E& e : elems) {
            if (e.visible()) {
                ++visible_;
                add(c.totals, e);
            }
        }
        c.visible = c.totals.visible;
        std::size_t n = elems.size();
        c.elems.insert(c.elems.begin() + static_cast<std::ptrdiff_t>(p.offset), std::make_move_iterator(elems.begin()),
                       std::make_move_iterator(elems.end()));
        // Elements that move on to new chunks get their place there.
        if (c.elems.size() > MAX_CHUNK) split(ci);
        for (std::size_t i = p.offset; i < std::min(p.offset + n, c.elems.size()); ++i) where_.set(c.elems[i].id, &c);
    }

    // Replaces everything with `elems`, in document order (reading a snapshot).
    void assign(std::vector<E> elems) {
        chunks_.clear();
        valid_ = 0;
        where_.clear();
        where_.reserve(elems.size());
        visible_ = 0;
        const std::size_t piece = MAX_CHUNK / 2;
        for (std::size_t from = 0; from < elems.size(); from += piece) {
            auto c = std::make_unique<Chunk>();
            std::size_t to = std::min(from + piece, elems.size());
            c->elems.assign(std::make_move_iterator(elems.begin() + static_cast<std::ptrdiff_t>(from)),
                            std::make_move_iterator(elems.begin() + static_cast<std::ptrdiff_t>(to)));
            for (const E& e : c->elems) {
                where_.set(e.id, c.get());
                add(c->totals, e);
            }
            c->visible = c->totals.visible;
            visible_ += c->visible;
            c->index = chunks_.size();
            chunks_.push_back(std::move(c));
        }
    }

    // Takes an element out altogether (undoing a local insertion).
    void erase(const OpId& id) {
        auto pos = find(id);
        if (!pos) return;
        touched(pos->chunk);
        Chunk& c = *chunks_[pos->chunk];
        const E& e = c.elems[pos->offset];
        if (e.visible()) {
            --visible_;
            --c.totals.visible;
            c.totals.bytes -= e.bytes();
            c.totals.newlines -= e.newline() ? 1 : 0;
            c.visible = c.totals.visible;
        }
        c.elems.erase(c.elems.begin() + static_cast<std::ptrdiff_t>(pos->offset));
        where_.erase(id);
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
        Totals totals;
    };

    static void add(Totals& t, const Totals& more) {
        t.visible += more.visible;
        t.bytes += more.bytes;
        t.newlines += more.newlines;
    }
    static void add(Totals& t, const E& e) {
        if (!e.visible()) return;
        ++t.visible;
        t.bytes += e.bytes();
        t.newlines += e.newline() ? 1 : 0;
    }

    Pos insert_at(Pos p, E elem) {
        if (chunks_.empty()) {
            chunks_.push_back(std::make_unique<Chunk>());
            p = {0, 0};
        } else if (p.chunk >= chunks_.size()) {
            p = {chunks_.size() - 1, chunks_.back()->elems.size()};
        }
        touched(p.chunk);
        Chunk& c = *chunks_[p.chunk];
        if (elem.visible()) {
            ++visible_;
            add(c.totals, elem);
            c.visible = c.totals.visible;
        }
        where_.set(elem.id, &c);
        c.elems.insert(c.elems.begin() + static_cast<std::ptrdiff_t>(p.offset), std::move(elem));
        if (c.elems.size() > MAX_CHUNK) {
            split(p.chunk);
            while (p.offset >= chunks_[p.chunk]->elems.size()) {
                p.offset -= chunks_[p.chunk]->elems.size();
                ++p.chunk;
            }
        }
        return p;
    }

    // Splits an oversized chunk into even pieces of about half the limit.
    void split(std::size_t ci) {
        touched(ci);
        Chunk& c = *chunks_[ci];
        const std::size_t total = c.elems.size();
        const std::size_t pieces = std::max<std::size_t>(2, total / (MAX_CHUNK / 2));
        auto start = [&](std::size_t k) { return total * k / pieces; };
        const std::size_t piece = start(1);
        std::vector<std::unique_ptr<Chunk>> tails;
        for (std::size_t k = 1; k < pieces; ++k) {
            auto tail = std::make_unique<Chunk>();
            std::size_t from = start(k);
            std::size_t to = start(k + 1);
            tail->elems.assign(std::make_move_iterator(c.elems.begin() + static_cast<std::ptrdiff_t>(from)),
                               std::make_move_iterator(c.elems.begin() + static_cast<std::ptrdiff_t>(to)));
            for (const E& e : tail->elems) {
                where_.set(e.id, tail.get());
                add(tail->totals, e);
            }
            tail->visible = tail->totals.visible;
            tails.push_back(std::move(tail));
        }
        c.elems.resize(piece);
        c.totals = Totals{};
        for (const E& e : c.elems) add(c.totals, e);
        c.visible = c.totals.visible;
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(ci + 1), std::make_move_iterator(tails.begin()),
                       std::make_move_iterator(tails.end()));
        for (std::size_t i = ci + 1; i < chunks_.size(); ++i) chunks_[i]->index = i;
    }

    std::vector<std::unique_ptr<Chunk>> chunks_;
    IdMap<Chunk*> where_;
    // Totals of the chunks before each chunk, valid for the first `valid_` entries: edits
    // in one place leave the prefixes before it alone, so runs of nearby edits stay cheap.
    mutable std::vector<Totals> prefix_;
    mutable std::size_t valid_ = 0;

    void touched(std::size_t ci) { valid_ = std::min(valid_, ci + 1); }
    const Totals& prefix_at(std::size_t ci) const {
        if (prefix_.size() < chunks_.size() + 1) prefix_.resize(chunks_.size() + 1);
        if (valid_ == 0) {
            prefix_[0] = Totals{};
            valid_ = 1;
        }
        for (; valid_ <= ci; ++valid_) {
            prefix_[valid_] = prefix_[valid_ - 1];
            add(prefix_[valid_], chunks_[valid_ - 1]->totals);
        }
        return prefix_[ci];
    }
    std::size_t visible_ = 0;
};

}  // namespace vorn::doc::detail
