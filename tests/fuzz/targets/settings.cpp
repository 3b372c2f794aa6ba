// The strict settings reader on a whole settings document text.
//
// Invariants: a refusal has a text; an accepted record, written back as a settings document,
// reads as the same record brought inside its limits, and that document is a fixed point.

#include <string>

#include "fuzz_check.hpp"
#include "korvel_app/settings/storage.hpp"

namespace storage = korvel_app::settings::storage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto settings = storage::read_settings(korvel_fuzz::as_text(data, size));
    if (!settings) {
        FUZZ_CHECK(!settings.error().empty());
        return 0;
    }
    const std::string text = storage::settings_document_text(*settings);
    auto again = storage::read_settings(text);
    FUZZ_CHECK_MSG(again, text + " : " + again.error());
    FUZZ_CHECK_MSG(*again == settings->normalized(), text);
    FUZZ_CHECK_MSG(storage::settings_document_text(*again) == text, text);
    return 0;
}
