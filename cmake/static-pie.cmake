# Whether the program is linked -static-pie (the reason is in the top
# CMakeLists.txt). A toolchain can link a program -static-pie that cannot
# run: the sanitizers' runtimes linked that way crash before main, and so
# does a -static-pie link that also gets a user's -static. So a probe program
# is linked with the final flags (the user's CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS, the build type's, the sanitizer and fuzz options)
# and -static-pie, and RUN: natively, or under CMAKE_CROSSCOMPILING_EMULATOR
# in a cross build. Where it cannot be run, or does not exit 0, the program
# is linked as the flags alone make it. A user's -static is left to do its
# work. Included by the top CMakeLists.txt after the sanitizer options; sets
#   edgefilter_static_pie          ON where the program is linked -static-pie
#   edgefilter_link_form           static-pie, static (the user's -static) or dynamic
#   edgefilter_expected_link_form  what the default build on x86-64 Linux
#                                  must be (static-pie: the batch recipes send
#                                  the program to other hosts as it is), else
#                                  edgefilter_link_form; a test compares them
#   edgefilter_static_pie_host     ON for a native x86-64 Linux build
#   edgefilter_sanitized           ON where a sanitizer that reserves the
#                                  address space (ASan, TSan, MSan) is on
set(edgefilter_user_flags "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}")
if(CMAKE_BUILD_TYPE)
  string(TOUPPER ${CMAKE_BUILD_TYPE} edgefilter_config)
  string(APPEND edgefilter_user_flags
         " ${CMAKE_CXX_FLAGS_${edgefilter_config}} ${CMAKE_EXE_LINKER_FLAGS_${edgefilter_config}}")
endif()
separate_arguments(edgefilter_user_words UNIX_COMMAND "${edgefilter_user_flags}")
set(edgefilter_user_static OFF)
if("-static" IN_LIST edgefilter_user_words OR "--static" IN_LIST edgefilter_user_words)
  set(edgefilter_user_static ON)
endif()
set(edgefilter_user_sanitize OFF)
if(edgefilter_user_flags MATCHES "-fsanitize=")
  set(edgefilter_user_sanitize ON)
endif()
set(edgefilter_sanitized OFF)
if(EDGEFILTER_SANITIZE OR EDGEFILTER_FUZZ OR
   edgefilter_user_flags MATCHES "-fsanitize=[^ ]*(address|thread|memory)")
  set(edgefilter_sanitized ON)
endif()

set(edgefilter_static_pie OFF)
if(NOT EDGEFILTER_STATIC_PIE OR WIN32)
  set(edgefilter_why "EDGEFILTER_STATIC_PIE is OFF")
  if(WIN32)
    set(edgefilter_why "a Windows program")
  endif()
elseif(edgefilter_user_static)
  set(edgefilter_why "the flags ask for -static")
elseif(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(edgefilter_why "no emulator to run a probe for the target")
else()
  set(edgefilter_probe_compile -fPIE ${EDGEFILTER_SANITIZERS})
  if(EDGEFILTER_FUZZ)
    list(APPEND edgefilter_probe_compile -fsanitize=fuzzer-no-link)
  endif()
  set(edgefilter_probe_link -static-pie ${EDGEFILTER_SANITIZERS})
  # What the program's start needs: the C and C++ libraries' start-up, a
  # static constructor, thread-local storage, the math library, unwinding.
  set(edgefilter_probe_source [[
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
static const std::string greeting(16, 'x');
thread_local int depth = 1;
int main(int argc, char**) {
    try {
        if (argc > 0) throw std::runtime_error(greeting);
    } catch (const std::exception& e) {
        depth += static_cast<int>(std::string(e.what()).size());
    }
    return std::printf("%.1f ", std::sqrt(static_cast<double>(depth + argc))) > 0 ? 0 : 1;
}
]])
  # The cached answer holds for the probe, flags and tools it was found with; a
  # new configure with other ones probes again.
  string(SHA1 edgefilter_probe_hash "${edgefilter_probe_source}")
  set(edgefilter_probe_key "${CMAKE_CXX_COMPILER}|${edgefilter_user_flags}|${edgefilter_probe_hash}|"
      "${edgefilter_probe_compile}|${edgefilter_probe_link}|${CMAKE_CROSSCOMPILING_EMULATOR}")
  string(JOIN "" edgefilter_probe_key ${edgefilter_probe_key})
  if(NOT edgefilter_probe_key STREQUAL "${EDGEFILTER_STATIC_PIE_PROBED_WITH}")
    unset(EDGEFILTER_RUNS_STATIC_PIE CACHE)
  endif()
  include(CheckCXXSourceRuns)
  list(JOIN edgefilter_probe_compile " " CMAKE_REQUIRED_FLAGS)
  set(CMAKE_REQUIRED_LINK_OPTIONS ${edgefilter_probe_link})
  set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_runs("${edgefilter_probe_source}" EDGEFILTER_RUNS_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_TRY_COMPILE_CONFIGURATION)
  unset(CMAKE_REQUIRED_QUIET)
  set(EDGEFILTER_STATIC_PIE_PROBED_WITH "${edgefilter_probe_key}" CACHE INTERNAL
      "The compiler, flags and emulator EDGEFILTER_RUNS_STATIC_PIE was found with")
  if(EDGEFILTER_RUNS_STATIC_PIE)
    set(edgefilter_static_pie ON)
  else()
    set(edgefilter_why "a probe program linked so with these flags does not link or run")
  endif()
endif()

if(edgefilter_static_pie)
  set(edgefilter_link_form static-pie)
  message(STATUS "Linking the program -static-pie: yes")
else()
  set(edgefilter_link_form dynamic)
  if(edgefilter_user_static)
    set(edgefilter_link_form static)
  endif()
  message(STATUS "Linking the program -static-pie: no, ${edgefilter_why}")
endif()
set(edgefilter_static_pie_host OFF)
if(EDGEFILTER_STATIC_PIE AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EDGEFILTER_TARGET_X86_64
   AND NOT CMAKE_CROSSCOMPILING)
  set(edgefilter_static_pie_host ON)
endif()
set(edgefilter_expected_link_form ${edgefilter_link_form})
if(edgefilter_static_pie_host AND NOT edgefilter_user_static AND NOT edgefilter_user_sanitize
   AND NOT EDGEFILTER_SANITIZE AND NOT EDGEFILTER_FUZZ)
  set(edgefilter_expected_link_form static-pie)
endif()
