#include "TreeEntries.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "XEMetadata/Metadata.h"

namespace textbench {

TreeEntries::TreeEntries() {
  // The arena opens with an empty path: offset 0 reads as a lone backslash and offset 1 as the
  // empty string, which every empty value then shares.
  arena_.push_back('\\');
  arena_.push_back('\0');
  entries_.push_back(Entry{0, 0, 1, false});  // the target: no name, no value
}

// Returns the offset where the text starts, counting the backslash when there is one. Offsets are
// 32 bits wide, so the arena has to stay below 4 GiB.
std::uint32_t TreeEntries::Text(std::string_view text, bool behind_backslash) {
  const auto offset = static_cast<std::uint32_t>(arena_.size());
  if (behind_backslash) arena_.push_back('\\');
  arena_.append(text);
  arena_.push_back('\0');
  return offset;
}

std::uint32_t TreeEntries::Add(std::uint32_t parent, std::string_view name,
                               std::string_view value) {
  Entry entry;
  entry.parent = parent;
  entry.path = Text(name, true);
  entry.value = value.empty() ? 1 : Text(value, false);
  entry.plain = !name.empty() && name.find('\\') == std::string_view::npos;
  entries_[parent].parent_of_some = true;
  entries_.push_back(entry);
  return static_cast<std::uint32_t>(entries_.size() - 1);
}

void TreeEntries::SetValue(std::uint32_t index, std::string_view value) {
  // The new text is appended and the old one stays behind in the arena, unreferenced.
  entries_[index].value = value.empty() ? 1 : Text(value, false);
}

bool TreeEntries::operator==(const TreeEntries& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    const Entry& a = entries_[i];
    const Entry& b = other.entries_[i];
    // Texts are compared through each side's own arena, because equal trees can hold them at
    // different offsets.
    if (a.parent != b.parent || std::strcmp(Path(a), other.Path(b)) != 0 ||
        std::strcmp(Value(a), other.Value(b)) != 0) {
      return false;
    }
  }
  return true;
}

bool TreeEntries::Build(Metadata* target) const { return Build(target, false); }

bool TreeEntries::BuildValued(Metadata* target) const {
  return Build(target, true);
}

bool TreeEntries::Build(Metadata* target, bool valued) const {
  std::vector<Metadata*> items(entries_.size());
  items[0] = target;
  if (*Value(entries_[0]) != '\0' && !target->SetValue(Value(entries_[0]))) {
    return false;
  }
  std::string placeholder;
  for (std::size_t i = 1; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    Metadata* parent = items[entry.parent];
    if (valued && entry.plain && !entry.parent_of_some &&
        *Value(entry) != '\0') {
      if (!parent->AddValue(Path(entry), Value(entry))) return false;
      continue;
    }
    Metadata* item;
    if (entry.plain) {
      item = parent->AddItem(Path(entry));
    } else {
      placeholder = "\\\x01" + std::to_string(i);
      item = parent->AddItem(placeholder.c_str());
      if (item != nullptr && !item->SetName(Name(entry))) return false;
    }
    if (item == nullptr) return false;
    if (*Value(entry) != '\0' && !item->SetValue(Value(entry))) return false;
    items[i] = item;
  }
  return true;
}

namespace {

// Builds entries from RapidJSON's reader events, numbers kept as written.
class JsonHandler {
 public:
  explicit JsonHandler(TreeEntries* tree) : tree_(tree) {}

  bool Null() { return Scalar({}); }
  bool Bool(bool b) { return Scalar(b ? "TRUE" : "FALSE"); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    return Scalar(std::string_view(text, length));
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return Scalar(std::string_view(text, length));
  }
  bool StartObject() { return Open(false); }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    // The key has to outlive this event, since its value arrives in a later one.
    key_.assign(text, length);
    return true;
  }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(true); }
  bool EndArray(rapidjson::SizeType) { return Close(); }
  // Not called with kParseNumbersAsStringsFlag.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  struct Container {
    std::uint32_t index;
    bool array;
    std::uint64_t next;
  };

  // The name of the next value in the innermost container.
  std::string_view NextName() {
    // The answer views key_ or number_ and holds until the next key or number; Add copies it at
    // once. In an array the counter moves on: the third element is named "2".
    Container& top = open_.back();
    if (!top.array) return key_;
    number_ = std::to_string(top.next++);
    return number_;
  }
  bool Scalar(std::string_view value) {
    // With no container open the scalar is the whole document, so it becomes the target's value.
    if (open_.empty()) {
      tree_->SetValue(0, value);
    } else {
      tree_->Add(open_.back().index, NextName(), value);
    }
    return true;
  }
  bool Open(bool array) {
    std::uint32_t index = 0;
    // The name is taken before the push, while the enclosing container is still on top. The
    // outermost container adds no entry and stands for entry 0.
    if (!open_.empty()) index = tree_->Add(open_.back().index, NextName(), {});
    open_.push_back(Container{index, array, 0});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  TreeEntries* tree_;
  std::vector<Container> open_;
  std::string key_;
  std::string number_;
};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' ||
         c == '\v';
}

