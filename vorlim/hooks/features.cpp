// The hook that names the features a path lacks, apart from the others so
// that a test of the kernel alone links none of the library's streams.
#include "cpu_features.h"
#include "testing.h"

namespace vorlim {

std::string hooks::missing_features(cpu::FeatureSet needs) {
    std::string names;
    for (unsigned f = 0; f < cpu::kFeatureCount; ++f) {
        const cpu::FeatureSet bit = cpu::FeatureSet{1} << f;
        if ((needs & bit) != 0 && !cpu::supports(bit)) {
            names += names.empty() ? "" : ", ";
            names += cpu::kFeatureNames[f];
        }
    }
    return names;
}

}  // namespace vorlim
