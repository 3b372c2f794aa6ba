#pragma once
// Shared pieces of the work-item tests: an application over a generated project with the project
// reader and the work services, a counting spawner, a gate that holds a scripted step, and turns
// of the work pump.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "korvel_app/application/work.hpp"
#include "korvel_app/reader/project_reader.hpp"
#include "korvel_content/lib.hpp"
#include "korvel_testkit/memory_source.hpp"
#include "korvel_testkit/raster_sheet.hpp"

namespace work_support {

using namespace korvel_app;
using korvel_testkit::Bytes;

// Counts the threads started by name and starts them as real threads.
class CountingSpawner final : public korvel_base::Spawner {
public:
    korvel_base::IoResult<std::thread> start(std::string_view name, std::move_only_function<void()> body) override {
        {
            std::lock_guard lock(mutex_);
            names_.emplace_back(name);
        }
        return korvel_base::system_spawner()->start(name, std::move(body));
    }
    std::size_t started(std::string_view name) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(names_.begin(), names_.end(), name));
    }
    std::size_t total() const {
        std::lock_guard lock(mutex_);
        return names_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

// Holds whoever waits on it until it is opened; shared, so a thread that outlives its test still
// finds it.
class Gate {
public:
    void wait() const {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->open; });
    }
    void open() const {
        {
            std::lock_guard lock(state_->mutex);
            state_->open = true;
        }
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

inline std::expected<reader::Document, failure::Failure> document_over(
    const std::shared_ptr<korvel_testkit::MemorySource>& source) {
    auto document = reader::Document::open(source, 25'165'824);
    if (!document) return std::unexpected(failure::Failure::from_content_error(document.error()));
    return std::move(*document);
}

inline bool turn_until_idle(application::Application& app) {
    for (int turn = 0; turn < 5000; ++turn) {
        application::work::poll(app);
        if (!app.reading().load_pending()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Asks `request` every millisecond until it is no longer pending.
template <class Request>
auto until_settled(Request request) {
    for (int turn = 0; turn < 5000; ++turn) {
        auto outcome = request();
        if (!std::holds_alternative<application::work::Pending>(outcome)) return outcome;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return request();
}

struct Opened {
    std::shared_ptr<korvel_testkit::MemorySource> source;
    application::Application app;
    CountingSpawner* spawner = nullptr;
};

// The application with the project open (its first sheet on view), a counting spawner for work
// items and the work services.
inline Opened open_project(Bytes bytes, reader::ProjectReader::Options options = {},
                           std::optional<reader::ContentChoice> first = std::nullopt) {
    auto source = std::make_shared<korvel_testkit::MemorySource>(std::move(bytes));
    auto app = application::Application::create(reader::project_reading(std::move(options)), std::nullopt,
                                                 std::make_shared<application::work::WorkServices>());
    auto spawner = std::make_shared<CountingSpawner>();
    CountingSpawner* raw = spawner.get();
    app.work_slots->spawner = std::move(spawner);
    auto job = reader::loading::make_open_job([source](const std::atomic<bool>&) { return document_over(source); });
    if (first)
        app.execute(application::commands::OpenDocumentAt{std::move(job), "/projects/Tower.vuve", *first});
    else
        app.execute(application::commands::OpenDocument{std::move(job), "/projects/Tower.vuve"});
    EXPECT_TRUE(turn_until_idle(app));
    return Opened{std::move(source), std::move(app), raw};
}

// `n` sheets of 200 × 120 pixels on paper of 2 × 1.2 inches, titled S0, S1, ...
inline std::vector<korvel_testkit::raster_sheet::Sheet> small_sheets(std::size_t n) {
    std::vector<korvel_testkit::raster_sheet::Sheet> sheets;
    for (std::size_t i = 0; i < n; ++i)
        sheets.push_back({.title = "S" + std::to_string(i), .paper_width = 2, .paper_height = 1.2, .levels = {{100}}});
    return sheets;
}

}  // namespace work_support
