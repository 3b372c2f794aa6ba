#include "korvel_base/io.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "korvel_base/bytes.hpp"
#include "korvel_testkit/testkit.hpp"

namespace korvel_base {
namespace io_test {
namespace {

TEST(ReadAtMost, StopsAtTheEndOrAtTheLimit) {
    korvel_testkit::TempDir dir;
    const std::string text(200'000, 'x');  // longer than the first buffer, so it grows
    korvel_testkit::write_file(dir / "f", text + "yz");
    struct Case {
        std::size_t max_bytes;
        std::uint64_t expected_size;
        std::size_t got;
    };
    const Case cases[] = {
        {0, 0, 0},
        {10, 0, 10},
        {200'001, 0, 200'001},
        {1'000'000, 0, 200'002},
        {1'000'000, 200'002, 200'002},
        {1'000'000, 3, 200'002},  // a wrong size hint still reads everything
    };
    for (const auto& c : cases) {
        UniqueFd fd(::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        auto bytes = read_at_most(fd.get(), c.max_bytes, c.expected_size);
        ASSERT_TRUE(bytes) << bytes.error().message;
        EXPECT_EQ(bytes->size(), c.got) << c.max_bytes << " " << c.expected_size;
        if (c.got == 200'002) EXPECT_EQ(std::string(bytes->end() - 2, bytes->end()), "yz");
    }
}

TEST(ReadAtMost, ReportsTheSystemError) {
    auto bytes = read_at_most(-1, 10);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().os_code, EBADF);
}

// More parts than one system call takes, empty ones among them, and more bytes than the pipe
// holds at once: what the reader gets is the parts joined, in order.
TEST(WriteAllParts, WritesThePartsJoinedThroughAPipe) {
    std::vector<std::string> texts;
    std::string joined;
    for (int i = 0; i < 41; ++i) {
        texts.push_back(i % 5 == 0 ? std::string() : std::string(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26)));
        joined += texts.back();
    }
    std::vector<std::span<const std::uint8_t>> parts;
    for (const auto& t : texts) parts.push_back(bytes::of_text(t));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    EXPECT_TRUE(write_all_parts(ends[1], parts));
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(got.size(), joined.size());
    EXPECT_TRUE(got == joined);
    EXPECT_EQ(write_all_parts(-1, parts).error().os_code, EBADF);
}

}  // namespace
}  // namespace io_test
}  // namespace korvel_base
