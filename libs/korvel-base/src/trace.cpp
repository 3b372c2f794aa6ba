/*
 * Filters trace events by target and level and hands those that pass to one process-wide sink. The
 * emit overload that takes separate parts asks enabled first, then builds an Event for the other
 * overload, which asks the sink again, fills in the thread name and records. First use of the
 * shared state builds the sink from KORVEL_LOG; install_sink swaps it, and ScopedCapture does so
 * for its own lifetime. A mutex guards the sink pointer, and an atomic flag lets callers leave
 * early when there is none. Callers hold the sink by shared_ptr, so one replaced during a call
 * outlives that call.
 */
#include "korvel_base/trace.hpp"

#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <new>

#include "korvel_base/io.hpp"
#include "korvel_base/thread.hpp"

namespace korvel_base::trace {

namespace {

std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A target matches a prefix when it is the prefix or continues it with a module separator.
bool target_matches(std::string_view target, std::string_view prefix) {
    if (prefix.empty()) return true;
    if (!target.starts_with(prefix)) return false;
    // With prefix "net", the targets "net" and "net::tcp" match, but "network" does not, because
    // its rest "work" lacks the separator.
    return target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::");
}

void append_escaped(std::string& out, std::string_view text) {
    out.push_back('"');
    // The unsigned type matters: as signed chars, UTF-8 bytes would be negative, pass the c < 0x20
    // test and give negative digit indexes. As it is, bytes from 0x80 up are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static constexpr char digits[] = "0123456789abcdef";
                out += "\\x";
                // Two digits are written for each control byte, so 0x1B becomes \x1b.
                out.push_back(digits[c >> 4]);
                out.push_back(digits[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

// The process-wide sink. Never destroyed: detached threads may still emit while static objects
// are torn down at exit.
struct Global {
    std::mutex mutex;
    std::shared_ptr<Sink> sink;
    // Mirrors sink != nullptr, but only as a hint read without the mutex: a reader that sees true
    // must still test the pointer it gets from current_sink.
    std::atomic<bool> active{false};
};

std::shared_ptr<Sink> default_sink() {
    const char* setting = std::getenv("KORVEL_LOG");
    if (!setting || trim_ascii(setting).empty()) return nullptr;
    auto sink = std::make_shared<WriterSink>(setting, STDERR_FILENO);
    // Problems go straight to stderr and not through emit, because this runs inside the
    // initialiser of global(), which must not be entered again on the same thread.
    for (const auto& problem : sink->problems()) {
        std::string line = "KORVEL_LOG: ignoring unrecognised setting ";
        append_escaped(line, problem);
        line.push_back('\n');
        (void)write_all(STDERR_FILENO, line);
    }
    return sink;
}

Global& global() {
    // Placement new into static bytes registers no destructor, which is what keeps the object
    // usable during exit.
    alignas(Global) static unsigned char storage[sizeof(Global)];
    // The language runs this initialiser once even when threads race here; the others wait for it,
    // so none sees a half-built Global.
    static Global* instance = [] {
        Global* g = ::new (storage) Global();
        g->sink = default_sink();
        g->active.store(g->sink != nullptr, std::memory_order_release);
        return g;
    }();
    return *instance;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    }
    return "TRACE";
}

std::optional<Level> parse_level(std::string_view text) {
    std::string lower;
    for (char c : text) lower.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    if (lower == "error") return Level::Error;
    if (lower == "warn" || lower == "warning") return Level::Warn;
    if (lower == "info") return Level::Info;
    if (lower == "debug") return Level::Debug;
    if (lower == "trace") return Level::Trace;
    return std::nullopt;
}

// The pointer aims into this event and is valid only while its fields stay unchanged. With
// duplicate names the first one wins.
const FieldValue* Event::field(std::string_view name) const {
    for (const auto& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

// Strings come out quoted and the other types bare, so the text "5" and the number 5 stay
// distinguishable in a log line.
std::string format_value(const FieldValue& value) {
    struct Visitor {
        std::string operator()(std::int64_t v) const { return std::to_string(v); }
        std::string operator()(std::uint64_t v) const { return std::to_string(v); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(double v) const {
            std::array<char, 64> buf{};
            // Without a precision, to_chars writes the shortest text that reads back as the same
            // double, whatever the locale: 0.1 gives 0.1.
            auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
            if (ec != std::errc()) return "nan";
            return std::string(buf.data(), end);
        }
        std::string operator()(const std::string& v) const {
            std::string out;
            append_escaped(out, v);
            return out;
        }
    };
    return std::visit(Visitor{}, value);
}

std::string format_event(const Event& event) {
    std::string line(level_name(event.level));
    if (event.thread) {
        line += " [";
        line += *event.thread;
        line += "]";
    }
    line += " ";
    line += event.target;
    line += ": ";
    line += event.message;
    for (const auto& f : event.fields) {
        line += " ";
        line += f.name;
        line += "=";
        line += format_value(f.value);
    }
    return line;
}

// "warn,net=debug,net::tcp=off" yields three directives with the prefixes "", "net" and
// "net::tcp". An unrecognised item is kept in problems_ and the others still apply.
WriterSink::WriterSink(std::string_view setting, int fd) : fd_(fd) {
    while (!setting.empty()) {
        const auto comma = setting.find(',');
        const std::string_view item = trim_ascii(setting.substr(0, comma));
        // npos is tested first because npos + 1 wraps to 0, which would leave the setting
        // unshortened and the loop endless.
        setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
        if (item.empty()) continue;
        std::string_view prefix;
        std::string_view level_text = item;
        if (const auto eq = item.find('='); eq != std::string_view::npos) {
            prefix = trim_ascii(item.substr(0, eq));
            level_text = trim_ascii(item.substr(eq + 1));
        }
        if (level_text == "off" || level_text == "OFF") {
            // Stored without a level, not dropped, so that it can override a shorter prefix that
            // would let the target through.
            directives_.push_back(Directive{std::string(prefix), std::nullopt});
        } else if (auto level = parse_level(level_text)) {
            directives_.push_back(Directive{std::string(prefix), *level});
        } else {
            problems_.emplace_back(item);
        }
    }
}

bool WriterSink::enabled(std::string_view target, Level level) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        // The longest matching prefix wins, and >= lets the later of two equal ones win:
        // "net=debug,net=warn" ends up at warn.
        if (target_matches(target, d.prefix) && (!best || d.prefix.size() >= best->prefix.size())) best = &d;
    }
    // No matching directive means disabled. The comparison needs the Level enumerators ordered
    // from Error up to Trace.
    return best && best->level && level <= *best->level;
}

void WriterSink::record(const Event& event) {
    std::string line = format_event(event);
    line.push_back('\n');
    // Formatting is done before locking; the lock covers the whole write, so lines from different
    // threads sharing this sink do not mix.
    std::lock_guard guard(write_mutex_);
    // A log line that cannot be written is lost; tracing never fails its caller.
    (void)write_all(fd_, line);
}

bool CaptureSink::enabled(std::string_view, Level level) const { return level <= max_level_; }

void CaptureSink::record(const Event& event) {
    std::lock_guard guard(mutex_);
    events_.push_back(event);
}

std::vector<Event> CaptureSink::events() const {
    std::lock_guard guard(mutex_);
    return events_;
}

void CaptureSink::clear() {
    std::lock_guard guard(mutex_);
    events_.clear();
}

std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink) {
    auto& g = global();
    std::lock_guard guard(g.mutex);
    g.active.store(sink != nullptr, std::memory_order_release);
    // The parameter now holds the old sink. Returning it means that its destructor, if this was
    // the last reference, runs after the mutex is released.
    std::swap(g.sink, sink);
    return sink;
}

std::shared_ptr<Sink> current_sink() {
    auto& g = global();
    std::lock_guard guard(g.mutex);
    return g.sink;
}

ScopedCapture::ScopedCapture(Level max_level)
    : sink_(std::make_shared<CaptureSink>(max_level)), previous_(install_sink(sink_)) {}

// Nested captures must end in reverse order of creation, since each puts back whatever sink it
// found.
ScopedCapture::~ScopedCapture() { install_sink(std::move(previous_)); }

std::vector<Event> ScopedCapture::events_of(std::string_view target) const {
    std::vector<Event> out;
    // events() returns a copy, so moving out of it leaves the sink's own record intact.
    for (auto& e : sink_->events())
        if (e.target == target) out.push_back(std::move(e));
    return out;
}

bool enabled(std::string_view target, Level level) {
    auto& g = global();
    if (!g.active.load(std::memory_order_acquire)) return false;
    auto sink = current_sink();
    return sink && sink->enabled(target, level);
}

void emit(Event event) {
    auto& g = global();
    if (!g.active.load(std::memory_order_acquire)) return;
    auto sink = current_sink();
    // Asked here even after enabled(), because the sink may have been swapped in between and this
    // overload can also be called directly.
    if (!sink || !sink->enabled(event.target, event.level)) return;
    if (!event.thread) event.thread = current_thread_name();
    sink->record(event);
}

void emit(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
    // Rejecting here avoids copying the target, message and fields for an event nobody wants.
    if (!enabled(target, level)) return;
    emit(Event{std::string(target), level, std::string(message), std::vector<Field>(fields), {}, std::nullopt});
}

}  // namespace korvel_base::trace
