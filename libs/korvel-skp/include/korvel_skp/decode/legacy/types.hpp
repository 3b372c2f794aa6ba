#pragma once
// The state of one reading of an older file's object archive: the numbered slots of classes and
// objects, the class names, the tag ranges kept in reserve, and the record every known class
// (except the vertex) is read into.
//
// Tags, 16-bit first:
//
//     0000            null reference
//     FFFF            a class record (u16 schema, u16 name length <= 40, name), then an object of it
//     7FFF + u32      bit 31 set: a class reference (class number in the low 31 bits), then an
//                     object; clear: a back-reference to that tag
//     8000..FFFE      a class reference (class number in the low 15 bits), then an object
//     0001..7FFE      a back-reference to the object with that tag
//
// Classes and objects take slots from `next_slot` in the order the stream introduces them, an
// object before its contents. Back-reference tags are turned into slots by leaving out the
// reserved ranges.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "korvel_skp/attribute.hpp"
#include "korvel_skp/decode/legacy/reader.hpp"

namespace korvel_skp::decode::legacy {

using Point = std::array<double, 3>;
// A class name, shared by the slots and references of one reading: copying one counts it. The
// count is a plain number, since a reading's names are copied only on the thread that reads; the
// names every reading shares (`ClassName::lasting`) are never counted, so that readings on
// several threads may hold them at once, and neither are the copies a reading hands out of the
// names it keeps (`LegacyArchive::keep_name`), which live as long as it. An uncounted name is
// told by the lowest bit of its pointer, so that copying or dropping one reads no memory; the
// empty name is an uncounted one too, so that one bit tells whether a count is kept.
class ClassName {
public:
    ClassName() = default;
    explicit ClassName(std::string_view text, std::uint32_t order = no_order)
        : bits_(reinterpret_cast<std::uintptr_t>(new Held{std::string(text), 1, order})) {}
    static constexpr std::uint32_t no_order = UINT32_MAX;
    // A name that lives for the whole program and is never counted; for names made once and
    // kept (a kept copy goes on holding it, so that it is never lost).
    static ClassName lasting(std::string_view text) { return ClassName(text).borrowed_leaving(); }
    // A copy that is not counted, for holders that never outlive a counted copy of the name.
    ClassName borrowed() const {
        ClassName name;
        name.bits_ = bits_ | uncounted;
        return name;
    }
    ClassName(const ClassName& other) noexcept : bits_(other.bits_) { hold(); }
    ClassName(ClassName&& other) noexcept : bits_(std::exchange(other.bits_, uncounted)) {}
    ClassName& operator=(const ClassName& other) noexcept {
        if (bits_ != other.bits_) {
            ClassName copy(other);
            std::swap(bits_, copy.bits_);
        }
        return *this;
    }
    ClassName& operator=(ClassName&& other) noexcept {
        if (this != &other) {
            let_go();
            bits_ = std::exchange(other.bits_, uncounted);
        }
        return *this;
    }
    // Unlike `let_go`, leaves the pointer as it is: a lasting name held by a static stays
    // reachable through it after the static is destroyed, as a leak checker at exit sees it.
    ~ClassName() {
        if (counted()) [[unlikely]]
            drop_count(held());
    }

    const std::string& operator*() const { return held()->text; }
    const std::string* operator->() const { return &held()->text; }
    // The identity of the name: copies of one name, counted or not, give the same.
    const void* get() const { return held(); }
    // Where the reading that made the name counts it among its names, or `no_order`.
    std::uint32_t order() const { return held()->order; }
    explicit operator bool() const { return bits_ != uncounted; }
    // Whether dropping this copy counts the name down (and may free it).
    bool is_counted() const { return counted(); }

private:
    struct Held {
        std::string text;
        std::uint32_t count;
        std::uint32_t order;
    };
    static constexpr std::uintptr_t uncounted = 1;
    Held* held() const { return reinterpret_cast<Held*>(bits_ & ~uncounted); }
    bool counted() const { return (bits_ & uncounted) == 0; }
    // This name made uncounted, its count left as it is, so that it is never freed.
    ClassName borrowed_leaving() {
        ClassName name;
        name.bits_ = std::exchange(bits_, uncounted) | uncounted;
        return name;
    }
    [[gnu::always_inline]] void hold() const {
        if (counted()) [[unlikely]]
            ++held()->count;
    }
    void let_go() {
        if (counted()) drop_count(held());
        bits_ = uncounted;
    }
    // Kept out of line, so that dropping a name, mostly an uncounted one, stays a test and a jump.
    [[gnu::noinline]] static void drop_count(Held* held) {
        if (--held->count == 0) delete held;
    }
    std::uintptr_t bits_ = uncounted;  // the empty name
};
struct LegacyObject;
// A decoded object, kept by the archive's object store (`ObjectStore`) and never changed again.
using SharedObject = const LegacyObject*;

// A vertex's point, kept by the archive's point store (`PointStore`) and never changed again.
using SharedPoint = const Point*;

struct EmptyValue {
    bool operator==(const EmptyValue&) const = default;
};
// What a class's slot holds.
struct ClassMark {
    bool operator==(const ClassMark&) const = default;
};
// What a slot or a reference holds: nothing, a vertex's point, a decoded object, or (a slot
// only) the mark of a class. Kept in one word, the kind in the low bits of the address (points
// and objects lie on 8-byte boundaries), so that a slot entry, one for nearly every object and
// vertex of an archive, takes two words.
class ObjectValue {
public:
    ObjectValue() = default;
    ObjectValue(EmptyValue) {}
    ObjectValue(ClassMark) : bits_(class_mark) {}
    ObjectValue(SharedPoint point) : bits_(reinterpret_cast<std::uintptr_t>(point) | point_kind) {}
    ObjectValue(SharedObject object) : bits_(reinterpret_cast<std::uintptr_t>(object) | object_kind) {}

