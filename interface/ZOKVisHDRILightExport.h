// Export macro of the ZOKVisHDRILightProcessing library. Programs that link the component's
// static copy (the in-tree fronts and tests) define ZOK_VIS_HDRI_STATIC: the interface is then
// their own, neither exported nor imported.
#pragma once

#if defined(ZOK_VIS_HDRI_STATIC)
#define ZOK_VIS_HDRI_API
#elif defined(_WIN32)
#if defined(ZOKVisHDRILightProcessing_EXPORTS)
#define ZOK_VIS_HDRI_API __declspec(dllexport)
#else
#define ZOK_VIS_HDRI_API __declspec(dllimport)
#endif
#else
#define ZOK_VIS_HDRI_API __attribute__((visibility("default")))
#endif
