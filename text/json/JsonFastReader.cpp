// The fast path of JSON loads: simdjson's On Demand front end, driving the
// mapping (JsonMapping.h).
//
// simdjson does not say where or why a document is wrong, so on any failure
// here the load runs again on RapidJSON's reader (JsonReader.cpp), which
// finds the line, the column and the reason, and which also takes documents
// nested more than a thousand levels deep. What the fast path gained is
// measured in benchmarks/text/notes.md.
#include <simdjson.h>

#include <string_view>
#include <vector>

#include "Internal.h"
#include "json/Json.h"
#include "json/JsonMapping.h"

namespace xemetadata {
namespace detail {

namespace {

namespace od = simdjson::ondemand;

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' ||
                        s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

class FastReader {
 public:
  // `input` is `text` itself or its padded copy, past the first `skip`
  // bytes: offsets count from the text's start.
  FastReader(std::string_view text, const char* input, std::size_t skip,
             const LoadOptions& options, LoadedTree* loaded)
      : input_(input),
        skip_(skip),
        mapping_(text, options, loaded, kMaxDepth, nullptr) {}

  FastLoad Run(od::document& doc) {
    od::json_type type;
    const char* start = nullptr;
    if (doc.type().get(type) != simdjson::SUCCESS ||
        doc.current_location().get(start) != simdjson::SUCCESS) {
      return FastLoad::kFailed;
    }
    if (type == od::json_type::object) {
      od::object object;
      if (doc.get_object().get(object) != simdjson::SUCCESS) return Failed();
      if (!Push(object, Offset(start)) || !Walk()) return status_;
    } else if (type == od::json_type::array) {
      od::array array;
      if (doc.get_array().get(array) != simdjson::SUCCESS) return Failed();
      if (!Push(array, Offset(start)) || !Walk()) return status_;
    } else {
      // A lone scalar is small: the reader that checks for text after it
      // takes it.
      return FastLoad::kFailed;
    }
    // Past the end of the root, there is no location left.
    const char* location = nullptr;
    if (doc.current_location().get(location) != simdjson::OUT_OF_BOUNDS) {
      return FastLoad::kFailed;
    }
    mapping_.Finish();
    return FastLoad::kLoaded;
  }

 private:
  // The front end's own state of an open object or array; the mapping
  // keeps the items.
  struct Frame {
    explicit Frame(bool is_array) : array(is_array) {}
    bool array;
    bool started = false;
    od::object_iterator object_at, object_end;
    od::array_iterator array_at, array_end;
  };

  // Deeper documents go to the other reader: simdjson's own limit (1024
  // levels by default) is only checked in its development builds.
  static constexpr std::size_t kMaxDepth = 1000;

  std::size_t Offset(const char* at) const {
    return static_cast<std::size_t>(at - input_) + skip_;
  }

  FastLoad Failed() {
    status_ = FastLoad::kFailed;
    return status_;
  }
  bool Fail() {
    status_ = FastLoad::kFailed;
    return false;
  }
  // The mapping stopped.
  bool Stopped() {
    status_ = mapping_.stop() == JsonMapping::Stop::kOutOfMemory
                  ? FastLoad::kOutOfMemory
                  : FastLoad::kFailed;
    return false;
  }

  bool Push(od::object& object, std::size_t offset) {
    if (!mapping_.OpenObject(offset)) return Stopped();
    Frame& frame = frames_.emplace_back(false);
    return (object.begin().get(frame.object_at) == simdjson::SUCCESS &&
            object.end().get(frame.object_end) == simdjson::SUCCESS) ||
           Fail();
  }
  bool Push(od::array& array, std::size_t offset) {
    if (!mapping_.OpenArray(offset)) return Stopped();
    Frame& frame = frames_.emplace_back(true);
    return (array.begin().get(frame.array_at) == simdjson::SUCCESS &&
            array.end().get(frame.array_end) == simdjson::SUCCESS) ||
           Fail();
  }
  void Pop() {
    frames_.pop_back();
    mapping_.Close();
  }

