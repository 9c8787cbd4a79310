// The fast path of JSON loads: simdjson's On Demand front end.
//
// Chosen by measurement (the sample documents loaded into an empty store,
// best of 15 runs, x86-64): simdjson parses in a tenth to a third of the time
// of RapidJSON's iterative SAX reader (twitter.json 0.10 against 0.97 ms,
// citm_catalog.json 0.26 against 1.36 ms, canada.json 1.29 against
// 3.45 ms), and whole loads through this library fell from 2.23 to 1.28 ms
// (twitter), 5.03 to 3.02 ms (citm_catalog) and 18.6 to 15.2 ms (canada,
// where building the tree dominates).
//
// simdjson does not say where or why a document is wrong, so on any failure
// here the load runs again on RapidJSON's reader (Json.cpp), which finds the
// line, the column and the reason, and which also takes documents nested
// more than a thousand levels deep.
#include <simdjson.h>

#include <cstring>
#include <string>
#include <vector>

#include "Internal.h"
#include "XEMetadata/Metadata.h"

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

class FastBuilder {
 public:
  FastBuilder(const LoadOptions& options, LoadedTree* loaded, const char* base,
              std::size_t size)
      : options_(options),
        loaded_(loaded),
        base_(base),
        progress_(options.progress, size) {}

  FastLoad Run(od::document& doc) {
    od::json_type type;
    if (doc.type().get(type) != simdjson::SUCCESS) return FastLoad::kFailed;
    Metadata* holder = loaded_->holder();
    if (type == od::json_type::object) {
      od::object object;
      if (doc.get_object().get(object) != simdjson::SUCCESS) return Failed();
      if (!PushObject(object, holder) || !Walk(doc)) return status_;
    } else if (type == od::json_type::array) {
      od::array array;
      if (doc.get_array().get(array) != simdjson::SUCCESS) return Failed();
      if (!PushArray(array, holder) || !Walk(doc)) return status_;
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
    progress_.Done();
    return FastLoad::kLoaded;
  }

 private:
  struct Frame {
    bool array;
    bool started;
    od::object_iterator object_at, object_end;
    od::array_iterator array_at, array_end;
    Metadata* item;
    Metadata* last;
    std::uint64_t count;
  };

  FastLoad Failed() {
    status_ = FastLoad::kFailed;
    return status_;
  }
  bool Fail() {
    status_ = FastLoad::kFailed;
    return false;
  }
  bool NoMemory() {
    status_ = FastLoad::kOutOfMemory;
    return false;
  }

  // Deeper documents go to the other reader: simdjson's own limit (1024
  // levels by default) is only checked in its development builds.
  static constexpr std::size_t kMaxDepth = 1000;

  bool PushObject(od::object& object, Metadata* item) {
    if (frames_.size() >= kMaxDepth) return Fail();
    Frame frame{};
    frame.array = false;
    frame.item = item;
    if (object.begin().get(frame.object_at) != simdjson::SUCCESS ||
        object.end().get(frame.object_end) != simdjson::SUCCESS) {
      return Fail();
    }
    frames_.push_back(frame);
    return true;
  }
  bool PushArray(od::array& array, Metadata* item) {
    if (frames_.size() >= kMaxDepth) return Fail();
    Frame frame{};
    frame.array = true;
    frame.item = item;
    if (array.begin().get(frame.array_at) != simdjson::SUCCESS ||
        array.end().get(frame.array_end) != simdjson::SUCCESS) {
      return Fail();
    }
    frames_.push_back(frame);
    return true;
  }

  // Every value in document order. A frame steps past its current member
  // only when it is back on top, after that member's subtree was read.
  bool Walk(od::document& doc) {
    while (!frames_.empty()) {
      const char* location = nullptr;
      if (progress_.Due() && doc.current_location().get(location) == 0) {
        progress_.Report(static_cast<std::uint64_t>(location - base_));
      }
      Frame& frame = frames_.back();
      if (frame.array) {
        if (frame.started) ++frame.array_at;
        frame.started = true;
        if (!(frame.array_at != frame.array_end)) {
          frames_.pop_back();
          continue;
        }
        od::value value;
        if ((*frame.array_at).get(value) != simdjson::SUCCESS) return Fail();
        index_.assign(std::to_string(frame.count++));
        Metadata* item = loaded_->AddNew(frame.item, &frame.last, index_);
        if (item == nullptr) return NoMemory();
        if (!Value(value, item)) return false;
        continue;
      }
      if (frame.started) ++frame.object_at;
      frame.started = true;
      if (!(frame.object_at != frame.object_end)) {
        frames_.pop_back();
        continue;
      }
      od::field field;
      if ((*frame.object_at).get(field) != simdjson::SUCCESS) return Fail();
      // Taken before unescaping, which lets go of the raw key.
      const char* raw = field.key().raw();
      std::string_view key;
      if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
          (Escaped(raw, key) && !Plain(key))) {
        return Fail();
      }
      bool created = false;
      Metadata* item =
          loaded_->FindOrAdd(frame.item, &frame.last, key, &created);
      if (item == nullptr) return NoMemory();
      if (!created) {
        // The slow path names both keys.
        if (options_.on_duplicate == OnDuplicate::kError) return Fail();
        if (item->GetFirstChild() != nullptr) loaded_->ForgetOddNames();
        item->SetFirstChild(nullptr);
        if (!item->SetValue("")) return NoMemory();
      }
      if (!Value(field.value(), item)) return false;
    }
    return true;
  }

