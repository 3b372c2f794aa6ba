#include "zip/inflate.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace korvel_skp::zip::inflate {

namespace {

// Decoding tables. An entry is one 32-bit word: bits 0-7 the bits its code takes (for a link,
// the first level's width), bits 8-11 the extra bits of a length or distance (for a link, the
// width of its second level), flags in bits 12-14 and 31, the value in bits 16-30 (a literal
// byte, a length or distance base, a code-length symbol, or a link's first entry).
constexpr std::uint32_t link_flag = 1u << 12;
constexpr std::uint32_t end_flag = 1u << 13;
constexpr std::uint32_t invalid_flag = 1u << 14;
constexpr std::uint32_t literal_flag = 1u << 31;

constexpr unsigned literal_root = 11;
constexpr unsigned distance_root = 8;
constexpr unsigned length_code_root = 7;
// Second levels: a complete code under a first-level entry whose second level has 2^w entries
// holds at least w + 1 of its symbols, so 286 literal/length symbols need at most 915 entries
// (w <= 4) and 30 distance symbols at most 416 (w <= 7).
constexpr std::size_t literal_entries = (std::size_t{1} << literal_root) + 1024;
constexpr std::size_t distance_entries = (std::size_t{1} << distance_root) + 512;

constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t length_code_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class CodeKind : std::uint8_t { CodeLengths, Literals, Distances };

constexpr std::uint32_t invalid_entry = invalid_flag | 1;

std::uint32_t entry_for(CodeKind kind, unsigned symbol, unsigned bits) {
    switch (kind) {
    case CodeKind::CodeLengths: return symbol << 16 | bits;
    case CodeKind::Literals:
        if (symbol < 256) return literal_flag | symbol << 16 | bits;
        if (symbol == 256) return end_flag | bits;
        if (symbol < 286) return std::uint32_t{length_base[symbol - 257]} << 16 | std::uint32_t{length_extra[symbol - 257]} << 8 | bits;
        return invalid_flag | bits;
    case CodeKind::Distances:
        if (symbol < 30) return std::uint32_t{distance_base[symbol]} << 16 | std::uint32_t{distance_extra[symbol]} << 8 | bits;
        return invalid_flag | bits;
    }
    return invalid_flag | bits;
}

// The table of the canonical code with lengths `lengths` (0: no code), indexed by the next bits
// of the stream (first bit lowest), or false where the code is refused: over-subscribed, or
// incomplete unless it is a literal/length or distance code whose longest code has 1 bit. A code
// with no lengths at all decodes as an error after one bit, and the code-length code as length 0.
bool build_table(std::uint32_t* table, std::size_t capacity, unsigned root, const std::uint8_t* lengths, unsigned count,
                 CodeKind kind) {
    unsigned per_length[16] = {};
    for (unsigned s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    unsigned longest = 15;
    while (longest > 0 && per_length[longest] == 0) --longest;
    const std::size_t first_level = std::size_t{1} << root;
    if (longest == 0) {
        std::fill(table, table + first_level, kind == CodeKind::CodeLengths ? entry_for(kind, 0, 1) : invalid_entry);
        return true;
    }
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = 2 * left - static_cast<int>(per_length[len]);
        if (left < 0) return false;
    }
    if (left > 0) {
        if (kind == CodeKind::CodeLengths || longest != 1) return false;
        std::fill(table, table + first_level, invalid_entry);
    }

    unsigned offsets[16];
    offsets[1] = 0;
    for (unsigned len = 1; len < 15; ++len) offsets[len + 1] = offsets[len] + per_length[len];
    std::uint16_t sorted[288];
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);

