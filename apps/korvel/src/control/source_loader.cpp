#include "control/source_loader.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "korvel_app/reader/loading.hpp"
#include "korvel_base/hex.hpp"
#include "platform/file_io.hpp"

namespace control {

namespace {

using korvel_app::failure::Failure;
using korvel_app::failure::UserFailure;

}  // namespace

std::expected<runtime::Document, Failure> source_loader(const SourceLoader& loader, const std::atomic<bool>& cancel) {
    // 1. Opened without waiting, so a named pipe is refused instead of holding this thread. A
    // path with a NUL character would name a shorter path to the system: it names no file.
    if (loader.path.find('\0') != std::string::npos)
        return std::unexpected(korvel_app::failure::source_unavailable_from_io(korvel_base::IoError::from_errno(EINVAL).text()));
    auto fd = platform::file_io::open_regular_file(loader.path);
    if (!fd) return std::unexpected(korvel_app::failure::source_unavailable_from_io(fd.error().text()));
    // 2, 3. The size bound before any byte is read.
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0)
        return std::unexpected(korvel_app::failure::source_unavailable_from_io(korvel_base::IoError::last_os_error().text()));
    if (static_cast<std::uint64_t>(st.st_size) > limits::source_bytes)
        return std::unexpected(Failure::with_detail(UserFailure::LimitTooLarge, texts::source_too_large));
    // 4. The shared source file and the document over it.
    auto file = runtime::open_source_file(std::move(*fd));
    if (!file) return std::unexpected(std::move(file.error()));
    auto document = runtime::open_document(*file, loader.disk_cache);
    if (!document) return std::unexpected(std::move(document.error()));
    // 5. The content fingerprint, stopped by the loading task's cancellation.
    auto digest = document->fingerprint([&cancel] { return cancel.load(std::memory_order_relaxed); });
    if (!digest) return std::unexpected(Failure::from_content_error(digest.error()));
    // 6. The absolute path, as the recent files keep it (at most 4096 bytes).
    auto reference = korvel_app::history::reference_for(std::filesystem::path(loader.path));
    if (!reference) return std::unexpected(std::move(reference.error()));
    // 7. The kind of an opened document is known once it is open; it cannot fail here.
    (void)document->kind();
    // 8. A receiver that is gone (a newer open replaced it) drops the path; loading goes on.
    if (loader.completion) (void)loader.completion->try_send(std::move(*reference));
    // 9. The slot takes the digest last; a poisoned slot keeps its text.
    if (loader.fingerprint) {
        if (auto guard = loader.fingerprint->lock()) guard->get() = korvel_base::hex::encode(std::span<const std::uint8_t>(*digest));
    }
    return std::move(*document);
}

SourceLoaderJob source_loader_job(std::string path, std::shared_ptr<korvel_base::PoisonMutex<std::string>> fingerprint,
                                  runtime::DiskCacheHandle disk_cache) {
    auto [sender, receiver] = korvel_base::Channel<korvel_app::history::RecentReference>::one_slot();
    SourceLoader loader{std::move(path),
                        std::make_shared<korvel_base::Sender<korvel_app::history::RecentReference>>(std::move(sender)),
                        std::move(fingerprint), std::move(disk_cache)};
    auto job = korvel_app::reader::loading::make_open_job(
        [loader = std::move(loader)](const std::atomic<bool>& cancel) { return source_loader(loader, cancel); });
    return {std::move(job), std::move(receiver)};
}

}  // namespace control
