// Reading PGM headers and rows through a fixed-size buffer per stream.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "internal.h"
#include "testing.h"

#if VORLIM_TARGET_CLONES && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vorlim {
namespace {

// Space, or TAB LF VT FF CR, which are 9 to 13. False for EOF.
bool is_space(int c) { return c == ' ' || static_cast<unsigned>(c - '\t') < 5; }

bool is_digit(int c) { return static_cast<unsigned>(c - '0') < 10; }

// A pipe holds 64 KiB by default, so a fast reader waits on the writer after
// every 64 KiB; a larger pipe lets both run. Asking is all: failure (not a
// pipe, over the system's limit, not Linux) changes nothing.
void enlarge_pipe(std::FILE* file) {
#ifdef F_SETPIPE_SZ
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISFIFO(info.st_mode)) {
        (void)fcntl(fileno(file), F_SETPIPE_SZ, 1 << 20);
    }
#else
    (void)file;
#endif
}

// Buffered reading of one stream. Short reads (from a pipe) are retried by
// fread until the buffer is full or the input ends; only end of file with
// bytes still missing counts as truncation.
class Reader {
public:
    explicit Reader(Stream& s) : s_(s) {
        if (!s_.in) {
            s_.in.reset(allocate(kBufferSize, "an input buffer"));
            enlarge_pipe(s_.file);
        }
    }

    std::size_t available() const { return s_.in_end - s_.in_pos; }
    const unsigned char* data() const { return s_.in.get() + s_.in_pos; }
    void consume(std::size_t n) { s_.in_pos += n; }

    // Keeps the unread bytes and appends more; returns how many were added,
    // 0 at end of file. A read error ends the program.
    std::size_t refill() {
        unsigned char* buf = s_.in.get();
        std::size_t kept = available();
        std::memmove(buf, buf + s_.in_pos, kept);
        s_.in_pos = 0;
        s_.in_end = kept;
        std::size_t got = std::fread(buf + kept, 1, kBufferSize - kept, s_.file);
        if (got == 0 && std::ferror(s_.file)) {
            pm_error("error reading %s: %s", s_.where.c_str(), std::strerror(errno));
        }
        s_.in_end += got;
        return got;
    }

    // The next byte, or EOF.
    int get() {
        if (s_.in_pos == s_.in_end && refill() == 0) return EOF;
        return s_.in[s_.in_pos++];
    }

    int peek() {
        if (s_.in_pos == s_.in_end && refill() == 0) return EOF;
        return s_.in[s_.in_pos];
    }

private:
    Stream& s_;
};

// Parses the header fields; every failure names the field and the file.
class HeaderParser {
public:
    explicit HeaderParser(Stream& s) : s_(s), in_(s) {}

    int read_magic() {
        int c1 = in_.get();
        if (c1 == EOF) pm_error("%s is empty: expected a PGM image", where());
        int c2 = in_.get();
        char magic[2] = {static_cast<char>(c1), static_cast<char>(c2)};
        if (c1 != 'P' || c2 < '1' || c2 > '7') {
            pm_error("bad magic number %s in %s: not a PGM image, which starts with "
                     "'P2' or 'P5'",
                     quoted(magic, c2 == EOF ? 1 : 2).c_str(), where());
        }
        const char* kind = nullptr;
        if (c2 == '1' || c2 == '4') kind = "a PBM (bitmap)";
        if (c2 == '3' || c2 == '6') kind = "a PPM (color)";
        if (c2 == '7') kind = "a PAM (arbitrary map)";
        if (kind != nullptr) {
            pm_error("%s is %s image, not a PGM (grayscale) image: convert it to "
                     "grayscale first",
                     where(), kind);
        }
        int next = in_.peek();
        if (next != EOF && !is_space(next) && next != '#') {
            pm_error("bad header in %s: no whitespace after the magic number 'P%c'",
                     where(), c2);
        }
        return c2 == '2' ? kPlain : kRaw;
    }

