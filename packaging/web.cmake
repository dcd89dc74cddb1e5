# The browser: one folder, to be served as it is by any static web server, holds the page
# (index.html with its script and style), the program (xsi0.js and xsi0.wasm), the menu picture
# the page reads into the program's files, the page's icon and the licences, as .txt files that
# a browser shows rather than downloads. ./package web makes it with cmake --install, and a zip
# of it with CPack.

install(FILES web/index.html web/page.js web/page.css DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon-48.png DESTINATION . RENAME icon.png)
install(FILES ${PROJECT_SOURCE_DIR}/assets/background.jpg DESTINATION .)
install(FILES $<TARGET_FILE:xsi0> $<TARGET_FILE_DIR:xsi0>/xsi0.wasm DESTINATION .)

include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)
xsi0_shipped_licences(web "\n" web)

# The zip: the folder itself, named as ./package web leaves it in dist/.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME xsi0)
set(CPACK_PACKAGE_VENDOR "The X si 0 developers")
set(CPACK_PACKAGE_FILE_NAME xsi0-${PROJECT_VERSION}-web)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The same files give the same zip: staged_times.cmake, remake_zip.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/staged_times.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/remake_zip.cmake)
include(CPack)
