/*
 * Serves queries about one PDF document through a bounded set of helper processes. A query goes
 * through call, which borrows a helper with checkout, exchanges one request with it, and gives
 * back either the helper or its freed slot with checkin. The idle list and slot count share one
 * mutex and the page info cache has another; neither is held while a helper starts or answers.
 * Replies are checked for the expected type before their contents are handed out.
 */
#include "korvel_content/pdf/pool.hpp"

#include <algorithm>

#include "korvel_base/result.hpp"

namespace korvel_content::pdf {

namespace {

namespace limits {
// How long a caller sleeps between looks for a helper when none is free.
inline constexpr std::chrono::milliseconds wait_step{20};
}  // namespace limits

using protocol::Request;
using protocol::Response;

}  // namespace

HelperResult<std::unique_ptr<HelperPool>> HelperPool::create(HelperCommand command, DocumentBytes document,
                                                             PoolSettings settings) {
    if (!document) document = std::make_shared<const std::vector<std::uint8_t>>();
    if (document->size() > protocol::limits::document_bytes)
        return std::unexpected(HelperError::rejected(PdfErrorKind::ResourceLimit));
    settings.max_helpers = std::max<std::uint32_t>(settings.max_helpers, 1);
    // The first helper starts before the pool exists because it supplies the page count that later
    // range checks rely on. If it fails to start, the caller gets the error and no pool.
    auto first = TRY(HelperProcess::start(command, document, settings.start_deadline, settings.runtime));
    return std::make_unique<HelperPool>(Private{}, std::move(command), std::move(document), std::move(settings),
                                        std::move(first));
}

HelperPool::HelperPool(Private, HelperCommand command, DocumentBytes document, PoolSettings settings,
                       HelperProcess::Started first)
    : command_(std::move(command)), document_(std::move(document)), settings_(std::move(settings)),
      page_count_(first.page_count) {
    // Room for every helper there can be, so that returning one never allocates.
    idle_.reserve(settings_.max_helpers);
    idle_.push_back(std::move(first.helper));
    live_ = 1;
}

// Only idle helpers are shut down here, so calls on the pool must have returned before it is
// destroyed.
HelperPool::~HelperPool() { HelperProcess::shutdown_all(idle_); }

// Counts idle helpers, borrowed ones and those still starting.
std::uint32_t HelperPool::live_count() const {
    std::lock_guard guard(mutex_);
    return live_;
}

// Null means the helper is gone and its slot is free. Either way one waiter can go on, by taking
// the helper or by starting a new one, so one is woken in both cases.
void HelperPool::checkin(std::unique_ptr<HelperProcess> helper) {
    {
        std::lock_guard guard(mutex_);
        if (helper)
            idle_.push_back(std::move(helper));
        else if (live_ > 0)
            --live_;
    }
    returned_.notify_one();
}

HelperResult<std::unique_ptr<HelperProcess>> HelperPool::checkout(const CancelCheck& cancel) {
    std::unique_lock lock(mutex_);
    while (true) {
        // The callback runs with the mutex held, so it must not call back into the pool.
        if (cancel && cancel()) return std::unexpected(HelperError::cancelled());
        if (!idle_.empty()) {
            auto helper = std::move(idle_.back());
            idle_.pop_back();
            return helper;
        }
        if (live_ < settings_.max_helpers) {
            // The slot is claimed before the lock is dropped. With max_helpers 2 and live_ 1, the
            // first of two callers raises live_ to 2 and the second waits instead of starting a
            // third helper.
            ++live_;
            lock.unlock();
            auto started = HelperProcess::start(command_, document_, settings_.start_deadline, settings_.runtime);
            if (!started) {
                // Without this, each failed start would use up a slot for good.
                checkin(nullptr);
                return std::unexpected(std::move(started).error());
            }
            return std::move(started->helper);
        }
        // The wait is timed so that cancel is looked at again even when no helper comes back. The
        // loop tests everything afresh, so a wakeup with nothing to take does no harm.
        returned_.wait_for(lock, limits::wait_step);
    }
}

// Makes at most two attempts, the second with another helper. Cancellation is seen only in
// checkout, since the exchange gets a deadline but no cancel check.
HelperResult<Response> HelperPool::call(const Request& request, const CancelCheck& cancel) {
    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<HelperProcess> helper = TRY(checkout(cancel));
        auto reply = helper->exchange(request, settings_.request_deadline, *settings_.runtime.clock);
        if (reply) {
            checkin(std::move(helper));
            // A failure reply is a complete answer, so the helper stays in the pool and the
            // request is not tried again.
            if (const auto* failure = std::get_if<Response::Failure>(&reply->value))
                return std::unexpected(HelperError::failure(failure->kind));
            return reply;
        }
        // A helper whose exchange broke cannot be trusted with the next request: whatever it
        // still sends would answer the wrong one.
        helper->terminate();
        helper.reset();
        checkin(nullptr);
        if (attempt == 2) return reply;
    }
}

