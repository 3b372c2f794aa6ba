// The control command decoder on one whole operation object text, with the control protocol's
// nesting budget.
//
// Invariants: every refusal is positioned and has a text; an accepted command written back as its
// operation object decodes to the same command, and that text is a fixed point. The one exception
// is a real beyond the f32 range: read as an infinity, it is written as null, which no real field
// accepts (see json_checks.hpp).

#include <string>

#include "fuzz_check.hpp"
#include "json_checks.hpp"
#include "korvel_base/json_write.hpp"
#include "korvel_control/command.hpp"

namespace json = korvel_base::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto command = korvel_control::decode_command_text(korvel_fuzz::as_text(data, size));
    if (!command) {
        FUZZ_CHECK(!command.error().message.empty());
        FUZZ_CHECK_MSG(command.error().has_position(), command.error().text());
        return 0;
    }
    FUZZ_CHECK(command->index() < korvel_control::Command::operation_count);
    const json::Value written = korvel_control::to_json(*command);
    const std::string text = json::to_text(written);
    auto again = korvel_control::decode_command_text(text);
    if (!again) {
        FUZZ_CHECK_MSG(korvel_fuzz::holds_null(written), text + " : " + again.error().text());
        return 0;
    }
    FUZZ_CHECK_MSG(*again == *command, text);
    FUZZ_CHECK_MSG(json::to_text(korvel_control::to_json(*again)) == text, text);
    return 0;
}
