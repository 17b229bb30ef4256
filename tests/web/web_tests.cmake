# The web build's tests: they run what scripts/web-build.sh made in KADMO_WEB_BUILD_DIR
# (node, and the site in Debian's headless Chromium) and skip with a note when it or the
# browser is absent.
set(KADMO_WEB_BUILD_DIR "${CMAKE_SOURCE_DIR}/build-web" CACHE PATH "The web build (scripts/web-build.sh)")
add_test(NAME Web.NodeSameOutput
         COMMAND ${CMAKE_SOURCE_DIR}/tests/web/node_same_output.sh $<TARGET_FILE:kadmo>
                 ${KADMO_WEB_BUILD_DIR}/frontend/web/kadmo-node.js)
set_tests_properties(Web.NodeSameOutput PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
