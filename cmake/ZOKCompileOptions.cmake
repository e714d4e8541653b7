# Compile options shared by every target of the project.
add_library(zok_compile_options INTERFACE)
# Linked as $<BUILD_INTERFACE:zok_compile_options> so that it never reaches the package.
target_compile_options(zok_compile_options INTERFACE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic -ffp-contract=off>
    $<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /fp:precise>)
if(ZOK_WARNINGS_AS_ERRORS)
    target_compile_options(zok_compile_options INTERFACE
        $<$<CXX_COMPILER_ID:GNU,Clang>:-Werror> $<$<CXX_COMPILER_ID:MSVC>:/WX>)
endif()
# x86-64 always has SSE2, so float arithmetic never goes through the x87 unit.
