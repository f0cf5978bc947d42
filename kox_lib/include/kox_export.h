/**
 * @file
 * Export and linkage markers shared by every public header of kox_lib.
 */
#ifndef KOX_EXPORT_H
#define KOX_EXPORT_H

/** KOX_API marks each exported definition; everything else is hidden. On
 * Windows the library's own build exports them from kox_lib.dll
 * (KOX_BUILDING_DLL); callers reach them through its import library. */
#if defined(_WIN32)
#if defined(KOX_BUILDING_DLL)
#define KOX_API __declspec(dllexport)
#else
#define KOX_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define KOX_API __attribute__((visibility("default")))
#else
#define KOX_API
#endif

#ifdef __cplusplus
#define KOX_BEGIN_DECLS extern "C" {
#define KOX_END_DECLS }
#else
/** Opens the declarations of a header: C linkage for C++ callers. */
#define KOX_BEGIN_DECLS
/** Closes what KOX_BEGIN_DECLS opened. */
#define KOX_END_DECLS
#endif

#endif
