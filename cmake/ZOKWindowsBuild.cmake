# Windows builds with mingw-w64. DLLs carry Windows names (ZOKPlatform.dll, with the import
# library ZOKPlatform.dll.a), not the lib prefix of mingw's Unix habit.
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")

# Every program and DLL goes into one folder of the build tree, with the compiler's runtime
# DLLs beside them, so that programs (the tests among them) run from the build tree as they do
# from an installed bin/. The install ships the runtime DLLs too: one libstdc++ shared by
# every DLL, since C++ objects (strings, vectors, exceptions) cross their boundaries.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endif()

set(ZOK_WINDOWS_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE location OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${location}" OR NOT EXISTS "${location}")
        message(FATAL_ERROR "The compiler's runtime ${dll} was not found")
    endif()
    file(REAL_PATH "${location}" location)
    list(APPEND ZOK_WINDOWS_RUNTIME_DLLS "${location}")
endforeach()
file(COPY ${ZOK_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
install(FILES ${ZOK_WINDOWS_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
