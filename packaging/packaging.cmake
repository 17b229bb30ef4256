# kadmo as a user installs it: the manual page (made from the built program's --help),
# the bash completion, the desktop entry with its launcher and icon (drawn from one of the
# default show's pictures), the documentation, and the Debian package of all that
# (`cpack -G DEB` in the build folder, or scripts/package.sh). Included by the top
# CMakeLists.txt after the kadmo target.
include(GNUInstallDirs)

set(KADMO_PACKAGING_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${KADMO_PACKAGING_DIR})

# The manual page's date: that of the commit the program is built from (the same source
# gives the same page), or today's where there is no git checkout (SOURCE_DATE_EPOCH
# is honoured).
string(TIMESTAMP KADMO_MAN_DATE "%Y-%m-%d")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cs WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE KADMO_COMMIT_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(KADMO_COMMIT_DATE)
    set(KADMO_MAN_DATE ${KADMO_COMMIT_DATE})
  endif()
endif()

add_executable(kadmo_man_page packaging/man_page.cpp)
target_link_libraries(kadmo_man_page PRIVATE ZLIB::ZLIB kadmo_warnings)
set(KADMO_MAN_PAGE ${KADMO_PACKAGING_DIR}/kadmo.1)
add_custom_command(OUTPUT ${KADMO_MAN_PAGE} ${KADMO_MAN_PAGE}.gz
                   COMMAND kadmo_man_page $<TARGET_FILE:kadmo> ${CMAKE_SOURCE_DIR}/packaging/kadmo.1.txt
                           ${KADMO_MAN_PAGE} ${PROJECT_VERSION} ${KADMO_MAN_DATE}
                   DEPENDS kadmo kadmo_man_page ${CMAKE_SOURCE_DIR}/packaging/kadmo.1.txt
                   COMMENT "The manual page kadmo(1) from kadmo's --help")
add_custom_target(kadmo_manual ALL DEPENDS ${KADMO_MAN_PAGE})
install(FILES ${KADMO_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(TARGET kadmo_tests)
  add_dependencies(kadmo_tests kadmo_manual)
  target_compile_definitions(kadmo_tests PRIVATE KADMO_MAN_PAGE="${KADMO_MAN_PAGE}")
endif()
