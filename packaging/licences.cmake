# The licences shipped beside a program built for another system (Windows, the browser), as text
# files in its folder: the game's own, the libraries linked into it and the face built into it.

# Writes the files given, one after the other with a blank line between two, to the build
# folder's `folder` as NAME, its lines ended by `line_end`, and installs it into DESTINATION.
function(xsi0_text_file folder line_end name destination)
    set(text)
    foreach(input ${ARGN})
        file(READ ${input} part)
        if(text)
            string(APPEND text "\n")
        endif()
        string(APPEND text "${part}")
    endforeach()
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "${line_end}" text "${text}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${folder}/${name} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${folder}/${name} DESTINATION ${destination})
endfunction()

# LICENSE.txt and NOTICE.txt beside the program, and in licenses/ a text a library and the face's;
# `target` names the tools/target-libs.sh target whose prefix holds the libraries' texts.
function(xsi0_shipped_licences folder line_end target)
    xsi0_text_file(${folder} "${line_end}" LICENSE.txt . ${PROJECT_SOURCE_DIR}/LICENSE)
    xsi0_text_file(${folder} "${line_end}" NOTICE.txt . ${PROJECT_SOURCE_DIR}/NOTICE)
    foreach(library SDL2 libjpeg-turbo libpng zlib)
        file(GLOB texts ${XSI0_TARGET_LIBS}/share/licenses/${library}/*)
        if(NOT texts)
            message(FATAL_ERROR "${XSI0_TARGET_LIBS} has no licence of ${library}: "
                                "make the prefix again with tools/target-libs.sh ${target}")
        endif()
        list(SORT texts)
        xsi0_text_file(${folder} "${line_end}" ${library}.txt licenses ${texts})
    endforeach()
    # The face: the copyright file of the Debian package it came from.
    file(REAL_PATH ${XSI0_FONT_FILE} font_file)
    execute_process(COMMAND dpkg-query --search ${font_file} OUTPUT_VARIABLE font_owner
                    RESULT_VARIABLE failed ERROR_QUIET)
    string(REGEX REPLACE ":.*" "" font_owner "${font_owner}")
    if(failed OR NOT EXISTS /usr/share/doc/${font_owner}/copyright)
        message(FATAL_ERROR "No Debian package's copyright file is known for ${font_file}")
    endif()
    xsi0_text_file(${folder} "${line_end}" Liberation-Mono.txt licenses
                   /usr/share/doc/${font_owner}/copyright)
endfunction()
