// INI: sections named by paths below the target, `key = value` lines.
//
// The parser is our own. inih reads lines into a fixed buffer (200 bytes
// unless rebuilt), reports only the number of the first bad line, and
// leaves case-insensitive duplicate keys and backslash paths to the caller;
// what is left for a library to do is splitting lines, which is less code
// than adapting it.
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

namespace xemetadata {
namespace detail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

class IniReader {
 public:
  IniReader(std::string_view text, const LoadOptions& options,
            LoadedTree* loaded)
      : text_(text),
        options_(options),
        loaded_(loaded),
        progress_(options.progress, text.size()) {}

  Result Read() {
    section_ = loaded_->holder();
    std::size_t at = 0;
    std::uint64_t number = 0;
    while (at < text_.size()) {
      const std::size_t start = at;
      const void* lf = std::memchr(text_.data() + at, '\n', text_.size() - at);
      std::size_t end = lf == nullptr
                            ? text_.size()
                            : static_cast<std::size_t>(
                                  static_cast<const char*>(lf) - text_.data());
      at = lf == nullptr ? end : end + 1;
      ++number;
      if (end > start && text_[end - 1] == '\r') --end;
      progress_.Tick(start);
      const std::string_view line = text_.substr(start, end - start);
      if (const void* nul = std::memchr(line.data(), '\0', line.size())) {
        return Fail(Offset(nul), "a NUL byte in the input");
      }
      if (Result done = Line(line, number); !done.ok()) return done;
    }
    progress_.Done();
    return Result();
  }

 private:
  std::size_t Offset(const void* p) const {
    return static_cast<std::size_t>(static_cast<const char*>(p) - text_.data());
  }

  Result Line(std::string_view line, std::uint64_t number) {
    const std::string_view content = Trim(line);
    if (content.empty() || content[0] == ';' || content[0] == '#') {
      return Result();
    }
    const std::size_t start = Offset(content.data());
    if (content[0] == '[') return Section(content, start);
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
      return Fail(start, "expected \"key = value\", a [section] or a comment");
    }
    const std::string_view key = Trim(content.substr(0, equals));
    if (key.empty()) return Fail(start, "an empty key");
    return Key(key, Trim(content.substr(equals + 1)), start, number);
  }

  Result Section(std::string_view content, std::size_t start) {
    content = WithoutComment(content);
    if (content.back() != ']' || content.size() < 2) {
      return Fail(start, "a section header without its closing ']'");
    }
    const std::string_view path = Trim(content.substr(1, content.size() - 2));
    if (path.empty()) return Fail(start, "an empty section name");
    Metadata* item = loaded_->holder();
    std::size_t from = 0;
    while (from < path.size()) {
      std::size_t slash = path.find('\\', from);
      if (slash == std::string_view::npos) slash = path.size();
      const std::string_view name = Trim(path.substr(from, slash - from));
      from = slash + 1;
      // Runs of backslashes count as one, as in paths.
      if (name.empty()) continue;
      item = Child(item, name);
      if (item == nullptr) return OutOfMemory(Format::kIni);
    }
    section_ = item;
    return Result();
  }

  Result Key(std::string_view key, std::string_view value, std::size_t start,
             std::uint64_t number) {
    bool created = false;
    Metadata** last = &last_[section_];
    if (*last == nullptr) *last = LastChild(*section_);
    Metadata* item = loaded_->FindOrAdd(section_, last, key, &created);
    if (item == nullptr) return OutOfMemory(Format::kIni);
    auto [seen, first] = key_lines_.emplace(item, number);
    if (!first) {
      if (options_.on_duplicate == OnDuplicate::kError) {
        return Fail(start, "keys \"" + EscapeText(item->GetName()) +
                               "\" (line " + std::to_string(seen->second) +
                               ") and \"" + EscapeText(key) + "\" (line " +
                               std::to_string(number) +
                               ") name the same item (names ignore letter "
                               "case)");
      }
      seen->second = number;
    }
    value_.assign(value);
    if (!item->SetValue(value_.c_str())) return OutOfMemory(Format::kIni);
    return Result();
  }

  // A section header without the comment after it: `[A] ; see [B]` is
  // `[A]`. A comment starts with ';' or '#' after white space that follows
  // a ']'; one inside the brackets (`[a ;b]`) is part of the name.
  static std::string_view WithoutComment(std::string_view header) {
    for (std::size_t close = header.find(']'); close != std::string_view::npos;
         close = header.find(']', close + 1)) {
      std::size_t at = close + 1;
      while (at < header.size() && IsBlank(header[at])) ++at;
      if (at > close + 1 && at < header.size() &&
          (header[at] == ';' || header[at] == '#')) {
        return header.substr(0, close + 1);
      }
    }
    return header;
  }

  // The child of `parent` named `name`, made when missing.
  Metadata* Child(Metadata* parent, std::string_view name) {
    Metadata** last = &last_[parent];
    if (*last == nullptr) *last = LastChild(*parent);
    bool created = false;
    return loaded_->FindOrAdd(parent, last, name, &created);
  }

  Error Fail(std::size_t offset, std::string message) {
    return SyntaxError(Format::kIni, text_, offset, std::move(message));
  }

