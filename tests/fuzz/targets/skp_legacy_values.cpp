// The reads of the older file format's cursor: object tags, strings, bitmap blocks, camera bodies
// and attribute values. The first byte picks the read (and, for attributes, the type code is the
// second byte).
//
// Invariants: the position never passes the end; a failure has a text; an attribute's kind
// follows from its type code.

#include "fuzz_check.hpp"
#include "korvel_skp/decode/legacy/archive/attributes.hpp"
#include "korvel_skp/decode/legacy/reader.hpp"

namespace legacy = korvel_skp::decode::legacy;

namespace {

int kind_of_code(std::uint8_t code) {
    switch (code) {
    case 0: return 0;
    case 4: return 2;
    case 6: return 3;
    case 7: return 5;
    case 9: return 6;
    case 10: return 1;
    case 11: return 9;
    case 12: return 4;
    case 17: return 7;
    case 18: return 8;
    default: return -1;
    }
}

template <class R>
bool check(const R& result, const legacy::LegacyCursor& cursor) {
    FUZZ_CHECK(cursor.position <= cursor.length());
    if (!result) FUZZ_CHECK(!result.error().message().empty());
    return result.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = korvel_fuzz::select(data, size, 6);
    legacy::LegacyCursor cursor(std::span<const std::uint8_t>(input.data, input.size));
    switch (input.choice) {
    case 0:
        while (check(cursor.read_tag(), cursor)) {}
        break;
    case 1:
        while (check(cursor.read_string(), cursor)) {}
        break;
    case 2:
        while (check(cursor.read_dib(), cursor)) {}
        break;
    case 3:
    case 4:
        while (check(cursor.skip_camera(input.choice == 3 ? 5 : 6), cursor)) {}
        break;
    default: {
        while (cursor.remaining() > 0) {
            const std::uint8_t code = cursor.read_u8().value();
            const auto value = legacy::archive::attributes::read_attribute(cursor, code, 0);
            if (!check(value, cursor)) break;
            FUZZ_CHECK(static_cast<int>(value->kind()) == kind_of_code(code));
        }
    }
    }
    return 0;
}
