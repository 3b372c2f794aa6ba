// Seeds of the QuickLZ targets, written by the block writer: stored and compressed blocks with
// short and long headers, every token form, and one of each fault the decoders refuse.

#include <string>

#include "korvel_testkit/qlz_writer.hpp"
#include "seeds.hpp"

namespace korvel_fuzz::seeds::qlz_seeds {

namespace {

namespace qlz = korvel_testkit::qlz;
using qlz::Token;

// Gives exactly n bytes by cycling through the 45-character phrase, so byte 45 is the 't' of byte
// 0 again. Beyond the first 45 bytes all of it repeats, which gives a compressor matches to find.
Bytes repeated_text(std::size_t n) {
    const std::string_view phrase = "the quick brown fox jumps over the lazy dog; ";
    Bytes out;
    while (out.size() < n) out.push_back(static_cast<std::uint8_t>(phrase[out.size() % phrase.size()]));
    return out;
}

}  // namespace

void add_qlz_seeds(std::map<std::string, SeedSet>& out) {
    // Kept without a choice byte, since both targets below take the same blocks.
    std::vector<std::pair<std::string, Bytes>> blocks;
    blocks.emplace_back("stored_short", qlz::stored_block(repeated_text(40)));
    blocks.emplace_back("stored_long", qlz::stored_block(repeated_text(5000)));
    blocks.emplace_back("compressed_short", qlz::compress(repeated_text(200)));
    blocks.emplace_back("compressed_long", qlz::compress(repeated_text(20000)));
    // A decoded length of 100 would fit in one byte, so the long form has to be asked for.
    blocks.emplace_back("compressed_long_header", qlz::compress(repeated_text(100), {.header = qlz::HeaderForm::Long}));
    {
        // Matches take a distance and a length. Eight literals must come first, or distance 8
        // would reach before the output. Lengths over 8 overlap: the match of 18 copies bytes it
        // has itself just written. The output comes to 8 + 3 + 3 + 18 + 33 + 258 + 1 = 324 bytes.
        qlz::Payload payload;
        payload.literals("abcdefgh");
        payload.match(8, 3, Token::OneByte).match(8, 3, Token::TwoByteFixed).match(8, 18, Token::TwoByteShort);
        payload.match(8, 33, Token::ThreeByte).match(8, 258, Token::FourByte).literal('z');
        blocks.emplace_back("every_token", qlz::compressed_block(payload));
        // Works on a copy, so this block and the next differ from "every_token" only in the zeros
        // at the end: three here, four there.
        qlz::Payload trailing = payload;
        trailing.trailing(std::vector<std::uint8_t>{0, 0, 0});
        blocks.emplace_back("trailing_3", qlz::compressed_block(trailing));
        qlz::Payload too_many = payload;
        too_many.trailing(std::vector<std::uint8_t>{0, 0, 0, 0});
        blocks.emplace_back("trailing_4", qlz::compressed_block(too_many));
    }
    {
        // Distance 5 with only two bytes written points three bytes before the start of the
        // output.
        qlz::Payload before;
        before.literals("ab").match(5, 3);
        blocks.emplace_back("match_before_output", qlz::compressed_block(before));
        // The tokens yield 3 + 40 = 43 bytes against a stated length of 10, so the match starts
        // inside the output and runs past its end.
        qlz::Payload past;
        past.literals("abc").match(3, 40);
        blocks.emplace_back("match_past_end", qlz::compressed_block(past, {.decoded_len = 10}));
    }
    blocks.emplace_back("flags", qlz::stored_block(repeated_text(8), {.flags = 0x0C}));
    // The header says 200 bytes while the block holds 8 bytes of data; the next seed is off by
    // just one in the decoded length, 9 for 8.
    blocks.emplace_back("stored_len", qlz::stored_block(repeated_text(8), {.stored_len = 200}));
    blocks.emplace_back("decoded_len", qlz::stored_block(repeated_text(8), {.decoded_len = 9}));
    blocks.emplace_back("decoded_huge", qlz::compress(repeated_text(64), {.header = qlz::HeaderForm::Long,
                                                                          .decoded_len = 0xFFFFFFF0u}));
    blocks.emplace_back("truncated", Bytes{0x4F, 0x09});

    // The decoded-length limit is picked by the first byte: 4 KiB, 64 KiB, 1 MiB, 16 MiB.
    for (const char* target : {"qlz_block", "qlz_stream"}) {
        SeedSet& seeds = out[target];
        // Choice 1 is the 64 KiB limit, which leaves room for the largest output here, 20000
        // bytes.
        for (const auto& [name, block] : blocks) seeds.emplace_back(name, with_choice(1, block));
        // 5000 bytes are over the 4096 of choice 0, so this block, sound in itself, meets the
        // limit. The next one has 300000 bytes, over 64 KiB but within the 1 MiB of choice 2.
        seeds.emplace_back("stored_long_4k", with_choice(0, qlz::stored_block(repeated_text(5000))));
        seeds.emplace_back("compressed_1m", with_choice(2, qlz::compress(repeated_text(300000))));
    }
}

}  // namespace korvel_fuzz::seeds::qlz_seeds
