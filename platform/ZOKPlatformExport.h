// Export macro of the ZOKPlatform library.
#pragma once

#if defined(_WIN32)
#if defined(ZOKPlatform_EXPORTS)
#define ZOK_PLATFORM_API __declspec(dllexport)
#else
#define ZOK_PLATFORM_API __declspec(dllimport)
#endif
#else
#define ZOK_PLATFORM_API __attribute__((visibility("default")))
#endif