HelperResult<protocol::PageInfo> HelperPool::page_info(std::uint32_t page, const CancelCheck& cancel) {
    if (page >= page_count_) return std::unexpected(HelperError::rejected(PdfErrorKind::InvalidRequest));
    {
        std::lock_guard guard(cache_mutex_);
        // The lock ends with this block, before the slow call. Two callers may then both ask for
        // the same page, and the later insert_or_assign simply replaces the earlier entry.
        if (auto it = page_infos_.find(page); it != page_infos_.end()) return it->second;
    }
    Response reply = TRY(call(Request{Request::PageInfo{page}}, cancel));
    const auto* info = std::get_if<Response::PageInfo>(&reply.value);
    if (!info) return std::unexpected(HelperError::unexpected_reply(reply_word(reply)));
    std::lock_guard guard(cache_mutex_);
    page_infos_.insert_or_assign(page, info->info);
    return info->info;
}

HelperResult<std::vector<protocol::Link>> HelperPool::links(std::uint32_t page, const CancelCheck& cancel) {
    if (page >= page_count_) return std::unexpected(HelperError::rejected(PdfErrorKind::InvalidRequest));
    Response reply = TRY(call(Request{Request::Links{page}}, cancel));
    auto* links = std::get_if<Response::Links>(&reply.value);
    if (!links) return std::unexpected(HelperError::unexpected_reply(reply_word(reply)));
    return std::move(links->links);
}

HelperResult<std::vector<std::string>> HelperPool::labels(const CancelCheck& cancel) {
    Response reply = TRY(call(Request{Request::Labels{}}, cancel));
    auto* labels = std::get_if<Response::Labels>(&reply.value);
    // Callers can index the labels by page number, so a list of any other length is refused.
    if (!labels || labels->labels.size() != page_count_)
        return std::unexpected(HelperError::unexpected_reply(reply_word(reply)));
    return std::move(labels->labels);
}

HelperResult<Response::Tile> HelperPool::render_tile(std::uint32_t page, const TileRect& tile, double scale,
                                                    const CancelCheck& cancel) {
    // This also makes the page range check, and costs a request only when the page is not cached
    // yet.
    const protocol::PageInfo info = TRY(page_info(page, cancel));
    const protocol::TileRequest request{page, tile.x, tile.y, tile.width, tile.height, scale};
    // The helper's own checks, made here so that a request it would refuse is never sent. The
    // page info's validity is the helper's to judge; it gave the info.
    if (auto placement = protocol::tile_placement(request, info); !placement)
        return std::unexpected(HelperError::rejected(placement.error()));
    Response reply = TRY(call(Request{Request::RenderTile{request}}, cancel));
    auto* pixels = std::get_if<Response::Tile>(&reply.value);
    if (!pixels || pixels->width != tile.width || pixels->height != tile.height)
        return std::unexpected(HelperError::unexpected_reply(reply_word(reply)));
    return std::move(*pixels);
}

}  // namespace korvel_content::pdf
