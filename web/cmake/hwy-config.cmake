# Highway's headers alone, with one static target: WebAssembly SIMD128 when the compile asks
# for it (-msimd128), else scalar. Dynamic dispatch needs libhwy, built for the build machine.
include(${CMAKE_CURRENT_LIST_DIR}/header_package.cmake)
zok_header_package(hwy::hwy hwy)
set_property(TARGET hwy::hwy PROPERTY INTERFACE_COMPILE_DEFINITIONS HWY_COMPILE_ONLY_STATIC=1)