std::string Trimmed(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

bool TreeEntries::ParseJson(std::string_view text, std::string* error) {
  *this = TreeEntries();
  arena_.reserve(text.size() + text.size() / 4);
  JsonHandler handler(this);
  rapidjson::Reader reader;
  rapidjson::MemoryStream bytes(text.data(), text.size());
  // Numbers arrive as text in RawNumber, and the iterative parser keeps deep nesting off the call
  // stack.
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseNumbersAsStringsFlag |
                   rapidjson::kParseIterativeFlag |
                   rapidjson::kParseValidateEncodingFlag>(bytes, handler);
  // Entries added before the error stay in the list.
  if (!result) {
    *error = std::string(rapidjson::GetParseError_En(result.Code())) +
             " at byte " + std::to_string(result.Offset());
    return false;
  }
  return true;
}

TreeEntries IniEquivalent(const TreeEntries& tree) {
  TreeEntries ini;
  // One entry is added per step, so indexes match and parent can be carried over unchanged. The
  // target's own value is left out.
  for (std::size_t i = 1; i < tree.size(); ++i) {
    const TreeEntries::Entry& entry = tree[i];
    std::string name = Trimmed(tree.Name(entry));
    for (char& c : name) {
      if (c == '=' || c == '[' || c == ']' || c == '\\') c = '_';
    }
    // Checked after the replacements: "[x]" is already "_x_" here, while "#x" becomes "_#x".
    if (name.empty() || name[0] == ';' || name[0] == '#') name.insert(0, "_");
    ini.Add(entry.parent, name, Trimmed(tree.Value(entry)));
  }
  return ini;
}

namespace {

// The children of `item` in the order a reload of its INI save lists them:
// those written as `key=value` lines (a value, or no children) first, then
// those that only have a section, each group in tree order.
void IniOrder(const Metadata* item, std::vector<const Metadata*>* children) {
  children->clear();
  for (const Metadata* child = item->GetFirstChild(); child != nullptr;
       child = child->GetNext()) {
    children->push_back(child);
  }
  // Given a with a value, b with only children and c with neither, the order becomes a, c, b.
  std::stable_partition(children->begin(), children->end(),
                        [](const Metadata* child) {
                          return child->GetValue()[0] != '\0' ||
                                 child->GetFirstChild() == nullptr;
                        });
}

}  // namespace

bool SameTree(const Metadata* a, const Metadata* b, bool ini_order,
              std::string* where) {
  if (std::strcmp(a->GetValue(), b->GetValue()) != 0) {
    *where = "the target's value";
    return false;
  }
  std::vector<std::pair<const Metadata*, const Metadata*>> open{{a, b}};
  std::vector<const Metadata*> expected;
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    if (ini_order) {
      IniOrder(y, &expected);
    } else {
      expected.clear();
      for (const Metadata* c = y->GetFirstChild(); c != nullptr;
           c = c->GetNext()) {
        expected.push_back(c);
      }
    }
    std::size_t i = 0;
    const Metadata* cx = x->GetFirstChild();
    // Stops at the end of the shorter list; the check below then catches a difference in length.
    for (; cx != nullptr && i < expected.size(); cx = cx->GetNext(), ++i) {
      const Metadata* cy = expected[i];
      if (std::strcmp(cx->GetName(), cy->GetName()) != 0 ||
          std::strcmp(cx->GetValue(), cy->GetValue()) != 0) {
        *where = std::string("item \"") + cx->GetName() + "\" against \"" +
                 cy->GetName() + "\"";
        return false;
      }
      open.emplace_back(cx, cy);
    }
    if (cx != nullptr || i < expected.size()) {
      *where = std::string("children of \"") + x->GetName() + "\"";
      return false;
    }
  }
  return true;
}

std::uint64_t CountItems(const Metadata* item) {
  std::uint64_t count = 0;
  std::vector<const Metadata*> open{item};
  while (!open.empty()) {
    const Metadata* next = open.back();
    open.pop_back();
    for (const Metadata* child = next->GetFirstChild(); child != nullptr;
         child = child->GetNext()) {
      ++count;
      open.push_back(child);
    }
  }
  return count;
}

}  // namespace textbench
