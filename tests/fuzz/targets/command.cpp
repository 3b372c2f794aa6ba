// The control command decoder on one whole operation object text, with the control protocol's
// nesting budget.
//
// Invariants: every refusal is positioned and has a text; an accepted command written back as its
// operation object decodes to the same command, and that text is a fixed point.

#include <string>

#include "fuzz_check.hpp"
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
    const std::string text = json::to_text(korvel_control::to_json(*command));
    auto again = korvel_control::decode_command_text(text);
    FUZZ_CHECK_MSG(again, text + " : " + again.error().text());
    FUZZ_CHECK_MSG(*again == *command, text);
    FUZZ_CHECK_MSG(json::to_text(korvel_control::to_json(*again)) == text, text);
    return 0;
}
