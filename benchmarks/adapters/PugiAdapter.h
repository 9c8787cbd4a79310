// A pugixml DOM: one element per item, the value in an attribute, each
// sibling list scanned in order with an ASCII case-insensitive compare.
#ifndef XEMETADATA_BENCHMARKS_ADAPTERS_PUGI_ADAPTER_H_
#define XEMETADATA_BENCHMARKS_ADAPTERS_PUGI_ADAPTER_H_

#include <cstddef>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "adapters/TextNumbers.h"

namespace bench {

// Stores a tree of items as nested elements under one root element and resolves each path from
// there, segment by segment. Find and Make share the path splitting in Follow and differ in their
// step: Find yields a null node at the first missing name, while Make appends it. SetText keeps an
// item's value in the element's sole attribute, so readers take the first attribute without
// looking up its name. Walk recurses over a subtree for both ValuedItems and MergeFrom.
class PugiAdapter : public TextTypedValues<PugiAdapter> {
 public:
  static const char* Name() { return "pugixml"; }

  // Follow starts at this element and stops at once on a null node, so it has to exist before the
  // first Put.
  PugiAdapter() { document_.append_child("root"); }

  void Put(const std::string& path, const std::string& value) {
    SetText(Make(path), value.c_str());
  }
  const char* Get(const std::string& path) const {
    pugi::xml_node node = Find(path);
    if (!node) return nullptr;
    // An element made only as a parent has no attribute and yields "", not null, so null means the
    // path is absent.
    return node.first_attribute().value();
  }

  std::size_t Children(const std::string& path, std::size_t* sum) const {
    std::size_t count = 0;
    // A missing path gives a null node, whose child range is empty, so the count is 0.
    for (pugi::xml_node child : Find(path).children()) {
      *sum += std::strlen(child.name());
      ++count;
    }
    return count;
  }
  // visit(key, keySize, value, valueSize) for each valued child; a key is
  // `path`, a backslash and the name, as the store writes it.
  template <class Visit>
  std::size_t ValuedChildren(const std::string& path,
                             const Visit& visit) const {
    std::size_t count = 0;
    std::string key;
    for (pugi::xml_node child : Find(path).children()) {
      const char* value = child.first_attribute().value();
      // Items without an attribute and items put with an empty value both read as "" and are
      // skipped here.
      if (value[0] == '\0') continue;
      key.assign(path).append("\\").append(child.name());
      visit(key.data(), key.size(), value, std::strlen(value));
      ++count;
    }
    return count;
  }
  // visit for each valued item of the subtree at `path`, keys grown from
  // `path` itself: from the root they begin with two backslashes, as the
  // store's do.
  template <class Visit>
  std::size_t ValuedItems(const std::string& path, const Visit& visit) const {
    pugi::xml_node start = path == "\\" ? Top() : Find(path);
    if (!start) return 0;
    std::size_t count = 0;
    std::string key = path;
    Walk(start, &key, [&](const std::string& k, const char* v) {
      visit(k.data(), k.size(), v, std::strlen(v));
      ++count;
    });
    return count;
  }

  // No merge of its own: every valued item is put again by path.
  void MergeFrom(const std::string& prefix, const PugiAdapter& source) {
    std::string key = prefix;
    // A value on the source's root lands on the prefix item itself, since the key starts as the
    // bare prefix.
    Walk(source.Top(), &key,
         [&](const std::string& k, const char* v) { SetText(Make(k), v); });
  }

 private:
  pugi::xml_node Top() const { return document_.document_element(); }

  static pugi::xml_node Child(pugi::xml_node parent, const char* name,
                              std::size_t length) {
    for (pugi::xml_node child = parent.first_child(); child;
         child = child.next_sibling()) {
      const char* own = child.name();
      // The length test comes first: it keeps MatchPrefix inside own and stops "Key1" from
      // matching "Key10".
      if (std::strlen(own) == length && MatchPrefix(own, name, length)) {
        return child;
      }
    }
    return pugi::xml_node();
  }

  static bool MatchPrefix(const char* own, const char* name,
                          std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char x = static_cast<unsigned char>(own[i]);
      unsigned char y = static_cast<unsigned char>(name[i]);
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }

  template <class Step>
  static pugi::xml_node Follow(pugi::xml_node node, const std::string& path,
                               const Step& step) {
    std::size_t start = 0;
    // For "\Ab1\Cd2" the steps get "Ab1" (start 1, end 4), then "Cd2" (start 5, end 8). Repeated
    // or trailing backslashes make empty segments, which take no step, so "\" returns the starting
    // node.
    while (node && start < path.size()) {
      while (start < path.size() && path[start] == '\\') ++start;
      std::size_t end = start;
      while (end < path.size() && path[end] != '\\') ++end;
      if (end > start) node = step(node, path.c_str() + start, end - start);
      start = end;
    }
    return node;
  }

  pugi::xml_node Find(const std::string& path) const {
    return Follow(Top(), path, Child);
  }

  pugi::xml_node Make(const std::string& path) {
    return Follow(
        Top(), path,
        [](pugi::xml_node parent, const char* name, std::size_t length) {
          // Looking first keeps names unique regardless of ASCII case, and the spelling first
          // written stays.
          pugi::xml_node child = Child(parent, name, length);
          if (child) return child;
          // The name points into the whole path and isn't terminated at its end, so it is copied
          // to a string of the given length.
          child = parent.append_child(std::string(name, length).c_str());
          return child;
        });
  }

  static void SetText(pugi::xml_node node, const char* text) {
    pugi::xml_attribute value = node.first_attribute();
    if (!value) value = node.append_attribute("v");
    value.set_value(text);
  }

  template <class Visit>
  static void Walk(pugi::xml_node item, std::string* key, const Visit& visit) {
    const std::size_t length = key->size();
    for (pugi::xml_node child : item.children()) {
      key->append("\\").append(child.name());
      Walk(child, key, visit);
      // Cuts the key back to this item's own path before the next sibling, and before the visit
      // below.
      key->resize(length);
    }
    const char* value = item.first_attribute().value();
    if (value[0] != '\0') visit(*key, value);
  }

  pugi::xml_document document_;
};

}  // namespace bench

#endif  // XEMETADATA_BENCHMARKS_ADAPTERS_PUGI_ADAPTER_H_
