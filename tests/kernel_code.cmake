# Checks the kernel's object code, as disassembled by OBJDUMP, object by
# object (OBJECTS, a list):
# - no fused multiply-add anywhere: the arithmetic rounds every product, and
#   a contracted x*x + y*y can give a different sample;
# - in the NEON kernel, square roots of whole vectors in single and double
#   precision: it is a plain loop that only the compiler vectorizes, and a
#   compiler that leaves it scalar would still give the right bytes.
# - in the AVX2 kernel, at most 32 vector instructions per 8 pixels in the
#   loops of its 8-bit rows (the two passes of a strip, strip_pairs and
#   strip_outputs_float), so that the form stays the intended one where its
#   speed cannot be timed; counted where COUNT_INSTRUCTIONS is true (an
#   optimised build without instrumentation).
# Run: cmake -DOBJDUMP=objdump -DOBJECTS="a.o;b.o" [-DCOUNT_INSTRUCTIONS=ON] -P kernel_code.cmake

# The vector instructions per 8 pixels in the loop of the function whose
# symbol matches `symbol` in the disassembly `code`, into `result`: those
# that name an xmm or ymm register between the target of its last
# conditional backward jump and the jump, over the 32-byte stores there
# (each stores 8 columns' values), so that an unrolled loop counts the same.
# An unconditional jump back is no loop: GCC ends a tail placed after the
# return with one.
function(vector_instructions_per_8_pixels code symbol result)
  string(REPLACE ";" "," code "${code}")
  if(NOT code MATCHES "<[^>\n]*${symbol}[^>\n]*>:\n([^\n]+\n)+")
    message(SEND_ERROR "no function ${symbol}")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${CMAKE_MATCH_0}")
  set(loop_start "")
  set(loop_end "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *([0-9a-f]+):\tj[a-ln-z][a-z]* +([0-9a-f]+) <")
      math(EXPR at "0x${CMAKE_MATCH_1}")
      math(EXPR target "0x${CMAKE_MATCH_2}")
      if(target LESS at)
        set(loop_start ${target})
        set(loop_end ${at})
      endif()
    endif()
  endforeach()
  if(loop_start STREQUAL "")
    message(SEND_ERROR "${symbol}: no loop")
    return()
  endif()
  set(vector 0)
  set(stores 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *([0-9a-f]+):\t([^\n]*)")
      set(instruction "${CMAKE_MATCH_2}")
      math(EXPR at "0x${CMAKE_MATCH_1}")
      if(at GREATER_EQUAL loop_start AND at LESS_EQUAL loop_end
         AND instruction MATCHES "%[xy]mm")
        math(EXPR vector "${vector} + 1")
        if(instruction MATCHES "^vmov[a-z0-9]* +%ymm[0-9]+,[^%]*\\(")
          math(EXPR stores "${stores} + 1")
        endif()
      endif()
    endif()
  endforeach()
  if(stores EQUAL 0)
    message(SEND_ERROR "${symbol}: no 32-byte store in its loop")
    return()
  endif()
  # Hundredths, as math(EXPR) has integers only.
  math(EXPR per8 "${vector} * 100 / ${stores}")
  set(${result} ${per8} PARENT_SCOPE)
endfunction()

foreach(object IN LISTS OBJECTS)
  get_filename_component(name "${object}" NAME)
  execute_process(COMMAND "${OBJDUMP}" -d --no-show-raw-insn "${object}"
                  OUTPUT_VARIABLE code RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${object}")
  endif()
  if(code MATCHES "\t(v?fn?m(add|sub)|fml[as])[^\n]*")
    message(SEND_ERROR "${name}: a fused multiply-add: ${CMAKE_MATCH_0}")
  endif()
  if(name MATCHES "^edge_neon")
    foreach(lanes 4s 2d)
      if(NOT code MATCHES "\tfsqrt\tv[0-9]+\\.${lanes}")
        message(SEND_ERROR "${name}: no vector square root on .${lanes} lanes: not vectorized")
      endif()
    endforeach()
  endif()
  if(name MATCHES "^edge_avx2" AND COUNT_INSTRUCTIONS)
    vector_instructions_per_8_pixels("${code}" strip_pairs first)
    vector_instructions_per_8_pixels("${code}" strip_outputs_float second)
    if(DEFINED first AND DEFINED second)
      math(EXPR per8 "${first} + ${second}")
      math(EXPR whole "${per8} / 100")
      math(EXPR part "${per8} % 100")
      set(count "${whole}.${part}")
      if(part LESS 10)
        set(count "${whole}.0${part}")
      endif()
      message(STATUS "${name}: 8-bit rows, ${count} vector instructions per 8 pixels")
      if(per8 GREATER 3200)
        message(SEND_ERROR "${name}: 8-bit rows take ${count} vector instructions per 8 pixels, more than 32")
      endif()
    endif()
  endif()
  message(STATUS "${name}: checked")
endforeach()
