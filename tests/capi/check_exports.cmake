# The C API's exports agree everywhere: the functions declared in the header, the version
# script, the .def file for Windows and what the built library exports (each under the
# version node ZOK_HDRI_LIGHTS_1). And the library holds the component's static copy, as the
# tool does, exporting none of it: it does not load the component's shared library too.
#   cmake -DHEADER=... -DMAP=... -DDEF=... -DLIBRARY=... -DNM=... -DOBJDUMP=... -P check_exports.cmake
function(sorted_names out text regex)
    string(REGEX MATCHALL "${regex}" matches "${text}")
    set(names)
    foreach(match IN LISTS matches)
        string(REGEX MATCH "zok_hdri_lights_[a-z_]+" name "${match}")
        list(APPEND names ${name})
    endforeach()
    list(SORT names)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

file(READ ${HEADER} header)
file(READ ${MAP} map)
file(READ ${DEF} def)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE exported
                COMMAND_ERROR_IS_FATAL ANY)

sorted_names(declared "${header}" "ZOK_HDRI_LIGHTS_API[^;(]*zok_hdri_lights_[a-z_]+\\(")
sorted_names(scripted "${map}" "zok_hdri_lights_[a-z_]+;")
sorted_names(defined "${def}" "\n +zok_hdri_lights_[a-z_]+")
sorted_names(versioned "${exported}" " T zok_hdri_lights_[a-z_]+@@ZOK_HDRI_LIGHTS_1")
string(REGEX MATCHALL " [TDBRW] [^\n]+" everything "${exported}")
list(LENGTH everything exportedCount)
list(LENGTH declared declaredCount)

foreach(list IN ITEMS scripted defined versioned)
    if(NOT "${${list}}" STREQUAL "${declared}")
        message(FATAL_ERROR "${list} exports differ from the header's functions:\n"
                            "  header: ${declared}\n  ${list}: ${${list}}")
    endif()
endforeach()
if(NOT exportedCount EQUAL declaredCount)
    message(FATAL_ERROR "the library exports more than the header declares:\n${everything}")
endif()
message(STATUS "${declaredCount} functions, each exported as name@@ZOK_HDRI_LIGHTS_1")

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE headers COMMAND_ERROR_IS_FATAL ANY)
if(headers MATCHES "NEEDED +libZOKVisHDRILightProcessing\\.so")
    message(FATAL_ERROR "the C API loads the component's shared library beside its own copy")
endif()
