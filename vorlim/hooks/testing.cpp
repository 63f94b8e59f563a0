// The hooks of the failure handler and the streams, on the library's
// internal functions.
#include "testing.h"

#include "internal.h"
#include "streams.h"

namespace vorlim {

void hooks::set_failure_handler(FailureHandler handler) { take_failures(handler); }

void hooks::forget_stream(std::FILE* file) { vorlim::forget_stream(file); }

}  // namespace vorlim
