# Debian's header-only packages for the WebAssembly build. Their own CMake packages name the
# build machine's /usr/include (and, for Highway and fmt, its x86-64 libraries), which must not
# reach an emscripten compile line: each header folder is linked alone into the build tree and
# the targets carry only that.
function(zok_header_package target folder)
    set(staged ${CMAKE_BINARY_DIR}/debian-headers/${folder})
    if(NOT EXISTS ${staged}/${folder})
        file(MAKE_DIRECTORY ${staged})
        file(CREATE_LINK /usr/include/${folder} ${staged}/${folder} SYMBOLIC)
    endif()
    if(NOT TARGET ${target})
        add_library(${target} INTERFACE IMPORTED GLOBAL)
        set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${staged})
    endif()
endfunction()
