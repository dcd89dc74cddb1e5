# Windows: one folder holds the program (the C and C++ runtimes and SDL2 linked in), the menu
# picture beside it, a README and the licences, as text files with Windows' line ends. CPack
# makes a portable zip of it and an installer with Debian's NSIS (./package windows), whose
# script is NSIS.template.in.

install(TARGETS xsi0 RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/assets/background.jpg DESTINATION .)

configure_file(README.txt.in windows/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows/README.txt DESTINATION .)
include(${CMAKE_CURRENT_LIST_DIR}/licences.cmake)
# Text files with Windows' line ends, which Notepad shows as lines.
xsi0_shipped_licences(windows "\r\n" windows)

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
# The same files give the same zip and installer: staged_times.cmake, nsis_files.cmake,
# remake_zip.cmake.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/staged_times.cmake
    ${CMAKE_CURRENT_SOURCE_DIR}/nsis_files.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/remake_zip.cmake)
include(CPack)
