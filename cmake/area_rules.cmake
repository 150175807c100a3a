# The layering of the source tree as a rule of the build: an area's files may include headers of
# the area itself and of the areas it depends on (directly or through them), nothing else.
# Used by the top-level CMakeLists.txt at configure time and by a script test on a fixture tree.

# Every area named in AREAS that DEPS_OF_<area> reaches, including the area itself.
function(qel_area_closure area out)
  set(seen ${area})
  set(queue ${area})
  while(queue)
    list(POP_FRONT queue current)
    foreach(dep IN LISTS QEL_AREA_DEPS_${current})
      if(NOT dep IN_LIST seen)
        list(APPEND seen ${dep})
        list(APPEND queue ${dep})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Fails the configure step when a file under ROOT/<area> includes "<other>/..." for an area
# <other> that the area may not reach. AREAS lists every known area; QEL_AREA_DEPS_<area> holds
# the declared dependencies of each.
function(qel_check_area_includes root areas)
  set(violations "")
  foreach(area IN LISTS areas)
    qel_area_closure(${area} allowed)
    file(GLOB files ${root}/${area}/*.cpp ${root}/${area}/*.hpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_0-9]+/")
      foreach(line IN LISTS includes)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([a-z_0-9]+)/.*" "\\1" target "${line}")
        if(target IN_LIST areas AND NOT target IN_LIST allowed)
          file(RELATIVE_PATH rel ${root} ${file})
          string(APPEND violations "\n  ${rel} includes ${target}/ (${area} may use: ${allowed})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(violations)
    message(FATAL_ERROR "Includes across the area layering:${violations}")
  endif()
endfunction()
