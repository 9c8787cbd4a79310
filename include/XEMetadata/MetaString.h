/// @file
/// MetaString: the byte string of names, values, keys and prefixes.
#ifndef XEMETADATA_META_STRING_H_
#define XEMETADATA_META_STRING_H_

#include <string>

#include "XEMetadata/HelperAllocator.h"

/// Texts are NUL-free bytes with no encoding assumed; storage comes from the
/// helper library through HelperAllocator.
typedef std::basic_string<char, std::char_traits<char>, HelperAllocator<char> >
    MetaString;

#endif  // XEMETADATA_META_STRING_H_
