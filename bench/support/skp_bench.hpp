#pragma once
// What the SketchUp benchmarks share: the real .skp files, runs of a shell tool over files, the
// loop that reports file megabytes per second, the file as the reader's byte source, and
// generated files of a chosen size for each road.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvel_skp/source.hpp"

#include "korvel_skp/header.hpp"
#include "korvel_skp/zip.hpp"
#include "korvel_testkit/legacy_model_writer.hpp"
#include "korvel_testkit/skp_writer.hpp"
#include "korvel_testkit/testkit.hpp"
#include "korvel_testkit/vff_writer.hpp"

namespace skp_bench {

namespace fs = std::filesystem;

// The real .skp files whose header reads, packaged ones only or all of them, in name order.
inline std::vector<fs::path> real_files(bool packaged_only) {
    std::vector<fs::path> out;
    const auto root = korvel_testkit::real_fixtures();
    if (!root) return out;
    for (const auto& entry : fs::directory_iterator(*root / "skp")) {
        const auto bytes = korvel_testkit::read_file(entry.path());
        const auto header = korvel_skp::header::read_header(bytes);
        if (header && (!packaged_only || korvel_skp::zip::open_archive(*header))) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The real .skp files without the package marker: object archives, read by the older road.
inline std::vector<fs::path> legacy_files() {
    std::vector<fs::path> out;
    for (const auto& path : real_files(false)) {
        const auto bytes = korvel_testkit::read_file(path);
        if (!korvel_skp::header::read_header(bytes)->vff_marker) out.push_back(path);
    }
    return out;
}

inline std::uint64_t total_bytes(const std::vector<fs::path>& paths) {
    std::uint64_t n = 0;
    for (const auto& p : paths) n += fs::file_size(p);
    return n;
}

// A fixed shell line per file, the file as its only argument ($1), so the path is never parsed.
// Exit 1 is taken as success: unzip warns about the bytes before the archive.
inline void run_tool(benchmark::State& state, const char* line, const std::vector<fs::path>& paths) {
    for (const auto& path : paths) {
        const auto r = korvel_testkit::run_process("/bin/sh", {"-c", line, "sh", path.string()}, {.close_stdin = false});
        if (r.exit_code > 1) return state.SkipWithError(r.err.c_str());
    }
}

// Runs `run` over the files per iteration and counts their bytes.
template <class Run>
void over_files(benchmark::State& state, const std::vector<fs::path>& paths, Run run) {
    if (paths.empty()) return state.SkipWithError("no real files");
    for (auto _ : state) run(state, paths);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes(paths)));
}

// A definition of a strip of quads: its vertices, edges and faces, each with an identity.
inline korvel_testkit::Bytes strip(std::uint64_t first_id, int quads) {
    namespace vff = korvel_testkit::vff;
    std::vector<korvel_testkit::Bytes> entities;
    std::uint64_t id = first_id;
    for (int i = 0; i <= quads; ++i) {
        entities.push_back(vff::vertex(id + 2 * i, {double(i), 0, 0}));
        entities.push_back(vff::vertex(id + 2 * i + 1, {double(i), 1, 0}));
    }
    const std::uint64_t edges = id + 2 * (quads + 1);
    for (int i = 0; i < quads; ++i) {
        const std::uint64_t e = edges + 4 * i;
        entities.push_back(vff::edge(e, id + 2 * i, id + 2 * i + 2));
        entities.push_back(vff::edge(e + 1, id + 2 * i + 2, id + 2 * i + 3));
        entities.push_back(vff::edge(e + 2, id + 2 * i + 3, id + 2 * i + 1));
        entities.push_back(vff::edge(e + 3, id + 2 * i + 1, id + 2 * i));
        entities.push_back(vff::face(e + 1'000'000'000, {{{e}, {e + 1}, {e + 2}, {e + 3}}}, {0, 0, 1},
                                     {vff::rec(2001, vff::num(1, 1)), vff::rec(2002, vff::num(1, 1))}));
    }
    return vff::definition(first_id, "Strip", entities);
}

// A definition of the older format: a strip of quads with their vertices, edges and faces.
inline korvel_testkit::legacy::DefinitionSpec legacy_strip(int quads) {
    namespace legacy = korvel_testkit::legacy;
    legacy::DefinitionSpec d;
    d.name = "Strip";
    d.entity_count = static_cast<std::uint32_t>(2 * (quads + 1) + 3 * quads + 1 + quads);
    d.entities = [quads](legacy::Writer& w) {
        std::vector<std::uint64_t> v, bottom, top, rungs;
        for (int i = 0; i <= quads; ++i) {
            v.push_back(legacy::vertex(w, {double(i), 0, 0}));
            v.push_back(legacy::vertex(w, {double(i), 1, 0}));
        }
        for (int i = 0; i < quads; ++i) {
            bottom.push_back(legacy::edge(w, legacy::Ref::to(v[2 * i]), legacy::Ref::to(v[2 * i + 2])));
            top.push_back(legacy::edge(w, legacy::Ref::to(v[2 * i + 1]), legacy::Ref::to(v[2 * i + 3])));
        }
        for (int i = 0; i <= quads; ++i) rungs.push_back(legacy::edge(w, legacy::Ref::to(v[2 * i]), legacy::Ref::to(v[2 * i + 1])));
        for (int i = 0; i < quads; ++i) {
            legacy::FaceSpec f;
            f.loops = {{{legacy::Ref::to(bottom[i])}, {legacy::Ref::to(rungs[i + 1])}, {legacy::Ref::to(top[i]), true},
                        {legacy::Ref::to(rungs[i]), true}}};
            legacy::face(w, f);
        }
    };
    return d;
}

inline constexpr const char* cat_line = "exec cat -- \"$1\" > /dev/null";

// The file as the reader's byte source, read where the reader asks, as the program reads it.
class FileSource final : public korvel_skp::SkpSource {
public:
    explicit FileSource(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), length_(fs::file_size(path)) {}
    ~FileSource() override {
        if (fd_ >= 0) ::close(fd_);
    }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    std::uint64_t length() const override { return length_; }
    std::expected<void, korvel_skp::SkpFailure> check_unchanged() const override { return {}; }
    std::expected<void, korvel_skp::SkpFailure> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
        for (std::size_t done = 0; done < into.size();) {
            const ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
            if (n <= 0) return std::unexpected(korvel_skp::SkpFailure{korvel_skp::SkpFailureKind::Io, "short read"});
            done += static_cast<std::size_t>(n);
        }
        return {};
    }

private:
    int fd_;
    std::uint64_t length_;
};