    // Reads one decimal field from 1 to max. The last field (maxval) must be
    // followed by exactly one whitespace byte, or by a comment whose closing
    // LF or CR takes its place; the raster starts right after it.
    unsigned long read_field(const char* field, unsigned long max, bool last) {
        skip_space_and_comments(field);
        std::string token;
        unsigned long value = 0;
        bool bad = false;
        for (int c = in_.peek(); c != EOF && !is_space(c) && c != '#';
             c = in_.peek()) {
            if (bad && token.size() > kShownTokenBytes) break;  // shown enough
            in_.get();
            // Only what a message shows is kept: leading zeros are valid
            // and may go on for gigabytes.
            if (token.size() <= kShownTokenBytes) token += static_cast<char>(c);
            if (bad) continue;
            if (!is_digit(c)) {
                bad = true;
            } else {
                value = value * 10 + static_cast<unsigned long>(c - '0');
                bad = value > max;  // stops long before unsigned long wraps
            }
        }
        if (bad || value == 0) {
            pm_error("bad %s %s in %s: must be a whole number from 1 to %lu", field,
                     quoted(token.data(), token.size(), kShownTokenBytes).c_str(),
                     where(), max);
        }
        if (last) end_header();
        return value;
    }

private:
    static constexpr std::size_t kShownTokenBytes = 20;

    const char* where() const { return s_.where.c_str(); }

    void skip_space_and_comments(const char* field) {
        for (;;) {
            int c = in_.peek();
            if (c == EOF) {
                pm_error("premature end of file in %s: the header ends before the %s",
                         where(), field);
            }
            if (c == '#') {
                skip_comment(field);
            } else if (is_space(c)) {
                in_.get();
            } else {
                return;
            }
        }
    }

    // Skips a comment through its closing LF or CR.
    void skip_comment(const char* field) {
        for (int c = in_.get(); c != '\n' && c != '\r'; c = in_.get()) {
            if (c == EOF) {
                pm_error("premature end of file in %s: the header ends in a comment "
                         "before the %s",
                         where(), field);
            }
        }
    }

    void end_header() {
        int c = in_.get();
        if (c == '#') {
            skip_comment("raster");
        } else if (c == EOF) {
            pm_error("premature end of file in %s: the header ends before the raster",
                     where());
        }
        // Otherwise c is the one whitespace byte: read_field stopped at it.
    }

    Stream& s_;
    Reader in_;
};

// Bytes left to read in a regular file, or -1 if unknown (a pipe, a device).
long long bytes_left(Stream& s) {
    struct stat info {};
    if (fstat(fileno(s.file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    long long position = ftello(s.file);
    if (position < 0) return -1;
    long long buffered = static_cast<long long>(s.in_end - s.in_pos);
    return static_cast<long long>(info.st_size) - (position - buffered);
}

[[noreturn]] void premature_end(const Stream& s, int column, int cols,
                                bool plain) {
    if (plain) {
        pm_error("premature end of file in %s at row %d of %d, sample %d of %d",
                 s.where.c_str(), s.next_row + 1, s.rows, column + 1, cols);
    }
    pm_error("premature end of file in %s at row %d of %d", s.where.c_str(),
             s.next_row + 1, s.rows);
}

void read_raw_row(Stream& s, gray* row, int cols, bool wide) {
    Reader in(s);
    const std::size_t width = wide ? 2 : 1;
    const auto total = static_cast<std::size_t>(cols);
    std::size_t done = 0;
    while (done < total) {
        if (in.available() < width && in.refill() == 0) {
            premature_end(s, static_cast<int>(done), cols, false);
        }
        std::size_t n = std::min(in.available() / width, total - done);
        if (wide) {
            widen_pairs(in.data(), row + done, n);
        } else {
            widen_bytes(in.data(), row + done, n);
        }
        in.consume(n * width);
        done += n;
    }
}

// One plain sample, byte by byte through the buffer: handles every case,
// refills, the end of the file and every error.
gray read_plain_sample(Stream& s, Reader& in, int column, int cols) {
    int c = in.get();
    while (is_space(c)) c = in.get();
    if (c == EOF) premature_end(s, column, cols, true);
    unsigned long long value = 0;
    bool digits = is_digit(c);
    while (is_digit(c)) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > 0xffffffffULL) {
            pm_error("sample too large in %s at row %d of %d, sample %d of %d: "
                     "at most 4294967295",
                     s.where.c_str(), s.next_row + 1, s.rows, column + 1, cols);
        }
        c = in.get();
    }
    if (!digits || (c != EOF && !is_space(c))) {
        char found = static_cast<char>(c);
        pm_error("bad sample in %s at row %d of %d, sample %d of %d: found %s, "
                 "expected a decimal number",
                 s.where.c_str(), s.next_row + 1, s.rows, column + 1, cols,
                 quoted(&found, 1).c_str());
    }
    return static_cast<gray>(value);
}

// The 8 bytes at p as one word, the first byte lowest.
inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap64(bytes);
#endif
    return bytes;
}

