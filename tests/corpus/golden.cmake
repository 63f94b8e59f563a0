# Checks the edge images of real files against checked-in SHA-256 hashes.
# Usage: cmake -DPROGRAM=... -DLEVEL=... -DCORPUS=... -DWORK=... -P golden.cmake
# (LEVEL: the program's --cpu level)
# A change of output shows up here; review it, then update golden.sha256
# from `edgefilter FILE | sha256sum`.
file(STRINGS "${CORPUS}/golden.sha256" lines)
set(failed 0)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" _ "${line}")
  set(expected "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  execute_process(COMMAND "${PROGRAM}" "--cpu=${LEVEL}" "${CORPUS}/${name}"
                  OUTPUT_FILE "${WORK}/golden-${LEVEL}.out" RESULT_VARIABLE status)
  file(SHA256 "${WORK}/golden-${LEVEL}.out" actual)
  if(NOT status EQUAL 0 OR NOT actual STREQUAL expected)
    message(SEND_ERROR "${name} at --cpu=${LEVEL}: status ${status}, sha256 ${actual}, expected ${expected}")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "golden outputs differ")
endif()
