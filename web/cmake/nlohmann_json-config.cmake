include(${CMAKE_CURRENT_LIST_DIR}/header_package.cmake)
zok_header_package(nlohmann_json::nlohmann_json nlohmann)
