// The reader of the PDF library's version file, on the file's whole text.
//
// Invariants: a build is found only in well-formed UTF-8 that holds "BUILD="; the number's decimal
// form (without leading zeros) stands in the text after that prefix; and the same text always
// gives the same answer.

#include "fuzz_check.hpp"
#include "korvel_base/utf8.hpp"
#include "platform/pdfium.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = korvel_fuzz::as_text(data, size);
    const auto build = platform::pdfium::version_file_build(text);
    FUZZ_CHECK(build == platform::pdfium::version_file_build(text));
    if (!build) return 0;
    FUZZ_CHECK(korvel_base::utf8::is_valid(text));
    const std::size_t prefix = text.find("BUILD=");
    FUZZ_CHECK(prefix != std::string_view::npos);
    FUZZ_CHECK(text.find(std::to_string(*build), prefix + 6) != std::string_view::npos);
    return 0;
}
