/*
 * Takes the finished bytes to memory or to a file and wraps failures as OutputError. Formatted
 * text is first built in full and then passed to the same write_all as raw bytes, so both kinds
 * stay in call order.
 */
#include "korvel_content/sheet_pdf/output.hpp"

#include <cstdio>

#include "korvel_base/bytes.hpp"
#include "korvel_base/result.hpp"

namespace korvel_content::sheet_pdf {

using korvel_base::fail;

OutputError OutputError::other(std::string text) {
    return OutputError{korvel_base::IoError::other(std::move(text))};
}

OutputError OutputError::integer_conversion(ConversionFault fault) {
    return OutputError{korvel_base::IoError::other(std::string(integer_conversion_text)), fault};
}

OutputResult<void> OutputSink::write_formatted(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    auto result = write_vformatted(format, args);
    va_end(args);
    return result;
}

OutputResult<void> OutputSink::write_vformatted(const char* format, std::va_list args) {
    // The measuring pass uses up its argument list, so it works on a copy. The extra byte holds
    // the terminator that vsnprintf writes and is removed again: 9 characters need a buffer of 10.
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return fail(OutputError::other("PDF text could not be formatted"));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.pop_back();
    return write_all(korvel_base::bytes::of_text(text));
}

OutputResult<void> MemorySink::write_all(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
}

FileSink::FileSink(korvel_base::UniqueFd fd) : fd_(std::move(fd)) { buffer_.reserve(buffer_bytes); }

// An error here is lost, so a caller that needs to know whether the file is complete must call
// flush first.
FileSink::~FileSink() { (void)flush(); }

OutputResult<void> FileSink::write_all(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > buffer_bytes) TRY(flush());
    // A large block skips the buffer. Nothing older can be waiting at this point, because any
    // buffered byte would have pushed the sum over the limit and caused the flush above.
    if (bytes.size() >= buffer_bytes) {
        auto written = korvel_base::write_all(fd_.get(), bytes);
        if (!written) return fail(OutputError{std::move(written.error())});
        return {};
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

OutputResult<void> FileSink::flush() {
    if (buffer_.empty()) return {};
    auto written = korvel_base::write_all(fd_.get(), buffer_);
    // What did not reach the file is dropped either way: a retry could write a block twice.
    buffer_.clear();
    if (!written) return fail(OutputError{std::move(written.error())});
    return {};
}

}  // namespace korvel_content::sheet_pdf