// The value of 1 to 8 digits at p, known to be digits, with 8 bytes
// readable from p.
inline gray digits_value(const unsigned char* p, int digits) {
    const std::uint64_t bytes = load8(p);
    // The digits' values into the top bytes, zeros (leading zeros) below;
    // then pairs, quads and octets of digits are combined.
    std::uint64_t v = (bytes - '0' * 0x0101010101010101ULL) << (8 * (8 - digits));
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ffULL;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffffULL;
    v = (v * 10000 + (v >> 32)) & 0xffffffffULL;
    return static_cast<gray>(v);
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

#if VORLIM_TARGET_CLONES && defined(__x86_64__)

// Bit i set where byte i of the 32 at p is a digit, and where it is
// whitespace; (x - a) <= b unsigned is a <= x <= a + b.
__attribute__((target("avx2"))) inline void classify32(const unsigned char* p,
                                                        std::uint32_t& digits,
                                                        std::uint32_t& spaces) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8('0'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i c = _mm256_sub_epi8(x, _mm256_set1_epi8('\t'));
    const __m256i is_s =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(c, _mm256_set1_epi8(4)), c),
                        _mm256_cmpeq_epi8(x, _mm256_set1_epi8(' ')));
    digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_d));
    spaces = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_s));
}

// The block sums use 256-bit vectors with the AVX-512 masks: 512-bit ones
// would lower the clock of the scalar code around them.
#define VORLIM_AVX512BW __attribute__((target("avx512f,avx512bw,avx512vl,avx2")))

// The digit values of the 32 bytes at from, in the lanes of at, and 0 in
// the others. A lane that is off is not loaded, so bytes before a block
// may be named without being touched.
VORLIM_AVX512BW inline __m256i digit_values(__mmask32 at, const unsigned char* from) {
    return _mm256_maskz_sub_epi8(at, _mm256_maskz_loadu_epi8(at, from),
                                 _mm256_set1_epi8('0'));
}

// 10 * d per byte, as 8 * d + 2 * d; the 16-bit shift moves no bit across
// bytes, as every byte is at most 9.
VORLIM_AVX512BW inline __m256i times_ten(__m256i d) {
    return _mm256_add_epi8(_mm256_slli_epi16(d, 3), _mm256_add_epi8(d, d));
}

// The sums of the digits of the block at p, whose digit mask is digits:
// vals[i] is the value of the last (up to) 4 digits of the run of digits
// that ends at byte i (entries at other bytes are not meaningful). Bytes
// before p count as non-digits and are not read. All 64 are computed at
// once, in place of a chain of multiplies per sample:
//   t[i] = d[i] + 10 * d[i-1]           where bytes i-1 and i are digits
//   v[i] = t[i] + 100 * t[i-2]          where bytes i-2 .. i are digits
// with d the digit values, 0 at other bytes, and t[i-2] including d[i-3]
// only where bytes i-3 .. i-2 are digits. Every sum stays below 10000.
VORLIM_AVX512BW void block_values(const unsigned char* p, std::uint64_t digits,
                                  std::uint16_t* vals) {
    // Bit i of atk: byte i - k is a digit of the block.
    const std::uint64_t at1 = digits << 1, at2 = digits << 2, at3 = digits << 3;
    const std::uint64_t run2 = digits & at1, run3 = run2 & at2, pair_before = at2 & at3;
    const __m256i hundred = _mm256_set1_epi16(100);
    // Two 32-byte halves, each widened to 16-bit sums in two 16-byte quarters.
    for (std::size_t first = 0; first < 64; first += 32) {
        const unsigned char* const q = p + first;
        auto lanes = [first](std::uint64_t mask) {
            return static_cast<__mmask32>(mask >> first);
        };
        const __m256i d0 = digit_values(lanes(digits), q),
                      d1 = digit_values(lanes(at1), q - 1),
                      d2 = digit_values(lanes(at2), q - 2),
                      d3 = digit_values(lanes(at3), q - 3);
        const __m256i t = _mm256_mask_add_epi8(d0, lanes(run2), d0, times_ten(d1));
        const __m256i t_before =
            _mm256_mask_add_epi8(d2, lanes(pair_before), d2, times_ten(d3));
        const __m128i t8[2] = {_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)};
        const __m128i b8[2] = {_mm256_castsi256_si128(t_before),
                               _mm256_extracti128_si256(t_before, 1)};
        for (std::size_t quarter = 0; quarter < 2; ++quarter) {
            const std::size_t at = first + 16 * quarter;
            const __m256i t16 = _mm256_cvtepu8_epi16(t8[quarter]);
            const __m256i v = _mm256_mask_add_epi16(
                t16, static_cast<__mmask16>(run3 >> at), t16,
                _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b8[quarter]), hundred));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(vals + at), v);
        }
    }
}

