/*
 * Turns a path into a content document in stages, each handing its failure back at once: open the
 * file, read its identity into a shared source, then let the content layer open that source. When
 * a disk cache is given, the document also passes through attach_disk_cache, which files its tiles
 * under a namespace built from the same identity. The key functions at the end derive that
 * namespace and the cache keys from the identity fields and, for a PDF, the engine build.
 */
#include "runtime/catalog.hpp"

#include <cstdio>

#include "korvel_app/reader/loading.hpp"
#include "platform/disk_cache/native.hpp"
#include "platform/disk_cache/spool.hpp"
#include "platform/file_io.hpp"
#include "platform/paths.hpp"
#include "platform/pdfium.hpp"

namespace runtime {

namespace {

using korvel_app::failure::Failure;

// Puts the file's display name into the failure. open_catalog does this because the later stages
// receive an open file and no longer know its path.
Failure named(Failure failure, std::string_view path) {
    failure.context = platform::display_name(path);
    return failure;
}

// No padding: 0 gives "0" and 255 gives "ff". A 64-bit value needs at most 16 digits and the
// terminator, so 20 bytes hold it.
std::string hex(std::uint64_t value) {
    char buffer[20];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

std::expected<Document, Failure> open_catalog(std::string_view path, const DiskCacheHandle& disk_cache) {
    auto fd = platform::file_io::open_regular_file(std::string(path));
    if (!fd) return std::unexpected(named(korvel_app::failure::source_unavailable_from_io(fd.error().text()), path));
    auto file = open_source_file(std::move(*fd));
    if (!file) return std::unexpected(named(std::move(file.error()), path));
    // A content failure goes back as it is; the file's name is added to the two failures above.
    return open_document(*file, disk_cache);
}

std::expected<SourceFile, Failure> open_source_file(korvel_base::UniqueFd file) {
    // On success this call yields the file's identity, whatever its name suggests. It has to come
    // before the move below, while `file` still owns the descriptor.
    auto identity = platform::file_io::not_regular_file(file.get());
    if (!identity) return std::unexpected(korvel_app::failure::source_unavailable_from_io(identity.error().text()));
    return std::make_shared<korvel_vuve::source::FileSource>(std::move(file), *identity);
}

std::expected<Document, Failure> open_document(const SourceFile& file, const DiskCacheHandle& disk_cache) {
    auto document = korvel_content::lib::Source::open(file, limits::document_cache_bytes, platform::pdfium::discovery());
    if (!document) return std::unexpected(Failure::from_content_error(document.error()));
    if (!disk_cache) return std::move(*document);
    // The identity was read from the open descriptor, not by looking the path up again, so it
    // belongs to the file the document reads.
    return attach_disk_cache(std::move(*document), file->identity(), disk_cache);
}

Document attach_disk_cache(Document document, const korvel_vuve::source::FileIdentity& identity,
                           const DiskCacheHandle& disk_cache) {
    // The namespace is worked out here because the return statement moves `document` away.
    auto store = std::make_shared<platform::disk_cache::native::TileStore>(cache_namespace(identity, document), disk_cache);
    return std::move(document)
        .with_disk_store(std::move(store))
        .with_spool(std::make_shared<platform::disk_cache::spool::ModelSpoolSource>(disk_cache));
}

std::string source_key(const korvel_vuve::source::FileIdentity& identity) {
    // The separators keep unpadded fields apart: without them 1 then 23 and 12 then 3 would both
    // read "123".
    return hex(identity.volume_serial_number) + "-" + hex(identity.file_index) + "-" + hex(identity.size) + "-" +
           hex(identity.last_write_time) + "-" + hex(identity.creation_time);
}

std::string source_key(const korvel_vuve::source::FileIdentity& identity, const Document& document) {
    const auto* pdf = document.pdf_document();
    return (pdf ? korvel_content::pdf::source_key_prefix(pdf->build()) : std::string()) + source_key(identity);
}

std::string cache_namespace(const korvel_vuve::source::FileIdentity& identity, const Document& document) {
    const auto* pdf = document.pdf_document();
    // Here the engine part follows the identity, while in source_key it comes first, so the two
    // strings differ for a PDF and are equal for other documents.
    return source_key(identity) + (pdf ? korvel_content::pdf::cache_namespace_suffix(pdf->build()) : std::string());
}

}  // namespace runtime
