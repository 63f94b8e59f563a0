// The plain row reader through the decoder, parsing a sample at a time and
// in 64-byte blocks (with and without the vector sums): all must read the
// same samples, stop at the same byte (which the next row shows) and fail
// with the same message, on inputs that put every kind of token at every
// offset of a block and of the read buffer, read like a file and like a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "decoder.h"
#include "support/not_run.h"
#include "support/pgm.h"
#include "testing.h"

namespace vorlim {
// GoogleTest names an entry by its name, not its bytes.
void PrintTo(const PlainParser& way, std::ostream* os) { *os << way.name; }
}  // namespace vorlim

namespace {

struct Outcome {
    std::vector<gray> samples;  // every row read, in order
    std::string failure;        // empty if every row was read

    bool operator==(const Outcome& o) const {
        return samples == o.samples && failure == o.failure;
    }
};

using Way = const vorlim::PlainParser*;

// The sample-at-a-time loop, which every processor runs.
Way samples() { return &*(vorlim::g_plain_parsers.end() - 1); }

// The faster ways that this processor has; each is compared with the
// sample-at-a-time loop.
std::vector<Way> block_parsings() {
    std::vector<Way> ways;
    for (const vorlim::PlainParser& way : vorlim::g_plain_parsers) {
        if (&way != samples() && cpu::supports(way.needs)) ways.push_back(&way);
    }
    return ways;
}

// Every way this processor has.
std::vector<Way> every_parsing() {
    std::vector<Way> ways = block_parsings();
    ways.push_back(samples());
    return ways;
}

// A comparison with no block parser to compare compares nothing: it skips.
// The sample-at-a-time loop alone is then tested against the expected samples.
constexpr const char* kNoBlockParsers =
    "not run here: plain parsing by blocks needs a build with vector code and a processor "
    "with avx2";

// Reads the rows of the image in source, or until a failure, parsing in
// the given way, through the decoder as the program does.
Outcome read_source(vorlim::Source& source, Way way) {
    vorlim::g_plain_parsers.use(way);
    Outcome outcome;
    vorlim::Decoder decoder(source, vorlim::Naming{});
    vorlim::Header header;
    vorlim::Status status = decoder.read_header(header);
    std::vector<gray> row(static_cast<std::size_t>(status.ok() ? header.cols : 0));
    for (int r = 0; r < header.rows && status.ok(); ++r) {
        status = decoder.read_row(row.data(), header.cols, header.maxval, header.format);
        if (status.ok()) outcome.samples.insert(outcome.samples.end(), row.begin(), row.end());
    }
    outcome.failure = status.message();
    vorlim::g_plain_parsers.use(nullptr);
    return outcome;
}

// The image in bytes read as from a regular file, in the given way.
Outcome read_plain(const std::string& bytes, Way way) {
    vorlim::MemorySource source(bytes.data(), bytes.size());
    return read_source(source, way);
}

// Bytes that come as from a pipe that a writer fills a chunk at a time,
// each written once the reader has taken the one before, so that every read
// ends where a chunk ends; the bytes after the last chunk come in one more.
class ChunkedSource : public vorlim::Source {
public:
    ChunkedSource(const std::string& bytes, const std::vector<std::size_t>& chunks)
        : bytes_(bytes), chunks_(chunks) {}

