// Boost's case-insensitive property tree read and written as JSON and as
// INI by Boost's own parsers and writers: read from the text in place,
// written to a string stream.
#ifndef XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_IPTREE_ADAPTERS_H_
#define XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_IPTREE_ADAPTERS_H_

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace textbench {

// Reads a text in place, without copying it into a string stream.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string_view text) {
    char* begin = const_cast<char*>(text.data());
    setg(begin, begin, begin + text.size());
  }
};

inline std::uint64_t CountNodes(const boost::property_tree::iptree& tree) {
  std::uint64_t count = 0;
  std::vector<const boost::property_tree::iptree*> open{&tree};
  while (!open.empty()) {
    const boost::property_tree::iptree* next = open.back();
    open.pop_back();
    for (const auto& child : *next) {
      ++count;
      open.push_back(&child.second);
    }
  }
  return count;
}

struct IptreeJson {
  using Tree = boost::property_tree::iptree;
  static constexpr bool kSameShape = true;
  static const char* Name() { return "iptree"; }
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    TextBuffer buffer(text);
    std::istream in(&buffer);
    try {
      boost::property_tree::read_json(in, *tree);
    } catch (const std::exception& e) {
      *error = e.what();
      return false;
    }
    return true;
  }
  static std::size_t Save(const Tree& tree, std::string* error) {
    std::ostringstream out;
    try {
      boost::property_tree::write_json(out, tree, false);
    } catch (const std::exception& e) {
      *error = e.what();
      return 0;
    }
    return static_cast<std::size_t>(out.tellp());
  }
  static std::uint64_t Items(const Tree& tree) { return CountNodes(tree); }
};

// Boost's INI holds one level of sections: `[A\B]` is a section of that
// name at the top, so its tree has the same keys but fewer items.
struct IptreeIni {
  using Tree = boost::property_tree::iptree;
  static constexpr bool kSameShape = false;
  static const char* Name() { return "iptree"; }
  static bool Load(std::string_view text, Tree* tree, std::string* error) {
    TextBuffer buffer(text);
    std::istream in(&buffer);
    try {
      boost::property_tree::read_ini(in, *tree);
    } catch (const std::exception& e) {
      *error = e.what();
      return false;
    }
    return true;
  }
  static std::size_t Save(const Tree& tree, std::string* error) {
    std::ostringstream out;
    try {
      boost::property_tree::write_ini(out, tree);
    } catch (const std::exception& e) {
      *error = e.what();
      return 0;
    }
    return static_cast<std::size_t>(out.tellp());
  }
  static std::uint64_t Items(const Tree& tree) { return CountNodes(tree); }
};

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_ADAPTERS_IPTREE_ADAPTERS_H_
