# Checks what the codec's library (LIBRARY, a static archive) calls, from the
# symbols its objects leave undefined, as NM lists them: the codec returns
# every failure as a Status, so it must call nothing that ends the process
# (exit, _exit, _Exit, quick_exit, abort), nothing of the shell (pm_*,
# pgm_*, vorlim::report, or any vorlim:: symbol that the codec does not
# define itself, which would live in the shell or the descriptors), and no
# stdio function that acts on a stream, nor the standard streams. Its
# messages are formatted in memory with snprintf and vsnprintf, which are
# allowed. An assertion of the standard library (std::__glibcxx_assert_fail)
# is a bug's report, not a failure's, and allowed too.
# Run: cmake -DNM=nm -DLIBRARY=libvorlim_codec.a -P codec_symbols.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT NM)
  message(FATAL_ERROR "no nm: the codec's symbols cannot be read")
endif()
execute_process(COMMAND ${NM} -C ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -C ${LIBRARY} failed: ${errors}")
endif()

# glibc's forms of the same calls: __fprintf_chk (fortified), fputs_unlocked,
# __isoc99_fscanf; each is checked as the call it stands for.
set(ending exit _exit _Exit quick_exit abort)
set(streams fopen fdopen freopen fclose fread fwrite fflush fputs fputc putc fprintf printf
    vprintf vfprintf puts putchar fgetc getc getchar fgets ungetc fscanf scanf vfscanf fileno
    ferror feof clearerr fseek fseeko ftell ftello rewind perror setvbuf setbuf
    stdin stdout stderr)

# One name per line; CMake's lists would take a '[' as the start of a block.
string(REPLACE "[" "<" listing "${listing}")
string(REPLACE "]" ">" listing "${listing}")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(defined)
set(undefined)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]* +U (.+)$")
    list(APPEND undefined "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    list(APPEND defined "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES undefined)
if(NOT undefined)
  message(FATAL_ERROR "${NM} listed no undefined symbol in ${LIBRARY}: nothing was checked")
endif()

set(faults)
foreach(name IN LISTS undefined)
  set(call "${name}")
  string(REGEX REPLACE "^__isoc[0-9]+_" "" call "${call}")
  string(REGEX REPLACE "^__(.*)_chk$" "\\1" call "${call}")
  string(REGEX REPLACE "_unlocked$" "" call "${call}")
  if(call IN_LIST ending)
    list(APPEND faults "${name}: ends the process")
  elseif(call IN_LIST streams)
    list(APPEND faults "${name}: acts on a stdio stream")
  elseif(name MATCHES "^(pm|pgm)_")
    list(APPEND faults "${name}: an operation of the shell")
  elseif(name MATCHES "vorlim::report")
    list(APPEND faults "${name}: the shell's report")
  elseif(name MATCHES "vorlim::" AND NOT name IN_LIST defined)
    list(APPEND faults "${name}: defined outside the codec (the shell or the descriptors)")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "the codec calls what it must not:\n  ${text}")
endif()
list(LENGTH undefined count)
message(STATUS "codec: ${count} symbols undefined in its objects, none forbidden")