  // Every value in document order. A frame steps past its current member
  // only when it is back on top, after that member's subtree was read.
  bool Walk() {
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.array) {
        if (frame.started) ++frame.array_at;
        frame.started = true;
        if (!(frame.array_at != frame.array_end)) {
          Pop();
          continue;
        }
        od::value value;
        if ((*frame.array_at).get(value) != simdjson::SUCCESS) return Fail();
        if (!Value(value)) return false;
        continue;
      }
      if (frame.started) ++frame.object_at;
      frame.started = true;
      if (!(frame.object_at != frame.object_end)) {
        Pop();
        continue;
      }
      od::field field;
      if ((*frame.object_at).get(field) != simdjson::SUCCESS) return Fail();
      // Taken before unescaping, which lets go of the raw key.
      const char* raw = field.key().raw();
      std::string_view key;
      if (field.unescaped_key().get(key) != simdjson::SUCCESS) return Fail();
      if (!mapping_.Key(key, Offset(raw - 1), Escaped(raw, key))) {
        return Stopped();
      }
      if (!Value(field.value())) return false;
    }
    return true;
  }

  bool Value(od::value value) {
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return Fail();
    const std::string_view token = value.raw_json_token();
    const std::size_t offset = Offset(token.data());
    switch (type) {
      case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) return Fail();
        return Push(object, offset);
      }
      case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) return Fail();
        return Push(array, offset);
      }
      case od::json_type::string: {
        // The raw text starts behind the opening quote.
        const char* raw = token.data() + 1;
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS) return Fail();
        return mapping_.String(text, offset, Escaped(raw, text)) || Stopped();
      }
      case od::json_type::number: {
        const std::string_view raw = TrimEnd(token);
        if (!IsJsonNumber(raw)) return Fail();
        return mapping_.Number(raw, offset) || Stopped();
      }
      case od::json_type::boolean: {
        bool flag = false;
        if (value.get_bool().get(flag) != simdjson::SUCCESS) return Fail();
        return mapping_.Bool(flag, offset) || Stopped();
      }
      case od::json_type::null: {
        bool null = false;
        if (value.is_null().get(null) != simdjson::SUCCESS || !null) {
          return Fail();
        }
        return mapping_.Null(offset) || Stopped();
      }
    }
    return Fail();
  }

  // True when the string whose raw text (behind its opening quote) is `raw`
  // held an escape, given its unescaped form: without one the closing quote
  // follows the unescaped length of bytes, and is no escaped quote.
  static bool Escaped(const char* raw, std::string_view unescaped) {
    const std::size_t n = unescaped.size();
    return raw[n] != '"' || (n > 0 && raw[n - 1] == '\\');
  }

  const char* input_;
  std::size_t skip_;
  JsonMapping mapping_;
  std::vector<Frame> frames_;
  FastLoad status_ = FastLoad::kFailed;
};

}  // namespace

FastLoad LoadJsonFast(std::string_view text, std::size_t skip,
                      const LoadOptions& options, LoadedTree* loaded) {
  static_assert(simdjson::SIMDJSON_PADDING <= kInputRoom,
                "file reads leave the room simdjson reads past the input");
  od::parser parser;
  // The reader reads a little past the input's end: a file's text has that
  // room, any other text is copied.
  simdjson::padded_string copy;
  simdjson::padded_string_view input;
  const std::string_view json = text.substr(skip);
  if (loaded->input_room() >= simdjson::SIMDJSON_PADDING) {
    input = simdjson::padded_string_view(json.data(), json.size(),
                                         json.size() + loaded->input_room());
  } else {
    copy = simdjson::padded_string(json.data(), json.size());
    input = copy;
  }
  od::document doc;
  if (parser.iterate(input).get(doc) != simdjson::SUCCESS) {
    return FastLoad::kFailed;
  }
  FastReader reader(text, input.data(), skip, options, loaded);
  return reader.Run(doc);
}

}  // namespace detail
}  // namespace xemetadata
