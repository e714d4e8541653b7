# Install components, which the Debian packages follow (cmake/ZOKPackaging.cmake):
#   runtime  the shared libraries with their SONAME links
#   dev      headers, the libraries' development links, the CMake package, pkg-config
#   tool     the hdri-lights tool and whatever else installs without naming a component
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tool)

# zok_install_library(TARGET): a shared library of the project into the package.
function(zok_install_library target)
    install(TARGETS ${target} EXPORT ZOKTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endfunction()
