# Run by CPack once it has made the Debian package (CPACK_POST_BUILD_SCRIPTS): gives two fields
# of the package's control file as Debian's own tools do. Installed-Size as dpkg-gencontrol counts
# it, each file's size in KiB rounded up and 1 KiB for each folder: CPack counts a folder by its
# size on the file system it builds on, which another file system does not keep. Built-Using,
# for which CPack has no variable, when packaging/CMakeLists.txt found the face's package.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree ${deb}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)

    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
    set(size 1) # the top folder
    foreach(entry IN LISTS entries)
        if(entry MATCHES "^DEBIAN(/|$)")
            continue()
        elseif(IS_DIRECTORY ${tree}/${entry} OR IS_SYMLINK ${tree}/${entry})
            math(EXPR size "${size} + 1")
        else()
            file(SIZE ${tree}/${entry} bytes)
            math(EXPR size "${size} + (${bytes} + 1023) / 1024")
        endif()
    endforeach()
    string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n"
           control "${control}")

    if(CPACK_XSI0_BUILT_USING)
        # Before the description, which runs to the end of the file.
        string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_XSI0_BUILT_USING}\nDescription:"
               control "${control}")
    endif()
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group --build ${tree} ${deb}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
