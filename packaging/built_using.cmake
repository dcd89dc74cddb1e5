# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS): adds the
# Built-Using field, for which CPack has no variable, to the package's control file.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    # Before the description, which runs to the end of the file.
    string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_XSI0_BUILT_USING}\nDescription:"
           control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
