# zok-hdri-lights.pc, for Meson, Make and other builds that ask pkg-config. Named after the
# package rather than a library, since it gives the include path and all three libraries: the
# component, its platform library and the C API.
#
# The prefix is the one the files are installed under, known only at install time
# (`cmake --install --prefix`, or /usr when CPack builds the Debian packages).
set(ZOK_PC_TEMPLATE ${PROJECT_SOURCE_DIR}/cmake/zok-hdri-lights.pc.in)
set(ZOK_PC_FILE ${PROJECT_BINARY_DIR}/pkgconfig/zok-hdri-lights.pc)
install(CODE "
    set(ZOK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(CMAKE_INSTALL_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(CMAKE_INSTALL_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    configure_file(\"${ZOK_PC_TEMPLATE}\" \"${ZOK_PC_FILE}\" @ONLY)
    " COMPONENT dev)
install(FILES ${ZOK_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
