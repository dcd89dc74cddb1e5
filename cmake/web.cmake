# What the game's build is in the browser: xsi0.js and xsi0.wasm, which a page of its own loads
# (kit/README.md says what the page gives the program, and gets).

# One factory the page calls with its canvas and outputs, createXsi0, which loads xsi0.wasm from
# beside xsi0.js and runs the game at once; the page's files reach the program through FS.
target_link_options(xsi0 PRIVATE -sMODULARIZE=1 -sEXPORT_NAME=createXsi0 -sENVIRONMENT=web
                    -sEXPORTED_RUNTIME_METHODS=[FS])
