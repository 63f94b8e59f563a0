# Checks the kernel's object code, as disassembled by OBJDUMP, object by
# object (OBJECTS, a list):
# - no fused multiply-add anywhere: the arithmetic rounds every product, and
#   a contracted x*x + y*y can give a different sample;
# - in the NEON kernel, square roots of whole vectors in single and double
#   precision: it is a plain loop that only the compiler vectorizes, and a
#   compiler that leaves it scalar would still give the right bytes.
# Run: cmake -DOBJDUMP=objdump -DOBJECTS="a.o;b.o" -P kernel_code.cmake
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
  message(STATUS "${name}: checked")
endforeach()
