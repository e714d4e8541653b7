// Export macro of the ZOKVisHDRILightProcessing library.
#pragma once

#if defined(_WIN32)
#if defined(ZOKVisHDRILightProcessing_EXPORTS)
#define ZOK_VIS_HDRI_API __declspec(dllexport)
#else
#define ZOK_VIS_HDRI_API __declspec(dllimport)
#endif
#else
#define ZOK_VIS_HDRI_API __attribute__((visibility("default")))
#endif
