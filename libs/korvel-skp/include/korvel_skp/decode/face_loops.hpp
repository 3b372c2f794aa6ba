#pragma once
// The loops of a decoded face, outer loop first, each a run of edge uses, kept in one block of
// words: a face costs one allocation however many loops it has, and faces are the most numerous
// records of a decoded model.
//
// The block holds the loops' lengths (two 32-bit lengths a word), then the uses. A use is one
// word, the edge's number shifted left with the low bit set when the loop runs against the edge,
// as long as every use of the face has a number below 2^63 and a direction of +1 or -1; a face
// with any other use keeps two words a use (number, direction), so every value reads back as it
// was given.
//
// A decoder may place the blocks of a whole set of faces in a `LoopStore` the set keeps: the
// faces then cost no allocation of their own, and their blocks go with the store. A copy of such
// loops owns its block.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace korvel_skp::decode {

// An edge use of a face loop: the edge and the direction in which the loop runs along it (+1:
// the use stands for the edge's start vertex).
struct EdgeUse {
    std::uint64_t edge = 0;
    std::int64_t direction = 1;
    bool operator==(const EdgeUse&) const = default;
};

// Blocks of words that never move, for the loops of one set of faces. The blocks grow from a
// few hundred bytes, so that a set of a few faces costs little. A copy starts empty, as copied
// loops own their blocks; a move takes the blocks along, and loops in them stay valid.
class LoopStore {
public:
    LoopStore() = default;
    LoopStore(const LoopStore&) {}
    LoopStore(LoopStore&&) noexcept = default;
    LoopStore& operator=(const LoopStore&) { return *this; }
    LoopStore& operator=(LoopStore&&) noexcept = default;
    ~LoopStore() = default;

    std::uint64_t* allocate(std::size_t words) {
        if (words > left_) {
            next_block_ = std::min<std::size_t>(next_block_ * 2, largest_block);
            const std::size_t size = std::max(words, next_block_);
            blocks_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
        }
        std::uint64_t* const at = next_;
        next_ += words;
        left_ -= words;
        return at;
    }

private:
    static constexpr std::size_t largest_block = 8192;
    std::vector<std::unique_ptr<std::uint64_t[]>> blocks_;
    std::uint64_t* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = 32;
};

class FaceLoops {
public:
    // One loop's uses, read by value.
    class Loop {
    public:
        class Iterator {
        public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = EdgeUse;
            using difference_type = std::ptrdiff_t;
            using reference = EdgeUse;
            Iterator() = default;
            Iterator(const std::uint64_t* at, bool wide) : at_(at), wide_(wide) {}
            EdgeUse operator*() const { return FaceLoops::decode(at_, wide_); }
            Iterator& operator++() {
                at_ += wide_ ? 2 : 1;
                return *this;
            }
            Iterator operator++(int) {
                Iterator before = *this;
                ++*this;
                return before;
            }
            bool operator==(const Iterator& other) const { return at_ == other.at_; }

        private:
            const std::uint64_t* at_ = nullptr;
            bool wide_ = false;
        };

        Loop(const std::uint64_t* uses, std::uint32_t count, bool wide) : uses_(uses), count_(count), wide_(wide) {}
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        EdgeUse operator[](std::size_t i) const { return FaceLoops::decode(uses_ + (wide_ ? 2 * i : i), wide_); }
        Iterator begin() const { return {uses_, wide_}; }
        Iterator end() const { return {uses_ + (wide_ ? 2 * std::size_t{count_} : count_), wide_}; }

    private:
        const std::uint64_t* uses_;
        std::uint32_t count_;
        bool wide_;
    };

    // The loops in order.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Loop;
        using difference_type = std::ptrdiff_t;
        using reference = Loop;
        Iterator() = default;
        Iterator(const FaceLoops* loops, std::size_t index, const std::uint64_t* uses) : loops_(loops), index_(index), uses_(uses) {}
        Loop operator*() const { return {uses_, loops_->length(index_), loops_->wide_ != 0}; }
        Iterator& operator++() {
            uses_ += (loops_->wide_ ? 2 : 1) * std::size_t{loops_->length(index_)};
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        const FaceLoops* loops_ = nullptr;
        std::size_t index_ = 0;
        const std::uint64_t* uses_ = nullptr;
    };

    FaceLoops() = default;
    FaceLoops(std::initializer_list<std::vector<EdgeUse>> loops) {
        for (const auto& loop : loops) push_back(loop);
    }
    FaceLoops(const FaceLoops& other) { *this = other; }
    FaceLoops(FaceLoops&& other) noexcept { *this = std::move(other); }
    FaceLoops& operator=(const FaceLoops& other) {
        if (this == &other) return *this;
        const std::size_t n = other.words();
        std::uint64_t* const copy = n ? new std::uint64_t[n] : nullptr;
        for (std::size_t i = 0; i < n; ++i) copy[i] = other.words_[i];
        release();
        words_ = copy;
        loops_ = other.loops_;
        uses_ = other.uses_;
        wide_ = other.wide_;
        owned_ = copy != nullptr;
        return *this;
    }
    FaceLoops& operator=(FaceLoops&& other) noexcept {
        if (this == &other) return *this;
        release();
        words_ = other.words_;
        loops_ = other.loops_;
        uses_ = other.uses_;
        wide_ = other.wide_;
        owned_ = other.owned_;
        other.words_ = nullptr;
        other.loops_ = 0;
        other.uses_ = 0;
        other.wide_ = 0;
        other.owned_ = 0;
        return *this;
    }
    ~FaceLoops() { release(); }

