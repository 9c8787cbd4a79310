/// @file
/// Everything a host needs: the item interface and both enumerator interfaces.
#ifndef XEMETADATA_XEMETADATA_H_
#define XEMETADATA_XEMETADATA_H_

#include "XEMetadata/ItemEnumerator.h"
#include "XEMetadata/Metadata.h"
#include "XEMetadata/PathEnumerator.h"

#endif  // XEMETADATA_XEMETADATA_H_
