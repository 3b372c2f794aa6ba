#include "runtime/catalog.hpp"

#include <cstdio>

#include "korvel_app/reader/loading.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/pdfium.hpp"

namespace runtime {

namespace {

using korvel_app::failure::Failure;

Failure named(Failure failure, std::string_view path) {
    failure.context = platform::display_name(path);
    return failure;
}

std::string hex(std::uint64_t value) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

std::expected<Document, Failure> open_catalog(std::string_view path) {
    auto fd = platform::file_io::open_regular_file(std::string(path));
    if (!fd) return std::unexpected(named(korvel_app::failure::source_unavailable_from_io(fd.error().text()), path));
    auto file = open_source_file(std::move(*fd));
    if (!file) return std::unexpected(named(std::move(file.error()), path));
    return open_document(*file);
}

std::expected<SourceFile, Failure> open_source_file(korvel_base::UniqueFd file) {
    auto identity = platform::file_io::not_regular_file(file.get());
    if (!identity) return std::unexpected(korvel_app::failure::source_unavailable_from_io(identity.error().text()));
    return std::make_shared<korvel_vuve::source::FileSource>(std::move(file), *identity);
}

std::expected<Document, Failure> open_document(const SourceFile& file) {
    // The source key would name this file version's material in a disk tile cache; no cache is
    // attached to documents opened here, so it is not formed.
    auto document = korvel_content::lib::Source::open(file, limits::document_cache_bytes, platform::pdfium::discovery());
    if (!document) return std::unexpected(Failure::from_content_error(document.error()));
    return std::move(*document);
}

korvel_app::reader::OpenJob open_job(std::string path) {
    return korvel_app::reader::loading::make_open_job(
        [path = std::move(path)](const std::atomic<bool>&) { return open_catalog(path); });
}

std::string source_key(const korvel_vuve::source::FileIdentity& identity) {
    return hex(identity.volume_serial_number) + "-" + hex(identity.file_index) + "-" + hex(identity.size) + "-" +
           hex(identity.last_write_time) + "-" + hex(identity.creation_time);
}

std::string source_key(const korvel_vuve::source::FileIdentity& identity, const Document& document) {
    const auto* pdf = document.pdf_document();
    return (pdf ? korvel_content::pdf::source_key_prefix(pdf->build()) : std::string()) + source_key(identity);
}

std::string cache_namespace(const korvel_vuve::source::FileIdentity& identity, const Document& document) {
    const auto* pdf = document.pdf_document();
    return source_key(identity) + (pdf ? korvel_content::pdf::cache_namespace_suffix(pdf->build()) : std::string());
}

}  // namespace runtime
