# The SIMD kernels are built for every x86-64 instruction set Highway knows and pick the
# widest one the processor has at run time.
find_package(hwy REQUIRED CONFIG)

# The version, set once by project(VERSION), as macros in a public header.
set(ZOK_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(cmake/ZOKVisHDRILightVersion.h.in
    ${ZOK_GENERATED_INCLUDE_DIR}/interface/ZOKVisHDRILightVersion.h @ONLY)

# The component. Its sources build once into an object library, which the shared library
# exports through a version script and the unit tests link directly, stages and all.
set(ZOK_COMPONENT_SOURCES
    interface/ZOKIVisHDRILightProcessing.cpp
    interface/dll_main.cpp
    core/instance.cpp
    core/extract_lights.cpp
    core/pixel_colors.cpp
    core/save_processed_image.cpp
    core/huge_page_reserve.cpp
    detection/image_intake.cpp
    detection/detection_map.cpp
    detection/prepare_detection_map.cpp
    detection/gaussian_blur.cpp
    detection/gaussian_blur_plain.cpp
    detection/gaussian_blur_simd.cpp
    detection/dilation.cpp
    detection/dilation_plain.cpp
    detection/dilation_simd.cpp
    detection/map_maximum.cpp
    extraction/row_weights.cpp
    extraction/threshold_scan.cpp
    extraction/run_processing.cpp
    regions/contour.cpp
    regions/region_growing.cpp
    regions/region_discovery.cpp
    regions/seam_merge.cpp
    regions/region_ranking.cpp
    regions/restoration.cpp
    lights/pixel_direction.cpp
    lights/light_records.cpp)

add_library(ZOKVisHDRILightProcessingObjects OBJECT ${ZOK_COMPONENT_SOURCES})
target_compile_features(ZOKVisHDRILightProcessingObjects PUBLIC cxx_std_20)
target_compile_definitions(ZOKVisHDRILightProcessingObjects PRIVATE ZOKVisHDRILightProcessing_EXPORTS)
target_include_directories(ZOKVisHDRILightProcessingObjects PUBLIC
    ${PROJECT_SOURCE_DIR} ${ZOK_GENERATED_INCLUDE_DIR})
target_link_libraries(ZOKVisHDRILightProcessingObjects
    PUBLIC ZOKPlatform PRIVATE hwy::hwy $<BUILD_INTERFACE:zok_compile_options>)

add_library(ZOKVisHDRILightProcessing SHARED $<TARGET_OBJECTS:ZOKVisHDRILightProcessingObjects>)
add_library(ZOK::VisHDRILightProcessing ALIAS ZOKVisHDRILightProcessing)
target_compile_features(ZOKVisHDRILightProcessing PUBLIC cxx_std_20)
target_link_libraries(ZOKVisHDRILightProcessing PUBLIC ZOKPlatform PRIVATE hwy::hwy)
target_include_directories(ZOKVisHDRILightProcessing PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${ZOK_GENERATED_INCLUDE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/ZOK>)
set_target_properties(ZOKVisHDRILightProcessing PROPERTIES
    EXPORT_NAME VisHDRILightProcessing
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
    set(ZOK_EXPORT_MAP ${PROJECT_SOURCE_DIR}/cmake/ZOKVisHDRILightProcessing.map)
    target_link_options(ZOKVisHDRILightProcessing PRIVATE "LINKER:--version-script=${ZOK_EXPORT_MAP}")
    set_property(TARGET ZOKVisHDRILightProcessing APPEND PROPERTY LINK_DEPENDS ${ZOK_EXPORT_MAP})
endif()

zok_install_library(ZOKVisHDRILightProcessing)
install(FILES interface/ZOKIVisHDRILightProcessing.h interface/ZOKVisHDRILightExport.h
              ${ZOK_GENERATED_INCLUDE_DIR}/interface/ZOKVisHDRILightVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ZOK/interface COMPONENT dev)
