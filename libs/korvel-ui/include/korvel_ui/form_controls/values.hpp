#pragma once
// The value kinds of closed choices and when two values of a kind are the same choice.
#include <concepts>
#include <cstdint>
#include <optional>

namespace ui::form_controls {

// A tagged value: tag −1 absent, 0 without payload, 1 with a 32-bit payload, 2 and 3 with a
// 64-bit payload (compared bit for bit).
struct TaggedValue {
    std::int32_t tag = -1;
    std::uint32_t small = 0;
    std::uint64_t large = 0;
    static constexpr TaggedValue absent() { return {}; }
    static constexpr TaggedValue plain() { return {0, 0, 0}; }
    static constexpr TaggedValue with_small(std::uint32_t payload) { return {1, payload, 0}; }
    static constexpr TaggedValue with_large(std::int32_t tag, std::uint64_t payload) { return {tag, 0, payload}; }
    friend constexpr bool operator==(const TaggedValue& a, const TaggedValue& b) {
        if (a.tag < 0 || b.tag < 0) return a.tag < 0 && b.tag < 0;
        if (a.tag != b.tag) return false;
        switch (a.tag) {
        case 1: return a.small == b.small;
        case 2:
        case 3: return a.large == b.large;
        default: return true;
        }
    }
};

// A kind the program adds for a record of its own (the flagged 64-byte name of a language or
// regional-format setting): set to true next to the type, whose == says when two values are the
// same choice.
template <class T>
inline constexpr bool program_choice_value = false;

// The kinds: a one-byte choice, a two-state choice, a 16-bit number, an optional 64-bit value,
// a tagged value and the program's own.
template <class T>
concept ChoiceValue = std::same_as<T, std::uint8_t> || std::same_as<T, bool> || std::same_as<T, std::uint16_t> ||
                      std::same_as<T, std::optional<std::uint64_t>> || std::same_as<T, TaggedValue> || program_choice_value<T>;

// Whether two values of one kind are the same choice.
template <ChoiceValue T>
constexpr bool same_choice(const T& a, const T& b) {
    return a == b;
}

}  // namespace ui::form_controls
