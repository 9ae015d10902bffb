# Installation and the Debian package, included at the end of the top-level CMakeLists.txt.
# `cmake --install` puts both programs in bin/ with, for each, a desktop entry, the icon in the
# hicolor theme (converted at build time from res/mainicon.ico by packaging/ico2png.cpp) and a
# manual page. CPack's DEB generator turns the same tree into the package quorvel-rulers;
# scripts/package.sh is the one command that builds it.

# A freedesktop layout and a Debian package are for the Linux build only; a cross-build (the
# Windows port) could not run the build-time icon converter either.
if(WIN32 OR CMAKE_CROSSCOMPILING)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS Crossmet Fallmet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The icon, decoded by the class library's own icon reader, so it is the one the windows show.
add_executable(ico2png packaging/ico2png.cpp)
target_link_libraries(ico2png PRIVATE vcl)
set(icon_png "${CMAKE_BINARY_DIR}/packaging/mainicon.png")
add_custom_command(OUTPUT "${icon_png}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/packaging"
  COMMAND ico2png "${PROJECT_SOURCE_DIR}/res/mainicon.ico" "${icon_png}"
  DEPENDS ico2png "${PROJECT_SOURCE_DIR}/res/mainicon.ico"
  COMMENT "Converting the application icon to PNG" VERBATIM)
add_custom_target(ruler_icon ALL DEPENDS "${icon_png}")

# Per program: the desktop entry's class must be the program's WM_CLASS class, which is the
# title derived from the file name ("Crossmet"), so that docks match the window to the entry.
foreach(program Crossmet Fallmet)
  string(TOLOWER ${program} lower)
  string(TOUPPER ${program} MAN_UPPER)
  set(MAN_NAME ${program})
  set(MAN_LOWER ${lower})
  if(program STREQUAL "Crossmet")
    set(MAN_AXIS horizontal)
    set(MAN_OTHER_LOWER fallmet)
  else()
    set(MAN_AXIS vertical)
    set(MAN_OTHER_LOWER crossmet)
  endif()
  if(program STREQUAL "Crossmet")
    set(MAN_LIMIT 800)
  else()
    set(MAN_LIMIT 600)
  endif()
  math(EXPR MAN_MAX "${MAN_LIMIT} + 9")
  set(DESKTOP_NAME ${program})
  set(DESKTOP_ICON ${lower})
  set(DESKTOP_GENERIC "Pixel Ruler")
  set(DESKTOP_COMMENT "Measure ${MAN_AXIS} distances on the screen in pixels")

  set(desktop "${CMAKE_BINARY_DIR}/packaging/${lower}.desktop")
  set(man "${CMAKE_BINARY_DIR}/packaging/${lower}.1")
  configure_file(packaging/ruler.desktop.in "${desktop}" @ONLY)
  configure_file(packaging/ruler.1.in "${man}" @ONLY)
  install(FILES "${desktop}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES "${man}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES "${icon_png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
          RENAME ${lower}.png)
endforeach()

# The Debian package. dpkg-shlibdeps derives the library dependencies (libx11-6, libxft2,
# libxrandr2, libfontconfig1, libc6, libstdc++6, ...) from the installed programs; the fonts
# are loaded at run time and have to be named here.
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
