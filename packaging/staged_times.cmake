# Run by CPack once it has staged the files, before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# every file and folder staged gets the time SOURCE_DATE_EPOCH names, the last commit's (./package
# sets it), so that the times the zip and the installer keep are the same in every build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
endif()
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec
                        touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
                COMMAND_ERROR_IS_FATAL ANY)
