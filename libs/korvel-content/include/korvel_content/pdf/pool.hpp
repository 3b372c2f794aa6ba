#pragma once
// The page helpers of one opened PDF document. The pool keeps the document's bytes, starts
// helpers on demand up to its maximum, lends one helper to one request at a time (the most
// recently returned first), keeps the page sizes it was told, refuses tile requests that break
// the page-helper limits before anything is sent, and retries a request once on another helper
// when the exchange breaks. Every operation may be called from several threads at once and
// blocks its caller until it has an answer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "korvel_content/pdf/helper.hpp"

namespace korvel_content::pdf {

// Answers true once the caller no longer wants the answer; asked while the caller waits for a
// helper, at every wake-up and at least every 20 ms.
using CancelCheck = std::function<bool()>;

struct PoolSettings {
    std::uint32_t max_helpers = 2;  // 0 counts as 1
    korvel_base::Duration start_deadline = std::chrono::seconds(30);
    korvel_base::Duration request_deadline = std::chrono::seconds(20);
    HelperRuntime runtime;
};

// A tile of a page raster: its top-left corner and size in pixels.
struct TileRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class HelperPool {
    struct Private {
        explicit Private() = default;
    };

public:
    // Starts the first helper, whose answer to the document gives the page count. A document
    // above the helper limit is Rejected with ResourceLimit and no helper is started.
    static HelperResult<std::unique_ptr<HelperPool>> create(HelperCommand command, DocumentBytes document,
                                                            PoolSettings settings);
    // Closes every idle helper's input, then waits for them together (HelperProcess::shutdown_all).
    ~HelperPool();
    HelperPool(const HelperPool&) = delete;
    HelperPool& operator=(const HelperPool&) = delete;

    std::uint32_t page_count() const { return page_count_; }
    const HelperCommand& command() const { return command_; }

    // The page's size, rotation and user unit, asked of a helper once and then kept.
    HelperResult<protocol::PageInfo> page_info(std::uint32_t page, const CancelCheck& cancel);
    HelperResult<std::vector<protocol::Link>> links(std::uint32_t page, const CancelCheck& cancel);
    // One text per page, empty for a page without a label.
    HelperResult<std::vector<std::string>> labels(const CancelCheck& cancel);
    // The tile's BGRA pixels, rows top to bottom, at `scale` raster pixels per PDF point.
    HelperResult<protocol::Response::Tile> render_tile(std::uint32_t page, const TileRect& tile, double scale,
                                                       const CancelCheck& cancel);

    // One request on a lent helper. A failure answer is HelperError::Failure and keeps the
    // helper; a broken exchange kills and forgets it and tries once more.
    HelperResult<protocol::Response> call(const protocol::Request& request, const CancelCheck& cancel);
    // Takes a helper back, or (with none) records that one was lost; wakes one waiting caller.
    void checkin(std::unique_ptr<HelperProcess> helper);

    // Helpers that exist now: idle, lent out or starting.
    std::uint32_t live_count() const;

    HelperPool(Private, HelperCommand command, DocumentBytes document, PoolSettings settings, HelperProcess::Started first);

private:
    HelperResult<std::unique_ptr<HelperProcess>> checkout(const CancelCheck& cancel);

    const HelperCommand command_;
    const DocumentBytes document_;
    const PoolSettings settings_;
    const std::uint32_t page_count_;

    // Guards the idle helpers and the live count; never held while a helper starts, a request
    // is written or a reply is awaited.
    mutable std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<HelperProcess>> idle_;  // most recently returned last
    std::uint32_t live_ = 0;

    // Never held together with the pool lock.
    std::mutex cache_mutex_;
    std::map<std::uint32_t, protocol::PageInfo> page_infos_;
};

}  // namespace korvel_content::pdf
