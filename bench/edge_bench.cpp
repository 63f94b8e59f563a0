// Google Benchmark timings of edge_row per implementation and width, and of
// the library's row reading and writing. Rates are in pixels (samples) per
// second. Run: build-bench/bench/edge_bench [--benchmark_filter=...]
// Each benchmark checks its output before it times anything (an
// implementation against the scalar row, rows read against those written);
// a wrong output is reported as the benchmark's error and makes the exit
// status 1.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "edge_paths.h"
#include "testing.h"
#include "vorlim.h"

const pm_program_info pm_program = {"edge_bench", "0", "", "", ""};

namespace {

bool g_wrong_output = false;  // some benchmark's check failed

// Reports a failed check: the benchmark is not timed.
void wrong_output(benchmark::State& state, const char* what) {
    g_wrong_output = true;
    state.SkipWithError(what);
}

// A row of uniform noise from 0 to maxval (xorshift32 from seed): every
// gradient, flat areas rare, clamping common in 8-bit images.
std::vector<gray> test_row(int cols, gray maxval, std::uint32_t seed) {
    std::vector<gray> row(static_cast<std::size_t>(cols));
    for (auto& v : row) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = seed % (maxval + 1);
    }
    return row;
}

void edge_row_bench(benchmark::State& state, const EdgePath& path, gray maxval) {
    if (!cpu::supports(path.needs)) {
        state.SkipWithError("not supported by this processor");
        return;
    }
    const EdgeRowFn row_fn = path.row;
    const auto cols = static_cast<int>(state.range(0));
    // Rows from pm_allocrow, aligned as the program's are.
    auto row_of = [cols](const std::vector<gray>& values) {
        auto* row = static_cast<gray*>(pm_allocrow(cols, sizeof(gray)));
        std::copy(values.begin(), values.end(), row);
        return row;
    };
    const gray* a = row_of(test_row(cols, maxval, 1));
    const gray* m = row_of(test_row(cols, maxval, 2));
    const gray* b = row_of(test_row(cols, maxval, 3));
    gray* out = row_of(std::vector<gray>(static_cast<std::size_t>(cols)));
    std::vector<gray> want(static_cast<std::size_t>(cols));
    edge_row_scalar(a, m, b, cols, maxval, want.data());
    row_fn(a, m, b, cols, maxval, out);
    if (!std::equal(out + 1, out + cols - 1, want.begin() + 1)) {
        wrong_output(state, "output differs from the scalar row");
        return;
    }
    for (auto _ : state) {
        row_fn(a, m, b, cols, maxval, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (cols - 2));
}

// edge_row itself, through its dispatch point, beside the path it runs: the
// cost of the dispatch per row.
const EdgePath kDispatched = {"dispatched", 0, edge_row};

void register_edge_row() {
    std::vector<const EdgePath*> paths = {&kDispatched};
    for (const EdgePath& path : g_edge_paths) paths.push_back(&path);
    for (const EdgePath* path_in_list : paths) {
        const EdgePath& path = *path_in_list;
        // 4095: the 12-bit samples of cameras and scanners, in 16-bit lanes.
        for (gray maxval : {255u, 4095u, 65535u}) {
            std::string name = std::string("edge_row/") + path.name +
                               "/maxval:" + std::to_string(maxval);
            benchmark::RegisterBenchmark(name.c_str(), edge_row_bench, path, maxval)
                ->Arg(33)  // the widest row that avx512bw leaves to avx2
                ->Arg(64)
                ->Arg(1000)
                ->Arg(16000);
        }
    }
}

// Whether the image at path reads through the library as `rows` rows of
// values.
bool reads_back(const char* path, const std::vector<gray>& values, int rows) {
    std::FILE* in = pm_openr(path);
    int cols = 0, height = 0, format = 0;
    gray maxval = 0;
    pgm_readpgminit(in, &cols, &height, &maxval, &format);
    bool same = cols == static_cast<int>(values.size()) && height == rows;
    std::vector<gray> row(values.size());
    for (int r = 0; same && r < rows; ++r) {
        pgm_readpgmrow(in, row.data(), cols, maxval, format);
        same = row == values;
    }
    pm_close(in);
    return same;
}

// Reads the rows of an image file written beforehand, through the library,
// plain ones in the given way.
void read_rows_bench(benchmark::State& state, gray maxval, bool plain,
                     const char* way = nullptr) {
    auto& parsers = vorlim::g_plain_parsers;
    const vorlim::PlainParser* parser = way ? vorlim::hooks::entry_named(parsers, way) : nullptr;
    if (way != nullptr && (parser == nullptr || !cpu::supports(parser->needs))) {
        state.SkipWithError("this way of parsing is not supported by this processor");
        return;
    }
    parsers.use(parser);
    const auto cols = static_cast<int>(state.range(0));
    const int rows = 64;
    char path[] = "/tmp/edge_bench_XXXXXX";
    const int fd = mkstemp(path);
    std::FILE* image = fdopen(fd, "wb");
    std::fprintf(image, "P%c\n%d %d\n%u\n", plain ? '2' : '5', cols, rows, maxval);
    const auto values = test_row(cols, maxval, 7);
    for (int r = 0; r < rows; ++r) {
        for (gray v : values) {
            if (plain) {
                std::fprintf(image, "%u ", v);
            } else {
                if (maxval > 255) std::fputc(static_cast<int>(v >> 8), image);
                std::fputc(static_cast<int>(v & 0xff), image);
            }
        }
        if (plain) std::fputc('\n', image);
    }
    std::fclose(image);

    std::vector<gray> row(static_cast<std::size_t>(cols));
    if (!reads_back(path, values, rows)) {
        std::remove(path);
        wrong_output(state, "rows read differ from the rows written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::FILE* in = pm_openr(path);
        int c = 0, r = 0, format = 0;
        gray mv = 0;
        pgm_readpgminit(in, &c, &r, &mv, &format);
        state.ResumeTiming();
        for (int i = 0; i < rows; ++i) pgm_readpgmrow(in, row.data(), c, mv, format);
        benchmark::DoNotOptimize(row.data());
        state.PauseTiming();
        pm_close(in);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rows * cols);
    std::remove(path);
    parsers.use(nullptr);
}

// Writes rows to /dev/null, after checking that two of them written to a
// file read back; plain ones formatted in the given way.
void write_rows_bench(benchmark::State& state, gray maxval, bool plain,
                      const char* way = nullptr) {
    auto& formatters = vorlim::g_plain_formatters;
    const vorlim::PlainFormatter* formatter =
        way ? vorlim::hooks::entry_named(formatters, way) : nullptr;
    if (way != nullptr && (formatter == nullptr || !cpu::supports(formatter->needs))) {
        state.SkipWithError("this way of formatting is not supported by this processor");
        return;
    }
    formatters.use(formatter);
    const auto cols = static_cast<int>(state.range(0));
    auto values = test_row(cols, maxval / 2, 9);
    char path[] = "/tmp/edge_bench_XXXXXX";
    std::FILE* file = fdopen(mkstemp(path), "wb");
    pgm_writepgminit(file, cols, 2, maxval, plain ? 1 : 0);
    for (int r = 0; r < 2; ++r) pgm_writepgmrow(file, values.data(), cols, maxval, plain ? 1 : 0);
    pm_close(file);
    const bool same = reads_back(path, values, 2);
    std::remove(path);
    if (!same) {
        wrong_output(state, "rows written do not read back");
        return;
    }
    std::FILE* sink = std::fopen("/dev/null", "wb");
    pgm_writepgminit(sink, cols, 1 << 30, maxval, plain ? 1 : 0);
    for (auto _ : state) {
        pgm_writepgmrow(sink, values.data(), cols, maxval, plain ? 1 : 0);
    }
    state.SetItemsProcessed(state.iterations() * cols);
    pm_close(sink);
    formatters.use(nullptr);
}

}  // namespace

BENCHMARK_CAPTURE(read_rows_bench, raw8, 255u, false)->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, raw16, 65535u, false)->Arg(16000);
// Plain 8-bit and 16-bit samples, in each way the reader can parse them.
BENCHMARK_CAPTURE(read_rows_bench, plain, 255u, true)->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain_block_sums, 255u, true,
                  "blocks summing the whole block")
    ->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain_block_sums_avx2, 255u, true,
                  "blocks summing the whole block in AVX2")
    ->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain_blocks, 255u, true, "blocks summing each sample")
    ->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain_samples, 255u, true, "samples")
    ->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain16, 65535u, true)->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain16_block_sums_avx2, 65535u, true,
                  "blocks summing the whole block in AVX2")
    ->Arg(16000);
BENCHMARK_CAPTURE(read_rows_bench, plain16_blocks, 65535u, true, "blocks summing each sample")
    ->Arg(16000);
BENCHMARK_CAPTURE(write_rows_bench, raw8, 255u, false)->Arg(16000);
BENCHMARK_CAPTURE(write_rows_bench, raw16, 65535u, false)->Arg(16000);
// Plain 8-bit and 16-bit samples, in the fastest way and the portable one.
BENCHMARK_CAPTURE(write_rows_bench, plain, 255u, true)->Arg(16000);
BENCHMARK_CAPTURE(write_rows_bench, plain_portable, 255u, true, "portable")->Arg(16000);
BENCHMARK_CAPTURE(write_rows_bench, plain16, 65535u, true)->Arg(16000);
BENCHMARK_CAPTURE(write_rows_bench, plain16_portable, 65535u, true, "portable")->Arg(16000);

int main(int argc, char** argv) {
    register_edge_row();
    benchmark::AddCustomContext("edge_row path", g_edge_paths.chosen().name);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_wrong_output) std::fprintf(stderr, "edge_bench: a benchmark's output was wrong\n");
    return g_wrong_output ? 1 : 0;
}
