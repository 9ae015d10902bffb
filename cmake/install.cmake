# Installation and the Debian package, included at the end of the top-level CMakeLists.txt.
# `cmake --install` puts both programs in bin/ with, for each, a desktop entry and AppStream
# metadata named after its reverse-DNS id, the icon in every hicolor size (made at build time
# from res/mainicon.ico by packaging/ico2png.cpp), a compressed manual page, and the package's
# licence and changelog. CPack's DEB generator turns the same tree into the package
# quorvel-rulers; scripts/package.sh is the one command that builds it.

# The licence for every build (the Windows zip carries it too): LICENSE with its copyright line
# replaced by RULER_COPYRIGHT, the About box's notice.
file(READ "${PROJECT_SOURCE_DIR}/LICENSE" license)
string(FIND "${license}" "\nCopyright " at)
if(at LESS 0)
  message(FATAL_ERROR "LICENSE has no copyright line")
endif()
math(EXPR at "${at} + 1")
string(SUBSTRING "${license}" 0 ${at} license_head)
string(SUBSTRING "${license}" ${at} -1 license_tail)
string(FIND "${license_tail}" "\n" eol)
string(SUBSTRING "${license_tail}" ${eol} -1 license_tail)
file(WRITE "${CMAKE_BINARY_DIR}/packaging/LICENSE" "${license_head}${RULER_COPYRIGHT}${license_tail}")

# The Windows zip's README.txt (scripts/windows-zip.sh gives it CR LF line ends).
if(WIN32)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows-readme.txt.in"
                 "${CMAKE_BINARY_DIR}/packaging/README.txt" @ONLY)
endif()

# A freedesktop layout and a Debian package are for the Linux build only; a cross-build (the
# Windows port) could not run the build-time icon converter either.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()

include(GNUInstallDirs)
find_package(PNG REQUIRED)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(docdir "${CMAKE_INSTALL_DATADIR}/doc/quorvel-rulers")
set(pkg "${CMAKE_BINARY_DIR}/packaging")

install(TARGETS Crossmet Fallmet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# gzip_file(<in> <out.gz>): compresses at build time, reproducibly (no name, no time stamp).
set(gzipped "")
function(gzip_file in out)
  get_filename_component(stem "${out}" NAME_WLE)
  get_filename_component(dir "${out}" DIRECTORY)
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${CMAKE_COMMAND} -E copy "${in}" "${dir}/${stem}"
    COMMAND "${GZIP_EXECUTABLE}" -9nf "${dir}/${stem}"
    DEPENDS "${in}" VERBATIM)
  set(gzipped ${gzipped} "${out}" PARENT_SCOPE)
endfunction()

# The package's copyright file (machine-readable format) and changelog. The holder is the
# About box's notice without its "Copyright ©".
string(REGEX REPLACE "^Copyright *(©|\\([cC]\\))? *" "" COPYRIGHT_HOLDER "${RULER_COPYRIGHT}")
string(FIND "${license}" "\nPermission " at)
string(SUBSTRING "${license}" ${at} -1 LICENSE_DEP5)
string(STRIP "${LICENSE_DEP5}" LICENSE_DEP5)
string(REPLACE "\n\n" "\n.\n" LICENSE_DEP5 "${LICENSE_DEP5}")
string(REPLACE "\n" "\n " LICENSE_DEP5 " ${LICENSE_DEP5}")
configure_file(packaging/copyright.in "${pkg}/copyright" @ONLY)
install(FILES "${pkg}/copyright" DESTINATION ${docdir})
configure_file(packaging/changelog.in "${pkg}/changelog.in" @ONLY)
gzip_file("${pkg}/changelog.in" "${pkg}/doc/changelog.gz")
install(FILES "${pkg}/doc/changelog.gz" DESTINATION ${docdir})

# The release date of the AppStream metadata comes from the changelog's newest entry, which has
# to be this version's.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog.in" changelog)
list(GET changelog 0 newest)
if(NOT newest MATCHES "^quorvel-rulers \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in: the newest entry is not version ${PROJECT_VERSION}")
endif()
foreach(line IN LISTS changelog)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${CMAKE_MATCH_2} month)
    break()
  endif()
endforeach()
if(NOT DEFINED day OR month LESS 0)
  message(FATAL_ERROR "packaging/changelog.in: no date on the newest entry")
endif()
math(EXPR month "${month} + 1")
if(month LESS 10)
  set(month 0${month})
endif()
if(day LESS 10)
  set(day 0${day})
endif()
set(APP_RELEASE_DATE "${year}-${month}-${day}")

# The icon, decoded by the class library's own icon reader, so it is the one the windows show,
# in every size menus and docks ask for.
add_executable(ico2png packaging/ico2png.cpp)
target_link_libraries(ico2png PRIVATE vcl PNG::PNG)
set(icon_sizes 16 22 24 32 48 64 128 256)
set(icon_pngs "")
foreach(size IN LISTS icon_sizes)
  list(APPEND icon_pngs "${pkg}/icons/${size}x${size}.png")
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${pkg}/icons"
  COMMAND ico2png "${PROJECT_SOURCE_DIR}/res/mainicon.ico" "${pkg}/icons" ${icon_sizes}
  DEPENDS ico2png "${PROJECT_SOURCE_DIR}/res/mainicon.ico"
  COMMENT "Making the application icon in every size" VERBATIM)

