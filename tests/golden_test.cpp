// What the program prints and returns for every input the tests hold, each
// way a user gives it, against the table recorded in tests/golden/outputs.tsv:
// the exit status, standard error exactly, and the length and FNV-1a hash
// of standard output. Any change a user could see, in a message, a status
// or a byte of output, shows up here as a line of a diff.
//
// The inputs: every image of tests/corpus (in its subfolders), every seed
// of fuzz/seeds, and every input of the refused table
// (support/refused_inputs.h), named corpus/..., seeds/... and
// refused/<what, as a file name>. The ways:
//   file   edgefilter NAME
//   stdin  edgefilter < NAME
//   pipe   cat NAME | edgefilter (the bytes written to a pipe in one go)
//   plain  edgefilter --plain NAME
// Each input is copied to a temporary folder under its name, and the
// program runs there, so that a message names the file as NAME whatever
// the folder.
//
// Each run writes the table it found to the build folder
// (tests/golden_outputs.tsv, golden_outputs@LEVEL.tsv at a --cpu level).
// Only when a change of message or output is intended, review the diff,
// then copy that file over tests/golden/outputs.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/not_run.h"
#include "support/refused_inputs.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_run::Feed;
using testing_run::Options;
using testing_run::Result;
using testing_run::run;

struct Input {
    std::string name;  // relative, with '/'
    std::string bytes;
};

// "PAM width 2^32 + 3" -> "pam-width-2-32-3": lower case, every run of
// other characters one '-'.
std::string file_name_of(const std::string& what) {
    std::string name;
    for (const char c : what) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c >= 'A' && c <= 'Z') {
            name += static_cast<char>(c - 'A' + 'a');
        } else if (keep) {
            name += c;
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    return name;
}

// The regular files under dir, at a depth of at least min_depth (1: in a
// subfolder), named prefix/their path below dir.
void add_files(std::vector<Input>& inputs, const fs::path& dir, const std::string& prefix,
               int min_depth) {
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
         ++it) {
        if (!it->is_regular_file() || it.depth() < min_depth) continue;
        const std::string relative = fs::relative(it->path(), dir).generic_string();
        inputs.push_back({prefix + "/" + relative, testing_run::read_file(it->path().string())});
    }
}

// Every input, sorted by name; a refused case whose name another has fails.
std::vector<Input> all_inputs() {
    std::vector<Input> inputs;
    // The corpus's own files (its sources, its hashes) are at its top.
    add_files(inputs, EDGEFILTER_CORPUS, "corpus", 1);
    add_files(inputs, EDGEFILTER_SEEDS, "seeds", 0);
    for (const testing_refused::Refused& r : testing_refused::refused_inputs()) {
        inputs.push_back({"refused/" + file_name_of(r.what), r.input});
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.name < b.name; });
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        EXPECT_NE(inputs[i].name, inputs[i - 1].name) << "two inputs of one name";
    }
    return inputs;
}

// FNV-1a, 64 bits, in 16 hex digits.
std::string fnv1a(const std::string& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Standard error on one line: '\' as "\\", LF as "\n", tab as "\t", any
// other byte outside printing ASCII as "\xHH"; none as "-", so that no
// line ends in a tab, and a lone "-" as "\x2d".
std::string escaped(const std::string& text) {
    if (text.empty()) return "-";
    if (text == "-") return "\\x2d";
    std::string line;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\t') {
            line += "\\t";
        } else if (u < 0x20 || u >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            line += hex;
        } else {
            line += c;
        }
    }
    return line;
}

// The line of one run: name, way, status (or "signal N"), output length,
// output hash, standard error.
std::string line_of(const std::string& name, const char* way, const Result& result) {
    const std::string status = result.signal != 0 ? "signal " + std::to_string(result.signal)
                                                  : std::to_string(result.status);
    return name + "\t" + way + "\t" + status + "\t" + std::to_string(result.out.size()) + "\t" +
           fnv1a(result.out) + "\t" + escaped(result.err);
}

const char* const kHeading =
    "# What edgefilter prints and returns for every input, each way: written by\n"
    "# tests/golden_test.cpp, which says how to replace it when a change is meant.\n"
    "# input\tway\tstatus\tstdout bytes\tstdout FNV-1a 64\tstderr (\\\\ \\n \\t \\xHH escaped; "
    "- if none)\n";

// The lines of a table, without its comments, each under its input and way.
std::map<std::string, std::string> table_of(const std::string& text) {
    std::map<std::string, std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t way_end = line.find('\t', line.find('\t') + 1);
        lines[line.substr(0, way_end)] = line;
    }
    return lines;
}

// The level of this test program, as run.h passes it on: "" when native.
std::string level() {
    for (const std::string& option : testing_run::program_options()) {
        if (option.rfind("--cpu=", 0) == 0) return option.substr(6);
    }
    return "";
}

TEST(GoldenOutputs, EveryInputEveryWayAsRecorded) {
#ifdef _WIN32
    GTEST_SKIP() << testing_skip::not_run_here(
        "the golden table of messages",
        "POSIX file names and quoting, and a start of the program in milliseconds, which "
        "Windows (under wine: a second a start) lacks");
#endif
    const std::vector<Input> inputs = all_inputs();
    const fs::path root = fs::path(testing_run::temp_dir()) / "golden";
    for (const Input& input : inputs) {
        const fs::path path = root / fs::path(input.name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << input.bytes;
    }
    const fs::path here = fs::current_path();
    fs::current_path(root);
    std::string found = kHeading;
    for (const Input& input : inputs) {
        Options by_name = testing_run::fed(Feed::kNone);
        Options redirected = testing_run::fed(Feed::kPath);
        redirected.stdin_path = input.name;
        const std::pair<const char*, Result> runs[] = {
            {"file", run({input.name}, "", by_name)},
            {"stdin", run({}, "", redirected)},
            {"pipe", run({}, input.bytes, testing_run::fed(Feed::kPipe))},
            {"plain", run({"--plain", input.name}, "", by_name)},
        };
        for (const auto& [way, result] : runs) found += line_of(input.name, way, result) + "\n";
    }
    fs::current_path(here);

    const std::string at = level().empty() ? "" : "@" + level();
    const std::string written =
        std::string(EDGEFILTER_GOLDEN_FOUND_DIR) + "/golden_outputs" + at + ".tsv";
    std::ofstream(written, std::ios::binary) << found;

    const std::map<std::string, std::string> expected =
        table_of(testing_run::read_file(EDGEFILTER_GOLDEN_TABLE));
    const std::map<std::string, std::string> actual = table_of(found);
    ASSERT_FALSE(expected.empty()) << "no table at " << EDGEFILTER_GOLDEN_TABLE;
    std::string diff;
    auto e = expected.begin();
    auto a = actual.begin();
    while (e != expected.end() || a != actual.end()) {
        const bool only_expected =
            a == actual.end() || (e != expected.end() && e->first < a->first);
        const bool only_actual = !only_expected && (e == expected.end() || a->first < e->first);
        if (only_expected) {
            diff += "- " + (e++)->second + "\n";
        } else if (only_actual) {
            diff += "+ " + (a++)->second + "\n";
        } else {
            if (e->second != a->second) diff += "- " + e->second + "\n+ " + a->second + "\n";
            ++e;
            ++a;
        }
    }
    if (!diff.empty()) {
        ADD_FAILURE() << "the program's outputs differ from " << EDGEFILTER_GOLDEN_TABLE
                      << " (- recorded, + now):\n"
                      << diff << "the whole table found is " << written
                      << "; only if the change is meant, copy it over the recorded one";
    }
}

}  // namespace
