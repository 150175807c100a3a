# The layering check on a fixture tree: core <- low <- high, where core/bad.cpp reaches up to
# high. With bad.cpp the check must fail naming it; without it (core/a.hpp only) it must pass.
cmake_minimum_required(VERSION 3.25)
set(check ${CMAKE_CURRENT_LIST_DIR}/../../cmake/check_areas.cmake)
set(fixture ${CMAKE_CURRENT_LIST_DIR}/area_fixture)
set(args -DAREAS=core,low,high -DQEL_AREA_DEPS_core= -DQEL_AREA_DEPS_low=core -DQEL_AREA_DEPS_high=low)

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${fixture} ${args} -P ${check}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "core/bad.cpp includes high/")
  message(FATAL_ERROR "a core file including high/ was not refused (rc=${rc}): ${err}")
endif()
if(err MATCHES "high/high.cpp")
  message(FATAL_ERROR "high/ reaching core/ through low/ was refused: ${err}")
endif()

set(clean ${TEST_TMP}/area_fixture_clean)
file(REMOVE_RECURSE ${clean})
file(COPY ${fixture}/ DESTINATION ${clean})
file(REMOVE ${clean}/core/bad.cpp)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${clean} ${args} -P ${check}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a tree that keeps the layering was refused: ${err}")
endif()