    long read(unsigned char* to, std::size_t room) override {
        if (chunk_left_ == 0) {
            chunk_left_ = next_ < chunks_.size() ? chunks_[next_++] : bytes_.size();
        }
        const std::size_t n = std::min({room, chunk_left_, bytes_.size() - done_});
        std::memcpy(to, bytes_.data() + done_, n);
        done_ += n;
        chunk_left_ -= n;
        return static_cast<long>(n);
    }
    bool exact() const override { return true; }

private:
    const std::string& bytes_;
    const std::vector<std::size_t>& chunks_;
    std::size_t next_ = 0;        // the next chunk
    std::size_t chunk_left_ = 0;  // bytes of the current chunk not yet read
    std::size_t done_ = 0;
};

// The image in bytes read as from a pipe filled in chunks, in the given way.
Outcome read_plain_in_chunks(const std::string& bytes, const std::vector<std::size_t>& chunks,
                             Way way) {
    ChunkedSource source(bytes, chunks);
    return read_source(source, way);
}

// Random raster text: numbers of 1 to 12 digits (leading zeros, values over
// 2^32 - 1), most of 1 to `common` digits, whitespace of every kind in runs
// up to well over a block, and with probability `odd` per token a byte that
// is neither.
std::string random_raster(std::mt19937& rng, std::size_t tokens, double odd,
                          std::size_t common) {
    const char spaces[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    const char others[] = {'#', 'a', '-', '+', '\0', '\x80', '\xff', '/', ':', '\x08',
                           '\x0e', '\x1f', '!'};
    std::uniform_real_distribution<double> unit(0, 1);
    std::string text;
    for (std::size_t t = 0; t < tokens; ++t) {
        const double kind = unit(rng);
        std::size_t digits = 1 + rng() % common;
        if (kind < 0.05) digits = 4 + rng() % 6;      // 4 to 9
        if (kind < 0.0002) digits = 10 + rng() % 3;  // 10 to 12, may be too large
        for (std::size_t i = 0; i < digits; ++i) {
            text += static_cast<char>('0' + rng() % 10);
        }
        if (unit(rng) < odd) text += others[rng() % sizeof others];
        std::size_t run = 1;
        const double gap = unit(rng);
        if (gap < 0.1) run = 2 + rng() % 8;
        if (gap < 0.01) run = 60 + rng() % 100;
        for (std::size_t i = 0; i < run; ++i) text += spaces[rng() % sizeof spaces];
    }
    return text;
}

std::string plain_header(int cols, int rows) {
    return "P2\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n255\n";
}

// Each way of this build on its own, the ways this processor lacks skipped
// with what they need.
class PlainReaderWay : public ::testing::TestWithParam<vorlim::PlainParser> {
protected:
    void SetUp() override {
        const std::string why = testing_skip::unless_runs(GetParam(), "plain parser");
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(PlainReaderWay, ValidRasterReadsTheSameAsWritten) {
    // Each row its own whitespace: the row boundary must fall where the
    // byte-by-byte reader puts it. Wider than the 256 KiB buffer as well.
    std::mt19937 rng(1);
    for (int cols : {1, 2, 7, 63, 64, 65, 300, 120000}) {
        const int rows = cols > 1000 ? 2 : 5;
        std::string text = plain_header(cols, rows);
        std::vector<gray> expected;
        for (int i = 0; i < cols * rows; ++i) {
            const auto v = static_cast<gray>(rng() % 3 == 0 ? rng() : rng() % 256);
            std::string digits = std::to_string(v);
            if (rng() % 8 == 0) digits.insert(0, rng() % 5, '0');
            text += digits;
            text += rng() % 9 == 0 ? std::string(1 + rng() % 70, ' ') : std::string(1, '\n');
            expected.push_back(v);
        }
        const Outcome got = read_plain(text, &GetParam());
        EXPECT_EQ(got.failure, "") << cols;
        EXPECT_EQ(got.samples, expected) << cols;
    }
}

// A test's name: the way's name, each byte that is not a letter or a digit
// an underscore.
std::string test_name(const char* way) {
    std::string name = way;
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Ways, PlainReaderWay,
                         ::testing::ValuesIn(vorlim::g_plain_parsers.begin(),
                                             vorlim::g_plain_parsers.end()),
                         [](const auto& test) { return test_name(test.param.name); });

TEST(PlainReader, BlocksAgreeWithTheByteByByteReader) {
    // Random rasters with and without bad bytes, of short samples (as in
    // 8-bit images) or up to 5 digits (16-bit); widths that end rows at
    // every offset of a block, from tiny to wider than the buffer.
    if (block_parsings().empty()) GTEST_SKIP() << kNoBlockParsers;
    std::mt19937 rng(2);
    int failures = 0;
    for (int round = 0; round < 2000; ++round) {
        const int cols = round % 20 == 0 ? 1 + static_cast<int>(rng() % 100000)
                                         : 1 + static_cast<int>(rng() % 90);
        const int rows = cols > 1000 ? 1 : 1 + static_cast<int>(rng() % 6);
        const double odd = round % 3 == 0 ? 0.0 : (round % 3 == 1 ? 0.002 : 0.05);
        // Sometimes too few tokens: the file ends inside the raster, with
        // or without a delimiter after the last sample.
        std::size_t tokens = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
        if (round % 7 == 0) tokens = rng() % (tokens + 1);
        const std::size_t common = round % 2 == 0 ? 3 : 5;
        std::string text =
            plain_header(cols, rows) + random_raster(rng, tokens, odd, common);
        if (round % 5 == 0) {
            while (!text.empty() && text.back() <= ' ') text.pop_back();
        }
        const Outcome bytewise = read_plain(text, samples());
        for (Way way : block_parsings()) {
            const Outcome blocks = read_plain(text, way);
            ASSERT_TRUE(blocks == bytewise)
                << "round " << round << " " << way->name << ": " << blocks.failure
                << " vs " << bytewise.failure << ", " << blocks.samples.size() << " vs "
                << bytewise.samples.size() << " samples";
        }
        failures += bytewise.failure.empty() ? 0 : 1;
    }
    // Both kinds of outcome are exercised.
    EXPECT_GT(failures, 300);
    EXPECT_LT(failures, 1700);
}

TEST(PlainReader, EveryShortSampleReadsAsItsValue) {
    // The whole-block sums of 1 to 4 digits, and packed of 5: every value
    // below 100000, bare and with leading zeros to 4 and 5 digits; the
    // densest blocks, 32 one-digit samples, with rows ending at every
    // offset of a block; and 5 digits beside shorter samples.
    struct Case {
        const char* what;
        int cols;
        int rows;
        std::function<std::string(int)> sample;  // the text of sample i
    };
    const Case cases[] = {
        {"0 to 9999", 10000, 1, [](int i) { return std::to_string(i) + " "; }},
        {"0000 to 9999", 10000, 1,
         [](int i) {
             std::string digits = std::to_string(i);
             return std::string(4 - digits.size(), '0') + digits + "\n";
         }},
        {"one digit, 33 wide", 33, 5, [](int i) { return std::to_string(i % 10) + " "; }},
        {"one digit, 61 wide", 61, 5, [](int i) { return std::to_string(i * 7 % 10) + "\t"; }},
        {"one digit, 3 wide", 3, 50, [](int i) { return std::to_string(i % 10) + " "; }},
        {"10000 to 99999", 90000, 1, [](int i) { return std::to_string(10000 + i) + "\n"; }},
        {"00000 to 09999", 10000, 1,
         [](int i) {
             std::string digits = std::to_string(i);
             return std::string(5 - digits.size(), '0') + digits + " ";
         }},
        {"five digits, 11 wide", 11, 13,
         [](int i) { return std::to_string(65535 - i * 997 % 55536) + " "; }},
        {"five digits and shorter", 37, 7,
         [](int i) { return std::to_string(i % 3 == 0 ? 99999 - i : i % 1000) + "\t"; }},
    };
    for (const Case& c : cases) {
        std::string text = plain_header(c.cols, c.rows);
        std::vector<gray> expected;
        for (int i = 0; i < c.cols * c.rows; ++i) {
            const std::string sample = c.sample(i);
            text += sample;
            expected.push_back(static_cast<gray>(std::stoul(sample)));
        }
        for (Way way : every_parsing()) {
            const Outcome got = read_plain(text, way);
            EXPECT_EQ(got.failure, "") << c.what << " " << way->name;
            EXPECT_EQ(got.samples, expected) << c.what << " " << way->name;
        }
    }
}

TEST(PlainReader, EveryTokenLengthAtEveryBlockOffset) {
    // One long token (1 to 12 digits, or with a bad byte after it) after
    // 0 to 80 bytes of samples and whitespace, then ordinary samples.
    if (block_parsings().empty()) GTEST_SKIP() << kNoBlockParsers;
    for (int lead = 0; lead <= 80; ++lead) {
        for (int digits = 1; digits <= 12; ++digits) {
            for (const char* after : {" ", "\n", "x", "#", ""}) {
                std::string raster;
                for (int i = 0; i < lead; ++i) raster += i % 3 == 2 ? ' ' : '7';
                raster += ' ';
                raster += std::string(static_cast<std::size_t>(digits), '9');
                raster += after;
                for (int i = 0; i < 40; ++i) raster += "12 ";
                const std::string text = plain_header(100, 1) + raster;
                const Outcome bytewise = read_plain(text, samples());
                for (Way way : block_parsings()) {
                    const Outcome blocks = read_plain(text, way);
                    ASSERT_TRUE(blocks == bytewise)
                        << way->name << " " << lead << " " << digits << " '" << after
                        << "': " << blocks.failure << " vs " << bytewise.failure;
                }
            }
        }
    }
}

TEST(PlainReader, EveryByteOfAFixedLayoutChanged) {
    // Samples of exactly 3, 4 or 5 digits and one whitespace byte each, as
    // writers lay out most of a row, taken 16 at a time in a fixed layout:
    // one byte, at each of the first 320 of the raster, changed (another
    // digit, a whitespace byte for a digit, a byte just outside the digits
    // or the whitespace, a byte removed or doubled) must read as the
    // byte-by-byte reader reads it, with rows of several widths ending
    // within and after runs of 16.
    if (block_parsings().empty()) GTEST_SKIP() << kNoBlockParsers;
    const std::string spaces = " \t\n\v\f\r";
    const std::string changes = "07 \r\t/:\x08\x0e\x1f!#";
    std::mt19937 rng(3);
    for (int digits : {3, 4, 5}) {
        const gray power = digits == 3 ? 1000 : digits == 4 ? 10000 : 100000;
        for (int cols : {16, 17, 33, 47, 200}) {
            const int rows = 320 / cols + 2;
            std::string raster;
            for (int i = 0; i < cols * rows; ++i) {
                raster += std::to_string(power + rng() % power).substr(1);
                raster += spaces[i % 16 == 15 ? 2 : rng() % 8 == 0 ? rng() % 6 : 0];
            }
            const std::string header = "P2\n" + std::to_string(cols) + " " +
                                       std::to_string(rows) + "\n65535\n";
            for (std::size_t at = 0; at < 320; ++at) {
                std::vector<std::string> variants = {
                    raster.substr(0, at) + raster.substr(at + 1),
                    raster.substr(0, at + 1) + raster.substr(at)};
                for (char c : changes) {
                    if (c == raster[at]) continue;
                    std::string changed = raster;
                    changed[at] = c;
                    variants.push_back(changed);
                }
                for (const std::string& variant : variants) {
                    const std::string text = header + variant;
                    const Outcome bytewise = read_plain(text, samples());
                    for (Way way : block_parsings()) {
                        const Outcome blocks = read_plain(text, way);
                        ASSERT_TRUE(blocks == bytewise)
                            << way->name << " " << digits << " digits, " << cols
                            << " wide, byte " << at << ": " << blocks.failure << " vs "
                            << bytewise.failure;
                    }
                }
            }
        }
    }
}

// A raster of zero-padded 7-digit samples, each with one whitespace byte:
// the longest the fast path reads, 8 bytes from the first digit.
std::string seven_digit_image(int cols, int rows, unsigned seed) {
    std::mt19937 rng(seed);
    std::string text = "P2\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n65535\n";
    for (int i = 0; i < cols * rows; ++i) {
        const std::string digits = std::to_string(rng() % 65536);
        text += std::string(7 - digits.size(), '0') + digits + (i % cols == cols - 1 ? '\n' : ' ');
    }
    return text;
}

TEST(PlainReader, SevenDigitSamplesEndingAtTheEndOfTheData) {
    // The fast path may read a sample's 8 bytes only where all 8 have
    // arrived. From a source whose reads end at every offset of a sample, each
    // after a longer read that began at the same offset, so that the byte
    // after the data, left from that read, is the whitespace after a
    // sample: a path that took it would read the 7 digits and step past
    // the end. The samples must be the reference reader's.
    const std::string text = seven_digit_image(100, 40, 5);
    const std::size_t header = text.find("\n65535\n") + 7;
    std::vector<std::size_t> chunks;
    std::size_t at = 0;
    // The next chunk, at least min_size bytes, ending at this offset of a sample.
    auto chunk_to = [&](std::size_t offset, std::size_t min_size) {
        std::size_t size = min_size;
        while ((at + size - header) % 8 != offset) ++size;
        chunks.push_back(size);
        at += size;
    };
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t end = 0; end < 8; ++end) {
            chunk_to(start, 16);
            chunk_to(start, 320);
            chunk_to(end, 40);
        }
    }
    ASSERT_LT(at, text.size());
    const std::vector<gray> expected = testing_pgm::decode(text).samples;
    ASSERT_EQ(expected.size(), 4000u);
    for (Way way : every_parsing()) {
        const Outcome got = read_plain_in_chunks(text, chunks, way);
        EXPECT_EQ(got.failure, "") << way->name;
        EXPECT_TRUE(got.samples == expected) << way->name << ": " << got.samples.size()
                                             << " samples";
    }
}

TEST(PlainReader, SevenDigitSampleEndingAtTheEndOfTheBuffer) {
    // A file read into the 256 KiB buffer, with a sample's 7 digits its last
    // bytes: the whitespace after them is past the buffer, where the fast
    // path must not read (the sanitizers see it; without them the samples
    // are compared with the reference reader's).
    std::string text = seven_digit_image(100, 340, 6);
    const std::size_t header = text.find("\n65535\n") + 7;
    // Spaces before the raster put a sample's last digit at the buffer's end.
    constexpr std::size_t kBuffer = std::size_t{256} * 1024;
    const std::size_t lead = (kBuffer - 7 - header) % 8;
    text.insert(header, lead, ' ');
    ASSERT_EQ(text.substr(kBuffer - 8, 9).find_first_not_of("0123456789"), 0u);
    ASSERT_EQ(text.substr(kBuffer - 7, 8).find_first_not_of("0123456789"), 7u);
    const std::vector<gray> expected = testing_pgm::decode(text).samples;
    for (Way way : every_parsing()) {
        const Outcome got = read_plain(text, way);
        EXPECT_EQ(got.failure, "") << way->name;
        EXPECT_TRUE(got.samples == expected) << way->name << ": " << got.samples.size()
                                             << " samples";
    }
}

}  // namespace
