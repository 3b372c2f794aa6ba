#pragma once
// Where an exported PDF goes: an output sink that takes whole byte blocks (write-all) and
// formatted text, with a buffered file form and an in-memory form, and the output error that
// every step of the PDF writer gives on failure.

#include <cstdarg>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korvel_base/io.hpp"

namespace korvel_content::sheet_pdf {

// Whether a failed integer conversion met a value below or above the target type's range.
enum class ConversionFault : std::uint8_t { None, TooSmall, TooLarge };

// A failure while writing a PDF: a sink's system error passed on unchanged, or one of the
// writer's own refusals (kind Other with its text).
struct OutputError {
    korvel_base::IoError error;
    ConversionFault conversion = ConversionFault::None;

    static OutputError other(std::string text);
    // "out of range integral type conversion attempted", remembering the direction.
    static OutputError integer_conversion(ConversionFault fault);

    const std::string& text() const { return error.message; }
    bool operator==(const OutputError&) const = default;
};

template <class T>
using OutputResult = std::expected<T, OutputError>;

inline constexpr std::string_view integer_conversion_text = "out of range integral type conversion attempted";

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // All of `bytes`, or an error.
    virtual OutputResult<void> write_all(std::span<const std::uint8_t> bytes) = 0;
    // printf-style text, written whole or an error.
    OutputResult<void> write_formatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    virtual OutputResult<void> write_vformatted(const char* format, std::va_list args);
};

// Keeps everything written in memory.
class MemorySink final : public OutputSink {
public:
    OutputResult<void> write_all(std::span<const std::uint8_t> bytes) override;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }

private:
    std::vector<std::uint8_t> bytes_;
};

// Writes to an open file through a buffer of `buffer_bytes`; blocks at least that large go
// straight to the file. Call flush() to learn whether the last bytes reached the file: the
// destructor flushes too but can only drop a failure.
class FileSink final : public OutputSink {
public:
    static constexpr std::size_t buffer_bytes = 8192;

    explicit FileSink(korvel_base::UniqueFd fd);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    OutputResult<void> write_all(std::span<const std::uint8_t> bytes) override;
    OutputResult<void> flush();
    int fd() const { return fd_.get(); }

private:
    korvel_base::UniqueFd fd_;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace korvel_content::sheet_pdf
