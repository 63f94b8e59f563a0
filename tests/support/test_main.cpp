// The main of every test program: GoogleTest's options, then --cpu=LEVEL,
// which caps the dispatch points of this process as it caps the program's,
// and is passed on to every run of the program (run.h), so that a whole
// test program runs at one level. Every test program is a program of the
// library too, named here.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "cpu_features.h"
#include "run.h"
#include "vorlim.h"

const pm_program_info pm_program = {"test", "0", "", "", ""};

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const char* level = std::strncmp(argv[i], "--cpu=", 6) == 0 ? argv[i] + 6 : nullptr;
        if (level == nullptr || !cpu::set_level(level)) {
            std::fprintf(stderr, "%s: unknown argument '%s' (GoogleTest's, or --cpu=LEVEL)\n",
                         argv[0], argv[i]);
            return 2;
        }
        testing_run::program_options().push_back(argv[i]);
    }
    return RUN_ALL_TESTS();
}
