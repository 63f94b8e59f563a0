// The plain row writer through the encoder, in memory, in every way this
// processor can format samples, against the sample-at-a-time writer it
// replaced: the same bytes for widths around every vector and piece
// boundary, samples of every digit count, and lines broken at every
// position. And, through the operations, the check that both writers make
// of every row (no sample above maxval) and how a failed write to a stream
// the caller opened is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "cpu_features.h"
#include "encoder.h"
#include "raw_rows.h"
#include "support/not_run.h"
#include "support/pgm.h"
#include "support/run.h"
#include "vorlim.h"

namespace vorlim {
// GoogleTest names an entry by its name, not its bytes.
void PrintTo(const PlainFormatter& way, std::ostream* os) { *os << way.name; }
}  // namespace vorlim

namespace {

using Way = const vorlim::PlainFormatter*;

// Every way of formatting this processor has.
std::vector<Way> formattings() {
    std::vector<Way> ways;
    for (const vorlim::PlainFormatter& way : vorlim::g_plain_formatters) {
        if (cpu::supports(way.needs)) ways.push_back(&way);
    }
    return ways;
}

// The rows as the writer wrote them before: each sample's digits, then a
// space, or a newline where the sample would make the line longer than 70
// characters; a newline after the row.
std::string reference(const std::vector<std::vector<gray>>& rows, gray maxval) {
    testing_pgm::Image image;
    image.cols = static_cast<int>(rows[0].size());
    image.rows = static_cast<int>(rows.size());
    image.maxval = maxval;
    for (const auto& row : rows) image.samples.insert(image.samples.end(), row.begin(), row.end());
    return testing_pgm::written_plain(image);
}

// The bytes the encoder writes for rows, plain, in the given way.
std::string written(const std::vector<std::vector<gray>>& rows, gray maxval, Way way) {
    vorlim::g_plain_formatters.use(way);
    vorlim::MemorySink sink;
    vorlim::Encoder encoder(sink);
    const auto cols = static_cast<int>(rows[0].size());
    vorlim::Status status =
        encoder.write_header(cols, static_cast<int>(rows.size()), maxval, true);
    for (std::size_t r = 0; r < rows.size() && status.ok(); ++r) {
        status = encoder.write_row(rows[r].data(), cols, maxval, true);
    }
    if (status.ok()) status = encoder.flush();
    vorlim::g_plain_formatters.use(nullptr);
    EXPECT_TRUE(status.ok()) << way->name << ": " << status.message();
    return sink.bytes;
}

// The bytes written for rows in each of the ways (by default every way this
// processor has) is the reference's.
void expect_reference(const std::vector<std::vector<gray>>& rows, gray maxval,
                      const std::string& what, const std::vector<Way>& ways = formattings()) {
    const std::string want = reference(rows, maxval);
    for (Way way : ways) {
        const std::string got = written(rows, maxval, way);
        ASSERT_EQ(got.size(), want.size()) << what << " " << way->name;
        ASSERT_TRUE(got == want) << what << " " << way->name << ": first difference at byte "
                                 << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                        got.begin();
    }
}

#ifndef _WIN32
// Writes a row of 100 samples to /dev/full, through a stream the caller
// opened: the write fails, and ends the process.
void write_to_a_full_device() {
    std::FILE* file = std::fopen("/dev/full", "wb");
    if (file == nullptr) {
        std::perror("/dev/full");
        std::exit(3);
    }
    const std::vector<gray> row(100, 7);
    pgm_writepgminit(file, 100, 1, 255, 0);
    pgm_writepgmrow(file, row.data(), 100, 255, 0);
    pm_close(file);
}
#endif

// A failed write to a stream the caller opened names it by its use, "the
// output", gives the system's reason, and ends the process with status 1.
TEST(WriterDeathTest, FailedWriteNamesTheOutput) {
#ifdef _WIN32
    GTEST_SKIP() << testing_run::kNoPosixProcesses;
#else
    EXPECT_EXIT(write_to_a_full_device(), testing::ExitedWithCode(1),
                "^test: error writing the output: " + std::string(std::strerror(ENOSPC)) +
                    "\n$");
#endif
}

// Writes one row holding a sample above maxval, raw or plain, with every
// dispatch point choosing at the given level: the writer must end the
// process before the row is narrowed, or the plain writer's tables are
// indexed, by that sample.
void write_sample_above_maxval(const cpu::Level& level, const std::vector<gray>& row,
                               gray maxval, bool plain) {
    cpu::set_level(level.name);
    vorlim::g_row_loops.use(nullptr);
    vorlim::g_plain_formatters.use(nullptr);
    const std::string path = testing_run::temp_file("above.pgm", "");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const auto cols = static_cast<int>(row.size());
    pgm_writepgminit(file, cols, 1, maxval, plain ? 1 : 0);
    pgm_writepgmrow(file, row.data(), cols, maxval, plain ? 1 : 0);
    pm_close(file);
}

// A sample above maxval cannot be written faithfully (raw rows keep its low
// bits, the plain writer would read past its tables): a caller's bug, which
// ends the process with status 1 and says so, at every level, wherever the
// sample is, in rows that fit the output buffer and rows that do not.
// Where death tests start a new process for each case (Windows, 28 of them
// here) rather than fork, one of a 2-core CI run's wine runs lost the
// parent process: the check is the same code everywhere, proven by fork.
TEST(WriterDeathTest, SampleAboveMaxvalIsAnInternalError) {
#ifdef _WIN32
    GTEST_SKIP() << testing_skip::not_run_here("a sample above maxval ending the writer",
                                               "death tests by fork, which Windows lacks");
#endif
    struct Case {
        const char* what;
        gray maxval;
        int cols;
        int at;  // the column of the sample above maxval
        gray sample;
        bool plain;
    };
    const Case cases[] = {
        {"raw, one byte a sample", 255, 40, 39, 256, false},
        {"raw, two bytes a sample", 65535, 40, 0, 65536, false},
        {"raw, 4294967295", 1, 33, 16, 4294967295u, false},
        {"raw, a row wider than the buffer", 255, 300000, 299999, 4294967295u, false},
        {"plain", 255, 40, 17, 256, true},
        {"plain, 4294967295", 65535, 40, 39, 4294967295u, true},
        {"plain, a row of many pieces", 9, 20000, 19999, 10, true},
    };
    for (const cpu::Level& level : cpu::levels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at level " + level.name);
            std::vector<gray> row(static_cast<std::size_t>(c.cols), c.maxval);
            row[static_cast<std::size_t>(c.at)] = c.sample;
            EXPECT_EXIT(write_sample_above_maxval(level, row, c.maxval, c.plain),
                        testing::ExitedWithCode(1),
                        "^test: internal error: sample " + std::to_string(c.sample) +
                            " above maxval " + std::to_string(c.maxval) +
                            " in an output row\n$");
        }
    }
}

