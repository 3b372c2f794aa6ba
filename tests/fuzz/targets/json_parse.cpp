// The JSON reader with the control protocol's nesting budget: whole texts read into values, and
// the same texts skipped.
//
// Invariants: a failure is positioned and has a text; reading and skipping refuse a text with the
// same failure (they share one grammar); an accepted value nests below the budget, and its
// canonical text reads back to the same value and the same text.

#include <string>

#include "fuzz_check.hpp"
#include "korvel_base/json_reader.hpp"
#include "korvel_base/json_write.hpp"

namespace json = korvel_base::json;

namespace {

std::size_t depth_of(const json::Value& value) {
    std::size_t deepest = 0;
    if (const json::Array* array = value.if_array()) {
        for (const json::Value& element : *array) deepest = std::max(deepest, depth_of(element));
        return deepest + 1;
    }
    if (const json::Object* object = value.if_object()) {
        for (const json::Member& member : *object) deepest = std::max(deepest, depth_of(member.value));
        return deepest + 1;
    }
    return 0;
}

void check_failure(const json::JsonError& error, std::string_view text) {
    FUZZ_CHECK(!error.message.empty());
    FUZZ_CHECK(error.has_position());
    FUZZ_CHECK(error.column <= text.size());
    FUZZ_CHECK(!error.text().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    auto value = json::parse(text);

    json::Reader skipper(text);
    auto skipped = skipper.skip_value();
    if (skipped) skipped = skipper.finish();

    if (!value) {
        check_failure(value.error(), text);
        FUZZ_CHECK(!skipped);
        FUZZ_CHECK_MSG(skipped.error() == value.error(), value.error().text() + " / " + skipped.error().text());
        return 0;
    }
    FUZZ_CHECK_MSG(skipped, skipped.error().text());
    FUZZ_CHECK(depth_of(*value) < json::limits::nesting_levels);

    const std::string canonical = json::to_text(*value);
    auto again = json::parse(canonical);
    FUZZ_CHECK_MSG(again, canonical + " : " + again.error().text());
    FUZZ_CHECK_MSG(*again == *value, canonical);
    FUZZ_CHECK_MSG(json::to_text(*again) == canonical, canonical);
    return 0;
}
