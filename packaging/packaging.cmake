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

# A ThreadSanitizer build's kadmo cannot start beside a heavily randomised address space
# (some kernels): there the page's generator and the icon's run without randomisation where the
# system allows that, as scripts/test.sh runs its tests.
set(KADMO_RUN_BUILT)
if(KADMO_TSAN)
  find_program(KADMO_SETARCH setarch)
  if(KADMO_SETARCH)
    execute_process(COMMAND ${KADMO_SETARCH} ${CMAKE_HOST_SYSTEM_PROCESSOR} -R true RESULT_VARIABLE no_randomisation
                    OUTPUT_QUIET ERROR_QUIET)
    if(no_randomisation EQUAL 0)
      set(KADMO_RUN_BUILT ${KADMO_SETARCH} ${CMAKE_HOST_SYSTEM_PROCESSOR} -R)
    endif()
  endif()
endif()

add_executable(kadmo_man_page packaging/man_page.cpp)
target_link_libraries(kadmo_man_page PRIVATE ZLIB::ZLIB kadmo_warnings)
set(KADMO_MAN_PAGE ${KADMO_PACKAGING_DIR}/kadmo.1)
add_custom_command(OUTPUT ${KADMO_MAN_PAGE} ${KADMO_MAN_PAGE}.gz
                   COMMAND ${KADMO_RUN_BUILT} $<TARGET_FILE:kadmo_man_page> $<TARGET_FILE:kadmo> ${CMAKE_SOURCE_DIR}/packaging/kadmo.1.txt
                           ${KADMO_MAN_PAGE} ${PROJECT_VERSION} ${KADMO_MAN_DATE}
                   DEPENDS kadmo kadmo_man_page ${CMAKE_SOURCE_DIR}/packaging/kadmo.1.txt
                   COMMENT "The manual page kadmo(1) from kadmo's --help")
add_custom_target(kadmo_manual ALL DEPENDS ${KADMO_MAN_PAGE})
install(FILES ${KADMO_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)


# The icon, drawn by the show's own picture code at two sizes.
add_executable(kadmo_icon packaging/icon.cpp)
target_link_libraries(kadmo_icon PRIVATE kadmo_tools kadmo_warnings)
set(KADMO_ICON_SIZES 64 128)
set(KADMO_ICONS)
foreach(size ${KADMO_ICON_SIZES})
  set(icon ${KADMO_PACKAGING_DIR}/icon-${size}/kadmo.png)
  add_custom_command(OUTPUT ${icon}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${KADMO_PACKAGING_DIR}/icon-${size}
                     COMMAND ${KADMO_RUN_BUILT} $<TARGET_FILE:kadmo_icon> ${icon} ${size}
                     DEPENDS kadmo_icon
                     COMMENT "kadmo's icon, ${size}x${size}")
  list(APPEND KADMO_ICONS ${icon})
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(kadmo_icons ALL DEPENDS ${KADMO_ICONS})

# The completion, where bash-completion looks for it by the command's name.
install(FILES packaging/kadmo.bash-completion DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME kadmo)

# The desktop entry and its launcher name the installed kadmo by its path, so both are
# written when they are installed, with the prefix of that installation (/usr in the
# package, /usr/local or ~/.local with `cmake --install`), each installation in a folder
# of its own (the package's test and the installation's run at the same time).
install(CODE "
  set(KADMO_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kadmo\")
  set(KADMO_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/kadmo/kadmo-desktop\")
  string(MD5 installation \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(staged \"${KADMO_PACKAGING_DIR}/installed-\${installation}\")
  foreach(file kadmo.desktop kadmo-desktop)
    file(READ \"${CMAKE_SOURCE_DIR}/packaging/\${file}.in\" text)
    string(CONFIGURE \"\${text}\" text @ONLY)
    file(WRITE \"\${staged}/\${file}\" \"\${text}\")
  endforeach()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"\${staged}/kadmo.desktop\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/kadmo\" TYPE PROGRAM
       FILES \"\${staged}/kadmo-desktop\")
  file(REMOVE_RECURSE \"\${staged}\")")

install(FILES README.md docs/FIDELITY.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: `cpack -G DEB` in the build folder writes kadmo_<version>_<arch>.deb.
# Its dependencies are those of the libraries the binary links (dpkg-shlibdeps, from
# dpkg-dev); the font of the window's text screen and ffmpeg for --video are recommended.
set(CPACK_PACKAGE_NAME kadmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kadmo")
set(KADMO_PACKAGE_MAINTAINER "kadmo developers <kadmo@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${KADMO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS picture show and XM module player on a virtual PC")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kadmo runs a DOS picture show, 33 VGA pictures that change in step with an"
  "XM module, on a small virtual PC: the program's own player plays the music"
  "through an emulated Gravis UltraSound, an emulated Sound Blaster Pro or"
  "silently. It runs in a window with sound, or headless, writing the sound as"
  "WAV, the pictures as PNG and the whole show as a video."
  ""
  "\"kadmo play\" plays XM modules through the same player, \"kadmo xm-info\""
  "tells what the player makes of one, and \"kadmo make-data\" writes a default"
  "show of its own.")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "console-data, ffmpeg")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)

if(TARGET kadmo_tests)
  add_dependencies(kadmo_tests kadmo_manual kadmo_icons)
  target_compile_definitions(kadmo_tests PRIVATE KADMO_MAN_PAGE="${KADMO_MAN_PAGE}"
    KADMO_BUILD_DIR="${CMAKE_BINARY_DIR}" KADMO_CMAKE="${CMAKE_COMMAND}" KADMO_CPACK="${CMAKE_CPACK_COMMAND}"
    KADMO_PACKAGE_VERSION="${PROJECT_VERSION}")
endif()