// Parses samples 64 bytes at a time from p, which follows a delimiter (so
// is not inside a sample), into row[column..cols), with 72 bytes readable
// from each block start. A block is classified into a digit mask and a
// whitespace mask; a sample starts at a digit after a non-digit and ends at
// the whitespace byte after its last digit, which it consumes, as the
// byte-by-byte reader does. Only samples whose delimiter comes before the
// block's first byte that is neither (an error or a comment, for the
// byte-by-byte reader to report) are taken, and only of up to 8 digits.
// With kVectorValues, a block whose samples all have 1 to 4 digits takes
// their values from block_values.
// Returns just past the last delimiter consumed; the caller goes on there.
template <bool kVectorValues>
__attribute__((target("avx2,bmi,bmi2,popcnt"))) const unsigned char* parse_plain_blocks(
    const unsigned char* p, const unsigned char* end, gray* row, int& column, int cols) {
    // Locals, not column and row[column]: a store through row could alias
    // column, which would make each sample wait for the previous one's
    // store to reach memory.
    gray* out = row + column;
    gray* const out_end = row + cols;
    // vals[i]: the value of the digits of the run ending at byte i, from
    // block_values.
    alignas(64) std::uint16_t vals[64];
    while (end - p >= 72 && out < out_end) {
        std::uint32_t d_lo, s_lo, d_hi, s_hi;
        classify32(p, d_lo, s_lo);
        classify32(p + 32, d_hi, s_hi);
        const std::uint64_t digits = std::uint64_t{d_hi} << 32 | d_lo;
        const std::uint64_t spaces = std::uint64_t{s_hi} << 32 | s_lo;
        const std::uint64_t other = ~(digits | spaces);
        const std::uint64_t before_other = (other & (0 - other)) - 1;  // all if none
        std::uint64_t ends = spaces & (digits << 1) & before_other;
        // Samples pair up in order: every digit run but the last before the
        // first other byte ends at a whitespace byte.
        std::ptrdiff_t n = __builtin_popcountll(ends);
        if (n > out_end - out) n = out_end - out;
        const unsigned char* next = p;
        bool short_samples = false;  // every sample 1 to 4 digits
        if constexpr (kVectorValues) {
            // Bit i of runN: bytes i - N + 1 .. i are digits.
            const std::uint64_t run2 = digits & digits << 1, run4 = run2 & run2 << 2;
            const std::uint64_t run5 = run4 & digits << 4;
            short_samples = (ends & run5 << 1) == 0;
        }
        if (short_samples) {
            if (n > 0) {
                block_values(p, digits, vals);
                const std::uint64_t taken_from = ends;
                for (std::ptrdiff_t i = 0; i < n; ++i) {
                    *out++ = vals[__builtin_ctzll(ends) - 1];
                    ends &= ends - 1;
                }
                // Just past the last delimiter taken.
                next = p + 64 - __builtin_clzll(taken_from ^ ends);
            }
        } else {
            std::uint64_t starts = digits & ~(digits << 1);
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                const int first = __builtin_ctzll(starts);
                const int stop = __builtin_ctzll(ends);
                if (stop - first > 8) {  // long: byte by byte
                    column = static_cast<int>(out - row);
                    return next;
                }
                *out++ = digits_value(p + first, stop - first);
                starts &= starts - 1;
                ends &= ends - 1;
                next = p + stop + 1;
            }
        }
        if (next == p) {
            if (digits != 0 || other != 0) break;  // the sample crosses, or other
            next = p + 64;                         // whitespace only
        }
        p = next;
    }
    column = static_cast<int>(out - row);
    return p;
}

