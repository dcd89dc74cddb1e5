# What the game's executable carries on Windows: it stays a console program, whose main is its
# entry point, with its icon and version as resources.

enable_language(RC)

# A console program: started from a console its echo lines appear there, and started from
# Explorer it opens a console of its own beside the game. SDL2main's WinMain is not wanted, and
# the kit's SDL headers leave main alone.
target_link_options(xsi0 PRIVATE -mconsole)
target_compile_definitions(kit PUBLIC SDL_MAIN_HANDLED)

# The icon as Windows wants it, an .ico holding the icon's PNGs as they are (PNG entries, which
# Windows reads since Vista), made at build time with the shell's printf: a 6-byte header and a
# 16-byte entry for each PNG, then the PNGs. Also the installer's icon.
set(XSI0_ICO ${PROJECT_BINARY_DIR}/xsi0.ico)
set(sizes 48 128 256)
set(pngs)
list(LENGTH sizes count)

# `value` as `n` bytes, least significant first, in printf's octal escapes.
function(xsi0_le_bytes out value n)
    set(s "")
    foreach(i RANGE 1 ${n})
        math(EXPR b "${value} % 256")
        math(EXPR value "${value} / 256")
        math(EXPR d1 "${b} / 64")
        math(EXPR d2 "${b} / 8 % 8")
        math(EXPR d3 "${b} % 8")
        string(APPEND s "\\${d1}${d2}${d3}")
    endforeach()
    set(${out} "${s}" PARENT_SCOPE)
endfunction()

xsi0_le_bytes(reserved 0 2)
xsi0_le_bytes(type_icon 1 2)
xsi0_le_bytes(header_count ${count} 2)
set(header "${reserved}${type_icon}${header_count}")
math(EXPR offset "6 + 16 * ${count}")
foreach(size ${sizes})
    set(png ${PROJECT_SOURCE_DIR}/assets/icon-${size}.png)
    list(APPEND pngs ${png})
    file(SIZE ${png} bytes)
    math(EXPR side "${size} % 256") # 0 stands for 256
    xsi0_le_bytes(w ${side} 1)
    xsi0_le_bytes(zero 0 1)
    xsi0_le_bytes(planes 1 2)
    xsi0_le_bytes(bits 32 2)
    xsi0_le_bytes(length ${bytes} 4)
    xsi0_le_bytes(at ${offset} 4)
    # width, height, colours in a palette (none), reserved, planes, bits a pixel, size, where
    string(APPEND header "${w}${w}${zero}${zero}${planes}${bits}${length}${at}")
    math(EXPR offset "${offset} + ${bytes}")
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${pngs}) # their sizes are above
add_custom_command(OUTPUT ${XSI0_ICO}
                   COMMAND sh -c "printf \"$1\" > \"$0\" && shift && cat \"$@\" >> \"$0\""
                           ${XSI0_ICO} ${header} ${pngs}
                   DEPENDS ${pngs}
                   COMMENT "Making the Windows icon" VERBATIM)

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/xsi0.rc.in xsi0.rc @ONLY)
set(rc ${PROJECT_BINARY_DIR}/xsi0.rc)
set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${XSI0_ICO})
target_sources(xsi0 PRIVATE ${rc})
