/* Export macro of the zok_hdri_lights C API library. */
#pragma once

#if defined(_WIN32)
#if defined(zok_hdri_lights_EXPORTS)
#define ZOK_HDRI_LIGHTS_API __declspec(dllexport)
#else
#define ZOK_HDRI_LIGHTS_API __declspec(dllimport)
#endif
#else
#define ZOK_HDRI_LIGHTS_API __attribute__((visibility("default")))
#endif
