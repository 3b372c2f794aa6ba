/*
 * Checks the list of recent files from memory to its stored JSON form and back. References are raw
 * path bytes written as lower-case hex, so that names which are not valid text survive. The
 * encoder and the reader enforce the same limits on count, length, absolute paths and duplicates,
 * and remember trims the list so that its result can still be encoded. The small builders below
 * paste their arguments into the JSON unchecked, which lets the cases feed the reader malformed
 * input.
 */
#include "korvel_app/history/recents.hpp"

#include <gtest/gtest.h>

#include <string>

#include "korvel_testkit/testkit.hpp"

namespace history_recents_test {
using namespace korvel_app::history;

namespace {

// The extra text goes in just before the closing brace, so it must bring its own leading comma.
std::string entry(std::string_view hex, std::string_view extra = "") {
    return R"({"bytes":")" + std::string(hex) + R"(","encoding":"unix-hex")" + std::string(extra) + "}";
}

std::string document(std::string_view entries_json) {
    return R"({"data":{"entries":[)" + std::string(entries_json) + R"(]},"schema_version":1,"store":"recents"})";
}

// The references are all different, so a list of 129 is refused for its count and not as a
// duplicate.
std::string list_entries(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ",";
        out += entry(hex_of("/f" + std::to_string(i)));
    }
    return out;
}

// The size includes the leading slash and must be at least 1, because size - 1 is unsigned and
// would wrap.
RecentReference long_reference(char fill, std::size_t size) { return "/" + std::string(size - 1, fill); }

}  // namespace

TEST(RecentsDocument, ExactBytesOfOneEntry) {
    auto text = recents_document({"/tmp/a.vuve"});
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(*text,
              R"({"data":{"entries":[{"bytes":"2f746d702f612e76757665","encoding":"unix-hex"}]},"schema_version":1,"store":"recents"})");
    EXPECT_EQ(*recents_document({}), R"({"data":{"entries":[]},"schema_version":1,"store":"recents"})");
    // Bytes that are not text survive unchanged.
    const RecentReference raw = std::string("/tmp/\xFF\x01\xC3(", 9);
    // The round trip covers bytes that JSON text could not carry directly, such as 0xFF and an
    // incomplete UTF-8 sequence.
    EXPECT_EQ(*read_recents(*recents_document({raw})), RecentList{raw});
}

TEST(RecentsReader, RefusalsAndDecoding) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // An empty expected text means the document is accepted. The order of the checks shows in the
    // messages: the entry 5 has neither key and is refused for its encoding, and length is checked
    // before the hex digits. The length limit is 4096 bytes, which is 8192 hex characters.
    const Case cases[] = {
        {"entries missing", R"({"data":{},"schema_version":1,"store":"recents"})", "Missing recent entries"},
        {"entries not an array", R"({"data":{"entries":{}},"schema_version":1,"store":"recents"})", "Missing recent entries"},
        {"128 entries", document(list_entries(128)), ""},
        {"129 entries", document(list_entries(129)), "Too many recent references"},
        {"other encoding", document(R"({"bytes":"2f61","encoding":"utf-16"})"), "Unknown source encoding"},
        {"encoding missing", document(R"({"bytes":"2f61"})"), "Unknown source encoding"},
        {"entry not an object", document("5"), "Unknown source encoding"},
        {"bytes missing", document(R"({"encoding":"unix-hex"})"), "Missing source bytes"},
        {"bytes a number", document(R"({"bytes":1,"encoding":"unix-hex"})"), "Missing source bytes"},
        {"bytes empty", document(entry("")), "Invalid source length"},
        {"bytes odd", document(entry("2f6")), "Invalid source length"},
        {"8192 characters", document(entry(hex_of(long_reference('a', 4096)))), ""},
        {"8194 characters", document(entry(hex_of(long_reference('a', 4097)))), "Invalid source length"},
        {"upper-case hex", document(entry("2F61")), "Invalid path hex"},
        {"not hex", document(entry("2fzz")), "Invalid path hex"},
        {"relative", document(entry(hex_of("a/b"))), "Invalid or duplicate absolute source reference"},
        {"zero byte", document(entry("2f0061")), "Invalid or duplicate absolute source reference"},
        {"duplicate", document(entry("2f61") + "," + entry("2f61")), "Invalid or duplicate absolute source reference"},
        {"wrong store", R"({"data":{"entries":[]},"schema_version":1,"store":"window"})", "Invalid state store identifier"},
    };
    for (const auto& c : cases) {
        auto got = read_recents(c.text);
        EXPECT_EQ(got ? std::string() : got.error(), c.expected) << c.name;
    }
    // An unknown key in an entry, here title, is ignored, and the order of the entries is kept.
    auto decoded = read_recents(document(entry("2f61", R"(,"title":"kept")") + "," + entry("2f62")));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (RecentList{"/a", "/b"}));
}