  std::string_view text_;
  const LoadOptions& options_;
  LoadedTree* loaded_;
  Progress progress_;
  Metadata* section_ = nullptr;
  // The last child of every item that got one, and the line of every key.
  std::unordered_map<Metadata*, Metadata*> last_;
  std::unordered_map<const Metadata*, std::uint64_t> key_lines_;
  std::string value_;
};

// Why INI cannot hold a name (as a key, or in a section path), or null.
const char* BadName(std::string_view name, bool in_path) {
  if (name.empty()) return "an empty name cannot be written in INI";
  if (name.find_first_of("\r\n") != std::string_view::npos) {
    return "a name holding a line break cannot be written in INI";
  }
  if (IsBlank(name.front()) || IsBlank(name.back())) {
    return "a name with white space at either end cannot be written in INI";
  }
  if (name.find_first_of("=[]") != std::string_view::npos) {
    return "a name holding '=', '[' or ']' cannot be written in INI";
  }
  if (name[0] == ';' || name[0] == '#') {
    return "a name starting with ';' or '#' cannot be written in INI";
  }
  if (in_path && name.find('\\') != std::string_view::npos) {
    return "a section name holding a backslash cannot be written in INI";
  }
  return nullptr;
}

const char* BadValue(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return "a value holding a line break cannot be written in INI";
  }
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) {
    return "a value with white space at either end cannot be written in INI";
  }
  return nullptr;
}

// The deepest section a save writes. A header repeats the whole path down
// to its section, so a chain of sections grows the text with the square of
// its depth: past this depth the save refuses, naming the item.
constexpr std::size_t kMaxSectionDepth = 64;

class IniWriter {
 public:
  IniWriter(const SaveOptions& options, std::string* out)
      : options_(options), out_(out) {}

  Result Write(const Metadata* root) {
    Progress progress(options_.progress,
                      options_.progress ? CountItems(*root) : 0);
    if (root->GetValueLength() != 0) {
      return UnsupportedError(Format::kIni, "\\",
                              "the saved item's own value cannot be written "
                              "in INI");
    }
    // Sections in pre-order: each item with children, with the path of
    // items from the saved one down to it.
    struct Frame {
      const Metadata* next;  // the next child to look at for sections
    };
    std::vector<Frame> frames;
    std::vector<const Metadata*> path;
    std::uint64_t done = 0;
    if (Result keys = Keys(root, path, &done, &progress); !keys.ok()) {
      return keys;
    }
    frames.push_back({root->GetFirstChild()});
    while (!frames.empty()) {
      Frame& frame = frames.back();
      const Metadata* item = frame.next;
      if (item == nullptr) {
        frames.pop_back();
        if (!path.empty()) path.pop_back();
        continue;
      }
      frame.next = item->GetNext();
      if (item->GetFirstChild() == nullptr) continue;
      path.push_back(item);
      if (path.size() > kMaxSectionDepth) {
        return UnsupportedError(Format::kIni, ItemPath(path),
                                "a section more than 64 levels deep cannot "
                                "be written in INI (each header repeats the "
                                "whole path)");
      }
      if (Result header = Header(path); !header.ok()) return header;
      if (Result keys = Keys(item, path, &done, &progress); !keys.ok()) {
        return keys;
      }
      frames.push_back({item->GetFirstChild()});
    }
    progress.Done();
    return Result();
  }

 private:
  Result Header(const std::vector<const Metadata*>& path) {
    if (!out_->empty()) out_->push_back('\n');
    out_->push_back('[');
    for (std::size_t i = 0; i < path.size(); ++i) {
      const std::string_view name = path[i]->GetName();
      if (const char* why = BadName(name, true)) {
        return UnsupportedError(Format::kIni,
                                ItemPath(std::vector<const Metadata*>(
                                    path.begin(), path.begin() + i + 1)),
                                why);
      }
      if (i != 0) out_->push_back('\\');
      out_->append(name);
    }
    out_->append("]\n");
    return Result();
  }

  // The key lines of `item`'s section.
  Result Keys(const Metadata* item, std::vector<const Metadata*>& path,
              std::uint64_t* done, Progress* progress) {
    for (const Metadata* child = item->GetFirstChild(); child != nullptr;
         child = child->GetNext()) {
      progress->Tick(++*done);
      if (child->GetValueLength() == 0 && child->GetFirstChild() != nullptr) {
        continue;
      }
      const std::string_view name = child->GetName();
      const std::string_view value = child->GetValue();
      const char* why = BadName(name, false);
      if (why == nullptr) why = BadValue(value);
      if (why != nullptr) {
        path.push_back(child);
        Error error = UnsupportedError(Format::kIni, ItemPath(path), why);
        path.pop_back();
        return error;
      }
      out_->append(name);
      out_->push_back('=');
      out_->append(value);
      out_->push_back('\n');
    }
    return Result();
  }

  const SaveOptions& options_;
  std::string* out_;
};

}  // namespace

Result LoadIni(std::string_view text, const LoadOptions& options,
               LoadedTree* loaded) {
  IniReader reader(text, options, loaded);
  return reader.Read();
}

Result SaveIni(const Metadata* item, const SaveOptions& options,
               std::string* out) {
  IniWriter writer(options, out);
  return writer.Write(item);
}

}  // namespace detail
}  // namespace xemetadata
