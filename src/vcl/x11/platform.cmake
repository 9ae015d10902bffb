# How an X11 program is put together: its resources are compiled in as a table, and it carries
# the parts of the C++ run-time it uses (about 160 KB without iostreams): loading the shared
# library costs each start about 2 ms of binding and more memory than its sharing saves.
# Sanitizer builds keep the shared run-time, whose allocation functions the sanitizers replace.
# Included by the top-level CMakeLists.txt, in its scope.
if(NOT RULER_SANITIZE)
  set(RULER_PROGRAM_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()

# embed_resources(<target> NAME=file ...): compiles the named files into the target, as a
# generated table of bytes that FindResource (src/vcl/resources.cpp) searches by name. The
# table is written only when its content changes.
function(embed_resources target)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp")
  set(files "")
  foreach(entry IN LISTS ARGN)
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    list(APPEND files "${path}")
  endforeach()
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${out}" "-DRESOURCES=${ARGN}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_resources.cmake"
    DEPENDS ${files} "${PROJECT_SOURCE_DIR}/cmake/embed_resources.cmake"
    COMMENT "Embedding resources of ${target}" VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
