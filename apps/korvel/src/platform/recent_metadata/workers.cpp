/*
 * Loads titles and pictures of recent files on background threads and hands them to objects that
 * poll for them in update. load_metadata and load_preview take the same path: note the source
 * revision, try the cached record under the namespace lock, otherwise open the document, and
 * compare the revision again before giving a result. A new preview goes through
 * read_source_preview and finish_preview into a shared, constant object. The lock travels beside
 * it in a PreviewWrite, so that write_fresh_preview can store the record after the result has been
 * delivered. Each of the three owners keeps one receiver at a time and starts nothing new until
 * that one is finished.
 */
#include "platform/recent_metadata/workers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "korvel_app/application/application.hpp"
#include "korvel_base/io.hpp"
#include "korvel_content/error.hpp"
#include "korvel_content/mips.hpp"
#include "korvel_content/sketchup.hpp"
#include "korvel_vuve/metadata/previews.hpp"
#include "korvel_vuve/project.hpp"
#include "platform/cache.hpp"
#include "platform/file_io.hpp"

namespace platform::recent_metadata {

namespace {

using korvel_app::failure::UserFailure;
using korvel_content::ContentError;
using korvel_content::ContentErrorKind;
using korvel_content::reservation::Lease;
using korvel_content::reservation::ResourceCategory;
using korvel_content::reservation::ResourceLifetime;

std::filesystem::path path_of(const Entry& entry) { return korvel_app::history::path_of(entry); }

// The opener from the hooks takes the place of runtime::open_catalog when one is set.
std::expected<runtime::Document, Failure> open_entry(const Opener& open, const std::filesystem::path& path) {
    if (open) return open(path.native());
    return runtime::open_catalog(path.native());
}

Failure content_failure(const ContentError& error) { return Failure::from_content_error(error); }

// Reserves the memory before the work that needs it. The caller has to keep the lease:
// load_preview holds it until finish_preview moves it into the result.
std::expected<Lease, Failure> admit(const PreparationBudget& budget, std::uint64_t bytes) {
    auto lease = budget.reserve(ResourceCategory::Sheets, bytes, 0);
    if (!lease) return std::unexpected(content_failure(lease.error()));
    return std::move(*lease);
}

std::expected<std::string, Failure> revision_of(const std::filesystem::path& path) {
    auto revision = file_io::source_revision(path);
    if (!revision) return std::unexpected(Failure::with_detail(UserFailure::SourceUnavailable, revision.error().text()));
    return std::move(*revision);
}

Failure preview_cancelled() { return content_failure(ContentError(ContentErrorKind::Cancelled, "Preview canceled")); }

// A picture stored in a project, under the limits of a home preview.
korvel_vuve::VuveResult<PreviewImage> decode_candidate(std::span<const std::uint8_t> bytes) {
    // These three bytes begin a JPEG stream, which has a decoder of its own. The size test keeps
    // the index reads within the span.
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return korvel_vuve::image::decode_embedded_image(bytes);
    // Side and pixel count bind separately: 4096 by 1024 is exactly 4,194,304 pixels and fits,
    // while 4096 by 4096 respects the side but has four times too many pixels.
    constexpr korvel_vuve::image::DecodeLimits preview_limits{
        .max_encoded_bytes = limits::vuve_preview_member,
        .max_decoded_bytes = 16'777'216,
        .decoder_memory_bytes = 33'554'432,
        .max_side = 4096,
        .max_pixels = 4'194'304,
    };
    return korvel_vuve::image::decode(bytes, preview_limits);
}

// A failure while reading or decoding a candidate: Io and a changed file end the walk, anything
// else (a damaged picture, a limit) moves on to the next candidate.
bool ends_walk(ContentErrorKind kind) { return kind == ContentErrorKind::Io || kind == ContentErrorKind::SourceChanged; }

}  // namespace

// ---- Per-file work ----

std::optional<SourceStatus> probe_source(const Entry& entry) {
    const std::filesystem::path path = path_of(entry);
    // Only a path that leads nowhere counts as missing. Anything else, such as a refused
    // permission, is Unreadable and carries the system's text. Callers pass errno straight in,
    // before another call can change it.
    auto failed = [](int error) -> SourceStatus {
        if (error == ENOENT || error == ENOTDIR) return {SourceStatus::Kind::Missing, {}};
        return {SourceStatus::Kind::Unreadable, korvel_base::IoError::from_errno(error).text()};
    };
    struct stat st {};
    // The type is looked up before opening because merely opening a device or pipe can have
    // effects of its own.
    if (::stat(path.c_str(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return SourceStatus{SourceStatus::Kind::Unreadable, std::string(not_regular_source)};
    // Not waiting keeps a pipe put in the file's place from holding the pass.
    korvel_base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd) return failed(errno);
    // The path may name something else by the time it is opened, so the type is checked once more
    // on the descriptor itself. No value returned means that the file is usable.
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) return SourceStatus{SourceStatus::Kind::Unreadable, std::string(not_regular_source)};
    return std::nullopt;
}

std::expected<HomeMetadata, std::string> load_metadata(const Entry& entry, const std::optional<std::filesystem::path>& cache_root,
                                                       const std::atomic<bool>& cancel, const Opener& open) {
    if (cancel.load()) return std::unexpected(std::string("Metadata canceled"));
    const std::filesystem::path path = path_of(entry);
    auto revision = [&]() -> std::expected<std::string, std::string> {
        auto r = file_io::source_revision(path);
        if (!r) return std::unexpected("Cannot inspect " + path.string() + ": " + r.error().text());
        return std::move(*r);
    };
    // This first revision anchors the whole load: it is what a cached record must carry, what
    // later looks are compared with and what a new record is stored under.
    const std::string first = TRY(revision());
    std::optional<korvel_app::persistence::StateLock> lock;
    std::filesystem::path record;
    if (cache_root) {
        const std::filesystem::path folder = *cache_root / names::metadata;
        record = folder / record_name(entry, names::metadata_extension);
        // A lock that cannot be taken is no failure. The metadata is then read from the document
        // and not stored.
        if (auto taken = cache::namespace_folder(folder)) lock.emplace(std::move(*taken));
        if (lock) {
            if (auto cached = read_metadata_record(record, first)) {
                // The file can change while the record is being read, so a hit counts only if the
                // revision still stands. Otherwise the code goes on to the document, where the
                // comparison with `first` applies again.
                const std::string again = TRY(revision());
                if (again == first) return std::move(*cached);
            }
        }
    }
    auto document = open_entry(open, path);
    if (!document) return std::unexpected(document.error().fmt());
    auto summary = document->project_summary();
    if (!summary) return std::unexpected(summary.error().message);
    HomeMetadata metadata;
    // A document without a summary leaves all three texts absent. That result is stored too, so
    // the next load can answer from the cache.
    if (*summary) metadata = {(*summary)->hypermodel, (*summary)->project, (*summary)->author};
    if (auto checked = document->revalidate(); !checked) return std::unexpected(checked.error().message);
    const std::string last = TRY(revision());
    // Checked directly before the write, so that neither a cancelled load nor values read across a
    // change reach the cache. The lock has been held since the lookup.
    if (last != first || cancel.load()) return std::unexpected(std::string("Project changed or metadata canceled"));
    if (lock) write_metadata_record(record, first, metadata);
    return metadata;
}

std::expected<PreviewParts, Failure> read_vuve_preview(const runtime::Document& source, const std::atomic<bool>& cancel) {
    if (cancel.load()) return std::unexpected(preview_cancelled());
    if (auto checked = source.revalidate(); !checked) return std::unexpected(content_failure(checked.error()));
    auto summary = source.project_summary();
    if (!summary) return std::unexpected(content_failure(summary.error()));
    // The starting value is the answer for a project without a usable picture: a caption, perhaps
    // a title, no image. It remains if no candidate below succeeds.
    PreviewParts parts{std::string(no_embedded_preview), *summary ? (*summary)->hypermodel : std::nullopt, std::nullopt};
    auto project = source.vuve_project();
    if (!project) return std::unexpected(content_failure(project.error()));
    const korvel_vuve::VuveProject& document = **project;
    for (const auto& candidate : korvel_vuve::metadata::list_previews(document)) {
        if (cancel.load()) return std::unexpected(preview_cancelled());
        auto member = korvel_vuve::project::member(document, candidate.member);
        // A listed member that cannot be found fails the whole preview, unlike one that is found
        // but cannot be decoded.
        if (!member) return std::unexpected(content_failure(korvel_content::error_report(member.error())));
        auto bytes = korvel_vuve::source::read_member_bytes(*document.source, **member, limits::vuve_preview_member);
        if (!bytes) {
            const ContentError error = korvel_content::error_report(bytes.error());
            // A read error or a changed file would spoil the later candidates as well, so it ends
            // the walk. A member over the size limit concerns itself alone and is skipped.
            if (ends_walk(error.kind)) return std::unexpected(content_failure(error));
            continue;
        }
        auto image = decode_candidate(*bytes);
        if (!image) {
            const ContentError error = korvel_content::error_report(image.error());
            if (ends_walk(error.kind)) return std::unexpected(content_failure(error));
            continue;
        }
        // Origin and image are set together after a successful decode, so skipped candidates leave
        // no trace. The first that decodes wins, in the order of the list.
        parts.origin = std::string(candidate.label);
        parts.image = std::move(*image);
        break;
    }
    // Checked again after the reading, so that a picture taken from a file that changed meanwhile
    // is not returned.
    if (auto checked = source.revalidate(); !checked) return std::unexpected(content_failure(checked.error()));
    return parts;
}

std::expected<PreviewParts, Failure> read_source_preview(const runtime::Document& source, const std::atomic<bool>& cancel) {
    PreviewParts parts;
    switch (source.kind()) {
    case korvel_content::lib::SourceKind::Vuve: parts = TRY(read_vuve_preview(source, cancel)); break;
    case korvel_content::lib::SourceKind::SketchUp: {
        // The checks before and after enclose the read, as read_vuve_preview does for its own
        // kind. The callback lets a cancellation stop the work midway.
        if (auto checked = source.revalidate(); !checked) return std::unexpected(content_failure(checked.error()));
        auto preview = korvel_content::sketchup::sketchup_preview(*source.byte_source(), 0, [&] { return cancel.load(); });
        if (!preview) return std::unexpected(content_failure(preview.error()));
        if (auto checked = source.revalidate(); !checked) return std::unexpected(content_failure(checked.error()));
        parts = PreviewParts{std::move(preview->text), std::nullopt, std::move(preview->image)};
        break;
    }
    // The picture is that of page index 0. As for SketchUp files no title is given; a title comes
    // from project summaries alone.
    case korvel_content::lib::SourceKind::Pdf: {
        auto page = source.preview_image(0, [&] { return cancel.load(); });
        if (!page) return std::unexpected(content_failure(page.error()));
        parts = PreviewParts{std::string(korvel_content::pdf::texts::preview_caption), std::nullopt, std::move(*page)};
        break;
    }
    }
    // Common to all kinds: whatever the branch produced is reduced here, and load_preview then
    // fits it to the preview size.
    if (parts.image) {
        auto reduced = korvel_content::mips::reduce_preview(std::move(*parts.image), cancel);
        if (!reduced) return std::unexpected(content_failure(reduced.error()));
        parts.image = std::move(*reduced);
    }
    return parts;
}

std::expected<SharedPreview, Failure> finish_preview(PreviewParts parts, std::string revision, Lease lease,
                                                     const std::atomic<bool>& cancel) {
    // The last point at which a cancellation is noticed before the preview becomes a result.
    if (cancel.load()) return std::unexpected(Failure(UserFailure::Cancelled));
    const std::uint64_t pixels = parts.image ? parts.image->pixels.size() : 0;
    // The lease was sized for the work and now shrinks to what stays in memory: a fixed share plus
    // the pixel bytes. A picture of 300 by 200 adds 180,000.
    if (auto reduced = lease.reduce(limits::kept_preview_bytes + pixels, 0); !reduced)
        return std::unexpected(content_failure(reduced.error()));
    if (auto advanced = lease.advance(ResourceLifetime::Retained); !advanced)
        return std::unexpected(content_failure(advanced.error()));
    // The lease moves into the preview, so the reservation lasts as long as someone holds the
    // object. Being constant, it can be shown by one thread while another writes it to disk.
    return std::make_shared<const HomePreview>(HomePreview{std::move(parts.origin), std::move(parts.title), std::move(parts.image),
                                                           std::move(revision), std::move(lease)});
}

std::expected<LoadedPreview, Failure> load_preview(const Entry& entry, const std::optional<std::filesystem::path>& cache_root,
                                                   std::span<const Entry> keep, const std::atomic<bool>& cancel,
                                                   const PreparationBudget& budget, const Opener& open) {
    if (cancel.load()) return std::unexpected(Failure(UserFailure::Cancelled));
    // Starts with the reservation for a cache hit; the one for building is requested once the
    // cache has missed.
    Lease lease = TRY(admit(budget, limits::cached_preview_lease));
    const std::filesystem::path path = path_of(entry);
    const std::string revision = TRY(revision_of(path));
    std::optional<korvel_app::persistence::StateLock> lock;
    std::filesystem::path record;
    if (cache_root) {
        const std::filesystem::path folder = *cache_root / names::previews;
        record = folder / record_name(entry, names::preview_extension);
        // Without the lock the cache is neither read nor written, and the preview is still built.
        if (auto taken = cache::namespace_folder(folder)) {
            lock.emplace(std::move(*taken));
            // Pruning comes before the lookup, so an entry that is not in `keep` loses its own
            // record here and is built anew.
            prune_previews(folder, keep);
            if (auto cached = read_preview_record(record, revision)) {
                const std::string again = TRY(revision_of(path));
                // Unlike load_metadata, a change noticed at this point ends the load instead of
                // going on to the document.
                if (again != revision) return std::unexpected(Failure(UserFailure::SourceChanged));
                PreviewParts parts{std::move(cached->origin), std::move(cached->title), std::move(cached->image)};
                // There is nothing to write after a hit, and the lock is released on return.
                return LoadedPreview{TRY(finish_preview(std::move(parts), revision, std::move(lease), cancel)), std::nullopt};
            }
        }
    }
    if (cancel.load()) return std::unexpected(Failure(UserFailure::Cancelled));
    // The first lease is given back before the next is requested; otherwise both would count
    // against the budget at once.
    lease.release();
    lease = TRY(admit(budget, limits::built_preview_lease));
    auto opened = open_entry(open, path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // Puts the document's own reservations on the same ledger as this load.
    const runtime::Document document = std::move(*opened).with_budget(budget.ledger());
    PreviewParts parts = TRY(read_source_preview(document, cancel));
    if (parts.image)
        parts.image = korvel_vuve::image::downscale_to_fit(std::move(*parts.image), limits::preview_width, limits::preview_height);
    // Covers everything since the first look, opening and decoding included, so the result belongs
    // to the revision it is labelled with.
    const std::string after = TRY(revision_of(path));
    if (after != revision) return std::unexpected(Failure(UserFailure::SourceChanged));
    std::optional<PreviewWrite> write;
    // The lock moves into the pending write and stays held after this function returns, until the
    // write is done or dropped. Without a lock there is no pending write.
    if (lock) write.emplace(PreviewWrite{record, path, revision, budget, std::move(*lock)});
    return LoadedPreview{TRY(finish_preview(std::move(parts), revision, std::move(lease), cancel)), std::move(write)};
}

void write_fresh_preview(LoadedPreview& loaded, const std::atomic<bool>& cancel) {
    if (!loaded.write || cancel.load()) return;
    // Moving the write into a local ties the lock to this call, so each return below releases it.
    // The reset makes a second call do nothing.
    PreviewWrite write = std::move(*loaded.write);
    loaded.write.reset();
    // Time has passed since the load, as the result may have been delivered in between. A source
    // that changed or vanished is not recorded.
    auto now = file_io::source_revision(write.source);
    if (!now || *now != write.revision) return;
    // The write has a reservation of its own; if it is refused, the record is skipped and the
    // preview already delivered is unaffected.
    auto lease = write.budget.reserve(ResourceCategory::Sheets, limits::record_write_lease, 0);
    if (!lease) return;
    const HomePreview& preview = *loaded.preview;
    (void)write_preview_record(write.record, write.revision, preview.origin, preview.title, preview.image);
}

// ---- HomeMetadataWorker ----

void HomeMetadataWorker::update(const std::optional<std::vector<Entry>>& next,
                                const std::optional<std::filesystem::path>& cache_root, WakeUp wake) {
    if (next != list) {
        // The running thread belongs to the previous list. Its flag stays set until the next
        // start, which is how its late message is recognised below.
        if (cancel) cancel->store(true);
        list = next;
        metadata.clear();
        status.clear();
        started = false;
    }
    if (worker) {
        auto got = worker->try_recv();
        if (got) {
            // Results of a cancelled run are dropped, since the maps were cleared for a different
            // list.
            if (!cancel || !cancel->load()) {
                metadata = std::move(got->first);
                status = std::move(got->second);
            }
            worker.reset();
        } else if (got.error() == korvel_base::RecvError::Disconnected) {
            worker.reset();
        } else {
            // The thread is still busy. The new list waits for a later update, so two passes do
            // not overlap.
            return;
        }
    }
    // `started` keeps a finished list from being read again at each update; a different list
    // clears it.
    if (worker || started || !list || list->empty()) return;
    started = true;
    // Each run gets a flag of its own, so starting anew cannot revive a cancelled one. The thread
    // works on copies, because this object may change or go away while it runs.
    cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = korvel_base::Channel<Message>::unbounded();
    auto body = [entries = *list, root = cache_root, flag = cancel, wake, sender = std::move(sender),
                 open = hooks.open]() mutable {
        // Pruning keeps the records of the whole list, although the loop below stops at
        // recent_entries.
        if (root) prune_metadata(*root, entries);
        Message message;
        const std::size_t count = std::min(entries.size(), limits::recent_entries);
        for (std::size_t i = 0; i < count; ++i) {
            // A cancelled pass still sends what it has; update drops it because of the flag.
            if (flag->load()) break;
            // A file with a problem is reported in the status map and not opened. The first map
            // holds successful loads.
            if (auto problem = probe_source(entries[i])) {
                message.second.emplace(entries[i], std::move(*problem));
                continue;
            }
            if (auto read = load_metadata(entries[i], root, *flag, open)) message.first.emplace(entries[i], std::move(*read));
        }
        (void)sender.send(std::move(message));
        // Wakes the owner after sending, so that the message is there when it looks.
        if (wake) wake();
    };
    auto thread = korvel_base::spawn(*hooks.spawner, std::string(names::metadata_thread), std::move(body));
    if (thread) worker.emplace(std::move(receiver));
}

// ---- HomePreviews ----

void HomePreviews::retry(const Entry& entry) {
    // Erasing the entry is enough: update starts a load for a chosen entry that has no result. A
    // loaded preview is left in place.
    auto found = previews.find(entry);
    if (found != previews.end() && std::holds_alternative<Failure>(found->second)) previews.erase(found);
}

bool HomeMetadataWorker::complete(std::span<const Entry> recents) const {
    // The four-iterator std::equal compares lengths too, so a shorter, longer or reordered list
    // counts as not yet done.
    if (!list || !std::equal(list->begin(), list->end(), recents.begin(), recents.end())) return false;
    return std::all_of(recents.begin(), recents.end(),
                       [&](const Entry& e) { return metadata.contains(e) || status.contains(e); });
}

bool HomePreviews::complete(std::span<const Entry> recents) const {
    // With no selection, or one outside the given list, there is nothing to wait for. A stored
    // failure counts as done just as a picture does.
    if (!selected || std::find(recents.begin(), recents.end(), *selected) == recents.end()) return true;
    return previews.contains(*selected);
}

void HomePreviews::update(const std::optional<Entry>& chosen, const std::optional<std::filesystem::path>& cache_root,
                          std::span<const Entry> recents, WakeUp wake) {
    // The minimum matters because taking more elements than a span holds is undefined. With three
    // recents and a larger limit the window is three.
    const std::span<const Entry> considered = recents.first(std::min(recents.size(), limits::recent_entries));
    const std::span<const Entry> prefetched = recents.first(std::min(recents.size(), limits::prefetched_previews));
    auto among = [](std::span<const Entry> list, const Entry& e) { return std::find(list.begin(), list.end(), e) != list.end(); };
    // Decides both what stays in memory and which worker may go on. Without a chosen entry nothing
    // is kept; neighbours are kept while prefetching is on.
    auto kept = [&](const Entry& e) {
        return chosen && among(considered, e) && (e == *chosen || (prefetch && among(prefetched, e)));
    };
    // 1. Retain.
    std::erase_if(previews, [&](const auto& item) { return !kept(item.first); });
    // 2. A worker for an entry no longer wanted is told to stop.
    if (worker && !kept(worker->entry)) worker->cancel->store(true);
    // 3. Selection.
    if (chosen != selected) {
        selected = chosen;
        const auto found = chosen ? previews.find(*chosen) : previews.end();
        // A preview already in memory may be out of date by the time it is selected again, so its
        // source is checked. An entry without one is simply loaded in step 5.
        if (found != previews.end() && std::holds_alternative<SharedPreview>(found->second))
            validate = *chosen;
        else
            validate.reset();
    }
    // 4. Collect.
    while (worker) {
        // Takes messages until the channel is empty or closed. A worker can remain after
        // delivering its result, because it may still be writing the record.
        auto got = worker->receiver.try_recv();
        if (!got) {
            if (got.error() == korvel_base::RecvError::Disconnected) {
                // The thread ended without an answer. Recording a failure keeps step 5 from
                // starting the same entry again at each update; after a cancellation nothing is
                // recorded, so the entry can be loaded later.
                if (!worker->cancel->load() && !received) previews.insert_or_assign(worker->entry, Failure(korvel_app::failure::UserFailure::ViewerFailed));
                worker.reset();
            }
            break;
        }
        // Discards the message but keeps looping, so that the end of the channel is noticed as
        // well.
        if (worker->cancel->load()) continue;
        received = true;
        if (auto* loaded = std::get_if<SharedPreview>(&*got)) {
            previews.insert_or_assign(worker->entry, std::move(*loaded));
        } else if (auto* failed = std::get_if<Failure>(&*got)) {
            previews.insert_or_assign(worker->entry, std::move(*failed));
        } else if (!std::get<Validated>(*got).unchanged) {
            // The source no longer matches the preview. With the entry gone, step 5 loads it
            // afresh once this worker has ended.
            previews.erase(worker->entry);
        }
    }
    // 5. Start.
    if (worker || !chosen) return;
    // The request is cleared as it is taken, so one selection causes one check. While a worker is
    // running this line is not reached and the request waits.
    if (auto entry = std::exchange(validate, std::nullopt)) {
        const auto found = previews.find(*entry);
        if (found != previews.end())
            if (const auto* loaded = std::get_if<SharedPreview>(&found->second)) {
                start(*entry, cache_root, considered, wake, (*loaded)->revision);
                return;
            }
    }
    // The chosen entry goes before the neighbours, which are then fetched in list order, one for
    // each free worker.
    if (!previews.contains(*chosen)) {
        start(*chosen, cache_root, considered, wake, std::nullopt);
        return;
    }
    if (!prefetch) return;
    for (const Entry& entry : prefetched)
        if (!previews.contains(entry)) {
            start(entry, cache_root, considered, wake, std::nullopt);
            return;
        }
}

void HomePreviews::start(const Entry& entry, const std::optional<std::filesystem::path>& cache_root,
                         std::span<const Entry> considered, const WakeUp& wake, std::optional<std::string> revision) {
    Flag flag = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = korvel_base::Channel<Message>::unbounded();
    // A placeholder that one of the two branches replaces.
    korvel_base::IoResult<korvel_base::JoinHandle<void>> thread = std::unexpected(korvel_base::IoError::other(""));
    if (revision) {
        thread = korvel_base::spawn(*hooks.spawner, std::string(names::preview_thread),
                                    [entry, revision = std::move(*revision), sender = std::move(sender), wake]() mutable {
                                        // The check compares revisions and opens no document. A
                                        // source that cannot be inspected counts as changed.
                                        auto now = file_io::source_revision(path_of(entry));
                                        (void)sender.send(Validated{now && *now == revision});
                                        if (wake) wake();
                                    });
    } else {
        // Without a configured budget this load gets an unbounded ledger of its own.
        const PreparationBudget ledger = budget ? *budget : PreparationBudget(korvel_content::reservation::ResourceLedger::unbounded());
        // The entries are copied into a vector because the span belongs to the caller and the
        // thread outlives this call.
        thread = korvel_base::spawn(
            *hooks.spawner, std::string(names::preview_thread),
            [entry, root = cache_root, keep = std::vector<Entry>(considered.begin(), considered.end()), ledger, flag,
             wake, sender = std::move(sender), open = hooks.open]() mutable {
                auto loaded = load_preview(entry, root, keep, *flag, ledger, open);
                if (!loaded) {
                    (void)sender.send(std::move(loaded.error()));
                } else {
                    (void)sender.send(loaded->preview);
                    // The picture is announced before the record is written, so that showing it
                    // does not wait for the disk. The sender lives on in the closure, so this
                    // worker counts as busy during the write.
                    if (wake) wake();
                    write_fresh_preview(*loaded, *flag);
                }
                if (wake) wake();
            });
    }
    if (!thread) {
        // Stored as the entry's result, which stops further attempts until retry removes it.
        previews.insert_or_assign(entry, Failure::with_detail(korvel_app::failure::UserFailure::ViewerFailed, thread.error().text()));
        return;
    }
    worker.emplace(Running{std::move(receiver), entry, std::move(flag)});
    // Belongs to the new worker: step 4 uses it to tell a thread that answered from one that ended
    // silently.
    received = false;
}

// ---- RecentPreview ----

void RecentPreview::update(const korvel_app::application::Application& app,
                           const std::optional<std::filesystem::path>& cache_root, std::optional<Entry> opened) {
    // A newly opened file replaces one still waiting. While the home page is shown nothing is
    // noted.
    if (opened && !app.home_shown) pending = std::move(opened);
    // The preview is made when a document is on screen and nothing is loading, so that it does not
    // compete with opening a file.
    const bool idle = !app.home_shown && !app.reading().load_pending() && !app.reading().opening;
    if (!idle) {
        if (cancel) cancel->store(true);
        // Going home drops the waiting entry, while a load in progress merely postpones it.
        if (app.home_shown) pending.reset();
    }
    if (worker) {
        auto got = worker->try_recv();
        // The value received does not matter; a message and a closed channel both mean that the
        // thread is done.
        if (got || got.error() == korvel_base::RecvError::Disconnected) worker.reset();
    }
    if (!idle || worker || !pending) return;
    // Taken out before the checks below, so an entry they turn down is not tried again.
    Entry entry = std::move(*pending);
    pending.reset();
    // The entry must still head the recent list; testing for an empty list first makes front()
    // valid. Without a cache folder there would be nowhere to put the result.
    if (app.recents.empty() || app.recents.front() != entry || !cache_root) return;
    cancel = std::make_shared<std::atomic<bool>>(false);
    auto [sender, receiver] = korvel_base::Channel<bool>::unbounded();
    // The application's budget comes first, then the one set by recent_preview_hooks, then an
    // unbounded ledger.
    const PreparationBudget ledger = app.preparation_budget ? *app.preparation_budget
                                     : budget                ? *budget
                                                             : PreparationBudget(korvel_content::reservation::ResourceLedger::unbounded());
    auto thread = korvel_base::spawn(
        *hooks.spawner, std::string(names::recent_preview_thread),
        [entry, root = *cache_root, keep = app.recents, ledger, flag = cancel, wake = app.wake_hook,
         sender = std::move(sender), open = hooks.open]() mutable {
            // The picture itself is thrown away, as the run serves to leave a record for the home
            // page. If a current one exists, load_preview returns no pending write and nothing is
            // stored.
            if (auto loaded = load_preview(entry, root, keep, *flag, ledger, open)) write_fresh_preview(*loaded, *flag);
            (void)sender.send(true);
            if (wake && *wake) (*wake)();
        });
    if (thread) worker.emplace(std::move(receiver));
}

korvel_app::persistence::ServiceHooks recent_preview_hooks(std::function<std::optional<std::filesystem::path>()> cache_folder,
                                                           std::optional<PreparationBudget> budget,
                                                           std::shared_ptr<RecentPreview> state) {
    // Set before the next statements move `state` into the hook, which leaves this pointer empty.
    state->budget = std::move(budget);
    korvel_app::persistence::ServiceHooks hooks;
    hooks.cache_folder = std::move(cache_folder);
    hooks.start_recent_preview = [state = std::move(state)](korvel_app::persistence::PersistenceService& service,
                                                           korvel_app::persistence::ApplicationPort& port,
                                                           std::optional<std::filesystem::path> root) {
        const auto* app = port.application();
        // Leaves before the candidate is taken, so it stays with the service for a later call.
        if (!app) return;
        // The exchange empties the service's candidate, so each one is offered once; update is
        // called even without one, because it also collects and cancels.
        state->update(*app, root, std::exchange(service.preview_candidate, std::nullopt));
    };
    return hooks;
}

}  // namespace platform::recent_metadata