    std::size_t size() const { return loops_; }
    bool empty() const { return loops_ == 0; }
    Iterator begin() const { return {this, 0, words_ + header_words(loops_)}; }
    Iterator end() const { return {this, loops_, nullptr}; }
    Loop operator[](std::size_t i) const {
        Iterator at = begin();
        for (std::size_t k = 0; k < i; ++k) ++at;
        return *at;
    }
    Loop front() const { return *begin(); }

    // Loops gathered one by one and made into a block once (`take`), so that a face of many
    // loops is not copied loop by loop; its lists are kept for the next face.
    class Builder {
    public:
        void add(std::span<const EdgeUse> loop) {
            lengths_.push_back(loop.size());
            uses_.insert(uses_.end(), loop.begin(), loop.end());
        }
        void add(const std::vector<EdgeUse>& loop) { add(std::span<const EdgeUse>(loop)); }
        // The loops gathered, their block in `store` when one is given.
        FaceLoops take(LoopStore* store = nullptr) {
            FaceLoops out = FaceLoops::make(lengths_, uses_, store);
            clear();
            return out;
        }
        void clear() {
            lengths_.clear();
            uses_.clear();
        }

    private:
        std::vector<std::size_t> lengths_;
        std::vector<EdgeUse> uses_;
    };

    // Adds a loop after the others, making the block again: for faces of a few loops (the
    // decoders gather theirs with a `Builder`).
    void push_back(std::span<const EdgeUse> loop) {
        Builder builder;
        for (const Loop existing : *this) {
            std::vector<EdgeUse> uses(existing.begin(), existing.end());
            builder.add(uses);
        }
        builder.add(loop);
        *this = builder.take();
    }
    void push_back(const std::vector<EdgeUse>& loop) { push_back(std::span<const EdgeUse>(loop)); }

    bool operator==(const FaceLoops& other) const {
        if (loops_ != other.loops_ || uses_ != other.uses_) return false;
        for (Iterator a = begin(), b = other.begin(); a != end(); ++a, ++b) {
            const Loop x = *a, y = *b;
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i)
                if (!(x[i] == y[i])) return false;
        }
        return true;
    }

private:
    // The loops of the given lengths over `uses`, in order.
    static FaceLoops make(std::span<const std::size_t> lengths, std::span<const EdgeUse> uses, LoopStore* store) {
        FaceLoops out;
        if (lengths.empty()) return out;
        // The reading budgets keep a face far below these.
        if (lengths.size() > std::numeric_limits<std::uint32_t>::max() || uses.size() > max_uses) throw std::length_error("face loops");
        bool wide = false;
        for (const EdgeUse& use : uses) wide = wide || !narrow(use);
        const std::size_t header = header_words(lengths.size());
        const std::size_t n = header + (wide ? 2 : 1) * uses.size();
        std::uint64_t* const block = store ? store->allocate(n) : new std::uint64_t[n];
        for (std::size_t i = 0; i < header; ++i) block[i] = 0;
        for (std::size_t i = 0; i < lengths.size(); ++i) set_length(block, i, static_cast<std::uint32_t>(lengths[i]));
        std::uint64_t* at = block + header;
        for (const EdgeUse& use : uses) at = encode(at, use, wide);
        out.words_ = block;
        out.loops_ = static_cast<std::uint32_t>(lengths.size());
        out.uses_ = static_cast<std::uint32_t>(uses.size());
        out.wide_ = wide ? 1 : 0;
        out.owned_ = store ? 0 : 1;
        return out;
    }
    void release() {
        if (owned_) delete[] words_;
    }
    static constexpr std::size_t max_uses = (std::size_t{1} << 30) - 1;
    static std::size_t header_words(std::size_t loops) { return (loops + 1) / 2; }
    static bool narrow(const EdgeUse& use) { return use.edge < (std::uint64_t{1} << 63) && (use.direction == 1 || use.direction == -1); }
    static EdgeUse decode(const std::uint64_t* at, bool wide) {
        if (wide) return {at[0], static_cast<std::int64_t>(at[1])};
        return {at[0] >> 1, (at[0] & 1) ? -1 : 1};
    }
    static std::uint64_t* encode(std::uint64_t* out, const EdgeUse& use, bool wide) {
        if (wide) {
            *out++ = use.edge;
            *out++ = static_cast<std::uint64_t>(use.direction);
        } else {
            *out++ = use.edge << 1 | (use.direction == -1 ? 1 : 0);
        }
        return out;
    }
    std::uint32_t length(std::size_t i) const { return static_cast<std::uint32_t>(words_[i / 2] >> (32 * (i % 2))); }
    static void set_length(std::uint64_t* block, std::size_t i, std::uint32_t n) { block[i / 2] |= std::uint64_t{n} << (32 * (i % 2)); }
    std::size_t words() const { return header_words(loops_) + (wide_ ? 2 : 1) * std::size_t{uses_}; }

    // Owned (and freed with the loops) unless it lies in a store.
    std::uint64_t* words_ = nullptr;
    std::uint32_t loops_ = 0;
    std::uint32_t uses_ : 30 = 0;
    std::uint32_t wide_ : 1 = 0;
    std::uint32_t owned_ : 1 = 0;
};

}  // namespace korvel_skp::decode
