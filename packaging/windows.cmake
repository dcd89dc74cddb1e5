# Windows: one folder holds the program (the C and C++ runtimes and SDL2 linked in), the menu
# picture beside it, a README and the licences, as text files with Windows' line ends. CPack
# makes a portable zip of it and an installer with Debian's NSIS (./package windows), whose
# script is NSIS.template.in.

install(TARGETS xsi0 RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/background.jpg DESTINATION .)

# Writes the files given, one after the other, to the build folder as NAME with CRLF line ends,
# and installs it into DESTINATION.
function(xsi0_text_file name destination)
    set(text)
    foreach(input ${ARGN})
        file(READ ${input} part)
        if(text)
            string(APPEND text "\n") # a blank line between two files
        endif()
        string(APPEND text "${part}")
    endforeach()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows/${name} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/${name} DESTINATION ${destination})
endfunction()

configure_file(README.txt.in windows/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt DESTINATION .)
xsi0_text_file(LICENSE.txt . ${PROJECT_SOURCE_DIR}/LICENSE)
xsi0_text_file(NOTICE.txt . ${PROJECT_SOURCE_DIR}/NOTICE)

# The libraries linked into the program: their licence texts, which tools/target-libs.sh puts
# in the prefix it builds them in, one file a library.
foreach(library SDL2 libjpeg-turbo libpng zlib)
    file(GLOB texts ${XSI0_TARGET_LIBS}/share/licenses/${library}/*)
    if(NOT texts)
        message(FATAL_ERROR "${XSI0_TARGET_LIBS} has no licence of ${library}: "
                            "make the prefix again with tools/target-libs.sh windows")
    endif()
    list(SORT texts)
    xsi0_text_file(${library}.txt licenses ${texts})
endforeach()
# The face built into the program: the copyright file of the Debian package it came from.
file(REAL_PATH ${XSI0_FONT_FILE} font_file)
execute_process(COMMAND dpkg-query --search ${font_file} OUTPUT_VARIABLE font_owner
                RESULT_VARIABLE failed ERROR_QUIET)
string(REGEX REPLACE ":.*" "" font_owner "${font_owner}")
if(failed OR NOT EXISTS /usr/share/doc/${font_owner}/copyright)
    message(FATAL_ERROR "No Debian package's copyright file is known for ${font_file}")
endif()
xsi0_text_file(Liberation-Mono.txt licenses /usr/share/doc/${font_owner}/copyright)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME xsi0)
set(CPACK_PACKAGE_VENDOR "The X si 0 developers")
set(CPACK_PACKAGE_FILE_NAME xsi0-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "X si 0")
set(CPACK_STRIP_FILES ON)
# The installer's name ends in -setup (windows_cpack.cmake); its script is found here.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/windows_cpack.cmake)
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_SOURCE_DIR})
set(CPACK_XSI0_ID ${XSI0_ID})
set(CPACK_XSI0_ICO ${XSI0_ICO}) # the program's icon (cmake/windows.cmake), the installer's too
include(CPack)