    const unsigned root_mask = static_cast<unsigned>(first_level - 1);
    unsigned code = 0;  // the next canonical code, its bits reversed
    unsigned index = 0;
    std::size_t next_second = first_level;
    unsigned prefix = ~0u, second_start = 0, second_width = 0;
    // The first level is filled a length at a time: table[0, filled) holds every code so far at
    // each place whose low bits are the code (a place that begins a longer code is written when
    // that length comes), and doubling it repeats them for the next length's bit.
    std::size_t filled = 1;
    const auto widen = [&](std::size_t to) {
        for (; filled < to; filled *= 2) std::memcpy(table + filled, table, filled * sizeof *table);
    };
    for (unsigned len = 1; len <= longest; ++len) {
        widen(std::size_t{1} << std::min(len, root));
        for (unsigned k = per_length[len]; k > 0; --k) {
            const std::uint32_t entry = entry_for(kind, sorted[index++], len);
            if (len <= root) {
                table[code] = entry;
            } else {
                if ((code & root_mask) != prefix) {
                    // A second level wide enough for every code under this prefix: the codes
                    // left at each length fill it once it has room for all of them.
                    prefix = code & root_mask;
                    unsigned width = len - root;
                    int space = 1 << width;
                    while (width + root < longest) {
                        space -= static_cast<int>(width + root == len ? k : per_length[width + root]);
                        if (space <= 0) break;
                        ++width;
                        space <<= 1;
                    }
                    if (next_second + (std::size_t{1} << width) > capacity) return false;
                    second_start = static_cast<unsigned>(next_second);
                    second_width = width;
                    next_second += std::size_t{1} << width;
                    table[prefix] = second_start << 16 | width << 8 | link_flag | root;
                }
                for (std::size_t i = code >> root; i < (std::size_t{1} << second_width); i += std::size_t{1} << (len - root))
                    table[second_start + i] = entry;
            }
            unsigned step = 1u << (len - 1);
            while (code & step) step >>= 1;
            code = step != 0 ? (code & (step - 1)) + step : 0;
        }
    }
    widen(first_level);
    return true;
}

std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t v;
    std::memcpy(&v, at, 8);
    return v;  // little-endian hosts only
}

// Room a round of the fast loop may write: two literals and a match's copy (see copy_match).
constexpr std::size_t fast_room = 2 + 258 + 32;
// Input a round may load: two 8-byte refills.
constexpr std::size_t fast_input = 16;

}  // namespace

enum class Mode : std::uint8_t { Header, Stored, Codes, Literal, Match, Done, Starved, Failed };

struct Decoder {
    const std::uint8_t* begin;
    const std::uint8_t* in;
    const std::uint8_t* end;
    std::uint64_t bits = 0;  // the next `count` bits of the stream, first bit lowest
    unsigned count = 0;      // at most 63; above it, only bits of the stream or zeros
    Mode mode = Mode::Header;
    bool last = false;
    bool fixed_tables = false;
    bool bmi2 = __builtin_cpu_supports("bmi2");
    std::uint8_t literal = 0;
    std::uint32_t stored_left = 0;
    std::uint32_t match_length = 0;
    std::uint32_t match_distance = 0;
    std::uint32_t literals[literal_entries];
    std::uint32_t distances[distance_entries];

    explicit Decoder(std::span<const std::uint8_t> input)
        : begin(input.data()), in(input.data()), end(input.data() + input.size()) {}

