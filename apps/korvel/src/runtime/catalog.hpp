#pragma once
// Opening one project file from a path into a content document with its catalogue of
// publishing occurrences, for the listing mode, the home page workers and agents.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "korvel_app/failure.hpp"
#include "korvel_app/reader.hpp"
#include "korvel_base/io.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_vuve/source/file.hpp"

namespace platform::disk_cache {
class DiskCache;
}

namespace runtime {

using DiskCacheHandle = std::shared_ptr<platform::disk_cache::DiskCache>;

// The shared handle of an opened project file: the open file, its identity, and the change
// state kept while reading through it. Shared with the content document that reads it.
using SourceFile = std::shared_ptr<korvel_vuve::source::FileSource>;

// The opened content document.
using Document = korvel_content::lib::Source;

namespace limits {
// The content cache budget kept with every document opened here (24 MiB).
inline constexpr std::uint64_t document_cache_bytes = 25'165'824;
}  // namespace limits

// Opens `path` and its catalogue. A file that cannot be opened or is not a regular local file
// gives source.unavailable with the file's name and the system's text; unreadable or
// unsupported content gives the content layer's failure. With a disk cache the document keeps
// its tiles, thumbnails and spools there (attach_disk_cache).
std::expected<Document, korvel_app::failure::Failure> open_catalog(std::string_view path,
                                                                   const DiskCacheHandle& disk_cache = nullptr);

// Takes an open file and reads its identity; a folder or a link is refused with "Choose a
// regular local file" (source.unavailable, no name).
std::expected<SourceFile, korvel_app::failure::Failure> open_source_file(korvel_base::UniqueFd file);

// Opens the document through the content layer, with the PDF engine configuration when both
// the page helper and the PDF library of the required build are found (a PDF fails there
// without one).
std::expected<Document, korvel_app::failure::Failure> open_document(const SourceFile& file,
                                                                    const DiskCacheHandle& disk_cache = nullptr);

// The document with the disk cache's tile store under the document's cache namespace (from the
// file's identity) and its model spools.
Document attach_disk_cache(Document document, const korvel_vuve::source::FileIdentity& identity,
                           const DiskCacheHandle& disk_cache);

// The key that names one version of one file for caches: volume serial number, file index,
// size, last write time and creation time in lower-case hexadecimal, joined by "-".
std::string source_key(const korvel_vuve::source::FileIdentity& identity);
// The same for an opened document: a PDF document's key begins with its engine ("pdf1-pdfium",
// the build and "-"), so that material of another engine is never found for it.
std::string source_key(const korvel_vuve::source::FileIdentity& identity, const Document& document);
// The disk cache namespace of an opened document: the identity as in the key, and for a PDF
// document "-" and its engine after it.
std::string cache_namespace(const korvel_vuve::source::FileIdentity& identity, const Document& document);

}  // namespace runtime