  bool Value(od::value value, Metadata* item) {
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) return Fail();
    switch (type) {
      case od::json_type::object: {
        od::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS) return Fail();
        return PushObject(object, item);
      }
      case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS) return Fail();
        return PushArray(array, item);
      }
      case od::json_type::string: {
        // The raw text starts behind the opening quote.
        const char* raw = value.raw_json_token().data() + 1;
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS ||
            (Escaped(raw, text) && !Plain(text))) {
          return Fail();
        }
        return Set(item, text);
      }
      case od::json_type::number: {
        const std::string_view raw = TrimEnd(value.raw_json_token());
        if (!IsJsonNumber(raw)) return Fail();
        return Set(item, raw);
      }
      case od::json_type::boolean: {
        bool flag = false;
        if (value.get_bool().get(flag) != simdjson::SUCCESS) return Fail();
        return Set(item, flag ? "TRUE" : "FALSE");
      }
      case od::json_type::null: {
        bool null = false;
        if (value.is_null().get(null) != simdjson::SUCCESS || !null) {
          return Fail();
        }
        return true;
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
  // Only an escape can put U+0000 or half a surrogate pair into a string:
  // simdjson rejects raw control bytes in strings and input that is not
  // UTF-8 before the walk starts.
  static bool Plain(std::string_view s) {
    return std::memchr(s.data(), '\0', s.size()) == nullptr &&
           !HoldsSurrogate(s);
  }

  bool Set(Metadata* item, std::string_view text) {
    if (text.empty()) return true;
    value_.assign(text);
    return item->SetValue(value_.c_str()) || NoMemory();
  }

  const LoadOptions& options_;
  LoadedTree* loaded_;
  const char* base_;
  Progress progress_;
  std::vector<Frame> frames_;
  std::string index_;
  std::string value_;
  FastLoad status_ = FastLoad::kFailed;
};

}  // namespace

FastLoad LoadJsonFast(std::string_view text, const LoadOptions& options,
                      LoadedTree* loaded) {
  static_assert(simdjson::SIMDJSON_PADDING <= kInputRoom,
                "file reads leave the room simdjson reads past the input");
  od::parser parser;
  // The reader reads a little past the input's end: a file's text has that
  // room, any other text is copied.
  simdjson::padded_string copy;
  simdjson::padded_string_view input;
  if (loaded->input_room() >= simdjson::SIMDJSON_PADDING) {
    input = simdjson::padded_string_view(text.data(), text.size(),
                                         text.size() + loaded->input_room());
  } else {
    copy = simdjson::padded_string(text.data(), text.size());
    input = copy;
  }
  od::document doc;
  if (parser.iterate(input).get(doc) != simdjson::SUCCESS) {
    return FastLoad::kFailed;
  }
  FastBuilder builder(options, loaded, input.data(), text.size());
  return builder.Run(doc);
}

}  // namespace detail
}  // namespace xemetadata
