cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix})
# Kernel.h promises every public header: each installed header must be
# among the headers a source including it reads.
if(CHECK_HEADERS)
  set(include_root ${prefix}/include/qirn)
  file(WRITE ${WORK_DIR}/umbrella.cpp "#include \"Kernel.h\"\n")
  run(${CXX} -std=c++20 -I${include_root} -MM ${WORK_DIR}/umbrella.cpp)
  string(REPLACE "\\\n" " " reached "${LAST_OUTPUT}")
  string(REGEX REPLACE "[ \t\n]+" ";" reached "${reached}")
  file(GLOB_RECURSE installed RELATIVE ${include_root} ${include_root}/*.h)
  set(missing)
  foreach(h IN LISTS installed)
    if(NOT h STREQUAL "Kernel.h" AND NOT "${include_root}/${h}" IN_LIST reached)
      list(APPEND missing ${h})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing "\n  " missing)
    message(FATAL_ERROR "installed headers not reached from Kernel.h:\n  ${missing}")
  endif()
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/cmake/consumer-test/project -B ${WORK_DIR}/build
    -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}"
    -DQIRN_CHECK_HEADERS=${CHECK_HEADERS})
# As many compilers as processors this test may use (ninja's default is two
# more): ctest runs other tests beside it.
execute_process(COMMAND nproc OUTPUT_VARIABLE processors OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT processors MATCHES "^[0-9]+$")
  set(processors 2)
endif()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build -j ${processors})
run(${WORK_DIR}/build/consumer)
if(NOT LAST_OUTPUT MATCHES "consumer ok")
  message(FATAL_ERROR "unexpected output: ${LAST_OUTPUT}")
endif()
run(${WORK_DIR}/build/first)
if(NOT LAST_OUTPUT STREQUAL "{\"to\":\"world\"}\n")
  message(FATAL_ERROR "the README's first program printed: ${LAST_OUTPUT}")
endif()
