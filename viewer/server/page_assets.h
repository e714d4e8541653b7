// The page's files, compiled into the program at build time: the server needs no files and
// no network at run time.
#pragma once

#include <cstddef>
#include <span>

namespace hdri_lights::viewer {

struct PageAsset {
    /// The request path that answers with it ("/index.html").
    const char* path;
    const char* contentType;
    const unsigned char* data;
    std::size_t size;
};

/// Every file of the page.
std::span<const PageAsset> PageAssets();

}  // namespace hdri_lights::viewer