// Coordinates that vary like measured ones (a fixed pseudo-random sequence), so that generated
// files pack about as tightly as real ones.
class Jitter {
public:
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * 0x1.0p-53;
    }

private:
    std::uint64_t state_ = 0x5EED;
};

// A strip definition of the packaged format with its identity range starting at `first_id`.
inline korvel_testkit::Bytes jittered_strip(std::uint64_t first_id, int quads, Jitter& jitter) {
    namespace vff = korvel_testkit::vff;
    std::vector<korvel_testkit::Bytes> entities;
    const std::uint64_t id = first_id;
    for (int i = 0; i <= quads; ++i) {
        const double x = i + 0.25 * jitter.next();
        entities.push_back(vff::vertex(id + 2 * i, {x, 0.1 * jitter.next(), 0}));
        entities.push_back(vff::vertex(id + 2 * i + 1, {x, 1 + 0.1 * jitter.next(), 0}));
    }
    const std::uint64_t edges = id + 2 * (quads + 1);
    for (int i = 0; i < quads; ++i) {
        const std::uint64_t e = edges + 4 * i;
        entities.push_back(vff::edge(e, id + 2 * i, id + 2 * i + 2));
        entities.push_back(vff::edge(e + 1, id + 2 * i + 2, id + 2 * i + 3));
        entities.push_back(vff::edge(e + 2, id + 2 * i + 3, id + 2 * i + 1));
        entities.push_back(vff::edge(e + 3, id + 2 * i + 1, id + 2 * i));
        entities.push_back(vff::face(e + 1'000'000'000, {{{e}, {e + 1}, {e + 2}, {e + 3}}}, {0, 0, 1},
                                     {vff::rec(2001, vff::num(1, 1)), vff::rec(2002, vff::num(1, 1))}));
    }
    return vff::definition(first_id, "Strip", entities);
}

