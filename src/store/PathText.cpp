/*
 * Adds the hash of the folded name to a component that NextName has cut out.
 */
#include "store/PathText.h"

#include "store/FoldedName.h"

namespace xemeta {

bool PathComponents::Next(PathComponent* out) {
  if (!NextName(out)) return false;
  out->hash = folded::Hash(out->text, out->size);
  return true;
}

}  // namespace xemeta
