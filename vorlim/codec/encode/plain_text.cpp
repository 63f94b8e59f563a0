// Plain rows as text, the portable way: samples of up to 5 digits from
// tables of whole texts (no division loop, no branch on the length), longer
// ones digit by digit; and lines broken on the text with one 8-byte look
// per line.
#include "plain_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "byte_order.h"
#include "plain_digits.h"

namespace vorlim {
namespace {

// The text of every value below 1000 with its space, lowest byte first,
// and in the top byte the length of that text.
constexpr std::array<std::uint64_t, 1000> make_short_texts() {
    std::array<std::uint64_t, 1000> texts{};
    for (unsigned v = 0; v < 1000; ++v) {
        const unsigned digits = v < 10 ? 1 : v < 100 ? 2 : 3;
        std::uint64_t text = 0;
        unsigned rest = v;
        for (unsigned i = digits; i-- > 0;) {
            text |= std::uint64_t{'0' + rest % 10} << (8 * i);
            rest /= 10;
        }
        text |= std::uint64_t{' '} << (8 * digits);
        texts[v] = text | std::uint64_t{digits + 1} << 56;
    }
    return texts;
}
constexpr std::array<std::uint64_t, 1000> kShortTexts = make_short_texts();

std::size_t format_short(const gray* row, std::size_t n, unsigned char* out) {
    unsigned char* p = out;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t text = kShortTexts[row[i]];
        store8(p, text);  // the length byte is overwritten by the next sample
        p += text >> 56;
    }
    return static_cast<std::size_t>(p - out);
}

// Three digits, leading zeros included, and a space, for every value below
// 1000, lowest byte first.
constexpr std::array<std::uint32_t, 1000> make_padded_texts() {
    std::array<std::uint32_t, 1000> texts{};
    for (unsigned v = 0; v < 1000; ++v) {
        texts[v] = ('0' + v / 100) | ('0' + v / 10 % 10) << 8 | ('0' + v % 10) << 16 |
                   std::uint32_t{' '} << 24;
    }
    return texts;
}
constexpr std::array<std::uint32_t, 1000> kPaddedTexts = make_padded_texts();

// Samples below 100000, from the two tables: v = 1000 hi + lo, and for
// v >= 1000 the digits of hi (1 or 2) followed by those of lo padded to 3.
// Both cases are computed and one chosen, without a branch on the length.
std::size_t format_five(const gray* row, std::size_t n, unsigned char* out) {
    unsigned char* p = out;
    for (std::size_t i = 0; i < n; ++i) {
        const gray v = row[i];
        const gray hi = v / 1000, lo = v % 1000;
        const std::uint64_t high = kShortTexts[hi];
        const auto high_digits = static_cast<unsigned>(high >> 56) - 1;
        // Where hi has one digit its space is ored into lo's first digit,
        // which it leaves as it is: every digit has the bit of ' ' set.
        const std::uint64_t long_text =
            (high & 0xffff) | std::uint64_t{kPaddedTexts[lo]} << (8 * high_digits);
        const std::uint64_t short_text = kShortTexts[lo];
        const bool is_short = hi == 0;
        store8(p, is_short ? short_text : long_text);
        p += is_short ? short_text >> 56 : high_digits + 4;
    }
    return static_cast<std::size_t>(p - out);
}

// Any sample, digit by digit.
std::size_t format_long(const gray* row, std::size_t n, unsigned char* out) {
    unsigned char* p = out;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char digits[10];
        std::size_t length = 0;
        gray v = row[i];
        do {
            digits[length++] = static_cast<unsigned char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (length > 0) *p++ = digits[--length];
        *p++ = ' ';
    }
    return static_cast<std::size_t>(p - out);
}

// Where the last space or newline is in text[from..to], or -1.
inline std::ptrdiff_t last_separator(const unsigned char* text, std::ptrdiff_t from,
                                     std::ptrdiff_t to) {
    // Digits have bit 4 set, space and newline do not: 8 bytes at once.
    if (to - 7 >= from) {
        const std::uint64_t separators = ~load8(text + to - 7) & 0x1010101010101010ULL;
        // The last one's byte is 7 - (leading zero bits) / 8, as each
        // byte's bit 4 is tested.
        if (separators != 0) return to - (__builtin_clzll(separators) >> 3);
        to -= 8;
    }
    for (; to >= from; --to) {
        if (text[to] == ' ') return to;
    }
    return -1;
}

}  // namespace

std::size_t format_portably(const gray* row, std::size_t n, gray maxval, unsigned char* out) {
    if (maxval < 1000) return format_short(row, n, out);
    if (maxval < 100000) return format_five(row, n, out);
    return format_long(row, n, out);
}

namespace {

// The ways of formatting, fastest first.
constexpr PlainFormatter kPlainFormatters[] = {
#if CPU_X86
    {"avx512", cpu::features_named(VORLIM_PLAIN_TEXT_AVX512_FEATURES), format_avx512},
    {"avx2", cpu::features_named(VORLIM_PLAIN_TEXT_AVX2_FEATURES), format_avx2},
#endif
    {"portable", 0, format_portably},
};

}  // namespace

cpu::Dispatch<PlainFormatter> g_plain_formatters(kPlainFormatters);

std::size_t format_samples(const gray* row, std::size_t n, gray maxval, unsigned char* out) {
    return g_plain_formatters.chosen().format(row, n, maxval, out);
}

std::ptrdiff_t break_lines(unsigned char* text, std::ptrdiff_t line_start,
                           std::ptrdiff_t end) {
    // While the text from line_start to the last sample is longer than a
    // line, the line ends at the last space that leaves it at most
    // kPlainLineMax long. Samples have at most 10 digits, so there is one.
    while (end - 1 - line_start > kPlainLineMax) {
        const std::ptrdiff_t from = line_start > 0 ? line_start + 1 : 0;
        const std::ptrdiff_t at = last_separator(text, from, line_start + kPlainLineMax);
        text[at] = '\n';
        line_start = at + 1;
    }
    return line_start;
}

}  // namespace vorlim
