#pragma once
// Structured tracing: events with a target (the emitting module's path, for example
// "korvel::platform::memory_probe"), a level, a message and named fields in their given order.
// Events go to one process-wide sink. The default sink writes nothing unless KORVEL_LOG asks for
// it; tests install a CaptureSink for a scope and read back what was emitted.
//
// KORVEL_LOG holds comma-separated items, each a level ("debug") or a target prefix with a level
// ("korvel::platform=trace"); the most specific matching item decides, and "off" silences.
// Enabled events are written to standard error, one line each.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel_base::trace {

// From most to least severe; a filter at a level lets that level and the more severe ones pass.
enum class Level : std::uint8_t { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_name(Level level);
// Reads a level name, in any letter case; nothing for an unknown name.
std::optional<Level> parse_level(std::string_view text);

using FieldValue = std::variant<std::int64_t, std::uint64_t, double, bool, std::string>;

struct Field {
    std::string name;
    FieldValue value;

    Field(std::string n, bool v) : name(std::move(n)), value(v) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Field(std::string n, I v) : name(std::move(n)) {
        if constexpr (std::is_signed_v<I>)
            value = static_cast<std::int64_t>(v);
        else
            value = static_cast<std::uint64_t>(v);
    }
    template <std::floating_point F>
    Field(std::string n, F v) : name(std::move(n)), value(static_cast<double>(v)) {}
    Field(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Field(std::string n, std::string_view v) : name(std::move(n)), value(std::string(v)) {}
    Field(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}

    bool operator==(const Field&) const = default;
};

struct Event {
    std::string target;
    Level level = Level::Info;
    std::string message;
    std::vector<Field> fields;
    std::string module_path;            // the emitting module when it differs from the target
    std::optional<std::string> thread;  // the logical name of the emitting thread

    // The value of the first field named `name`, if any.
    const FieldValue* field(std::string_view name) const;
};

// A field value as written in a log line: numbers in shortest round-trip form, booleans as
// true/false, texts in double quotes with quotes, backslashes and control characters escaped.
std::string format_value(const FieldValue& value);
// One log line without its newline: "LEVEL target: message name=value ..." with the thread name
// in brackets after the level when the thread has one.
std::string format_event(const Event& event);

class Sink {
public:
    virtual ~Sink() = default;
    virtual bool enabled(std::string_view target, Level level) const = 0;
    // Called only for events that enabled() let through; may be called from any thread.
    virtual void record(const Event& event) = 0;
};

// A sink that filters by a KORVEL_LOG-style setting and writes lines to a file descriptor.
class WriterSink final : public Sink {
public:
    // Unrecognised items of `setting` are collected in `problems()` and otherwise ignored.
    WriterSink(std::string_view setting, int fd);
    bool enabled(std::string_view target, Level level) const override;
    void record(const Event& event) override;
    const std::vector<std::string>& problems() const { return problems_; }

private:
    struct Directive {
        std::string prefix;          // empty: every target
        std::optional<Level> level;  // none: off
    };
    std::vector<Directive> directives_;
    std::vector<std::string> problems_;
    int fd_;
    std::mutex write_mutex_;
};

// Records every event it receives (at `max_level` and more severe).
class CaptureSink final : public Sink {
public:
    explicit CaptureSink(Level max_level = Level::Trace) : max_level_(max_level) {}
    bool enabled(std::string_view target, Level level) const override;
    void record(const Event& event) override;
    std::vector<Event> events() const;
    void clear();

private:
    Level max_level_;
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Installs `sink` as the process-wide sink (nullptr: nothing is recorded) and returns the one it
// replaced. The first use without an installed sink sets up the default sink from KORVEL_LOG.
std::shared_ptr<Sink> install_sink(std::shared_ptr<Sink> sink);
std::shared_ptr<Sink> current_sink();

// Installs a CaptureSink for its lifetime and puts the previous sink back afterwards.
class ScopedCapture {
public:
    explicit ScopedCapture(Level max_level = Level::Trace);
    ~ScopedCapture();
    ScopedCapture(const ScopedCapture&) = delete;
    ScopedCapture& operator=(const ScopedCapture&) = delete;

    std::vector<Event> events() const { return sink_->events(); }
    // The captured events of one target.
    std::vector<Event> events_of(std::string_view target) const;
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<CaptureSink> sink_;
    std::shared_ptr<Sink> previous_;
};

// Whether an event of `target` at `level` would be recorded; check it before building fields that
// are costly to compute.
bool enabled(std::string_view target, Level level);

// Records the event when it is enabled (the thread's name is filled in).
void emit(Event event);
void emit(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(target, Level::Error, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(target, Level::Warn, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(target, Level::Info, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(target, Level::Debug, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    emit(target, Level::Trace, message, fields);
}

}  // namespace korvel_base::trace
