# Debian packages, one per install component (cmake/ZOKInstall.cmake), made from a build
# directory with `cpack -G DEB` (the README says how):
#   libzok-hdri-lights1      the three shared libraries with their SONAME links
#   libzok-hdri-lights-dev   headers, CMake package, pkg-config file, development links
#   hdri-lights              the command-line tool and the Python module hdri_lights (in
#                            Debian's dist-packages), when it is built
# Each goes under /usr whatever install prefix the build was configured with: a package
# installs where the system looks, and the CMake and pkg-config files find their prefix from
# where they lie or are written for it at packaging time.
set(CPACK_PACKAGE_NAME zok-hdri-lights)
set(CPACK_PACKAGE_VENDOR "ZOK")
set(CPACK_PACKAGE_CONTACT "ZOK HDRI light extraction maintainers <hdri-lights@zok.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lights from equirectangular HDRIs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installs with DESTDIR and the prefix /usr, so that what is written at install time (the
# pkg-config file) names /usr and not the staging directory.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# Depends from the shared libraries each package's binaries need (dpkg-shlibdeps); our own
# libraries are found in the build tree, and the runtime package gets a shlibs file so that
# packages built against it depend on it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/platform ${PROJECT_BINARY_DIR}/capi)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libzok-hdri-lights${PROJECT_VERSION_MAJOR})
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "Lights from equirectangular HDRIs: shared libraries
 The light extraction component (libZOKVisHDRILightProcessing), its platform library
 (libZOKPlatform: pixel images and their file formats, maths, colour, strings) and the C API
 (libzok_hdri_lights) for hosts that load native code through a C interface.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzok-hdri-lights-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION
    "Lights from equirectangular HDRIs: development files
 Headers of the C++ interface and of the C API (zok_hdri_lights.h), the CMake package
 (find_package(ZOKVisHDRILightProcessing)) and the pkg-config file zok-hdri-lights.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME hdri-lights)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_COMPONENT_TOOL_DESCRIPTION
    "Lights from equirectangular HDRIs: the hdri-lights tool and Python module
 Extracts the lights of OpenEXR, Radiance RGBE and PFM environment images, one file or
 whole directories at a time, as tables, JSON and processed images; the Python module
 hdri_lights does the same on files and numpy arrays.")
# The extension is built for one Python version and takes and gives numpy arrays, which its
# linked libraries do not tell dpkg-shlibdeps.
if(TARGET hdri_lights_core)
    find_package(Python3 COMPONENTS Interpreter QUIET)
    math(EXPR ZOK_NEXT_PYTHON_MINOR "${Python3_VERSION_MINOR} + 1")
    set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS
        "python3 (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), python3 (<< ${Python3_VERSION_MAJOR}.${ZOK_NEXT_PYTHON_MINOR}), python3-numpy")
    # hdri_lights.dask runs catalogues on a Dask cluster, and imports it only then.
    set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS python3-distributed)
endif()

include(CPack)
