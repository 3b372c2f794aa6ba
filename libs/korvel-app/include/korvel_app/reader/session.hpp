#pragma once
// The open document as the reader, its loading task and the work threads share it: one content
// document behind one lock. A holder that fails leaves the lock poisoned for everyone after it.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "korvel_base/poison_mutex.hpp"
#include "korvel_content/lib/fwd.hpp"

namespace korvel_app::reader {

using Document = korvel_content::lib::Source;
using DocumentSession = std::shared_ptr<korvel_base::PoisonMutex<Document>>;

DocumentSession make_session(Document document);

// A load's cancel flag: the reader keeps one reference, the running work the other.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag fresh_cancel_flag() { return std::make_shared<std::atomic<bool>>(false); }

// The cancel question the content layer's readers take.
inline std::function<bool()> probe(const std::atomic<bool>& cancel) {
    return [&cancel] { return cancel.load(std::memory_order_relaxed); };
}

}  // namespace korvel_app::reader
