# The web build's tests: they run what scripts/web-build.sh made in KADMO_WEB_BUILD_DIR
# (node, and the site in Debian's headless Chromium) and skip with a note when it or the
# browser is absent.
set(KADMO_WEB_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-web" CACHE PATH "The web build (scripts/web-build.sh)")
add_test(NAME Web.NodeSameOutput
         COMMAND ${CMAKE_SOURCE_DIR}/tests/web/node_same_output.sh $<TARGET_FILE:kadmo>
                 ${KADMO_WEB_BUILD_DIR}/frontend/web/kadmo-node.js)
set_tests_properties(Web.NodeSameOutput PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# The site in headless Chromium (tests/web/browser.js): the rendered WAV per device, the
# canvas at a virtual time, live runs, the dialog and Esc, a dropped module, lists of
# modules with the player's keys and the Stop button.
find_program(KADMO_TEST_NODE node)
if(KADMO_TEST_NODE)
  set(KADMO_BROWSER_CASES render-ultrasound render-sb44 render-sb22 render-none frame live-ultrasound live-sb44
      dialog module folder bad-address trap list list-keys stop)
  foreach(c ${KADMO_BROWSER_CASES})
    add_test(NAME Web.Browser.${c}
             COMMAND ${KADMO_TEST_NODE} ${CMAKE_SOURCE_DIR}/tests/web/browser.js ${c} ${KADMO_WEB_BUILD_DIR}/site
                     $<TARGET_FILE:kadmo>)
    set_tests_properties(Web.Browser.${c} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 180)
    # A live run keeps to the wall clock: alone, so that the other tests do not starve it.
    if(c MATCHES "^(live|dialog|module|folder|trap|list|stop)")
      set_tests_properties(Web.Browser.${c} PROPERTIES RUN_SERIAL TRUE)
    endif()
  endforeach()
endif()
