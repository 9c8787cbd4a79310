/// @file
/// Symbol visibility for the two shared libraries.
///
/// XEMetadata exports exactly one function, Metadata::Create; everything else
/// it contains is hidden. Sorvex, the helper library, exports its helper
/// functions. Hosts include this header indirectly and get the import forms.
#ifndef XEMETADATA_EXPORT_H_
#define XEMETADATA_EXPORT_H_

#if defined(_WIN32) || defined(__CYGWIN__)
#define XEMETADATA_DETAIL_EXPORT __declspec(dllexport)
#define XEMETADATA_DETAIL_IMPORT __declspec(dllimport)
#else
/// Marks a symbol a shared library defines and exports.
#define XEMETADATA_DETAIL_EXPORT __attribute__((visibility("default")))
/// Marks a symbol a host imports from a shared library.
#define XEMETADATA_DETAIL_IMPORT __attribute__((visibility("default")))
#endif

// XEMETADATA_BUILDING is defined while the store itself is compiled.
#if defined(XEMETADATA_STATIC)
#define XEMETADATA_API
#elif defined(XEMETADATA_BUILDING)
#define XEMETADATA_API XEMETADATA_DETAIL_EXPORT
#else
/// The store's exported function: export while the store is built, import
/// in a host, nothing with XEMETADATA_STATIC.
#define XEMETADATA_API XEMETADATA_DETAIL_IMPORT
#endif

// SORVEX_BUILDING is defined while a helper library is compiled.
#if defined(SORVEX_STATIC)
#define SORVEX_API
#elif defined(SORVEX_BUILDING)
#define SORVEX_API XEMETADATA_DETAIL_EXPORT
#else
/// The helper library's functions: export while a helper library is built,
/// import elsewhere, nothing with SORVEX_STATIC.
#define SORVEX_API XEMETADATA_DETAIL_IMPORT
#endif

#endif  // XEMETADATA_EXPORT_H_
