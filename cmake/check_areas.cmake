# Script form of the layering check: cmake -DROOT=<src> -DAREAS=a,b,... -DQEL_AREA_DEPS_<a>=x,y
# -P check_areas.cmake. Lists arrive comma-separated because ';' does not survive a command line.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/area_rules.cmake)
string(REPLACE "," ";" areas "${AREAS}")
foreach(area IN LISTS areas)
  string(REPLACE "," ";" QEL_AREA_DEPS_${area} "${QEL_AREA_DEPS_${area}}")
endforeach()
qel_check_area_includes(${ROOT} "${areas}")
