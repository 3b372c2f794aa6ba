// The least that any listing of a package does when it builds the member list in one list of
// 128-byte records, as a program of its own, so that `bench_listing` can time it in turn with
// `tavlix --list` and `cat`: start, set the heap up as the listing does, read every byte of the
// file on up to eight threads in 256 KiB reads, make one record per member from the bytes read,
// each thread in a list of its own, and move the lists into one. Nothing is parsed, named or
// looked up, so a real listing can only take longer.
//
//     bench_listing_floor FILE MEMBERS              the records made twice, as the reader does
//     bench_listing_floor FILE MEMBERS --in-place   each record made once, in its final place
//
// With `--in-place` every thread writes its records straight into the one list, as a reading
// could if it knew beforehand where each run's records go. Prints the number of records and a
// sum over a sample of them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/heap.hpp"

namespace {

// The size of a member record, with the head bytes a reader looks at.
struct Record {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::array<std::uint8_t, 8> head{};
    std::array<std::uint8_t, 104> rest{};
};
static_assert(sizeof(Record) == 128);

constexpr std::size_t window_bytes = 256 << 10;
constexpr unsigned most_threads = 8;

struct Share {
    std::uint64_t first_byte = 0, end_byte = 0;  // the thread's part of the file
    std::size_t first_record = 0, end_record = 0;  // the records of the members that start in it
};

// Reads the share in windows and hands each record's offset and head to `make`; false on a
// failed read.
template <class Make>
bool read_share(int fd, const Share& share, Make&& make) {
    std::vector<std::uint8_t> window(window_bytes);
    const std::size_t records = share.end_record - share.first_record;
    const std::uint64_t bytes = share.end_byte - share.first_byte;
    std::size_t next = 0;
    for (std::uint64_t at = share.first_byte; at < share.end_byte; at += window.size()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), share.end_byte - at));
        std::size_t got = 0;
        while (got < want) {
            const ssize_t r = ::pread(fd, window.data() + got, want - got, static_cast<off_t>(at + got));
            if (r <= 0) return false;
            got += static_cast<std::size_t>(r);
        }
        // Members spread evenly over the share; each one's record is made from its window.
        for (; next < records; ++next) {
            const std::uint64_t offset = share.first_byte + bytes * next / records;
            if (offset + 8 > at + want) break;
            make(share.first_record + next, offset, window.data() + (offset - at));
        }
    }
    return next == records;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "--in-place")) {
        std::fprintf(stderr, "usage: bench_listing_floor FILE MEMBERS [--in-place]\n");
        return 2;
    }
    const bool in_place = argc == 4;
    std::size_t members = 0;
    const std::string_view count = argv[2];
    if (std::from_chars(count.data(), count.data() + count.size(), members).ptr != count.data() + count.size()) members = 0;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || members == 0 || static_cast<std::uint64_t>(st.st_size) < members * 8) {
        std::fprintf(stderr, "bench_listing_floor: cannot read %s as %zu members\n", argv[1], members);
        return 1;
    }
    const auto file_bytes = static_cast<std::uint64_t>(st.st_size);
    if (cli::large_heap_pays_for(file_bytes)) cli::prefer_large_heap_pages();

    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, most_threads);
    std::vector<Share> shares(threads);
    for (unsigned t = 0; t < threads; ++t) {
        shares[t].first_byte = file_bytes * t / threads;
        shares[t].end_byte = file_bytes * (t + 1) / threads;
        shares[t].first_record = members * t / threads;
        shares[t].end_record = members * (t + 1) / threads;
    }

    std::vector<Record> list;
    std::unique_ptr<Record[]> placed;
    if (in_place)
        placed = std::make_unique_for_overwrite<Record[]>(members);
    else
        list.reserve(members);
    std::vector<std::vector<Record>> own(threads);
    std::vector<char> read(threads, 0);
    {
        std::vector<std::jthread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const Share& share = shares[t];
                const auto make = [&](std::size_t i, std::uint64_t offset, const std::uint8_t* head) {
                    Record& r = in_place ? placed[i] : own[t].emplace_back();
                    if (in_place) r = Record{};
                    r.offset = offset;
                    std::memcpy(r.head.data(), head, r.head.size());
                };
                if (!in_place) own[t].reserve(share.end_record - share.first_record);
                read[t] = read_share(fd, share, make);
            });
        }
    }
    if (std::find(read.begin(), read.end(), 0) != read.end()) {
        std::fprintf(stderr, "bench_listing_floor: a read of %s failed\n", argv[1]);
        return 1;
    }
    if (!in_place)
        for (auto& records : own) {
            list.insert(list.end(), records.begin(), records.end());
            records = {};
        }
    const Record* records = in_place ? placed.get() : list.data();
    const std::size_t made = in_place ? members : list.size();
    // A sample of the records, enough that none of them could be left unmade.
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < made; i += 1024) sum += records[i].offset + records[i].head[0];
    std::printf("%zu records, %llu\n", made, static_cast<unsigned long long>(sum));
    return made == members ? 0 : 1;
}
