// The hooks of testing.h that live nowhere else.
#include "testing.h"

#include "cpu_features.h"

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