// A packaged file of about `target` bytes made as real ones are: about half of it pictures the
// reader does not decode (thumbnails), the rest the deflated records of strip definitions of 200
// quads, each placed once at the root.
inline korvel_testkit::Bytes generated_packaged(std::uint64_t target) {
    namespace vff = korvel_testkit::vff;
    auto records_of = [](std::uint64_t record_bytes) {
        Jitter jitter;
        korvel_testkit::Bytes records;
        std::vector<korvel_testkit::Bytes> instances;
        for (std::uint64_t next = 1; records.size() < record_bytes; next += 10'000) {
            const korvel_testkit::Bytes one = jittered_strip(next, 200, jitter);
            records.insert(records.end(), one.begin(), one.end());
            instances.push_back(vff::instance(next + 5'000, "", next, {1, 0, 0, 0, 1, 0, 0, 0, 1, double(next), 0, 0, 1}));
        }
        const korvel_testkit::Bytes root = vff::box(502, instances);
        records.insert(records.end(), root.begin(), root.end());
        return records;
    };
    korvel_testkit::Bytes pictures(target / 2);
    Jitter noise;
    for (auto& b : pictures) b = static_cast<std::uint8_t>(noise.next() * 256);
    // A first package tells how tightly the records pack; the second is sized by it.
    const std::uint64_t wanted = target - pictures.size();
    const std::uint64_t guess = 6 * wanted;
    const auto first = korvel_testkit::skp::package(records_of(guess));
    const double scale = static_cast<double>(wanted) / static_cast<double>(first.size());
    return korvel_testkit::skp::package(records_of(static_cast<std::uint64_t>(static_cast<double>(guess) * scale)),
                                        {{"thumbnails/Strip.png", std::move(pictures)}});
}

// An older file of about `target` bytes: strip definitions of 20,000 quads, each placed once at
// the root.
inline korvel_testkit::Bytes generated_older(std::uint64_t target) {
    namespace legacy = korvel_testkit::legacy;
    constexpr int quads = 20'000;
    auto make = [](std::size_t count) {
        legacy::ModelSpec spec;
        spec.materials = {legacy::MaterialSpec{"Red"}};
        auto slots = std::make_shared<std::vector<std::uint64_t>>();
        for (std::size_t d = 0; d < count; ++d) {
            legacy::DefinitionSpec definition = legacy_strip(quads);
            auto entities = definition.entities;
            // The definition takes its slot just before its contents.
            definition.entities = [slots, entities](legacy::Writer& w) {
                slots->push_back(w.next_slot() - 1);
                entities(w);
            };
            spec.definitions.push_back(std::move(definition));
        }
        spec.root_count = static_cast<std::uint32_t>(count);
        spec.root_entities = [slots](legacy::Writer& w) {
            for (std::size_t i = 0; i < slots->size(); ++i)
                legacy::instance(w, "CGroup", legacy::Ref::to((*slots)[i]), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 2.0 * double(i), 0, 1}, "");
        };
        legacy::Writer w(17, 5);
        legacy::model_section(w, spec);
        return legacy::file("{17.3.116}", w);
    };
    const auto one = make(1);
    return make(std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(target) / static_cast<double>(one.size()) + 0.5)));
}

// The budgets a generated file of `bytes` is read within: the caller's, widened in proportion
// where the file is larger than the caller's files may be.
inline korvel_skp::SkpBudgets budgets_for(std::uint64_t bytes) {
    korvel_skp::SkpBudgets b;
    b.file_bytes = std::max(b.file_bytes, 2 * bytes);
    b.decoded_bytes = std::max(b.decoded_bytes, 8 * bytes);
    b.vertices = std::max(b.vertices, bytes / 4);
    b.record_nodes = std::max(b.record_nodes, bytes / 2);
    return b;
}

}  // namespace skp_bench
