# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): the zip is made again
# with Info-ZIP's zip from the staged folder, its files in the order of their names, each with
# its name, mode and time (staged_times.cmake) only. CPack's own zip has the files in the order
# the file system lists a folder's, the builder's user and group, and times in its time zone.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.zip$")
        continue()
    endif()
    get_filename_component(top ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
    get_filename_component(folder ${CPACK_TEMPORARY_DIRECTORY} NAME)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${top} ${CPACK_TEMPORARY_DIRECTORY}/*)
    list(SORT files)
    list(JOIN files "\n" names)
    file(WRITE ${top}/${folder}.names "${names}\n")
    file(REMOVE ${package})
    # A zip's times are local times: UTC's, so that the time zone is not in the zip.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 zip -X -D -9 -q ${package} -@
                    WORKING_DIRECTORY ${top} INPUT_FILE ${top}/${folder}.names
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
