# cmake -DOUTPUT=page_assets.cpp -DASSETS="path|type|file;..." -P embed_assets.cmake
# Writes the page's files as byte arrays, with the table that page_assets.h declares.
set(arrays "")
set(table "")
set(index 0)
foreach(asset IN LISTS ASSETS)
    string(REPLACE "|" ";" fields "${asset}")
    list(GET fields 0 path)
    list(GET fields 1 type)
    list(GET fields 2 file)
    if(type MATCHES "^text/")
        string(APPEND type "; charset=utf-8")
    endif()
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" nHex)
    math(EXPR size "${nHex} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND arrays "const unsigned char kAsset${index}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${path}\", \"${type}\", kAsset${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Generated from the page's bundle at build time; do not edit.
#include \"viewer/server/page_assets.h\"

namespace hdri_lights::viewer {

namespace {

${arrays}
const PageAsset kAssets[] = {
${table}};

}  // namespace

std::span<const PageAsset> PageAssets() {
    return kAssets;
}

}  // namespace hdri_lights::viewer
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
