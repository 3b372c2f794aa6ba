// State documents: bounded reading, the envelope and its version policy, the three-way merge.

#include "korvel_app/settings/storage.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_base/result.hpp"

namespace korvel_app::settings::storage {

using korvel_base::fail;
using json::JsonResult;
using json::Value;

namespace {

constexpr std::string_view nesting_text = "State nesting exceeds limit";
constexpr std::string_view array_text = "State array exceeds limit";
constexpr std::string_view object_text = "Duplicate key or state object exceeds limit";
constexpr std::string_view number_text = "Non-integer or oversized JSON number; original protected";
constexpr std::string_view store_text = "Invalid state store identifier";
constexpr std::string_view schema_text = "Invalid state schema or payload";

// A refusal that leaves a container is given the position the reader has reached.
template <class T>
JsonResult<T> positioned(const json::Reader& in, JsonResult<T> result) {
    if (!result && !result.error().has_position()) return fail(in.fix_position(std::move(result).error()));
    return result;
}

// Reads elements by calling back into parse_json_bounded one level deeper, so arrays and objects
// share one depth count.
JsonResult<Value> read_array(json::Reader& in, unsigned depth) {
    auto seq = TRY(in.begin_array());
    json::Array array;
    while (TRY(in.next_element(seq))) {
        Value element = TRY(positioned(in, parse_json_bounded(in, depth + 1)));
        // The test runs after an element was read but before it is stored. An array of exactly the
        // limit passes, and one more element refuses the document.
        if (array.size() >= limits::array_elements) return fail(in.error_here(std::string(array_text)));
        array.push_back(std::move(element));
    }
    TRY(in.end_array());
    return Value(std::move(array));
}

// Works as read_array does, but checks the key before its value is read.
JsonResult<Value> read_object(json::Reader& in, unsigned depth) {
    auto map = TRY(in.begin_object());
    json::Object object;
    while (auto key = TRY(in.next_key(map))) {
        // A repeated key is refused; otherwise insert_or_assign below would silently replace the
        // first value with the second.
        if (object.size() >= limits::object_members || object.contains(*key))
            return fail(in.error_here(std::string(object_text)));
        std::string name(*key);  // the view lasts only until the next read
        TRY(in.read_colon());
        Value member = TRY(positioned(in, parse_json_bounded(in, depth + 1)));
        object.insert_or_assign(std::move(name), std::move(member));
    }
    TRY(in.end_object());
    return Value(std::move(object));
}

}  // namespace

// Builds a value tree from one JSON value, with limits on depth and container size. The caller
// starts at depth 0 and must call finish() itself, as text after the value is not looked at here.
JsonResult<Value> parse_json_bounded(json::Reader& in, unsigned depth) {
    // Tested before anything is read, which bounds the recursion. The refusal has no position of
    // its own; the enclosing container adds one through positioned().
    if (depth > limits::depth) return fail(json::refusal(std::string(nesting_text)));
    switch (TRY(in.peek_value())) {
    case json::Token::Null: TRY(in.read_null()); return Value();
    case json::Token::True:
    case json::Token::False: return Value(TRY(in.read_bool()));
    case json::Token::String: return Value(std::string(TRY(in.read_string())));
    case json::Token::Number: {
        const json::Number number = TRY(in.read_number());
        // A number such as 1.5 is refused and not rounded, so that a stored value is never altered
        // by reading it.
        if (!number.is_integer()) return fail(json::refusal(std::string(number_text)));
        return Value(number);
    }
    case json::Token::Array: return read_array(in, depth);
    case json::Token::Object: return read_object(in, depth);
    case json::Token::Other: break;
    }
    return fail(in.error_at_peek(json::Syntax::ExpectedSomeValue));
}

// Sorts a document into current, older, newer or failed. The order matters: size before parsing,
// then the whole syntax including trailing text, then the store name, and only then the version,
// so a version number from another store's document is not judged.
EnvelopeCheck check_envelope(std::string_view text, std::string_view store, std::uint64_t version) {
    if (text.size() > limits::document_bytes) return EnvelopeFailure{"State document exceeds size limit"};
    json::Reader in(text);
    auto root = parse_json_bounded(in, 0);
    if (!root) return EnvelopeFailure{root.error().text()};
    if (auto end = in.finish(); !end) return EnvelopeFailure{end.error().text()};

    const json::Object* object = root->if_object();
    const Value* store_value = object ? object->find("store") : nullptr;
    const std::string* store_text_found = store_value ? store_value->if_string() : nullptr;
    if (!store_text_found || *store_text_found != store) return EnvelopeFailure{std::string(store_text)};

    const Value* schema = object->find("schema_version");
    const json::Number* schema_number = schema ? schema->if_number() : nullptr;
    const auto found = schema_number ? schema_number->as_u64() : std::nullopt;
    if (!found) return EnvelopeFailure{std::string(schema_text)};

    const Value* data = object->find("data");
    const bool data_is_object = data && data->is_object();
    // The pointers found above lead into root, so they must not be used once it is moved out.
    if (*found == version && data_is_object) return Current{std::move(*root)};
    if (*found >= 1 && *found < version && data_is_object) return Older{};
    // A newer document is reported with its version even when data is missing or has another type.
    // Version 0, or a known version without a data object, falls through to the failure below.
    if (*found > version) return Newer{*found};
    return EnvelopeFailure{std::string(schema_text)};
}

// Gives the document only when its version is current and turns the other three outcomes into
// messages. No conversion is attempted for an older one.
std::expected<Value, std::string> read_document(std::string_view text, std::string_view store, std::uint64_t version) {
    EnvelopeCheck check = check_envelope(text, store, version);
    if (auto* current = std::get_if<Current>(&check)) return std::move(current->document);
    if (std::holds_alternative<Older>(check))
        return fail("Older " + std::string(store) + " schema requires an explicit conversion");
    if (auto* newer = std::get_if<Newer>(&check))
        return fail("Newer " + std::string(store) + " schema " + std::to_string(newer->version) +
                    "; temporary session values only; original protected");
    return fail(std::move(std::get<EnvelopeFailure>(check).message));
}

// Builds the three members that check_envelope looks for.
Value envelope(std::string_view store, std::uint64_t version, Value data) {
    json::Object document;
    document.insert_or_assign("data", std::move(data));
    document.insert_or_assign("schema_version", version);
    document.insert_or_assign("store", std::string(store));
    return Value(std::move(document));
}

// Applies to target what changed between old and next and keeps other differences in target. With
// old {a:1, b:2}, next {a:1, b:3} and target {a:5, b:2, c:9}, the result is {a:5, b:3, c:9}. A
// member that next lacks is not removed from target.
void merge_json_changes(const Value& old, const Value& next, Value& target) {
    const json::Object* old_object = old.if_object();
    const json::Object* next_object = next.if_object();
    json::Object* target_object = target.if_object();
    if (old_object && next_object && target_object) {
        // The members of a tree-form object are in ascending key order already.
        for (const json::Member& member : *next_object) {
            const Value* before = old_object->find(member.key);
            if (before && *before == member.value) continue;
            // When target has the member too, the merge goes down into it, so changes to different
            // members of one nested object both survive.
            if (before) {
                if (Value* there = target_object->find(member.key)) {
                    merge_json_changes(*before, member.value, *there);
                    continue;
                }
            }
            target_object->insert_or_assign(member.key, member.value);
        }
        return;
    }
    // At least one side is not an object, so the value is replaced as a whole, and only if it
    // changed.
    if (!(old == next)) target = next;
}

std::string settings_document_text(const Settings& settings) { return json::to_text(encode_settings(settings)); }

}  // namespace korvel_app::settings::storage
