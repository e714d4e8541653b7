# fmt as headers only: Debian's libfmt is built for the build machine.
include(${CMAKE_CURRENT_LIST_DIR}/header_package.cmake)
zok_header_package(fmt::fmt fmt)
set_property(TARGET fmt::fmt PROPERTY INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