    bool empty() const { return bits_ == 0; }
    bool is_class_mark() const { return bits_ == class_mark; }
    // What the value holds, numbered in the order above: nothing 0, a point 1, an object 2, a
    // class's mark 3.
    std::size_t index() const { return bits_ & kind_bits; }
    // The point or object held, when the value holds one.
    std::optional<SharedPoint> point() const {
        if ((bits_ & kind_bits) != point_kind) return std::nullopt;
        return reinterpret_cast<SharedPoint>(bits_ & ~kind_bits);
    }
    std::optional<SharedObject> object() const {
        if ((bits_ & kind_bits) != object_kind) return std::nullopt;
        return reinterpret_cast<SharedObject>(bits_ & ~kind_bits);
    }
    bool operator==(const ObjectValue&) const = default;

private:
    static constexpr std::uintptr_t kind_bits = 3, point_kind = 1, object_kind = 2, class_mark = 3;
    std::uintptr_t bits_ = 0;
};
static_assert(alignof(Point) >= 4, "a point's address leaves room for the kind of a value");

struct ObjectRef {
    ObjectValue value;
    ClassName class_name;  // empty for the null reference; "reserved" and "premodel" for placeholders
    std::uint64_t slot = 0;

    bool present() const { return class_name && !class_name->empty(); }
    std::optional<SharedObject> object() const { return value.object(); }
};

struct SlotEntry {
    ObjectValue value;
    ClassName class_name;

    bool is_class() const { return value.is_class_mark(); }
    static SlotEntry of_class(ClassName name) { return SlotEntry{ClassMark{}, std::move(name)}; }
    // What a reference to the slot holds: a class's slot holds nothing to refer to.
    ObjectValue referred() const { return is_class() ? ObjectValue{} : value; }
    // An object's entry under an uncounted name: given back, it needs neither moving aside nor
    // destroying.
    bool plain() const { return !is_class() && !class_name.is_counted(); }
};

// The slots of an archive by number. Objects take consecutive numbers from the first one the
// reading gives out, so those live in blocks indexed by number; other numbers (class slots that
// references name, slots set by hand) are kept in a hash table beside them. Visited in order of
// number within the blocks, then the others.
class SlotTable {
public:
    SlotTable() = default;
    SlotTable(const SlotTable& other);
    SlotTable& operator=(const SlotTable& other);
    SlotTable(SlotTable&&) noexcept = default;
    SlotTable& operator=(SlotTable&&) noexcept = default;

    // From now on, numbers from `first` on are kept in blocks (the first call decides).
    void start_at(std::uint64_t first) {
        if (first_) return;
        first_ = first;
        origin_ = first;
    }
    const SlotEntry* find(std::uint64_t slot) const { return find_here(slot); }
    // `find`, made where it is called, for the references of edges and edge uses that ask for
    // nearly every vertex and edge read before.
    [[gnu::always_inline]] const SlotEntry* find_here(std::uint64_t slot) const {
        // A number below the first (or any, before the first) wraps far past the blocks made.
        if (const std::uint64_t index = slot - origin_; index / block_size < blocks_.size()) {
            const Block* block = blocks_[index / block_size].get();
            if (block && block->present[index % block_size]) return &block->entry(index % block_size);
        }
        if (slot < others_low_ || slot > others_high_ || others_.empty()) return nullptr;
        return find_other(slot);
    }
    // An entry found this way may have its value set to an object or a point, and nothing else
    // changed: the calls below that hand out an entry to be changed whole note it.
    SlotEntry* find(std::uint64_t slot) { return const_cast<SlotEntry*>(std::as_const(*this).find(slot)); }
    // `find` for a number most likely kept beside the blocks, as a class's is once the block
    // that held it is given back: the entries found there last are asked first. A number is
    // kept in one place only, so what they hold is what `find` finds.
    const SlotEntry* find_beside_first(std::uint64_t slot) const {
        if (const Recent::Found& found = recent_.found[slot % Recent::size]; found.entry && found.slot == slot) return found.entry;
        return find(slot);
    }
    // The entry of `slot` and whether it was added (an existing one is left as it is).
    std::pair<SlotEntry*, bool> try_emplace(std::uint64_t slot, const SlotEntry& entry);
    // The same, `entry` moved in only when it is added (and left as it is otherwise).
    std::pair<SlotEntry*, bool> try_emplace(std::uint64_t slot, SlotEntry&& entry);
    // The same for an empty object entry of class `name`, made in place when it is added.
    [[gnu::always_inline]] std::pair<SlotEntry*, bool> try_emplace_object(std::uint64_t slot, const ClassName& name) {
        // Most often a number not set yet inside a block made, with nothing beside the blocks
        // that could hold it: made here.
        if (slot < others_low_ || slot > others_high_) {
            // As in `find`, a number below the first wraps far past the blocks made.
            const std::uint64_t index = slot - origin_;
            if (index / block_size < blocks_.size()) {
                if (Block* block = blocks_[index / block_size].get(); block && !block->present[index % block_size]) {
                    SlotEntry* made = ::new (static_cast<void*>(&block->entry(index % block_size))) SlotEntry{ObjectValue{}, name};
                    block->present[index % block_size] = true;
                    if (name.is_counted()) [[unlikely]]
                        block->plain = false;
                    ++block->live;
                    ++count_;
                    return {made, true};
                }
            }
        }
        return try_emplace_object_elsewhere(slot, name);
    }
    void insert_or_assign(std::uint64_t slot, SlotEntry entry);
    void erase(std::uint64_t slot);
    // Gives back the object entries of the numbers in [first, end); the class entries among
    // them stay, moved beside the blocks, and a block left without entries is freed.
    void release(std::uint64_t first, std::uint64_t end);
    SlotEntry& operator[](std::uint64_t slot);
    const SlotEntry& at(std::uint64_t slot) const;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    class Iterator {
    public:
        std::pair<std::uint64_t, const SlotEntry&> operator*() const;
        Iterator& operator++();
        bool operator==(const Iterator& other) const = default;

    private:
        friend class SlotTable;
        void settle();
        const SlotTable* table_ = nullptr;
        std::size_t dense_ = 0;  // index into the blocks, then past them
        std::unordered_map<std::uint64_t, SlotEntry>::const_iterator other_{};
    };
    Iterator begin() const;
    Iterator end() const;

private:
    static constexpr std::size_t block_size = 4096;
    // Entries are made as their slots are filled: a new block is not cleared entry by entry.
    struct Block {
        Block() {}  // user-provided, so that a new block is not zeroed
        Block(const Block& other);
        Block& operator=(const Block&) = delete;
        ~Block();
        SlotEntry& entry(std::size_t i) { return *std::launder(reinterpret_cast<SlotEntry*>(storage) + i); }
        const SlotEntry& entry(std::size_t i) const { return *std::launder(reinterpret_cast<const SlotEntry*>(storage) + i); }

