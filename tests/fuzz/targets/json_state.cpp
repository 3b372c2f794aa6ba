// The JSON reader within the state documents' limits (the bounded reading every state file goes
// through before its envelope is judged).
//
// Invariants: a failure has a text, and a position unless the refused value is a bare scalar; an
// accepted value keeps the limits (nesting below the root, array and object sizes, integers only,
// keys unique and ascending), reads the same with the plain reader, and reads back from its
// canonical text.

#include <string>

#include "fuzz_check.hpp"
#include "korvel_app/settings/storage.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"

namespace json = korvel_base::json;
namespace limits = korvel_app::settings::storage::limits;

namespace {

void check_bounded(const json::Value& value, unsigned depth) {
    FUZZ_CHECK(depth <= limits::depth);
    if (const json::Number* number = value.if_number()) FUZZ_CHECK(number->is_integer());
    if (const json::Array* array = value.if_array()) {
        FUZZ_CHECK(array->size() <= limits::array_elements);
        for (const json::Value& element : *array) check_bounded(element, depth + 1);
    }
    if (const json::Object* object = value.if_object()) {
        FUZZ_CHECK(object->size() <= limits::object_members);
        FUZZ_CHECK(object->is_sorted());
        const json::Member* previous = nullptr;
        for (const json::Member& member : *object) {
            if (previous) FUZZ_CHECK(previous->key < member.key);
            previous = &member;
            check_bounded(member.value, depth + 1);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    json::Reader in(text);
    auto value = korvel_app::settings::storage::parse_json_bounded(in, 0);
    if (value) {
        if (auto end = in.finish(); !end) value = std::unexpected(end.error());
    }
    if (!value) {
        FUZZ_CHECK(!value.error().message.empty());
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        const bool container = first != std::string_view::npos && (text[first] == '[' || text[first] == '{');
        FUZZ_CHECK_MSG(value.error().has_position() || !container, value.error().text());
        return 0;
    }
    check_bounded(*value, 0);

    auto plain = json::parse(text);
    FUZZ_CHECK_MSG(plain, plain.error().text());
    FUZZ_CHECK(*plain == *value);

    const std::string canonical = json::to_text(*value);
    json::Reader again_in(canonical);
    auto again = korvel_app::settings::storage::parse_json_bounded(again_in, 0);
    FUZZ_CHECK_MSG(again, canonical + " : " + again.error().text());
    FUZZ_CHECK(*again == *value);
    return 0;
}
