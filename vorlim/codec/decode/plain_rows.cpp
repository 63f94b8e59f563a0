// Reading plain (P2) rows: decimal samples separated by whitespace.
#include <cstdint>

#include "decoder.h"
#include "failure.h"
#include "plain_blocks.h"
#include "plain_digits.h"
#include "plain_rows.h"

namespace vorlim {
namespace {

// One plain sample, byte by byte through the buffer: handles every case,
// refills, the end of the file and every error.
gray read_plain_sample(Reader& in, int column, int cols) {
    const Input& input = in.input();
    int c = in.get();
    while (is_space(c)) c = in.get();
    if (c == EOF) premature_end(input, input.next_row + 1, column + 1, cols);
    unsigned long long value = 0;
    bool digits = is_digit(c);
    while (is_digit(c)) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xffffffffULL) {
            fail_at(Outcome::malformed, input.next_row + 1, column + 1,
                    "sample too large in %s %s: at most 4294967295", input.where(),
                    location(input.next_row + 1, input.rows, column + 1, cols).c_str());
        }
        c = in.get();
    }
    if (!digits || (c != EOF && !is_space(c))) {
        char found = static_cast<char>(c);
        fail_at(Outcome::malformed, input.next_row + 1, column + 1,
                "bad sample in %s %s: found %s, expected a decimal number", input.where(),
                location(input.next_row + 1, input.rows, column + 1, cols).c_str(),
                quoted(&found, 1).c_str());
    }
    return static_cast<gray>(value);
}

// The common case of read_plain_sample, straight from the buffer: p points
// at whitespace or a sample, end ends the valid bytes. Reads whitespace, 1 to
// 7 digits and one whitespace byte, with 8 bytes from the first digit before
// end, and returns just past them; anything else returns nullptr, and
// read_plain_sample takes over at p. The digits are found and summed eight
// bytes at a time, without a branch per digit, whose mispredictions would
// cost more than the parsing.
inline const unsigned char* parse_plain_sample(const unsigned char* p,
                                               const unsigned char* end, gray& sample) {
    while (p < end && is_space(*p)) ++p;
    if (end - p < 8) return nullptr;
    const std::uint64_t bytes = load8(p);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t values = bytes - '0' * kOnes;  // per byte, if no borrow
    // High bit set in each byte that is not a digit: below '0' (borrow or
    // wrap past 0x7f) or above '9' (+ 0x76 carries into the high bit).
    const std::uint64_t non_digits =
        (values | (values + 0x76 * kOnes) | bytes) & 0x80 * kOnes;
    if (non_digits == 0) return nullptr;  // 8 or more digits
    const int digits = __builtin_ctzll(non_digits) / 8;
    if (digits == 0 || !is_space(p[digits])) return nullptr;
    sample = digits_value(p, digits);
    return p + digits + 1;
}

// The ways of parsing, fastest first: blocks whose sums are packed into the
// row without a loop per sample, for samples of up to 5 digits (AVX-512
// VBMI and VBMI2), blocks whose samples of up to 4 digits are summed all at
// once (AVX-512BW), the same for up to 5 digits in AVX2 (packed into the
// row by byte shuffles, and fixed layouts 16 at a time), 64-byte blocks
// classified at once (AVX2) with the digits of each sample summed on its
// own (never chosen, as the AVX2 sums need no more; kept for the tests and
// benchmarks to compare with), and a sample at a time.
constexpr PlainParser kPlainParsers[] = {
#if CPU_X86
    {"blocks packing the whole block's sums",
     cpu::features_named(VORLIM_PLAIN_BLOCKS_FEATURES "," VORLIM_COMPRESSED_SUMS_FEATURES),
     parse_blocks_packing_sums},
    {"blocks summing the whole block",
     cpu::features_named(VORLIM_PLAIN_BLOCKS_FEATURES "," VORLIM_BLOCK_SUMS_FEATURES),
     parse_blocks_summing_whole_block},
    {"blocks summing the whole block in AVX2", cpu::features_named(VORLIM_PLAIN_BLOCKS_FEATURES),
     parse_blocks_summing_whole_block_avx2},
    {"blocks summing each sample", cpu::features_named(VORLIM_PLAIN_BLOCKS_FEATURES),
     parse_blocks_summing_each_sample},
#endif
    {"samples", 0, nullptr},
};

}  // namespace

cpu::Dispatch<PlainParser> g_plain_parsers(kPlainParsers);

// Runs of samples in the common form are parsed in one loop over the
// buffer, with the position in a local, 64 bytes at a time where the
// processor allows; at the first sample that is not, the byte-by-byte
// reader takes that one sample, with its refills and errors, and the loop
// resumes.
void read_plain_row(Reader& in, gray* row, int cols) {
    const auto blocks = g_plain_parsers.chosen().blocks;
    int column = 0;
    while (column < cols) {
        const unsigned char* const start = in.data();
        const unsigned char* const end = start + in.available();
        const unsigned char* p = start;
        while (column < cols) {
            if (blocks != nullptr) {
                p = blocks(p, end, row, column, cols);
                if (column == cols) break;
            }
            const unsigned char* next = parse_plain_sample(p, end, row[column]);
            if (next == nullptr) break;
            p = next;
            ++column;
        }
        in.consume(static_cast<std::size_t>(p - start));
        if (column < cols) {
            row[column] = read_plain_sample(in, column, cols);
            ++column;
        }
    }
}

}  // namespace vorlim
