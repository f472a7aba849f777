cmake_minimum_required(VERSION 3.25)
# One step of the consumer test (STEP):
#   install   the kernel into the prefix the other steps build against; in
#             the plain build, every installed header must be reached from
#             Kernel.h
#   programs  builds the outside project's two programs and runs them
#   headers   compiles each header of part PART of PARTS on its own
# Every step but the install works in a folder of its own, so that ctest
# runs them side by side.
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# Configures the outside project afresh in <dir> with the extra arguments.
function(configure_project dir)
  file(REMOVE_RECURSE ${dir})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/cmake/consumer-test/project -B ${dir}
      -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" ${ARGN})
endfunction()

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE ${WORK_DIR})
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
elseif(STEP STREQUAL "programs")
  # One compiler: ctest runs other tests beside this one.
  set(build ${WORK_DIR}/programs)
  configure_project(${build} -DQIRN_CHECK_HEADERS=OFF)
  run(${CMAKE_COMMAND} --build ${build} -j 1)
  run(${build}/consumer)
  if(NOT LAST_OUTPUT MATCHES "consumer ok")
    message(FATAL_ERROR "unexpected output: ${LAST_OUTPUT}")
  endif()
  run(${build}/first)
  if(NOT LAST_OUTPUT STREQUAL "{\"to\":\"world\"}\n")
    message(FATAL_ERROR "the README's first program printed: ${LAST_OUTPUT}")
  endif()
elseif(STEP STREQUAL "headers")
  set(build ${WORK_DIR}/headers_${PART})
  configure_project(${build} -DQIRN_CHECK_HEADERS=ON -DQIRN_HEADER_PART=${PART} -DQIRN_HEADER_PARTS=${PARTS})
  run(${CMAKE_COMMAND} --build ${build} --target consumer_headers -j 1)
else()
  message(FATAL_ERROR "STEP is install, programs or headers, not \"${STEP}\"")
endif()
