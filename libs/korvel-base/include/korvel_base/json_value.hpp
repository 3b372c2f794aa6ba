#pragma once
// JSON values held in memory.
//
// One type serves two uses:
// - the value tree that writers build: objects made with `Object::insert_or_assign` (or
//   `operator[]`) keep their members in ascending byte order of their keys, one member per key;
// - the buffered value that readers keep while they judge a whole object: `Reader::read_value`
//   appends members with `Object::push_back`, so they stay in document order with repeated keys
//   kept, and numbers keep the class the text gave them.
// The canonical writer (json_write.hpp) writes every object in ascending key order either way.
//
//     using namespace korvel_base::json;
//     Object error;
//     error.insert_or_assign("detail", "Request exceeds 64 KiB");
//     error.insert_or_assign("code", "transport");
//     Object reply;
//     reply["api"] = 1;
//     reply["error"] = std::move(error);
//     reply["result"] = nullptr;
//     to_text(Value(std::move(reply)));
//     // {"api":1,"error":{"code":"transport","detail":"Request exceeds 64 KiB"},"result":null}

#include <cmath>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korvel_base::json {

// A JSON number in one of the three classes a reader tells apart: a non-negative integer
// (0 to 2^64-1), a negative integer (-2^63 to -1), or a real (any fraction or exponent, any
// integer out of those ranges, and -0).
class Number {
public:
    enum class Kind : std::uint8_t { NonNegative, Negative, Real };

    constexpr Number() = default;
    static constexpr Number from_u64(std::uint64_t v) {
        Number n;
        n.kind_ = Kind::NonNegative;
        n.u_ = v;
        return n;
    }
    // A non-negative value gives a NonNegative number.
    static constexpr Number from_i64(std::int64_t v) {
        if (v >= 0) return from_u64(static_cast<std::uint64_t>(v));
        Number n;
        n.kind_ = Kind::Negative;
        n.i_ = v;
        return n;
    }
    static constexpr Number from_f64(double v) {
        Number n;
        n.kind_ = Kind::Real;
        n.f_ = v;
        return n;
    }

    constexpr Kind kind() const { return kind_; }
    constexpr bool is_integer() const { return kind_ != Kind::Real; }
    // The value as an unsigned integer: only a NonNegative number has one.
    constexpr std::optional<std::uint64_t> as_u64() const {
        if (kind_ == Kind::NonNegative) return u_;
        return std::nullopt;
    }
    // The value as a signed integer: a Negative number, or a NonNegative one up to 2^63-1.
    constexpr std::optional<std::int64_t> as_i64() const {
        if (kind_ == Kind::Negative) return i_;
        if (kind_ == Kind::NonNegative && u_ <= static_cast<std::uint64_t>(INT64_MAX))
            return static_cast<std::int64_t>(u_);
        return std::nullopt;
    }
    // The value converted to a real, whatever its class.
    constexpr double as_f64() const {
        switch (kind_) {
        case Kind::NonNegative: return static_cast<double>(u_);
        case Kind::Negative: return static_cast<double>(i_);
        case Kind::Real: break;
        }
        return f_;
    }
    // Equal when of the same class and value (so 1 and 1.0 differ, as the texts do).
    constexpr bool operator==(const Number& other) const {
        if (kind_ != other.kind_) return false;
        switch (kind_) {
        case Kind::NonNegative: return u_ == other.u_;
        case Kind::Negative: return i_ == other.i_;
        case Kind::Real: break;
        }
        return f_ == other.f_;
    }

private:
    Kind kind_ = Kind::NonNegative;
    union {
        std::uint64_t u_ = 0;
        std::int64_t i_;
        double f_;
    };
};

class Value;
struct Member;
using Array = std::vector<Value>;

// JSON text that the canonical writer wrote once, shared by every value that carries it: a large
// part that many replies hold unchanged is written by copying its text. Readers never make one,
// and one is never equal to a value of another kind, whatever its text holds.
struct Written {
    std::shared_ptr<const std::string> text;
    bool operator==(const Written& other) const {
        return text == other.text || (text && other.text && *text == *other.text);
    }
};

// The members of a JSON object, see the top of this file for their order.
class Object {
public:
    // Declared here and defined below `Member`, which is not complete yet.
    Object();
    ~Object();
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;

    std::size_t size() const;
    bool empty() const;
    std::span<const Member> members() const;
    std::span<Member> members();
    const Member* begin() const;
    const Member* end() const;

    // The value of `key` (the last one when the key repeats), or null.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Tree form: sets the member, keeping the members in ascending key order.
    Value& insert_or_assign(std::string key, Value value);
    // Tree form: the member's value, inserted as null when missing.
    Value& operator[](std::string_view key);
    // Removes every member with `key`; true when there was one.
    bool erase(std::string_view key);

    // Document form: appends a member as it was read, repeated keys included.
    void push_back(std::string key, Value value);
    void reserve(std::size_t n);

    // True while the keys are strictly ascending (always for the tree form).
    bool is_sorted() const { return sorted_; }
    // Brings a document-form object to the tree form: ascending keys, the last of repeated keys
    // kept. Nested objects are not changed.
    void sort_keys();

    // Equal as maps: the same keys with equal values (the last of repeated keys counts).
    bool operator==(const Object& other) const;

private:
    std::vector<Member> members_;
    bool sorted_ = true;
};

class Value {
public:
    enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object, Written };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool v) : v_(v) {}
    Value(Number v) : v_(v) {}
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Value(I v) : v_(std::is_signed_v<I> ? Number::from_i64(static_cast<std::int64_t>(v))
                                        : Number::from_u64(static_cast<std::uint64_t>(v))) {}
    // A real that is not finite (NaN, an infinity) has no JSON form and becomes null.
    Value(double v) {
        if (std::isfinite(v)) v_ = Number::from_f64(v);
    }
    // A 32-bit real is widened, so 0.1f is held (and written) as 0.10000000149011612.
    Value(float v) : Value(static_cast<double>(v)) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(json::Array v) : v_(std::move(v)) {}
    Value(json::Object v) : v_(std::move(v)) {}
    Value(json::Written v) : v_(std::move(v)) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_number() const { return type() == Type::Number; }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }
    bool is_written() const { return type() == Type::Written; }

    // The content when the value is of that type, else null.
    const bool* if_bool() const { return std::get_if<bool>(&v_); }
    const Number* if_number() const { return std::get_if<Number>(&v_); }
    const std::string* if_string() const { return std::get_if<std::string>(&v_); }
    std::string* if_string() { return std::get_if<std::string>(&v_); }
    const json::Array* if_array() const { return std::get_if<json::Array>(&v_); }
    json::Array* if_array() { return std::get_if<json::Array>(&v_); }
    const json::Object* if_object() const { return std::get_if<json::Object>(&v_); }
    json::Object* if_object() { return std::get_if<json::Object>(&v_); }
    const json::Written* if_written() const { return std::get_if<json::Written>(&v_); }

    // The member `key` of an object value; null for a missing key or a value that is no object.
    const Value* get(std::string_view key) const;

    // Deep equality; objects compare as maps (see Object::operator==).
    bool operator==(const Value& other) const;

private:
    std::variant<std::monostate, bool, Number, std::string, json::Array, json::Object, json::Written> v_;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Object::Object() = default;
inline Object::~Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline std::span<const Member> Object::members() const { return members_; }
inline std::span<Member> Object::members() { return members_; }
inline const Member* Object::begin() const { return members_.data(); }
inline const Member* Object::end() const { return members_.data() + members_.size(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }

}  // namespace korvel_base::json
