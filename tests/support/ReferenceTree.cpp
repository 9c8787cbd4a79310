/*
 * Keeps a tree in nested vectors and mirrors on it the edits and walks of a store, so that a test
 * can compare the two. Split cuts a path into names and FindChild follows them one level at a
 * time; adding, finding, detaching and relinking all build on these two. The dumps and walks give
 * their results in the formats of Dump and Drain. A pointer to an item is good only until the list
 * that holds it changes.
 */
#include "ReferenceTree.h"

#include <cctype>
#include <iterator>
#include <random>
#include <utility>

namespace xetest {

namespace {

// An empty name matches nothing, not even another empty one. Only A to Z are folded, so the C
// locale has no influence.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto fold = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The starting item has depth 0: with maxDepth 0 only its own value is considered, with 1 those of
// its children come before it.
void Walk(const ModelItem& item, const std::string& key, int depth,
          int maxDepth, KeyValues* out) {
  if (depth < maxDepth) {
    for (const ModelItem& child : item.children) {
      Walk(child, key + "\\" + child.name, depth + 1, maxDepth, out);
    }
  }
  if (!item.value.empty()) out->emplace_back(key, item.value);
}

}  // namespace

ModelItem* FindChild(ModelItem& parent, const std::string& name) {
  for (ModelItem& child : parent.children) {
    if (SameName(child.name, name)) return &child;
  }
  return nullptr;
}

// The first '=' splits the line, so \a=b=c stores b=c. An existing item keeps its spelling: \a=1
// followed by \A=2 leaves one item a with the value 2. A line without '=' empties the value.
void ModelAdd(ModelItem& root, const std::string& line) {
  const std::size_t eq = line.find('=');
  ModelItem* item = &root;
  for (const std::string& part : Split(line.substr(0, eq))) {
    ModelItem* child = FindChild(*item, part);
    if (child == nullptr) {
      // push_back may move the siblings in memory, so the address is taken afterwards.
      item->children.push_back(ModelItem{part, "", {}});
      child = &item->children.back();
    }
    item = child;
  }
  item->value = eq == std::string::npos ? "" : line.substr(eq + 1);
}

ModelItem* ModelFind(ModelItem& root, const std::string& path) {
  const std::vector<std::string> parts = Split(path);
  if (parts.empty()) return nullptr;
  ModelItem* item = &root;
  for (const std::string& part : parts) {
    item = FindChild(*item, part);
    if (item == nullptr) return nullptr;
  }
  return item;
}

// Follows all names but the last, because removal needs the list that holds the item. On failure
// *out is untouched.
bool ModelDetach(ModelItem& root, const std::string& path, ModelItem* out) {
  std::vector<std::string> parts = Split(path);
  if (parts.empty()) return false;
  const std::string last = parts.back();
  parts.pop_back();
  ModelItem* parent = &root;
  for (const std::string& part : parts) {
    parent = FindChild(*parent, part);
    if (parent == nullptr) return false;
  }
  for (auto child = parent->children.begin(); child != parent->children.end();
       ++child) {
    if (SameName(child->name, last)) {
      *out = std::move(*child);
      parent->children.erase(child);
      return true;
    }
  }
  return false;
}

namespace {

bool Holds(const ModelItem& top, const ModelItem* item) {
  if (&top == item) return true;
  for (const ModelItem& child : top.children) {
    if (Holds(child, item)) return true;
  }
  return false;
}

}  // namespace

bool ModelRelink(ModelItem& top, const std::string& target,
                 const std::string& handed) {
  ModelItem* into = Split(target).empty() ? &top : ModelFind(top, target);
  if (into == nullptr) return false;
  // The handed item's parent and place in its list.
  std::vector<std::string> parts = Split(handed);
  if (parts.empty()) return false;  // `top` holds every item
  const std::string last = parts.back();
  parts.pop_back();
  ModelItem* parent = &top;
  for (const std::string& part : parts) {
    parent = FindChild(*parent, part);
    if (parent == nullptr) return false;
  }
  ModelItem* item = FindChild(*parent, last);
  // Holds counts an item as holding itself, hence the separate test against into. An item above
  // the target is not found below it and is refused too.
  if (item == nullptr || item == into || !Holds(*into, item)) return false;
  const std::size_t at =
      static_cast<std::size_t>(item - parent->children.data());
  // Moved to a list of its own first, since the assignment below destroys the target's old
  // children, and parent may be among them. If a holds x, y and z, handing \a\y to the top keeps y
  // and z, while a and x go.
  std::vector<ModelItem> kept(
      std::make_move_iterator(parent->children.begin() + at),
      std::make_move_iterator(parent->children.end()));
  into->children = std::move(kept);
  return true;
}

void CollectPaths(const ModelItem& top, const std::string& base,
                  std::vector<std::string>* out) {
  for (const ModelItem& child : top.children) {
    const std::string path = base + "\\" + child.name;
    out->push_back(path);
    CollectPaths(child, path, out);
  }
}

namespace {

void DumpModel(const ModelItem& item, const std::string& path,
               std::string* out) {
  for (const ModelItem& child : item.children) {
    const std::string childPath = path + "\\" + child.name;
    *out += childPath + "=" + child.value + "\n";
    DumpModel(child, childPath, out);
  }
}

}  // namespace

std::string ModelDump(const ModelItem& top) {
  std::string out;
  if (!top.value.empty()) out += "\\=" + top.value + "\n";
  DumpModel(top, "", &out);
  return out;
}

KeyValues ModelTreeWalk(const ModelItem& start, const std::string& base,
                        int maxDepth) {
  KeyValues out;
  Walk(start, base, 0, maxDepth, &out);
  return out;
}

// Unlike ModelTreeWalk, this leaves out the value of the starting item and stops after one level.
KeyValues ModelChildWalk(const ModelItem& start, const std::string& base) {
  KeyValues out;
  for (const ModelItem& child : start.children) {
    if (!child.value.empty())
      out.emplace_back(base + "\\" + child.name, child.value);
  }
  return out;
}

// Plain remainders of mt19937 give the same lines on every platform, which the library's
// distributions do not promise. maxDepth must be at least 1, as it is a divisor.
std::vector<std::string> RandomLines(std::uint32_t seed, int count,
                                     int maxDepth) {
  static const char* const kNames[] = {"a", "A", "b", "B", "cc", "Cc", "d"};
  std::mt19937 random(seed);
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    const int depth = 1 + static_cast<int>(random() % maxDepth);
    std::string line;
    for (int d = 0; d < depth; ++d)
      line += std::string("\\") + kNames[random() % 7];
    line += "=";
    if (random() % 4 != 0) line += std::to_string(i);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace xetest
