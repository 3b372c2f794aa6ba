/*
 * Checks the BLAKE3 code against pinned digests, against itself with the input split in many ways,
 * and against the b3sum program. The fixture looks for b3sum before each of its tests and skips
 * them when it is absent; the other tests need nothing installed. Most inputs come from pattern,
 * so a failing length can be reproduced from its number alone.
 */
#include "korvel_base/blake3.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "korvel_testkit/testkit.hpp"

namespace korvel_base::blake3 {
namespace blake3_test {
namespace {

using korvel_testkit::Bytes;

// The input pattern of the published test vectors: byte i is i mod 251.
Bytes pattern(std::size_t n) {
    Bytes b(n);
    // A period of 251 lines up with neither 64-byte blocks nor 1024-byte chunks: 1024 = 4 * 251 +
    // 20, so the second chunk starts at value 20. Swapped or repeated chunks therefore change the
    // input.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i % 251);
    return b;
}

// Takes the first executable match in PATH order, with a short default list when PATH is unset.
std::optional<std::filesystem::path> find_b3sum() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(0, colon)) / "b3sum";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        // The last entry has no colon; going on would remove npos + 1 = 0 characters and loop
        // forever.
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

// Digests written down from b3sum once, so that a machine without it still checks something
// independent of this implementation.
TEST(Blake3, PinnedDigests) {
    struct Case {
        const char* name;
        Bytes input;
        std::string_view hex;
    };
    // 1025 bytes is one more than a chunk, the smallest input whose digest needs a parent node in
    // the tree.
    const Case cases[] = {
        {"empty", {}, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
        {"abc", korvel_testkit::ascii("abc"), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"},
        {"1025 pattern bytes", pattern(1025), "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
        {"1 MiB + 1 pattern bytes", pattern((1u << 20) + 1), "2f053cd7472cf0cd2f9adaf45c1180255b91b9a865404a63671a0ee5f792ed33"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_hex(hash(c.input)), c.hex) << c.name;
}

TEST(Blake3, StreamingInAnySplitsMatchesOneShot) {
    // 5197 bytes make five full chunks and a partial one of 77, which itself holds a full block
    // and 13 bytes more.
    const Bytes input = pattern(5 * 1024 + 77);
    const Digest whole = hash(input);
    // The steps sit just below, at and just above the block and chunk sizes, so updates leave
    // buffers nearly full, exactly full and overflowing.
    for (std::size_t step : {1u, 7u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 4096u}) {
        Hasher h;
        for (std::size_t at = 0; at < input.size(); at += step)
            h.update(std::span(input).subspan(at, std::min(step, input.size() - at)));
        EXPECT_EQ(h.finalize(), whole) << "step " << step;
    }
    // finalize leaves the hasher able to take more input.
    Hasher h;
    // 100 bytes stop partway through the second block, so finalize must work on buffered input
    // without using it up.
    h.update(std::span(input).first(100));
    EXPECT_EQ(h.finalize(), hash(std::span(input).first(100)));
    h.update(std::span(input).subspan(100));
    EXPECT_EQ(h.finalize(), whole);
    h.reset();
    EXPECT_EQ(h.finalize(), hash(Bytes{}));
}

TEST(Blake3, HexHelper) {
    Digest d{};
    d[0] = 0x01;
    d[31] = 0xAB;
    // The 30 zero bytes between the two set ones give 60 digits; 0x01 checks that the leading zero
    // is kept.
    EXPECT_EQ(to_hex(d), "01" + std::string(60, '0') + "ab");
    const std::uint8_t raw[] = {0x00, 0xFF, 0x10};
    EXPECT_EQ(to_hex(std::span(raw)), "00ff10");
}

class Blake3AgainstB3sum : public ::testing::Test {
protected:
    void SetUp() override {
        b3sum_ = find_b3sum();
        // A skip in SetUp keeps the test body from running, so the tests can dereference b3sum_
        // unchecked.
        if (!b3sum_) GTEST_SKIP() << "b3sum is not installed (scripts/setup installs it); skipping the comparison";
    }

    std::string b3sum(const std::vector<std::string>& args, const std::string& input = {}) {
        auto r = korvel_testkit::run_process(*b3sum_, args, {.input = input});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // "<hex>  <name>\n" or, with --no-names, "<hex>\n".
        return r.out.substr(0, r.out.find_first_of(" \n"));
    }

    std::optional<std::filesystem::path> b3sum_;
    korvel_testkit::TempDir dir_;
};

TEST_F(Blake3AgainstB3sum, DefaultModeOnFilesOfEveryTreeShape) {
    // Lengths at every block, chunk and tree boundary of the published vectors, an ASCII text and
    // one input over 1 MiB.
    std::vector<std::pair<std::string, Bytes>> inputs;
    for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 2048u, 2049u, 3072u, 3073u, 4096u, 4097u,
                          5120u, 5121u, 6144u, 6145u, 7168u, 7169u, 8192u, 8193u, 16384u, 31744u, 102400u})
        inputs.emplace_back("pattern-" + std::to_string(n), pattern(n));
    inputs.emplace_back("text", korvel_testkit::ascii("The quick brown fox jumps over the lazy dog\n"));
    Bytes big = pattern(3 * (1u << 20) / 2 + 12345);
    // Every 4097th byte is changed by a value that grows with its position, i >> 12 cut to eight
    // bits, so this input no longer repeats with period 251.
    for (std::size_t i = 0; i < big.size(); i += 4097) big[i] ^= static_cast<std::uint8_t>(i >> 12);
    inputs.emplace_back("over-1-mib", std::move(big));

    // One run hashes all the files. Only digests are printed, so the loop below pairs lines with
    // inputs purely by order.
    std::vector<std::string> args{"--no-names", "--num-threads", "1"};
    for (const auto& [name, bytes] : inputs) {
        korvel_testkit::write_file(dir_ / name, bytes);
        args.push_back((dir_ / name).string());
    }
    auto r = korvel_testkit::run_process(*b3sum_, args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::size_t at = 0;
    for (const auto& [name, bytes] : inputs) {
        // The check must stop the test, as an end of npos would make the substring and the next
        // position meaningless.
        const auto end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "b3sum gave fewer lines than inputs";
        EXPECT_EQ(to_hex(hash(bytes)), r.out.substr(at, end - at)) << name;
        at = end + 1;
    }
}

TEST_F(Blake3AgainstB3sum, ExtendedOutputKeyedAndDerivedKeyModes) {
    const Bytes input = pattern(4097);
    korvel_testkit::write_file(dir_ / "in", input);
    const std::string file = (dir_ / "in").string();

    // The lengths lie on both sides of the 32-byte default digest and the 64-byte output block;
    // 131 needs a third block.
    for (std::size_t length : {1u, 31u, 33u, 64u, 65u, 131u}) {
        Bytes out(length);
        Hasher().update(input).finalize_into(out);
        EXPECT_EQ(to_hex(std::span<const std::uint8_t>(out)),
                  b3sum({"--no-names", "--length", std::to_string(length), file}))
            << length;
    }

    Key key;
    // The phrase has exactly 32 characters, the BLAKE3 key size, so the literal's closing zero is
    // not copied.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>("whats the Elvish word for friend"[i]);
    // b3sum reads the raw key from standard input in this mode, which is why the data goes in as a
    // file.
    EXPECT_EQ(to_hex(Hasher::keyed(key).update(input).finalize()),
              b3sum({"--no-names", "--keyed", file}, std::string(key.begin(), key.end())));

    // The derived key depends on the context as well as the input, so both sides must get the
    // identical string.
    const std::string context = "BLAKE3 2019-12-27 16:29:52 test vectors context";
    EXPECT_EQ(to_hex(Hasher::derive_key(context).update(input).finalize()),
              b3sum({"--no-names", "--derive-key", context, file}));
}

}  // namespace
}  // namespace blake3_test
}  // namespace korvel_base::blake3