// Each way of this build on its own, the ways this processor lacks skipped
// with what they need.
class PlainWriterWay : public ::testing::TestWithParam<vorlim::PlainFormatter> {
protected:
    void SetUp() override {
        const std::string why = testing_skip::unless_runs(GetParam(), "plain formatter");
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

TEST_P(PlainWriterWay, WritesTheSameBytesAsTheSampleAtATimeWriter) {
    // Each maxval where the digit count or the way of formatting changes;
    // widths at the edges of the 32-sample vectors and of the pieces a row
    // is formatted in (5957 samples), and wider than the output buffer.
    const gray maxvals[] = {1,     9,      10,      99,       100,       255,
                            999,   1000,   9999,    10000,    65535,     99999,
                            100000, 9999999, 10000000, 4294967295u};
    const int widths[] = {1, 2, 3, 31, 32, 33, 63, 64, 65, 97, 300, 5957, 5958, 11915, 70001};
    using Pattern = std::function<gray(std::mt19937&, gray, int)>;
    const std::pair<const char*, Pattern> patterns[] = {
        {"zeros", [](std::mt19937&, gray, int) { return gray{0}; }},
        {"maxval", [](std::mt19937&, gray maxval, int) { return maxval; }},
        {"uniform", [](std::mt19937& rng, gray maxval, int) {
             return static_cast<gray>(rng() % (std::uint64_t{maxval} + 1));
         }},
        // A digit count drawn first, so that short samples are common in
        // wide ranges too, and line breaks fall everywhere.
        {"any digit count", [](std::mt19937& rng, gray maxval, int) {
             std::uint64_t top = 10;
             while (top <= maxval && rng() % 2 == 0) top *= 10;
             return static_cast<gray>(rng() % std::min<std::uint64_t>(top, maxval + 1ULL));
         }},
        {"counting", [](std::mt19937&, gray maxval, int i) {
             return static_cast<gray>(static_cast<unsigned long long>(i) % (maxval + 1ULL));
         }},
    };
    std::mt19937 rng(19);
    for (gray maxval : maxvals) {
        for (int cols : widths) {
            for (const auto& [what, pattern] : patterns) {
                std::vector<std::vector<gray>> rows(cols > 1000 ? 1 : 3);
                for (auto& row : rows) {
                    for (int i = 0; i < cols; ++i) row.push_back(pattern(rng, maxval, i));
                }
                ASSERT_NO_FATAL_FAILURE(expect_reference(
                    rows, maxval,
                    std::string(what) + ", maxval " + std::to_string(maxval) +
                        ", " + std::to_string(cols) + " wide",
                    {&GetParam()}));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, PlainWriterWay,
                         ::testing::ValuesIn(vorlim::g_plain_formatters.begin(),
                                             vorlim::g_plain_formatters.end()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PlainWriter, EveryValueUpTo65535) {
    // The vector way's divisions by reciprocals, checked for every value.
    std::vector<std::vector<gray>> rows(1);
    for (gray v = 0; v <= 65535; ++v) rows[0].push_back(v);
    expect_reference(rows, 65535, "0 to 65535");
}

TEST(PlainWriter, LinesBreakAtEveryPosition) {
    // `lead` one-digit samples, and perhaps a two-digit one, shift every
    // later sample by any number of columns, so that samples of each
    // length end at every column near the limit.
    for (gray digits = 1; digits <= 5; ++digits) {
        gray value = 1;
        for (gray d = 1; d < digits; ++d) value = value * 10 + d % 10;
        for (int lead = 0; lead <= 36; ++lead) {
            for (bool odd : {false, true}) {
                std::vector<std::vector<gray>> rows(1);
                for (int i = 0; i < lead; ++i) rows[0].push_back(7);
                if (odd) rows[0].push_back(10);
                for (int i = 0; i < 100; ++i) rows[0].push_back(value);
                ASSERT_NO_FATAL_FAILURE(expect_reference(
                    rows, 65535,
                    std::to_string(digits) + " digits after " + std::to_string(lead) +
                        (odd ? " and 10" : "")));
            }
        }
    }
}

}  // namespace