# The README's pictures (docs/*.png) as published beside the home page, for software centres.
string(REGEX REPLACE "/+$" "" home "${RULER_HOME_PAGE}")
set(RULER_SCREENSHOTS_URL "${home}/docs/" CACHE STRING
    "Address of the folder holding the README's docs/*.png on the web")
string(REGEX REPLACE "/+$" "" shots "${RULER_SCREENSHOTS_URL}")

function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Per program. The reverse-DNS id names the desktop entry and the metadata; the desktop entry's
# class must be the program's WM_CLASS class, which is the title derived from the file name
# ("Crossmet"), so that docks match the window to the entry.
set(RULER_APP_ID_PREFIX "example.quorvel")
foreach(program Crossmet Fallmet)
  string(TOLOWER ${program} lower)
  string(TOUPPER ${program} MAN_UPPER)
  set(MAN_NAME ${program})
  set(APP_ID "${RULER_APP_ID_PREFIX}.${program}")
  set(APP_NAME ${program})
  if(program STREQUAL "Crossmet")
    set(MAN_AXIS horizontal)
    set(MAN_OTHER Fallmet)
    set(MAN_LIMIT 800)
    set(MAN_BUTTONS "along the top")
    set(APP_OTHER_AXIS vertical)
  else()
    set(MAN_AXIS vertical)
    set(MAN_OTHER Crossmet)
    set(MAN_LIMIT 600)
    set(MAN_BUTTONS "to the right of the bar")
    set(APP_OTHER_AXIS horizontal)
  endif()
  math(EXPR MAN_MAX "${MAN_LIMIT} + 9")
  set(APP_AXIS ${MAN_AXIS})
  set(APP_OTHER ${MAN_OTHER})
  set(DESKTOP_NAME ${program})
  set(DESKTOP_ICON ${lower})
  set(DESKTOP_GENERIC "Pixel Ruler")
  set(DESKTOP_COMMENT "Measure ${MAN_AXIS} distances on the screen in pixels")
  set(APP_SUMMARY "${DESKTOP_COMMENT}")
  xml_escape(APP_DEVELOPER "${COPYRIGHT_HOLDER}")
  string(REGEX REPLACE "^[0-9]+[-, 0-9]* " "" APP_DEVELOPER "${APP_DEVELOPER}")
  xml_escape(APP_SHOT_URL "${shots}/${lower}.png")
  xml_escape(APP_HOME_PAGE "${RULER_HOME_PAGE}")
  configure_file(packaging/metainfo.xml.in "${pkg}/${APP_ID}.metainfo.xml" @ONLY)

  configure_file(packaging/ruler.desktop.in "${pkg}/${APP_ID}.desktop" @ONLY)
  configure_file(packaging/ruler.1.in "${pkg}/${program}.1" @ONLY)
  gzip_file("${pkg}/${program}.1" "${pkg}/man/${program}.1.gz")
  # `man crossmet` finds the page too.
  add_custom_command(OUTPUT "${pkg}/man/${lower}.1.gz"
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${program}.1.gz "${pkg}/man/${lower}.1.gz"
    DEPENDS "${pkg}/man/${program}.1.gz" VERBATIM)
  list(APPEND gzipped "${pkg}/man/${lower}.1.gz")

  install(FILES "${pkg}/${APP_ID}.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${pkg}/${APP_ID}.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES "${pkg}/man/${program}.1.gz" "${pkg}/man/${lower}.1.gz"
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  foreach(size IN LISTS icon_sizes)
    install(FILES "${pkg}/icons/${size}x${size}.png"
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME ${lower}.png)
  endforeach()
endforeach()
add_custom_target(ruler_icon ALL DEPENDS ${icon_pngs})
add_custom_target(ruler_docs ALL DEPENDS ${gzipped})  # manual pages and changelog

# The Debian package. dpkg-shlibdeps derives the library dependencies (libx11-6, libxft2,
# libxrandr2, libfontconfig1, libc6, ...) from the installed programs, which carry their C++
# run-time (the copyright file names its licence); the fonts are loaded at run time and have to
# be named here. The icon cache and the desktop database
# are brought up to date by the triggers of the packages that own them
# (gtk-update-icon-cache, desktop-file-utils), so the package has no maintainer scripts.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel-rulers)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${RULER_AUTHOR_NAME} <${RULER_MAKER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "On-screen pixel rulers Crossmet and Fallmet")
# CPack puts the summary first and indents these lines itself.
set(CPACK_PACKAGE_DESCRIPTION
  "Two small X11 programs, each a window that stays above all others with a solid\nbar exactly N screen pixels long, changed in steps of 1, 5 and 10 pixels:\nhorizontal in Crossmet, vertical in Fallmet.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${RULER_HOME_PAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2, fonts-dejavu-core")
# The About box's link is handed to xdg-open; without it the box still works.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