TEST(RecentsEncoder, RefusesWhatTheReaderWould) {
    struct Case {
        const char* name;
        RecentList list;
        std::string expected;
    };
    RecentList too_many;
    for (int i = 0; i < 129; ++i) too_many.push_back("/f" + std::to_string(i));
    // The empty reference is not absolute either, but the length check comes first and decides the
    // message.
    const Case cases[] = {
        {"129 references", too_many, "Recent references exceed limits"},
        {"empty reference", {""}, "Recent references exceed limits"},
        {"4097 bytes", {long_reference('a', 4097)}, "Recent references exceed limits"},
        {"4096 bytes", {long_reference('a', 4096)}, ""},
        {"relative", {"a"}, "Invalid or duplicate absolute source reference"},
        {"duplicate", {"/a", "/a"}, "Invalid or duplicate absolute source reference"},
    };
    for (const auto& c : cases) {
        auto got = recents_document(c.list);
        EXPECT_EQ(got ? std::string() : got.error(), c.expected) << c.name;
    }
}

TEST(RecentsRemember, FrontOrderAndLimits) {
    RecentList list{"/a", "/b", "/c", "/d"};
    // A reference already in the list moves to the front instead of appearing twice, and the
    // others keep their order.
    remember(list, "/c");
    EXPECT_EQ(list, (RecentList{"/c", "/a", "/b", "/d"}));

    RecentList full;
    for (int i = 0; i < 128; ++i) full.push_back("/f" + std::to_string(i));
    remember(full, "/new");
    ASSERT_EQ(full.size(), 128u);
    EXPECT_EQ(full.front(), "/new");
    // The new entry would make 129, so the oldest one, /f127, is dropped from the end.
    EXPECT_EQ(full.back(), "/f126");

    // 4096-byte references: 256 + 64 × (40 + 8192) = 527104 is too much; 31 of them fit.
    RecentList long_list;
    // The fill characters run from '0' to 'W', so none of these equals the 'Z' reference added
    // next.
    for (int i = 0; i < 40; ++i) long_list.push_back(long_reference(static_cast<char>('0' + i), 4096));
    remember(long_list, long_reference('Z', 4096));
    // Each entry costs 40 plus twice its length, here 8232, on top of 256. 31 entries come to
    // 255448 and 32 would come to 263680, which is over the limit.
    ASSERT_EQ(long_list.size(), 31u);
    EXPECT_EQ(long_list.front(), long_reference('Z', 4096));
    EXPECT_EQ(long_list[1], long_reference('0', 4096));
    EXPECT_TRUE(recents_document(long_list));

    RecentList alone;
    remember(alone, long_reference('Y', 4096));
    EXPECT_EQ(alone.size(), 1u);

    RecentList unchanged{"/a"};
    // A reference that is too long or empty is ignored without an error; once in the list, it
    // would make the encoder refuse the whole document.
    remember(unchanged, long_reference('x', 4097));
    remember(unchanged, "");
    EXPECT_EQ(unchanged, RecentList{"/a"});

    RecentList batch{"/a", "/b"};
    // Operations take effect in the order they are applied, so Clear drops /a and /b but not the
    // /c remembered after it.
    apply_operation(batch, Clear{});
    apply_operation(batch, Remember{"/c"});
    EXPECT_EQ(batch, RecentList{"/c"});
    apply_operation(batch, Forget{"/c"});
    EXPECT_TRUE(batch.empty());
}

TEST(RecentsHex, Pairs) {
    EXPECT_EQ(*decode_hex_pair("2f"), 0x2f);
    EXPECT_EQ(*decode_hex_pair("ff"), 0xff);
    // Upper-case digits are refused, so each byte has just one spelling. A wrong length has its
    // own message.
    EXPECT_EQ(decode_hex_pair("FF").error(), "Invalid path hex");
    EXPECT_EQ(decode_hex_pair("g0").error(), "Invalid path hex");
    EXPECT_EQ(decode_hex_pair("2").error(), "Invalid hex pair");
    EXPECT_EQ(decode_hex_pair("2ff").error(), "Invalid hex pair");
    // The length is given because the first byte is zero and would otherwise end the string at
    // once.
    EXPECT_EQ(hex_of(std::string("\x00\x0a\xff", 3)), "000aff");
}

TEST(RecentsReference, CanonicalPathBytes) {
    korvel_testkit::TempDir dir;
    korvel_testkit::write_file(dir / "model.vuve", "x");
    // The directory must exist, since the path below goes through sub and back out of it.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "model.vuve", dir / "link.vuve");
    // The expected path is resolved as well, because the temporary directory may itself lie behind
    // a symbolic link.
    const std::string canonical = std::filesystem::canonical(dir / "model.vuve").native();
    EXPECT_EQ(*reference_for(dir / "sub" / ".." / "link.vuve"), canonical);
    EXPECT_EQ(path_of(canonical), std::filesystem::path(canonical));

    auto missing = reference_for(dir / "missing.vuve");
    // Reading the error of a result that holds a value is undefined, so the test stops here if the
    // lookup succeeded.
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().fmt(), "source.unavailable: No such file or directory (os error 2)");
}
}  // namespace history_recents_test
