# Run by CPack once it has staged the files, before the installer is made
# (CPACK_PRE_BUILD_SCRIPTS): the installer's script takes the files to install and to remove
# from here, by name in order. CPack's own lists, and NSIS's File /r, have them in the order the
# file system lists a folder's, which another file system does not keep.
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
    return()
endif()
set(stage ${CPACK_TEMPORARY_DIRECTORY})
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE ${stage} ${stage}/*)
list(REMOVE_ITEM folders ${files})
list(SORT files)
list(SORT folders)

# Each file from the staged folder into the same folder under $INSTDIR, the output path back at
# $INSTDIR at the end, where the script goes on.
set(install "")
set(uninstall "")
set(at "")
foreach(file IN LISTS files)
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT folder STREQUAL at)
        set(out "")
        if(folder)
            string(REPLACE / \\ out "\\${folder}")
        endif()
        string(APPEND install "  SetOutPath \"$INSTDIR${out}\"\n")
        set(at "${folder}")
    endif()
    string(REPLACE / \\ name "${file}")
    string(APPEND install "  File \"\${INST_DIR}\\${name}\"\n")
    string(APPEND uninstall "  Delete \"$INSTDIR\\${name}\"\n")
endforeach()
string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
# The folders after their files, each one's inner folders before it.
list(REVERSE folders)
foreach(folder IN LISTS folders)
    string(REPLACE / \\ name "${folder}")
    string(APPEND uninstall "  RMDir \"$INSTDIR\\${name}\"\n")
endforeach()
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/install_files.nsh "${install}")
file(WRITE ${CPACK_TOPLEVEL_DIRECTORY}/uninstall_files.nsh "${uninstall}")