// Set before main runs, maybe before the processor's features are known
// to __builtin_cpu_supports: hence __builtin_cpu_init first.
const hooks::PlainParsing kPlainParsingSupported = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") ||
        !__builtin_cpu_supports("bmi2") || !__builtin_cpu_supports("popcnt")) {
        return hooks::PlainParsing::samples;
    }
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) {
        return hooks::PlainParsing::blocks;
    }
    return hooks::PlainParsing::vector_blocks;
}();
#else
const hooks::PlainParsing kPlainParsingSupported = hooks::PlainParsing::samples;
#endif
hooks::PlainParsing g_plain_parsing = kPlainParsingSupported;  // changed only by the hook

}  // namespace

hooks::PlainParsing hooks::set_plain_parsing(PlainParsing wanted) {
    g_plain_parsing = std::min(wanted, kPlainParsingSupported);
    return g_plain_parsing;
}

namespace {

// Runs of samples in the common form are parsed in one loop over the
// buffer, with the position in a local, 64 bytes at a time where the
// processor allows; at the first sample that is not, the byte-by-byte
// reader takes that one sample, with its refills and errors, and the loop
// resumes.
void read_plain_row(Stream& s, gray* row, int cols) {
    Reader in(s);
    int column = 0;
    while (column < cols) {
        const unsigned char* const start = in.data();
        const unsigned char* const end = start + in.available();
        const unsigned char* p = start;
        while (column < cols) {
#if VORLIM_TARGET_CLONES && defined(__x86_64__)
            if (g_plain_parsing != hooks::PlainParsing::samples) {
                p = g_plain_parsing == hooks::PlainParsing::vector_blocks
                        ? parse_plain_blocks<true>(p, end, row, column, cols)
                        : parse_plain_blocks<false>(p, end, row, column, cols);
                if (column == cols) break;
            }
#endif
            const unsigned char* next = parse_plain_sample(p, end, row[column]);
            if (next == nullptr) break;
            p = next;
            ++column;
        }
        in.consume(static_cast<std::size_t>(p - start));
        if (column < cols) {
            row[column] = read_plain_sample(s, in, column, cols);
            ++column;
        }
    }
}

}  // namespace
}  // namespace vorlim

void pgm_readpgminit(std::FILE* file, int* colsP, int* rowsP, gray* maxvalP,
                     int* formatP) {
    vorlim::Stream& s = vorlim::stream_of(file);
    vorlim::HeaderParser header(s);
    int format = header.read_magic();
    auto cols = static_cast<int>(header.read_field("width", 2147483647, false));
    auto rows = static_cast<int>(header.read_field("height", 2147483647, false));
    auto maxval = static_cast<gray>(header.read_field("maxval", 65535, true));
    s.rows = rows;
    s.next_row = 0;

    // A wide image in a regular file too short for its first row fails here,
    // before the caller allocates rows that the file cannot fill: a tiny file
    // announcing a huge width costs no memory. Narrower images are left to
    // the row reads, which report the same truncation after the header.
    long long left = vorlim::bytes_left(s);
    long long first_row = format == vorlim::kRaw
                              ? static_cast<long long>(cols) * (maxval > 255 ? 2 : 1)
                              : 2LL * cols - 1;  // one digit and a space a sample
    if (first_row > static_cast<long long>(vorlim::kBufferSize) && left >= 0 &&
        left < first_row) {
        vorlim::premature_end(s, 0, cols, false);
    }
    *colsP = cols;
    *rowsP = rows;
    *maxvalP = maxval;
    *formatP = format;
}

void pgm_readpgmrow(std::FILE* file, gray* row, int cols, gray maxval, int format) {
    vorlim::Stream& s = vorlim::stream_of(file);
    if (format == vorlim::kRaw) {
        vorlim::read_raw_row(s, row, cols, maxval > 255);
    } else if (format == vorlim::kPlain) {
        vorlim::read_plain_row(s, row, cols);
    } else {
        pm_error("internal error: unknown format code %d", format);
    }
    ++s.next_row;
}
