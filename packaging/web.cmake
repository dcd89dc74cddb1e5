# The browser: one folder, to be served as it is by any static web server, holds the page
# (index.html with its script and style), the program (xsi0.js and xsi0.wasm), the menu picture
# the page reads into the program's files, the page's icon and the licences, as .txt files that
# a browser shows rather than downloads. ./package web makes it with cmake --install, and a zip
# of it with CPack.

install(FILES web/index.html web/page.js web/page.css DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon-48.png DESTINATION . RENAME icon.png)
install(FILES ${PROJECT_SOURCE_DIR}/assets/background.jpg DESTINATION .)
install(FILES $<TARGET_FILE:xsi0> $<TARGET_FILE_DIR:xsi0>/xsi0.wasm DESTINATION .)

# Writes the files given, one after the other, to the build folder as NAME and installs it into
# DESTINATION.
function(xsi0_web_text name destination)
    set(text)
    foreach(input ${ARGN})
        file(READ ${input} part)
        if(text)
            string(APPEND text "\n") # a blank line between two files
        endif()
        string(APPEND text "${part}")
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/web/${name} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/web/${name} DESTINATION ${destination})
endfunction()

xsi0_web_text(LICENSE.txt . ${PROJECT_SOURCE_DIR}/LICENSE)
xsi0_web_text(NOTICE.txt . ${PROJECT_SOURCE_DIR}/NOTICE)

# The libraries linked into the program: their licence texts, which tools/target-libs.sh puts
# in the prefix it builds them in, one file a library.
foreach(library SDL2 libjpeg-turbo libpng zlib)
    file(GLOB texts ${XSI0_TARGET_LIBS}/share/licenses/${library}/*)
    if(NOT texts)
        message(FATAL_ERROR "${XSI0_TARGET_LIBS} has no licence of ${library}: "
                            "make the prefix again with tools/target-libs.sh web")
    endif()
    list(SORT texts)
    xsi0_web_text(${library}.txt licenses ${texts})
endforeach()
# The face built into the program: the copyright file of the Debian package it came from.
file(REAL_PATH ${XSI0_FONT_FILE} font_file)
execute_process(COMMAND dpkg-query --search ${font_file} OUTPUT_VARIABLE font_owner
                RESULT_VARIABLE failed ERROR_QUIET)
string(REGEX REPLACE ":.*" "" font_owner "${font_owner}")
if(failed OR NOT EXISTS /usr/share/doc/${font_owner}/copyright)
    message(FATAL_ERROR "No Debian package's copyright file is known for ${font_file}")
endif()
xsi0_web_text(Liberation-Mono.txt licenses /usr/share/doc/${font_owner}/copyright)

# The zip: the folder itself, named as ./package web leaves it in dist/.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME xsi0)
set(CPACK_PACKAGE_VENDOR "The X si 0 developers")
set(CPACK_PACKAGE_FILE_NAME xsi0-${PROJECT_VERSION}-web)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
