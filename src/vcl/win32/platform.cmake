# How a Windows program is put together: windres puts the named resources into each .exe, and the
# deliverables carry no debug sections (the static run-time's alone would double them).
# Included by the top-level CMakeLists.txt, in its scope.
enable_language(RC)
add_link_options($<$<CONFIG:Release,MinSizeRel>:-s>)

# embed_resources(<target> NAME=file ...): a resource script for windres with the named files
# (MAINICON as an icon, every other file as raw data), the application manifest and the version
# information, made from the templates in res/ for the target's name. FindResource
# (resources.cpp) looks them up in the running .exe.
function(embed_resources target)
  set(RC_NAME "${target}")
  set(v ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH}
        ${PROJECT_VERSION_TWEAK} 0 0 0 0)
  list(SUBLIST v 0 4 v)
  list(JOIN v "." RC_VERSION_DOTS)
  list(JOIN v "," RC_VERSION_COMMAS)
  # Texts in a resource script's strings: backslashes and quotes escaped.
  foreach(text COMPANY=RULER_AUTHOR_NAME COPYRIGHT=RULER_COPYRIGHT)
    string(REGEX REPLACE "=.*" "" key "${text}")
    string(REGEX REPLACE ".*=" "" var "${text}")
    string(REPLACE "\\" "\\\\" value "${${var}}")
    string(REPLACE "\"" "\"\"" value "${value}")
    set(RC_${key} "${value}")
  endforeach()
  set(manifest "${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest")
  configure_file("${PROJECT_SOURCE_DIR}/res/app.manifest.in" "${manifest}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/res/version.rc.in"
                 "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc" @ONLY)
  # A resource script for windres: MAINICON as an icon, every other file as raw data; the
  # manifest as resource 1 of type 24 (RT_MANIFEST), which Windows reads at start.
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc")
  set(script "1 24 \"${manifest}\"\n")
  set(files "${manifest}")
  foreach(entry IN LISTS ARGN)
    string(REGEX MATCH "^[^=]*" name "${entry}")
    string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
    set(type RCDATA)
    if(name STREQUAL "MAINICON")
      set(type ICON)
    endif()
    string(APPEND script "${name} ${type} \"${path}\"\n")
    list(APPEND files "${path}")
  endforeach()
  file(CONFIGURE OUTPUT "${rc}" CONTENT "${script}" @ONLY)
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${files}")
  target_sources(${target} PRIVATE "${rc}" "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
endfunction()