    void refill_word() {
        bits |= load64(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
    }
    void refill() {
        if (end - in >= 8) {
            refill_word();
            return;
        }
        while (count < 56 && in < end) {
            bits |= std::uint64_t{*in++} << count;
            count += 8;
        }
    }
    // Whether the stream has `n` more bits (n <= 56); they are then in `bits`.
    bool have(unsigned n) {
        if (count < n) refill();
        return count >= n;
    }
    void drop(unsigned n) {
        bits >>= n;
        count -= n;
    }
    std::uint64_t consumed() const { return static_cast<std::uint64_t>(in - begin) - (count >> 3); }

    // The entry of the next code in `table`, when the stream has all of its bits.
    bool decode(const std::uint32_t* table, unsigned root, std::uint32_t& entry) {
        refill();
        entry = table[bits & ((1u << root) - 1)];
        if (entry & link_flag)
            entry = table[(entry >> 16) + ((bits >> root) & ((1u << ((entry >> 8) & 15)) - 1))];
        return (entry & 0xFF) <= count;
    }

    bool fixed();
    Mode dynamic();
    bool fast(std::uint8_t*& out, std::uint8_t* out_end, const std::uint8_t* buffer);
    StepResult run(std::uint8_t* buffer, std::uint8_t* out, std::uint8_t* out_end, bool probe);
};

void DecoderDelete::operator()(Decoder* decoder) const { std::default_delete<Decoder>{}(decoder); }

DecoderPtr make_decoder(std::span<const std::uint8_t> input) {
    try {
        return DecoderPtr(std::make_unique<Decoder>(input).release());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::uint64_t consumed(const Decoder& decoder) { return decoder.consumed(); }

bool Decoder::fixed() {
    if (fixed_tables) return true;
    std::uint8_t lengths[288 + 32];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::fill(lengths + 288, lengths + 320, 5);
    fixed_tables = build_table(literals, literal_entries, literal_root, lengths, 288, CodeKind::Literals) &&
                   build_table(distances, distance_entries, distance_root, lengths + 288, 32, CodeKind::Distances);
    return fixed_tables;
}

// The code lengths and tables of a dynamic block: Codes, Failed, or Starved when the input ends
// first.
Mode Decoder::dynamic() {
    fixed_tables = false;
    if (!have(14)) return Mode::Starved;
    const unsigned literal_count = static_cast<unsigned>(bits & 31) + 257;
    const unsigned distance_count = static_cast<unsigned>((bits >> 5) & 31) + 1;
    const unsigned code_count = static_cast<unsigned>((bits >> 10) & 15) + 4;
    drop(14);
    if (literal_count > 286 || distance_count > 30) return Mode::Failed;
    std::uint8_t code_lengths[19] = {};
    for (unsigned i = 0; i < code_count; ++i) {
        if (!have(3)) return Mode::Starved;
        code_lengths[length_code_order[i]] = static_cast<std::uint8_t>(bits & 7);
        drop(3);
    }
    std::uint32_t length_table[1u << length_code_root];
    if (!build_table(length_table, std::size(length_table), length_code_root, code_lengths, 19, CodeKind::CodeLengths))
        return Mode::Failed;
    std::uint8_t lengths[286 + 30];
    const unsigned total = literal_count + distance_count;
    unsigned n = 0;
    while (n < total) {
        std::uint32_t entry;
        if (!decode(length_table, length_code_root, entry)) return Mode::Starved;
        const unsigned symbol = entry >> 16, code_bits = entry & 0xFF;
        if (symbol < 16) {
            drop(code_bits);
            lengths[n++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        const unsigned extra = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
        if (!have(code_bits + extra)) return Mode::Starved;
        drop(code_bits);
        if (symbol == 16 && n == 0) return Mode::Failed;
        const unsigned repeat = (symbol == 18 ? 11 : 3) + static_cast<unsigned>(bits & ((1u << extra) - 1));
        drop(extra);
        if (n + repeat > total) return Mode::Failed;
        const std::uint8_t value = symbol == 16 ? lengths[n - 1] : 0;
        std::fill(lengths + n, lengths + n + repeat, value);
        n += repeat;
    }
    if (lengths[256] == 0) return Mode::Failed;
    if (!build_table(literals, literal_entries, literal_root, lengths, literal_count, CodeKind::Literals) ||
        !build_table(distances, distance_entries, distance_root, lengths + literal_count, distance_count, CodeKind::Distances))
        return Mode::Failed;
    return Mode::Codes;
}

namespace {

// A match of `length` bytes from `distance` back, where the buffer has room for 32 bytes and
// for its length and 16 bytes more. Most matches are at most 32 bytes long, and they are copied
// without a loop.
inline void copy_match(std::uint8_t* out, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = out - distance;
    std::uint8_t* const stop = out + length;
    if (distance >= 16) {
        std::memcpy(out, from, 16);
        std::memcpy(out + 16, from + 16, 16);
        if (length <= 32) return;
        out += 32;
        from += 32;
        do {
            std::memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < stop);
    } else if (distance >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + 8, from + 8, 8);
        for (out += 16, from += 16; out < stop; out += 8, from += 8) std::memcpy(out, from, 8);
    } else {
        // Eight bytes one at a time make a word of the repeating pattern, then the word is
        // written at the largest multiple of the distance it holds.
        for (int i = 0; i < 8; ++i) out[i] = from[i];
        std::uint64_t pattern;
        std::memcpy(&pattern, out, 8);
        constexpr std::uint8_t strides[8] = {8, 8, 8, 6, 8, 5, 6, 7};
        const std::size_t stride = strides[distance];
        for (out += stride; out < stop; out += stride) std::memcpy(out, &pattern, 8);
    }
}

// The same, exactly: nothing is written past its end.
inline void copy_exact(std::uint8_t* out, std::size_t distance, std::size_t length) {
    const std::uint8_t* from = out - distance;
    if (distance >= 8) {
        for (; length >= 8; length -= 8, out += 8, from += 8) std::memcpy(out, from, 8);
    }
    for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
}

// Codes of a Huffman block while the step has room for a round and the input a margin; false on
// a damaged stream. Ends at an end of block with the mode set to Header. The bit buffer is held in
// locals, since the output's byte stores could otherwise alias it.
[[gnu::always_inline]] inline bool fast_codes(Decoder& decoder, std::uint8_t*& out_ref, std::uint8_t* const out_end,
                                              const std::uint8_t* const buffer) {
    std::uint8_t* out = out_ref;
    const std::uint8_t* at = decoder.in;
    const std::uint8_t* const end = decoder.end;
    std::uint64_t held = decoder.bits;
    unsigned have_bits = decoder.count;
    const std::uint32_t* const lit = decoder.literals;
    const std::uint32_t* const dist = decoder.distances;
    constexpr std::uint64_t literal_mask = (1u << literal_root) - 1, distance_mask = (1u << distance_root) - 1;
    const auto refill = [&] {
        held |= load64(at) << have_bits;
        at += (63 - have_bits) >> 3;
        have_bits |= 56;
    };
    const auto take = [&](unsigned n) {
        held >>= n;
        have_bits -= n;
    };
    // The entry of the next code is looked up as soon as the code before is taken, while at
    // least the first level's bits are held, so that its load overlaps the work before it.
    bool ok = true;
    if (static_cast<std::size_t>(end - at) < fast_input) return true;
    refill();
    std::uint32_t e = lit[held & literal_mask];
    while (static_cast<std::size_t>(out_end - out) >= fast_room && static_cast<std::size_t>(end - at) >= fast_input) {
        refill();
        if (e & literal_flag) {
            take(e & 0xFF);
            *out++ = static_cast<std::uint8_t>(e >> 16);
            e = lit[held & literal_mask];
            if (e & literal_flag) {
                take(e & 0xFF);
                *out++ = static_cast<std::uint8_t>(e >> 16);
                e = lit[held & literal_mask];
                if (e & literal_flag) {
                    take(e & 0xFF);
                    *out++ = static_cast<std::uint8_t>(e >> 16);
                    e = lit[held & literal_mask];
                    continue;
                }
            }
        }
        if (e & (link_flag | end_flag | invalid_flag)) [[unlikely]] {
            if (e & link_flag) {
                e = lit[(e >> 16) + ((held >> literal_root) & ((1u << ((e >> 8) & 15)) - 1))];
                if (e & literal_flag) {
                    take(e & 0xFF);
                    *out++ = static_cast<std::uint8_t>(e >> 16);
                    e = lit[held & literal_mask];
                    continue;
                }
            }
            if (e & (end_flag | invalid_flag)) {
                if (e & invalid_flag) {
                    ok = false;
                    break;
                }
                take(e & 0xFF);
                decoder.mode = Mode::Header;
                break;
            }
        }
        unsigned code_bits = e & 0xFF, extra = (e >> 8) & 15;
        const std::size_t length = (e >> 16) + ((held >> code_bits) & ((1u << extra) - 1));
        take(code_bits + extra);
        refill();
        std::uint32_t d = dist[held & distance_mask];
        if (d & (link_flag | invalid_flag)) [[unlikely]] {
            if (d & link_flag) d = dist[(d >> 16) + ((held >> distance_root) & ((1u << ((d >> 8) & 15)) - 1))];
            if (d & invalid_flag) {
                ok = false;
                break;
            }
        }
        code_bits = d & 0xFF;
        extra = (d >> 8) & 15;
        const std::size_t distance = (d >> 16) + ((held >> code_bits) & ((1u << extra) - 1));
        take(code_bits + extra);
        e = lit[held & literal_mask];
        if (distance > static_cast<std::size_t>(out - buffer)) {
            ok = false;
            break;
        }
        copy_match(out, distance, length);
        out += length;
    }
    out_ref = out;
    decoder.in = at;
    decoder.bits = held;
    decoder.count = have_bits;
    return ok;
}

// The same compiled for processors with BMI2, whose shifts by a variable count need no count
// register, and for any other.
[[gnu::target("bmi2")]] bool fast_codes_bmi2(Decoder& decoder, std::uint8_t*& out, std::uint8_t* out_end, const std::uint8_t* buffer) {
    return fast_codes(decoder, out, out_end, buffer);
}

bool fast_codes_plain(Decoder& decoder, std::uint8_t*& out, std::uint8_t* out_end, const std::uint8_t* buffer) {
    return fast_codes(decoder, out, out_end, buffer);
}

}  // namespace

bool Decoder::fast(std::uint8_t*& out, std::uint8_t* out_end, const std::uint8_t* buffer) {
    return bmi2 ? fast_codes_bmi2(*this, out, out_end, buffer) : fast_codes_plain(*this, out, out_end, buffer);
}

StepResult Decoder::run(std::uint8_t* const buffer, std::uint8_t* out, std::uint8_t* const out_end, const bool probe) {
    std::uint8_t* const start = out;
    // With no room, one byte is still decoded (and not written), and the step goes on until the
    // next is due, so that a damaged code after it is still found.
    bool spare = probe;
    const auto made = [&] { return static_cast<std::uint64_t>(out - start) + (probe && !spare ? 1 : 0); };
    const auto starve = [&] {
        // Every byte left is read and the next step makes no progress.
        mode = Mode::Starved;
        in = end;
        bits = 0;
        count = 0;
        return StepResult{StepStatus::More, made()};
    };
    const auto failed = [&] {
        mode = Mode::Failed;
        return StepResult{StepStatus::Failed, 0};
    };
    for (;;) {
        switch (mode) {
        case Mode::Header: {
            if (last) {
                drop(count & 7);
                mode = Mode::Done;
                return {StepStatus::End, made()};
            }
            if (!have(3)) return starve();
            last = bits & 1;
            const unsigned type = (bits >> 1) & 3;
            drop(3);
            if (type == 0) {
                drop(count & 7);
                in -= count >> 3;
                bits = 0;
                count = 0;
                if (end - in < 4) return starve();
                const unsigned length = in[0] | in[1] << 8, complement = in[2] | in[3] << 8;
                if (length != (~complement & 0xFFFF)) return failed();
                in += 4;
                stored_left = length;
                mode = Mode::Stored;
            } else if (type == 1) {
                if (!fixed()) return failed();
                mode = Mode::Codes;
            } else if (type == 2) {
                mode = dynamic();
                if (mode == Mode::Starved) return starve();
                if (mode == Mode::Failed) return failed();
            } else {
                return failed();
            }
            break;
        }
        case Mode::Stored: {
            if (stored_left == 0) {
                mode = Mode::Header;
                break;
            }
            if (in == end) return starve();
            if (out == out_end) {
                if (!spare) return {StepStatus::More, made()};
                spare = false;
                ++in;
                --stored_left;
                break;
            }
            const std::size_t n = std::min({static_cast<std::size_t>(stored_left), static_cast<std::size_t>(out_end - out),
                                            static_cast<std::size_t>(end - in)});
            std::memcpy(out, in, n);
            out += n;
            in += n;
            stored_left -= static_cast<std::uint32_t>(n);
            break;
        }
        case Mode::Codes: {
            if (static_cast<std::size_t>(out_end - out) >= fast_room && static_cast<std::size_t>(end - in) >= fast_input) {
                if (!fast(out, out_end, buffer)) return failed();
                break;
            }
            std::uint32_t e;
            if (!decode(literals, literal_root, e)) return starve();
            const unsigned code_bits = e & 0xFF;
            if (e & literal_flag) {
                drop(code_bits);
                literal = static_cast<std::uint8_t>(e >> 16);
                mode = Mode::Literal;
                break;
            }
            if (e & invalid_flag) return failed();
            if (e & end_flag) {
                drop(code_bits);
                mode = Mode::Header;
                break;
            }
            unsigned extra = (e >> 8) & 15;
            if (!have(code_bits + extra)) return starve();
            match_length = (e >> 16) + static_cast<std::uint32_t>((bits >> code_bits) & ((1u << extra) - 1));
            drop(code_bits + extra);
            std::uint32_t d;
            if (!decode(distances, distance_root, d)) return starve();
            if (d & invalid_flag) return failed();
            const unsigned distance_bits = d & 0xFF;
            extra = (d >> 8) & 15;
            if (!have(distance_bits + extra)) return starve();
            match_distance = (d >> 16) + static_cast<std::uint32_t>((bits >> distance_bits) & ((1u << extra) - 1));
            drop(distance_bits + extra);
            mode = Mode::Match;
            break;
        }
        case Mode::Literal:
            if (out == out_end) {
                if (!spare) return {StepStatus::More, made()};
                spare = false;
            } else {
                *out++ = literal;
            }
            mode = Mode::Codes;
            break;
        case Mode::Match: {
            if (out == out_end && !spare) return {StepStatus::More, made()};
            if (match_distance > static_cast<std::size_t>(out - buffer)) return failed();
            if (out == out_end) {
                spare = false;
                if (--match_length == 0) mode = Mode::Codes;
                break;
            }
            const std::size_t n = std::min(static_cast<std::size_t>(match_length), static_cast<std::size_t>(out_end - out));
            copy_exact(out, match_distance, n);
            out += n;
            match_length -= static_cast<std::uint32_t>(n);
            if (match_length == 0) mode = Mode::Codes;
            break;
        }
        case Mode::Done: return {StepStatus::End, 0};
        case Mode::Starved: return {StepStatus::More, 0};
        case Mode::Failed: return {StepStatus::Failed, 0};
        }
    }
}

StepResult step(Decoder& decoder, std::uint8_t* buffer, std::uint64_t written, std::uint64_t room) {
    std::uint8_t* const out = buffer + written;
    return decoder.run(buffer, out, out + room, room == 0);
}

}  // namespace korvel_skp::zip::inflate
