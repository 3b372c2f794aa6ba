#pragma once
// An independent reader of the PDF files the program writes, for tests: it starts from the
// cross-reference section, checks its byte layout (the 15-byte header, 20-byte entries that each
// point at their "N 0 obj", startxref at "xref", the trailer) and parses every object on its own.
// It shares no code with the writer. Faults throw std::runtime_error with what was wrong.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korvel_testkit/testkit.hpp"

namespace korvel_testkit::pdf {

struct Value;
struct Name {
    std::string text;
    bool operator==(const Name&) const = default;
};
struct String {
    Bytes bytes;
    bool hex = false;
};
struct Ref {
    int number = 0;
    bool operator==(const Ref&) const = default;
};
using Array = std::vector<Value>;
using Dict = std::vector<std::pair<std::string, Value>>;

struct Value {
    std::variant<std::nullptr_t, bool, std::int64_t, double, Name, String, Ref, Array, Dict> v;

    bool is_int() const { return std::holds_alternative<std::int64_t>(v); }
    std::int64_t integer() const;
    double number() const;  // an integer or a real
    const std::string& name() const;
    Ref ref() const;
    const Array& array() const;
    const Dict& dict() const;
    const String& string() const;
    // The entry `key` of a dictionary value, or null when absent.
    const Value* find(std::string_view key) const;
    const Value& at(std::string_view key) const;  // throws when absent
};

struct Object {
    int number = 0;
    std::uint64_t offset = 0;
    Value value;
    std::optional<Bytes> stream;  // raw (still compressed) data of a stream object
    std::vector<std::string> keys() const;  // the dictionary's keys in file order
};

struct Document {
    std::map<int, Object> objects;
    Value trailer;
    std::uint64_t xref_offset = 0;
    const Object& object(int number) const;  // throws when absent
    const Object& object(Ref ref) const { return object(ref.number); }
};

Document walk(const Bytes& file);

// Decompresses zlib-format data (the FlateDecode filter); throws on a fault.
Bytes inflate(const Bytes& data);

}  // namespace korvel_testkit::pdf