        alignas(SlotEntry) unsigned char storage[sizeof(SlotEntry) * block_size];
        std::array<bool, block_size> present{};
        std::size_t live = 0;  // entries present
        // Whether every entry made here was plain (`SlotEntry::plain`) and none was handed out to
        // be changed whole since: a range of such a block is given back by its flags alone.
        bool plain = true;
    };
    // The block of a number inside the blocks, when it has not been freed.
    const Block* block_of(std::size_t index) const { return blocks_[index / block_size].get(); }
    Block* block_of(std::size_t index) { return blocks_[index / block_size].get(); }
    // Whether `slot` is (or may become) a block slot, and its index there.
    std::optional<std::size_t> dense_index(std::uint64_t slot, bool growing) const {
        // Before the first call of `start_at`, `origin_` lies above every number but the last,
        // and no block is made for that one.
        if (slot < origin_) return std::nullopt;
        const std::uint64_t index = slot - origin_;
        // A block slot is one inside the blocks made so far, or, when one is to be added, inside
        // the next block: numbers far ahead stay in the hash table.
        const std::uint64_t reach = (blocks_.size() + (growing && first_ ? 1 : 0)) * block_size;
        if (index >= reach) return std::nullopt;
        return static_cast<std::size_t>(index);
    }
    // The entry of `slot` beside the blocks, if any: from the entries found last, else by hashing.
    const SlotEntry* find_other(std::uint64_t slot) const {
        const Recent::Found& found = recent_.found[slot % Recent::size];
        if (found.entry && found.slot == slot) return found.entry;
        return find_other_hashed(slot);
    }
    const SlotEntry* find_other_hashed(std::uint64_t slot) const;
    // `find` for an entry the caller may change whole: its block is no longer plain.
    SlotEntry* find_to_change(std::uint64_t slot);
    template <class... Fields>
    std::pair<SlotEntry*, bool> emplace_new(std::uint64_t slot, Fields&&... fields);
    std::pair<SlotEntry*, bool> try_emplace_object_elsewhere(std::uint64_t slot, const ClassName& name);
    // Widens [others_low_, others_high_] to take `slot`, about to be kept beside the blocks.
    void note_other(std::uint64_t slot) {
        others_low_ = std::min(others_low_, slot);
        others_high_ = std::max(others_high_, slot);
    }
    std::optional<std::uint64_t> first_;
    std::uint64_t origin_ = UINT64_MAX;  // `*first_` once set
    std::vector<std::unique_ptr<Block>> blocks_;
    std::unordered_map<std::uint64_t, SlotEntry> others_;
    // No number beside the blocks lies outside [others_low_, others_high_]: most numbers looked
    // up (the objects') lie above them all and are answered without hashing.
    std::uint64_t others_low_ = UINT64_MAX;
    std::uint64_t others_high_ = 0;
    // The entries beside the blocks found last, by number: mostly the class entries a given-back
    // range left there, which every object of their class asks for. Entries of the hash table
    // stay where they are until erased, when the whole list is forgotten; a copy or a move starts
    // without it, and a table moved from forgets it. Places enough that the few dozen classes of
    // an archive seldom take each other's (with 16, hashing took about 1 % of a whole reading).
    struct Recent {
        static constexpr std::size_t size = 64;
        struct Found {
            std::uint64_t slot = 0;
            const SlotEntry* entry = nullptr;
        };
        Recent() = default;
        Recent(const Recent&) {}
        Recent(Recent&& other) noexcept { other.forget(); }
        Recent& operator=(const Recent&) {
            forget();
            return *this;
        }
        Recent& operator=(Recent&& other) noexcept {
            forget();
            other.forget();
            return *this;
        }
        void forget() { found.fill(Found{}); }
        std::array<Found, size> found{};
    };
    mutable Recent recent_;
    std::size_t count_ = 0;
};

struct DimensionEnd {
    bool attached = false;
    std::optional<Point> point;
    std::optional<std::uint64_t> reference;
};

struct LegacyDimension {
    DimensionEnd first_end;
    DimensionEnd second_end;
    std::optional<Point> second_axis;
    std::optional<Point> first_axis;
    std::optional<Point> offset;
    std::string extra_text;
    double scale = 0;
    bool extra_flag = false;
    std::optional<std::uint64_t> first_end_reference;
    std::optional<std::uint64_t> second_end_reference;
};

// Kind codes of `LegacyObject::kind`.
namespace kinds {
inline constexpr std::uint8_t none = 0, edge = 1, curve = 2, arc_curve = 3, edge_use = 4, loop = 5, face = 6,
                              attribute_container = 7, attribute_named = 8, layer = 9, material = 10, dib = 11,
                              face_texture_coords = 12, image = 13, relationship = 14, construction_line = 15,
                              construction_point = 16, section_plane = 17, dimension_linear = 18, text = 19,
                              component_definition = 20, component_instance = 21;
}  // namespace kinds

// The fields of an object that only the rarer classes fill: names and texts, transforms,
// texture coordinates, pictures, dictionaries, colours, annotations. Edges, edge uses, loops and
// faces, which make up most of an archive, never need them and go without.
struct LegacyObjectDetails {
    std::optional<Point> start_point;
    std::optional<Point> end_point;
    std::string name;
    std::string second_name;
    std::string text;
    std::string guid;
    std::vector<double> transform;
    std::string texture_name;
    // A bitmap's bytes, made once from the file and shared with the textures made of it.
    std::shared_ptr<const std::vector<std::uint8_t>> image_bytes;
    std::shared_ptr<const LegacyDimension> dimension;  // owned by the record, immutable like it
    Point position{};
    Point direction{};
    std::array<std::array<std::uint64_t, 3>, 4> arc_triples{};
    std::array<std::uint64_t, 2> arc_words{};
    std::map<std::string, AttributeValue> dictionary;
    std::uint64_t definition = 0;
    std::uint64_t texture_image = 0;
    double opacity = 0;
    double texture_width = 0;
    double texture_height = 0;
    std::uint32_t texture_mode = 0;
    std::array<std::uint32_t, 4> color{128, 128, 128, 255};
    bool has_image = false;
    bool definition_flag_a = false;
    bool definition_flag_b = false;
    bool definition_flag_c = false;
    bool texture_alt_mode = false;
};

// A list of plain values whose first `N` are kept inside it, so that a short list needs no
// allocation of its own; past `N` they move to the heap, growing by doubling.
template <class T, std::size_t N>
class InlineList {
    static_assert(std::is_trivially_copyable_v<T> && N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    InlineList() noexcept {}  // user-provided: the values are not cleared
    InlineList(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    InlineList(const InlineList& other) { assign(other.begin(), other.end()); }
    InlineList(InlineList&& other) noexcept { take(other); }
    InlineList& operator=(const InlineList& other) {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    InlineList& operator=(InlineList&& other) noexcept {
        if (this != &other) {
            let_go();
            take(other);
        }
        return *this;
    }
    InlineList& operator=(std::initializer_list<T> values) {
        assign(values.begin(), values.end());
        return *this;
    }
    ~InlineList() { let_go(); }

    template <class It>
    void assign(It first, It last) {
        const auto count = static_cast<std::size_t>(std::distance(first, last));
        size_ = 0;
        reserve(count);
        std::copy(first, last, data());
        size_ = static_cast<std::uint32_t>(count);
    }
    void push_back(T value) {
        if (size_ == capacity_) reserve(std::size_t{capacity_} * 2);
        data()[size_++] = value;
    }
    void clear() { size_ = 0; }

    T* data() { return on_heap() ? heap_ : local_; }
    const T* data() const { return on_heap() ? heap_ : local_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }

    friend bool operator==(const InlineList& a, const InlineList& b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

private:
    bool on_heap() const { return capacity_ > N; }
    void reserve(std::size_t count) {
        if (count <= capacity_) return;
        T* grown = new T[count];
        std::copy(begin(), end(), grown);
        let_go();
        heap_ = grown;
        capacity_ = static_cast<std::uint32_t>(count);
    }
    // Frees the heap values, if any; the size is left as it is.
    void let_go() {
        if (on_heap()) delete[] heap_;
        capacity_ = N;
    }
    void take(InlineList& other) {
        size_ = other.size_;
        capacity_ = other.capacity_;
        if (other.on_heap())
            heap_ = other.heap_;
        else
            std::copy(other.local_, other.local_ + other.size_, local_);
        other.size_ = 0;
        other.capacity_ = N;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    union {
        T local_[N];
        T* heap_;
    };
};

// The lists of an object: a face's plane and loops (a section plane's plane), a loop's edge
// uses, or the entries of an attribute container or a component definition's entity list. An
// object holds the lists of one of these at a time, so they share one place, and a face's or a
// loop's record, one made for nearly every face and loop of an archive, is half what the four
// lists side by side would take. The plane, a face's first loop and a loop's first few edge uses
// are kept in place.
//
// Reading one list of another kind than the lists hold gives an empty list; writing one
// (`write_...`) makes the lists hold its kind, letting go of what they held of another.
class LegacyObjectLists {
public:
    using Plane = InlineList<double, 4>;
    using Loops = InlineList<SharedObject, 1>;
    using EdgeUses = InlineList<SharedObject, 6>;
    using Entities = std::vector<ObjectRef>;

    LegacyObjectLists() noexcept {}  // user-provided: holds nothing, nothing made
    LegacyObjectLists(const LegacyObjectLists& other) { make_from(other); }
    LegacyObjectLists(LegacyObjectLists&& other) noexcept { make_from(std::move(other)); }
    LegacyObjectLists& operator=(const LegacyObjectLists& other) {
        if (this != &other) {
            LegacyObjectLists copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    LegacyObjectLists& operator=(LegacyObjectLists&& other) noexcept {
        if (this != &other) {
            let_go();
            make_from(std::move(other));
        }
        return *this;
    }
    ~LegacyObjectLists() { let_go(); }

    const Plane& plane() const { return held_ == Held::face ? face_.plane : no_plane(); }
    const Loops& loops() const { return held_ == Held::face ? face_.loops : no_loops(); }
    const EdgeUses& edge_uses() const { return held_ == Held::loop ? uses_ : no_edge_uses(); }
    const Entities& entities() const { return held_ == Held::entries ? entries_ : no_entities(); }

    Plane& write_plane() { return hold_face().plane; }
    Loops& write_loops() { return hold_face().loops; }
    EdgeUses& write_edge_uses() { return hold(Held::loop, uses_); }
    Entities& write_entities() { return hold(Held::entries, entries_); }

private:
    enum class Held : std::uint8_t { nothing, face, loop, entries };
    struct FaceLists {
        Plane plane;
        Loops loops;
    };
    FaceLists& hold_face() { return hold(Held::face, face_); }
    // `place`, the shared place's member for `kind`, made empty there unless it is held already.
    template <class List>
    List& hold(Held kind, List& place) {
        if (held_ != kind) {
            let_go();
            ::new (static_cast<void*>(&place)) List();
            held_ = kind;
        }
        return place;
    }
    // Made from `other`'s lists, copied or moved as `other` is passed.
    template <class Other>
    void make_from(Other&& other) {
        switch (other.held_) {
            case Held::nothing: break;
            case Held::face: ::new (static_cast<void*>(&face_)) FaceLists(std::forward<Other>(other).face_); break;
            case Held::loop: ::new (static_cast<void*>(&uses_)) EdgeUses(std::forward<Other>(other).uses_); break;
            case Held::entries: ::new (static_cast<void*>(&entries_)) Entities(std::forward<Other>(other).entries_); break;
        }
        held_ = other.held_;
    }
    void let_go() noexcept {
        switch (held_) {
            case Held::nothing: break;
            case Held::face: face_.~FaceLists(); break;
            case Held::loop: uses_.~EdgeUses(); break;
            case Held::entries: entries_.~Entities(); break;
        }
        held_ = Held::nothing;
    }
    // Kept out of line: the lists of another kind are seldom read.
    static const Plane& no_plane();
    static const Loops& no_loops();
    static const EdgeUses& no_edge_uses();
    static const Entities& no_entities();

    union {
        FaceLists face_;
        EdgeUses uses_;
        Entities entries_;
    };
    Held held_ = Held::nothing;
};

static_assert(sizeof(void*) != 8 || sizeof(LegacyObjectLists) == 64, "the lists of a face or a loop grew");

// Records an archive's readers make, in blocks that never move once made, so that a record is
// not allocated on its own; given back from a count on, as the objects are. Kept for the objects'
// lists (`ListStore`) and the faces' texture placements (`TextureCoordsStore`).
template <class T>
class BlockStore {
public:
    BlockStore() = default;
    BlockStore(BlockStore&&) noexcept = default;
    BlockStore& operator=(BlockStore&&) noexcept = default;
    BlockStore(const BlockStore&) = delete;
    BlockStore& operator=(const BlockStore&) = delete;

    T& make();
    std::size_t size() const { return count_; }
    // Gives back the records made from the `from`th on (counting from 0); nothing may read them again.
    void give_back_from(std::size_t from);

private:
    std::vector<std::vector<T>> blocks_;
    std::size_t count_ = 0;
};

// The lists of the objects that have any, apart from the objects themselves.
using ListStore = BlockStore<LegacyObjectLists>;

// The texture placement of a face, one side each: an object of its own in the archive, one per
// textured face, so it is kept apart from the fields of the rarer classes (`details()`) and
// without lists of its own.
struct FaceTextureCoords {
    std::array<double, 9> front{};
    std::array<double, 9> back{};
    bool front_textured = false;
    bool back_textured = false;
};

// The texture placements, one per textured face.
using TextureCoordsStore = BlockStore<FaceTextureCoords>;

// One decoded object; its defaults are the starting value every class reader fills. The
// record itself holds what edges and edge uses need, the most numerous objects of an archive;
// lists (`lists()`) and the fields of the rarer classes (`details()`) are made the first time a
// reader writes one (`more_lists()`, `more()`) and read as their defaults until then.
//
// The slot numbers an object keeps are 32-bit: a reading gives out at most one number per byte
// of its archive past a base of at most 2^20, the walk takes no archive of 2^31 bytes or more
// (`limits::archive_bytes`), and a tag names at most 2^31 - 1. So the record fills one cache line.
// A 56-byte record, an edge's curve address kept in the place of its lists, read in 1.04 of the time.
struct LegacyObject {
    std::uint32_t start_vertex = 0;
    std::uint32_t end_vertex = 0;
    std::uint32_t edge = 0;
    std::uint32_t material = 0;
    std::uint32_t back_material = 0;
    std::uint32_t layer = 0;
    std::uint8_t element_byte_a = 0;
    std::uint8_t element_byte_b = 0;
    std::uint8_t element_byte_c = 0;
    bool reversed = false;
    std::uint8_t kind = kinds::none;

private:
    // Beside the bytes above, where the record would otherwise be padded: the most numerous
    // objects of an archive (edges, edge uses) then fill fewer pages.
    bool has_curve_ = false;
    bool has_container_ = false;
    std::uint32_t curve_ = 0;
    std::uint32_t container_ = 0;

public:

    // The slots of an edge's curve and of an object's attribute container, when it names them;
    // kept as numbers beside flags, so that the record does not carry two `std::optional`s.
    std::optional<std::uint64_t> curve() const { return has_curve_ ? std::optional(curve_) : std::nullopt; }
    // An edge's curve object, none when the edge names none; and the values of a texture
    // placement. Each kind keeps its own in one place, so the record carries one address.
    SharedObject curve_object() const { return kind == kinds::edge ? static_cast<SharedObject>(addressed_) : nullptr; }
    void set_curve_object(SharedObject object) { addressed_ = object; }
    const FaceTextureCoords* texture_coords() const {
        return kind == kinds::face_texture_coords ? static_cast<const FaceTextureCoords*>(addressed_) : nullptr;
    }
    void set_texture_coords(const FaceTextureCoords* coords) { addressed_ = coords; }
    void set_curve(std::uint64_t slot) {
        curve_ = static_cast<std::uint32_t>(slot);
        has_curve_ = true;
    }
    std::optional<std::uint64_t> attribute_container() const {
        return has_container_ ? std::optional(container_) : std::nullopt;
    }
    void set_attribute_container(std::uint64_t slot) {
        container_ = static_cast<std::uint32_t>(slot);
        has_container_ = true;
    }
    void clear_attribute_container() { has_container_ = false; }

    LegacyObject() = default;
    LegacyObject(LegacyObject&&) noexcept = default;
    LegacyObject& operator=(LegacyObject&&) noexcept = default;
    LegacyObject(const LegacyObject& other);
    LegacyObject& operator=(const LegacyObject& other);
    ~LegacyObject() = default;

    const LegacyObjectLists& lists() const { return lists_ ? *lists_ : no_lists(); }
    // The lists, made on the heap for this object alone the first time.
    LegacyObjectLists& more_lists() {
        if (!lists_) lists_.own(new LegacyObjectLists());
        return *lists_;
    }
    // The same, made in `store` the first time; the store outlives the object's reading of them.
    LegacyObjectLists& more_lists(ListStore& store) {
        if (!lists_) lists_.borrow(&store.make());
        return *lists_;
    }
    const LegacyObjectDetails& details() const { return details_ ? *details_ : no_details(); }
    LegacyObjectDetails& more() {
        if (!details_) details_ = std::make_unique<LegacyObjectDetails>();
        return *details_;
    }
    // Gives back the lists; they read as empty from then on.
    void drop_lists() { lists_.reset(); }

private:
    // The object's lists: its own on the heap, or a store's, told apart by the pointer's lowest
    // bit. A store's lists are emptied when let go (`reset`, or another value given to the
    // object), and their place is the store's to give back.
    class HeldLists {
    public:
        HeldLists() = default;
        HeldLists(HeldLists&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
        HeldLists& operator=(HeldLists&& other) noexcept {
            if (this != &other) {
                reset();
                bits_ = std::exchange(other.bits_, 0);
            }
            return *this;
        }
        // A store's lists are the store's to destroy, whichever goes first.
        ~HeldLists() {
            if (!(bits_ & 1)) delete reinterpret_cast<LegacyObjectLists*>(bits_);
        }
        void own(LegacyObjectLists* lists) { bits_ = reinterpret_cast<std::uintptr_t>(lists); }
        void borrow(LegacyObjectLists* lists) { bits_ = reinterpret_cast<std::uintptr_t>(lists) | 1; }
        void reset();
        explicit operator bool() const { return bits_ != 0; }
        LegacyObjectLists& operator*() const { return *reinterpret_cast<LegacyObjectLists*>(bits_ & ~std::uintptr_t{1}); }

    private:
        std::uintptr_t bits_ = 0;
    };
    static const LegacyObjectLists& no_lists();
    static const LegacyObjectDetails& no_details();
    const void* addressed_ = nullptr;  // see `curve_object` and `texture_coords`
    HeldLists lists_;
    std::unique_ptr<LegacyObjectDetails> details_;
};

static_assert(sizeof(void*) != 8 || sizeof(LegacyObject) == 64, "the record of the most numerous objects grew");
static_assert(alignof(LegacyObject) >= 4, "an object's address leaves room for the kind of a value");
static_assert(sizeof(void*) != 8 || sizeof(SlotEntry) == 16, "a slot entry grew");

// The archive's decoded objects, in blocks that never move once made: a reference to an object
// stays valid for as long as the store lives, whoever holds the store by then. One block holds
// many objects, so reading an archive allocates a few blocks instead of one record per object.
// Objects are made in the order their reading starts, an object before those read inside it,
// and are read where they are made.
//
// Objects of the plain kinds (`plain_kind`), nearly all of an archive's, own nothing: their
// readers keep lists in the archive's list store and never write the rarer fields. So only the
// others are destroyed when given back, found by number in a list kept in the order they were
// made; the plain ones are let go with their blocks, none of them read again.
class ObjectStore {
public:
    ObjectStore() = default;
    ObjectStore(ObjectStore&& other) noexcept
        : blocks_(std::move(other.blocks_)), owners_(std::move(other.owners_)), count_(std::exchange(other.count_, 0)) {}
    ObjectStore& operator=(ObjectStore&& other) noexcept {
        if (this != &other) {
            give_back_from(0);
            blocks_ = std::move(other.blocks_);
            owners_ = std::move(other.owners_);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;
    ~ObjectStore() { give_back_from(0); }

    // Whether objects of `kind` own nothing once read (see above).
    static constexpr bool plain_kind(std::uint8_t kind) {
        return kind == kinds::edge || kind == kinds::edge_use || kind == kinds::loop || kind == kinds::face || kind == kinds::curve;
    }
    // A new object at its defaults, last in the store; the caller may fill any of it.
    LegacyObject& make() {
        owners_.push_back(count_);
        return place();
    }
    // The same, of `kind`, for a reader of that kind to fill.
    [[gnu::always_inline]] LegacyObject& make(std::uint8_t kind) {
        if (!plain_kind(kind)) owners_.push_back(count_);
        LegacyObject& object = place();
        object.kind = kind;
        return object;
    }
    // Takes back an object `make` gave whose reading failed: the last one is given back, one
    // with others made after it is put back to its defaults.
    void unmake(LegacyObject& object);
    SharedObject keep(LegacyObject&& object) { return &(make() = std::move(object)); }
    std::size_t size() const { return count_; }
    // The objects kept from the `from`th on (counting from 0), in the order they were kept.
    template <class Visit>
    void for_each_from(std::size_t from, Visit visit) const {
        std::size_t first = 0;
        for (const Block& block : blocks_) {
            for (std::size_t i = from > first ? from - first : 0; i < block.size; ++i) visit(block.objects()[i]);
            first += block.size;
        }
    }
    // The `index`th object (counting from 0), when there is one.
    SharedObject at(std::size_t index) const;
    // Gives back the objects kept after the `index`th, and the lists of the `index`th, which
    // stays where it is. Only for an index inside the store.
    void give_back_after(std::size_t index);
    // Gives back the lists of an object this store keeps, once nothing reads them again; an
    // object kept elsewhere is left as it is.
    void drop_lists(SharedObject object);
    template <class Visit>
    void for_each(Visit visit) const {
        for (const Block& block : blocks_)
            for (std::size_t i = 0; i < block.size; ++i) visit(block.objects()[i]);
    }

private:
    // Room for `capacity` objects, the first `size` of them made; the block frees its room but
    // destroys none of them (the store destroys those that own anything).
    struct Block {
        struct Room {
            void operator()(LegacyObject* at) const { std::allocator<LegacyObject>().deallocate(at, capacity); }
            std::size_t capacity = 0;
        };
        explicit Block(std::size_t capacity)
            : room(std::allocator<LegacyObject>().allocate(capacity), Room{capacity}) {}
        LegacyObject* objects() const { return room.get(); }
        std::unique_ptr<LegacyObject, Room> room;
        std::size_t size = 0;
        std::size_t capacity() const { return room.get_deleter().capacity; }
    };
    [[gnu::always_inline]] LegacyObject& place() {
        if (blocks_.empty() || blocks_.back().size == blocks_.back().capacity()) add_block();
        Block& block = blocks_.back();
        LegacyObject* made = ::new (static_cast<void*>(block.objects() + block.size)) LegacyObject();
        ++block.size;
        ++count_;
        return *made;
    }
    LegacyObject* address(std::size_t index) { return const_cast<LegacyObject*>(std::as_const(*this).at(index)); }
    // Gives back the objects from the `from`th on: those that may own anything destroyed, the
    // blocks left without objects freed.
    void give_back_from(std::size_t from);
    void add_block();
    std::vector<Block> blocks_;
    // The numbers of the objects that may own anything, ascending.
    std::vector<std::size_t> owners_;
    std::size_t count_ = 0;
};

// How much each store of an archive holds at one moment.
struct StoreMarks {
    std::size_t objects = 0;
    std::size_t points = 0;
    std::size_t lists = 0;
    std::size_t texture_coords = 0;
};

// The archive's vertex points, in blocks that never move once made, like the objects.
class PointStore {
public:
    PointStore() = default;
    PointStore(PointStore&&) noexcept = default;
    PointStore& operator=(PointStore&&) noexcept = default;
    PointStore(const PointStore&) = delete;
    PointStore& operator=(const PointStore&) = delete;

    SharedPoint keep(const Point& point) {
        if (used_ == capacity_) grow();
        Point* at = blocks_.back().get() + used_++;
        *at = point;
        ++count_;
        return at;
    }
    std::size_t size() const { return count_; }
    // Gives back the points kept from the `from`th on (counting from 0).
    void give_back_from(std::size_t from);

private:
    void grow();
    std::vector<std::unique_ptr<Point[]>> blocks_;
    std::vector<std::size_t> capacities_;  // of each block
    std::size_t used_ = 0;      // in the last block
    std::size_t capacity_ = 0;  // of the last block
    std::size_t count_ = 0;
};

struct ReservedRange {
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    bool operator==(const ReservedRange&) const = default;
};

// What a speculative read changed, so that it can be put back exactly.
struct ArchiveTrace {
    std::vector<std::pair<std::uint64_t, std::optional<SlotEntry>>> slots;
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> class_names;
};

namespace limits {
inline constexpr std::uint64_t object_depth = 256;
// The walk reads no archive this long or longer, so that every slot number fits 32 bits.
inline constexpr std::uint64_t archive_bytes = std::uint64_t{1} << 31;
inline constexpr std::uint64_t class_name_bytes = 40;
// The class names whose readers an archive keeps at hand.
inline constexpr std::size_t class_dispatch = 64;
}  // namespace limits

class LegacyArchive {
public:
    LegacyArchive(std::span<const std::uint8_t> data, std::int32_t version, std::function<bool()> cancel);

    // The class names this reading made, counted once each; what it holds elsewhere are
    // uncounted copies of these (`keep_name`).
    std::vector<ClassName> names;
    // A new class name kept for as long as the archive lives, and an uncounted copy of it.
    ClassName keep_name(std::string_view text) {
        return names.emplace_back(text, static_cast<std::uint32_t>(names.size())).borrowed();
    }

    std::optional<std::uint64_t> pending_reserve;
    std::optional<std::uint64_t> trailer_length;
    std::vector<ReservedRange> reserved;
    std::vector<std::int32_t> gap_counters;
    std::vector<std::vector<std::uint64_t>> inline_slots;
    std::vector<std::string> warnings;
    std::optional<ArchiveTrace> trace;
    // The numbers whose objects were given back once the definition holding them was assembled,
    // ascending; and whether anything looked one up since, or set again a number below
    // `assembled_before`, which what was assembled may have read (such a reading is read again
    // keeping every object).
    std::vector<ReservedRange> released;
    std::uint64_t assembled_before = 0;
    mutable bool released_read = false;
    // While set, a number looked up and not found is noted in `missed`.
    mutable bool watch_misses = false;
    mutable bool missed = false;
    LegacyCursor cursor;
    SlotTable slots;
    std::unordered_map<std::string, std::uint64_t> class_names;
    std::function<bool()> cancel;
    ObjectStore objects;
    PointStore points;
    ListStore object_lists;
    TextureCoordsStore texture_coords;
    std::uint64_t next_slot = 0;
    std::uint64_t premodel_limit = 0;
    std::uint64_t current_loop = 0;
    std::uint64_t reserved_total = 0;
    std::uint64_t depth = 0;
    std::int32_t version = 0;
    bool version_above_16 = false;
    // How the objects of each class name met so far are read, found by the name's identity (an
    // object's name is its class slot's), so that a name is looked up once and not per object.
    struct ClassDispatch {
        ClassName name;
        const void* reader = nullptr;  // the class's reader entry; none for CVertex
        bool reserves_after = false;   // CText and CDimensionLinear
    };
    std::vector<ClassDispatch> dispatch;
    // The dispatch of a name kept in `dispatch`, placed by a hash of the name's identity, so that
    // an object's class is found from its name's address without reading the name or the list;
    // a name whose place another holds is placed by its order among the archive's names
    // (`ClassName::order`) instead. A name there is held by its entry in `dispatch`, which is
    // never taken out, so its address is never another name's while the archive lives.
    struct DispatchHint {
        const void* name = nullptr;
        const void* reader = nullptr;
        bool reserves_after = false;
    };
    std::array<DispatchHint, 64> dispatch_hints{};
    std::array<DispatchHint, 64> dispatch_hints_by_order{};
    static std::size_t dispatch_hint_of(const void* name) {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(name) * 0x9E37'79B9'7F4A'7C15ull) >> 58);
    }
    // The names found to be the classes the topology readers expect, by the place each has
    // (`archive::ExpectedClass`): names this archive keeps, compared by identity from then on.
    mutable std::array<const void*, 4> named_as{};
    // Whether `name` is one this archive keeps (`keep_name`), alive for as long as it.
    bool keeps(const ClassName& name) const {
        const std::uint32_t order = name.order();
        return order < names.size() && names[order].get() == name.get();
    }
    // The edge uses of the loop being read at each object depth, gathered before the loop keeps them.
    std::vector<std::vector<SharedObject>> loop_uses;

    StoreMarks marks() const { return {objects.size(), points.size(), object_lists.size(), texture_coords.size()}; }

    std::uint64_t allocate_slot(SlotEntry entry);
    // `allocate_slot` for an object of class `name` not read yet, its entry made in place; the
    // number and the entry, which stays where it is while the object is read (entries are
    // given back only between the walk's definitions, and taken out only when a read fails).
    [[gnu::always_inline]] std::pair<std::uint64_t, SlotEntry*> allocate_object_slot(const ClassName& name) {
        // `allocate_slot(SlotEntry{EmptyValue{}, name})`, without the entry moved about.
        const std::uint64_t slot = next_slot++;
        slots.start_at(slot);
        auto [at, inserted] = slots.try_emplace_object(slot, name);
        note_set(slot, inserted, *at);
        if (!inserted) *at = SlotEntry{EmptyValue{}, name};
        return {slot, at};
    }
    void set_slot(std::uint64_t slot, SlotEntry entry);
    void register_class_name(const std::string& name, std::uint64_t slot);
    void reserve_tags(std::uint64_t count);
    // The slot of a kept tag when it names a registered object.
    std::optional<std::uint64_t> resolve_object_tag(std::int64_t tag) const;
    // The slot a back-reference tag stands for, or nothing inside a reserved range.
    std::optional<std::uint64_t> slot_of_tag(std::uint64_t tag) const {
        if (reserved.empty()) return tag;
        return slot_of_reserved_tag(tag);
    }
    const SlotEntry* entry(std::uint64_t slot) const {
        const SlotEntry* found = slots.find(slot);
        if (!found) note_miss(slot);
        return found;
    }
    // `entry` for the number of a class, which the entries found last mostly hold.
    const SlotEntry* class_entry(std::uint64_t slot) const {
        const SlotEntry* found = slots.find_beside_first(slot);
        if (!found) note_miss(slot);
        return found;
    }
    // Gives back the object entries of [first, end) (`SlotTable::release`) and notes the range.
    void release(std::uint64_t first, std::uint64_t end);
    bool is_released(std::uint64_t slot) const;
    bool is_class_slot(std::uint64_t slot) const;
    std::optional<std::uint64_t> class_slot(const std::string& name) const;
    // `class_slot("CLayer")`, which every drawing element asks for, remembered until the class
    // names change (`register_class_name`, or `class_names_changed` after changing them by hand).
    std::optional<std::uint64_t> layer_class_slot() const {
        if (layer_slot_version_ != class_names_version_) remember_layer_slot();
        return layer_slot_;
    }
    void class_names_changed() { ++class_names_version_; }

    // Probes that read without moving the cursor.
    bool tag_at(std::uint64_t position, bool null_allowed) const;
    bool object_start_at(std::uint64_t position) const;
    bool class_ref_at(std::uint64_t position, std::uint64_t class_slot) const;

    // Asked before every object: most readings have no check to call, and that is answered
    // here without a call; the check itself is called out of line.
    [[gnu::always_inline]] bool cancelled() const { return cancel && ask_cancel(); }

private:
    [[gnu::noinline]] bool ask_cancel() const;
    // `slot_of_tag` past the reserved ranges.
    std::optional<std::uint64_t> slot_of_reserved_tag(std::uint64_t tag) const;
    // What setting `slot` notes: a number set again after its definition was assembled or
    // released (`released_read`), and the entry it held for the trace (`before`, when not `added`).
    void note_set(std::uint64_t slot, bool added, const SlotEntry& before) {
        // A new number past every given-back one, outside a speculative read, notes nothing.
        const bool past_released = released.empty() || slot >= released.back().start + released.back().count;
        if (!added || !past_released || trace) note_set_fully(slot, added, before);
    }
    void note_set_fully(std::uint64_t slot, bool added, const SlotEntry& before);
    void remember_layer_slot() const;
    // Notes a number looked up and not found (`watch_misses`, `released_read`).
    void note_miss(std::uint64_t slot) const;
    std::uint64_t class_names_version_ = 0;
    mutable std::uint64_t layer_slot_version_ = UINT64_MAX;
    mutable std::optional<std::uint64_t> layer_slot_;
};

}  // namespace korvel_skp::decode::legacy
