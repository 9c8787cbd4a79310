// Every operation that allocates, failed at each of its allocations in turn
// in all four failure modes, until a run completes with no failure injected.
//
// After a failed run the answer is the failure answer (path operations may
// instead let std::bad_alloc pass), no block is lost, the tree holds what it
// held before (or, for operations that create items, only items the full run
// would have made), and running the operation again without failures gives
// the full result.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "enumerators/PathEnumeratorBase.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::Store;
using xetest::StoreTest;

// Texts and names long enough that every copy needs a block of its own.
const char kLong[] = "a value well beyond any short-string buffer";
// Alpha is the parent of Beta, so an operation on Alpha can be checked for what it does to a
// child.
const char kAlpha[] = "\\Alpha-long-name";
const char kBeta[] = "\\Alpha-long-name\\Beta-long-name";
// Neither part exists in kTree, so adding this path makes two items. A failure between them can
// leave New without Leaf, which is the state that kPartial allows.
const char kNew[] = "\\New-long-name\\Leaf-long-name";
// A bare name without a backslash: SetName takes a name, not a path.
const char kRenamed[] = "Renamed-long-name";

// C holds a single digit so that the same item can be read as text, as a bool and as each number
// type.
const std::vector<std::string> kTree = {
    std::string(kAlpha) + "=1", std::string(kBeta) + "=" + kLong, "\\C=3"};

// How far a failed run may have changed the tree.
enum class Effect {
  kNone,     // false or null, the tree and the block count as before
  kPath,     // as kNone, or std::bad_alloc passing out
  kPartial,  // items the full run makes may stay; std::bad_alloc may pass
};

// Opens the failure window inside an operation's run, after its set-up.
class Window {
 public:
  // Stores the settings without arming anything, so the set-up that follows in a run cannot fail.
  Window(unsigned long nth, faults::Mode mode) : nth_(nth), mode_(mode) {}
  // Covers the run that leaves by an exception and never reaches Close. Without it the failure
  // could stay armed while the sweep inspects the store.
  ~Window() { faults::Disarm(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  // A window made with nth 0 never fails.
  void Open() {
    if (nth_ != 0) faults::FailAt(nth_, mode_);
  }
  // Disarming must leave the answer of faults::Triggered() in place, because the sweep asks for it
  // after the run has closed its window.
  void Close() { faults::Disarm(); }

 private:
  unsigned long nth_;
  faults::Mode mode_;
};

// Runs the operation on `store` (set-up, window.Open(), the operation,
// window.Close(), then reading the outcome) and answers the outcome as text.
// Everything it makes besides the store is gone when it returns.
using Run = std::function<std::string(Metadata& store, Window& window)>;

// One row of the sweep. A run without failure must give success and the tree in after. A failed
// run is judged by failures when it answers and by effect when it throws, and effect also decides
// how much of the tree may have changed.
struct SweepCase {
  const char* name;
  Effect effect;
  Run run;
  std::string success;             // outcome of a run without failure
  std::set<std::string> failures;  // outcomes allowed after a failure
  std::vector<std::string> after;  // the tree after success, as AddValue
};

// The pointer overloads below are needed beside this one: without them a pointer would convert to
// bool and read as "true".
std::string Text(bool answer) { return answer ? "true" : "false"; }
std::string Text(const char* text) { return text ? text : "null"; }
// The prefix keeps an item apart from a null answer whatever the item is called.
std::string Text(const Metadata* item) {
  return item != nullptr ? std::string("item:") + item->GetName() : "null";
}

// The tree with `path` set to `value` (created when missing).
std::vector<std::string> With(const std::string& path,
                              const std::string& value) {
  std::vector<std::string> lines = kTree;
  // For a path already in kTree the later line wins when the tree is built: With("\C", "-7") first
  // makes C=3, then sets it to -7 in the same place in the list.
  lines.push_back(path + "=" + value);
  return lines;
}

template <class Write>
Run OnItem(const char* path, Write write) {
  return [path, write](Metadata& store, Window& window) {
    // Looked up before the window opens, so the path copy made by the lookup is not among the
    // allocations that fail. What the sweep counts is the write alone.
    Metadata* item = store.GetItem(path);
    window.Open();
    const bool done = write(*item);
    window.Close();
    return Text(done);
  };
}

template <class Op>
Run OnStore(Op op) {
  // The operation gets the store itself, so a path lookup inside it falls within the window and
  // may fail as well. The result is captured by value because the row outlives the call that made
  // it.
  return [op](Metadata& store, Window& window) {
    window.Open();
    std::string outcome = op(store);
    window.Close();
    return outcome;
  };
}

// A path enumerator over the whole store, moved to its first item before
// the window opens when `advance` is set.
using Walk = std::unique_ptr<PathEnumerator>;
template <class Op>
Run OnWalk(bool tree, bool advance, Op op) {
  return [tree, advance, op](Metadata& store, Window& window) {
    // Created outside the window, as the factories have rows of their own.
    Walk walk(tree ? store.CreateTreeEnumerator("\\")
                   : store.CreateValueEnumerator("\\"));
    // The getters need a current item; without this step they would answer false even when no
    // allocation fails.
    if (advance) walk->Advance();
    window.Open();
    std::string outcome = op(*walk);
    window.Close();
    return outcome;
  };
}

// Next in either form; after a null answer the next call, without
// failures, must answer the same item.
template <class Next>
Run NextRun(bool tree, Next next) {
  return [tree, next](Metadata& store, Window& window) {
    Walk walk(tree ? store.CreateTreeEnumerator("\\")
                   : store.CreateValueEnumerator("\\"));
    window.Open();
    std::string outcome = next(*walk);
    window.Close();
    // The retry runs after the window closed and its answer becomes part of the outcome. A value
    // walk that failed and then skipped its item would read "null;then \\C=3" instead of naming
    // Alpha, and would match no allowed outcome.
    if (outcome == "null") outcome += ";then " + next(*walk);
    return outcome;
  };
}

std::string NextStrings(PathEnumerator& walk) {
  // Preset texts make it visible when a failed Next writes to its outputs.
  MetaString key("old key");
  MetaString value("old value");
  if (walk.Next(key, value) == nullptr) {
    EXPECT_EQ(key, "old key");
    EXPECT_EQ(value, "old value");
    return "null";
  }
  return std::string(key.c_str()) + "=" + value.c_str();
}

std::string NextBuffers(PathEnumerator& walk) {
  // A hundred bytes hold the longest key and value of kTree uncut, so this form can share its
  // expected outcomes with NextStrings.
  char key[100] = "old key";
  char value[100] = "old value";
  if (walk.Next(key, sizeof key, value, sizeof value) == nullptr) {
    EXPECT_STREQ(key, "old key");
    EXPECT_STREQ(value, "old value");
    return "null";
  }
  return std::string(key) + "=" + value;
}

template <class Get>
std::string Fetched(Get get) {
  // The preset text separates two kinds of failure: "false:old" means the output was left alone,
  // "false:" that it was emptied. An item's GetValue does the first, a walk's getters the second.
  MetaString out("old");
  const bool done = get(out);
  return Text(done) + ":" + out.c_str();
}

template <class Get>
std::string Copied(Get get) {
  char buffer[100] = "old";
  // The size comes first, as in a walk's GetKey and GetValue. A caller whose function takes the
  // buffer first has to swap the two.
  const bool done = get(sizeof buffer, buffer);
  return Text(done) + ":" + buffer;
}

// Answers "made" with how many items the factory's enumerator yields; the
// walk runs after the window closed.
template <class Make>
Run Factory(Make make) {
  return [make](Metadata& store, Window& window) {
    window.Open();
    // Owned at once, so the enumerator is freed before the run returns and does not appear in the
    // block count.
    Walk walk(make(store));
    window.Close();
    if (walk == nullptr) return std::string("null");
    // For Alpha a tree walk gives "made:2", the child Beta and then Alpha itself; a value walk
    // gives "made:1", Beta alone.
    return "made:" + std::to_string(xetest::Drain(walk.get()).size());
  };
}

// A newline at the end of the dump adds no empty last entry, because getline stops there.
std::vector<std::string> SweepLines(const std::string& dump) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Cuts at the first '=', so a value may contain more of them: "\C=3" becomes "\C" and "3". The
// line must have one, since with npos the second part would begin at 0 again and repeat the whole
// line.
std::pair<std::string, std::string> SplitLine(const std::string& line) {
  const std::size_t eq = line.find('=');
  return {line.substr(0, eq), line.substr(eq + 1)};
}

// True when `partial` could stand between `before` and `after`: it keeps
// every item of before, holds only items of after, in after's order, each
// with its old value, its new value or, when new, no value yet.
bool Between(const std::string& before, const std::string& partial,
             const std::string& after) {
  std::vector<std::pair<std::string, std::string>> old, now, full;
  for (const auto& line : SweepLines(before)) old.push_back(SplitLine(line));
  for (const auto& line : SweepLines(partial)) now.push_back(SplitLine(line));
  for (const auto& line : SweepLines(after)) full.push_back(SplitLine(line));
  // Answers a pointer into the list, or null when the path is absent, so that an item with an
  // empty value is not mistaken for a missing one. The lists stay unchanged while these pointers
  // are in use.
  auto find = [](const std::vector<std::pair<std::string, std::string>>& in,
                 const std::string& path) -> const std::string* {
    for (const auto& entry : in) {
      if (entry.first == path) return &entry.second;
    }
    return nullptr;
  };
  // First rule: an item that was there before must still be there.
  for (const auto& entry : old) {
    if (find(now, entry.first) == nullptr) return false;
  }
  // The cursor moves forward and never back. An item that is not in the full tree, or that stands
  // earlier there than the one before it, runs the cursor to the end and fails. With New present
  // and Leaf missing, the cursor stops at New and the check passes.
  std::size_t cursor = 0;
  for (const auto& entry : now) {
    while (cursor < full.size() && full[cursor].first != entry.first) ++cursor;
    if (cursor == full.size()) return false;
    const std::string* was = find(old, entry.first);
    // When AddValue writes 7 to Leaf, a partial tree may hold Leaf with 7 or with no value yet;
    // any other text fails. An item that existed before may show its old value instead.
    const bool allowed =
        entry.second == full[cursor].second ||
        (was != nullptr ? entry.second == *was : entry.second.empty());
    if (!allowed) return false;
  }
  return true;
}

template <class T>
Run KeyedRead(const char* path) {
  return OnStore([path](Metadata& store) {
    // The const reference makes the call pick a const overload of GetValue.
    const Metadata& reader = store;
    // Starts at zero, so a failed read shows as "false:0" unless it wrote something else.
    T out{};
    const bool done = reader.GetValue(path, &out);
    // to_string turns a bool into 1 or 0 and gives a double six decimals, hence "true:1" and
    // "true:3.000000" for the same stored 3.
    return Text(done) + ":" + std::to_string(out);
  });
}

template <class Write>
Run Keyed(Write write) {
  // Serves SetValue, AppendValue and AddValue alike: the lambda names the path and the C++ type,
  // which selects the overload.
  return OnStore([write](Metadata& store) { return Text(write(store)); });
}

std::vector<SweepCase> Cases() {
  // The first answer of a tree walk from the root: Beta, because children come before parents. The
  // two leading backslashes are the base "\" and the separator before Alpha.
  const std::string first =
      std::string("\\\\Alpha-long-name\\Beta-long-name=") + kLong;
  const std::string firstKey = "true:\\\\Alpha-long-name\\Beta-long-name";
  const std::set<std::string> kFalse = {"false"};
  // Path operations have two ways to report the same failure, by their answer or by an exception,
  // and the row does not say which mode leads to which.
  const std::set<std::string> kFalseOrThrow = {"false", "bad_alloc"};
  const std::set<std::string> kNullOrThrow = {"null", "bad_alloc"};
  // A walk whose start path could not be copied reads as a walk over a
  // missing item.
  const std::set<std::string> kNoWalk = {"null", "made:0"};
  // The null must be followed by the very item that the failed call was to answer.
  const std::set<std::string> kNoNext = {"null;then " + first};
  const std::string childFirst = std::string("\\\\C=3");
  // Shared by the rows that write 7 as an integer or as 7.0 in the shortest form, since all of
  // them store the text "7".
  const std::vector<std::string> added = With(kNew, "7");
  return {
      {"Create",
       Effect::kNone,
       OnStore([](Metadata&) {
         Metadata* root = Metadata::Create(nullptr);
         if (root == nullptr) return std::string("null");
         // Released inside the run, so the block count can return to what it was.
         root->Release();
         return std::string("made");
       }),
       "made",
       {"null"},
       kTree},
      {"SetName",
       Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetName(kRenamed); }),
       "true",
       kFalse,
       {kTree[0], kTree[1], std::string("\\") + kRenamed + "=3"}},
      {"SetValue(text)", Effect::kNone,
       OnItem(kAlpha, [](Metadata& m) { return m.SetValue(kLong); }), "true",
       kFalse, With(kAlpha, kLong)},
      {"SetValue(unsigned long)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(4294967295UL); }),
       "true", kFalse, With("\\C", "4294967295")},
      {"SetValue(unsigned int)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(4294967295U); }),
       "true", kFalse, With("\\C", "4294967295")},
      {"SetValue(bool)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(false); }), "true",
       kFalse, With("\\C", "FALSE")},
      {"SetValue(short)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(short{-32768}); }),
       "true", kFalse, With("\\C", "-32768")},
      {"SetValue(int)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(-2147483647 - 1); }),
       "true", kFalse, With("\\C", "-2147483648")},
      {"SetValue(long)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(-7L); }), "true",
       kFalse, With("\\C", "-7")},
      {"SetValue(double, full)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(-1.0 / 3.0, true); }),
       "true", kFalse, With("\\C", "-0.333333333333333")},
      {"SetValue(double, shortest)", Effect::kNone,
       OnItem("\\C", [](Metadata& m) { return m.SetValue(-1.0 / 3.0, false); }),
       "true", kFalse, With("\\C", "-0.3333333333333333")},
      {"AppendValue(text)", Effect::kNone,
       OnItem(kBeta, [](Metadata& m) { return m.AppendValue(kLong); }), "true",
       kFalse, With(kBeta, std::string(kLong) + kLong)},
      {"GetValue(MetaString&)",
       Effect::kNone,
       [](Metadata& store, Window& window) {
         // Written out because OnItem reports a bool alone, while this row also needs the text
         // that was read.
         const Metadata* item = store.GetItem(kBeta);
         window.Open();
         std::string outcome =
             Fetched([item](MetaString& out) { return item->GetValue(out); });
         window.Close();
         return outcome;
       },
       std::string("true:") + kLong,
       {"false:old"},
       kTree},
      // Keyed reads: the path copy is their allocation.
      {"GetValueLength(path)",
       Effect::kPath,
       OnStore([](Metadata& s) {
         const Metadata& reader = s;
         // The length leaves out the terminator: 1 for "3", where GetValueSize of a walk would
         // count 2. On failure the answer is 0, the same as for an empty value.
         return std::to_string(reader.GetValueLength("\\C"));
       }),
       "1",
       {"0", "bad_alloc"},
       kTree},
      {"GetValue(path, unsigned long*)",
       Effect::kPath,
       KeyedRead<unsigned long>("\\C"),
       "true:3",
       {"false:0", "bad_alloc"},
       kTree},
      {"GetValue(path, unsigned int*)",
       Effect::kPath,
       KeyedRead<unsigned int>("\\C"),
       "true:3",
       {"false:0", "bad_alloc"},
       kTree},
      {"GetValue(path, bool*)",
       Effect::kPath,
       KeyedRead<bool>("\\C"),
       "true:1",
       {"false:0", "bad_alloc"},
       kTree},
      {"GetValue(path, short*)",
       Effect::kPath,
       KeyedRead<short>("\\C"),
       "true:3",
       {"false:0", "bad_alloc"},
       kTree},
      {"GetValue(path, int*)",
       Effect::kPath,
       KeyedRead<int>("\\C"),
       "true:3",
       {"false:0", "bad_alloc"},
       kTree},
      {"GetValue(path, long*)",
       Effect::kPath,
       KeyedRead<long>("\\C"),
       "true:3",
       {"false:0", "bad_alloc"},
       kTree},
      {"GetValue(path, double*)",
       Effect::kPath,
       KeyedRead<double>("\\C"),
       "true:3.000000",
       {"false:0.000000", "bad_alloc"},
       kTree},
      {"GetValue(path, buffer)",
       Effect::kPath,
       OnStore([](Metadata& s) {
         const Metadata& reader = s;
         return Copied([&](unsigned size, char* buffer) {
           // This overload takes the buffer before the size, the reverse of what Copied passes in.
           return reader.GetValue("\\C", buffer, size);
         });
       }),
       "true:3",
       {"false:old", "bad_alloc"},
       kTree},
      {"GetValue(path, MetaString&)",
       Effect::kPath,
       OnStore([](Metadata& s) {
         const Metadata& reader = s;
         return Fetched(
             [&](MetaString& out) { return reader.GetValue(kBeta, out); });
       }),
       std::string("true:") + kLong,
       {"false:old", "bad_alloc"},
       kTree},
      {"GetValue(path)", Effect::kPath, OnStore([](Metadata& s) {
         const Metadata& reader = s;
         // The pointer goes through the text overload of Text, so a failed lookup reads as "null".
         return Text(reader.GetValue("\\C"));
       }),
       "3", kNullOrThrow, kTree},
      // Keyed writes to existing items.
      {"SetValue(path, unsigned long)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", 4294967295UL); }),
       "true", kFalseOrThrow, With("\\C", "4294967295")},
      {"SetValue(path, unsigned int)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", 4294967295U); }),
       "true", kFalseOrThrow, With("\\C", "4294967295")},
      {"SetValue(path, bool)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", true); }), "true",
       kFalseOrThrow, With("\\C", "TRUE")},
      {"SetValue(path, short)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", short{-5}); }), "true",
       kFalseOrThrow, With("\\C", "-5")},
      {"SetValue(path, int)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", 5); }), "true",
       kFalseOrThrow, With("\\C", "5")},
      {"SetValue(path, long)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", 2147483647L); }),
       "true", kFalseOrThrow, With("\\C", "2147483647")},
      {"SetValue(path, double)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue("\\C", 1e300, true); }),
       "true", kFalseOrThrow, With("\\C", "1e+300")},
      {"SetValue(path, text)", Effect::kPath,
       Keyed([](Metadata& s) { return s.SetValue(kAlpha, kLong); }), "true",
       kFalseOrThrow, With(kAlpha, kLong)},
      {"AppendValue(path, text)", Effect::kPath,
       Keyed([](Metadata& s) { return s.AppendValue(kAlpha, kLong); }), "true",
       kFalseOrThrow, With(kAlpha, std::string("1") + kLong)},
      // Writes that create the item first.
      {"AddValue(path, unsigned long)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, 7UL); }), "true",
       kFalseOrThrow, added},
      {"AddValue(path, unsigned int)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, 7U); }), "true",
       kFalseOrThrow, added},
      {"AddValue(path, bool)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, true); }), "true",
       kFalseOrThrow, With(kNew, "TRUE")},
      {"AddValue(path, short)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, short{7}); }), "true",
       kFalseOrThrow, added},
      {"AddValue(path, int)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, 7); }), "true",
       kFalseOrThrow, added},
      {"AddValue(path, long)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, 7L); }), "true",
       kFalseOrThrow, added},
      {"AddValue(path, double)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, 7.0, false); }), "true",
       kFalseOrThrow, added},
      {"AddValue(path, text)", Effect::kPartial,
       Keyed([](Metadata& s) { return s.AddValue(kNew, kLong); }), "true",
       kFalseOrThrow, With(kNew, kLong)},
      // Path operations.
      {"GetItem", Effect::kPath,
       OnStore([](Metadata& s) { return Text(s.GetItem(kBeta)); }),
       "item:Beta-long-name", kNullOrThrow, kTree},
      {"GetItem const", Effect::kPath, OnStore([](Metadata& s) {
         const Metadata& reader = s;
         return Text(reader.GetItem(kBeta));
       }),
       "item:Beta-long-name", kNullOrThrow, kTree},
      {"AddItem", Effect::kPartial,
       OnStore([](Metadata& s) { return Text(s.AddItem(kNew)); }),
       "item:Leaf-long-name", kNullOrThrow, With(kNew, "")},
      {"DetachItem",
       Effect::kPath,
       OnStore([](Metadata& s) {
         // Detaching passes the item to the caller together with everything below it. That is why
         // the expected tree has lost Beta as well as Alpha.
         Metadata* item = s.DetachItem(kAlpha);
         std::string outcome = Text(item);
         // Released after its name has been read for the outcome; without this the detached items
         // would count as leaked blocks.
         if (item != nullptr) item->Release();
         return outcome;
       }),
       "item:Alpha-long-name",
       kNullOrThrow,
       {"\\C=3"}},
      // A path copy without a block reads as a missing item: true, nothing
      // removed.
      {"DeleteItem",
       Effect::kPath,
       OnStore([](Metadata& s) { return Text(s.DeleteItem(kBeta)); }),
       "true",
       {"true", "bad_alloc"},
       {kTree[0], kTree[2]}},
      {"Merge",
       Effect::kPartial,
       [](Metadata& store, Window& window) {
         // Built before the window opens, so that its many allocations are not swept, and freed
         // when the run returns.
         Store source = BuildTree(kTree);
         window.Open();
         const bool merged = store.Merge("\\Copy-long-name", source.get());
         window.Close();
         return Text(merged);
       },
       "true",
       kFalse,
       {kTree[0], kTree[1], kTree[2],
        std::string("\\Copy-long-name") + kBeta + "=" + kLong,
        std::string("\\Copy-long-name") + kAlpha + "=1",
        "\\Copy-long-name\\C=3"}},
      // Enumerators.
      {"CreateChildEnumerator", Effect::kNone,
       [](Metadata& store, Window& window) {
         window.Open();
         // Held by its own pointer type because Factory and Drain work on a PathEnumerator, which
         // this is not.
         std::unique_ptr<ItemEnumerator> walk(
             store.CreateChildEnumerator(kAlpha));
         window.Close();
         if (walk == nullptr) return std::string("null");
         int count = 0;
         while (walk->NextItem() != nullptr) ++count;
         // Alpha has one child, so a full run gives "made:1".
         return "made:" + std::to_string(count);
       },
       "made:1", kNoWalk, kTree},
      {"CreateTreeEnumerator", Effect::kNone,
       Factory([](Metadata& s) { return s.CreateTreeEnumerator(kAlpha); }),
       "made:2", kNoWalk, kTree},
      {"CreateValueEnumerator", Effect::kNone,
       Factory([](Metadata& s) { return s.CreateValueEnumerator(kAlpha); }),
       "made:1", kNoWalk, kTree},
      {"tree Next(MetaString&)", Effect::kNone, NextRun(true, NextStrings),
       first, kNoNext, kTree},
      {"tree Next(buffers)", Effect::kNone, NextRun(true, NextBuffers), first,
       kNoNext, kTree},
      {"value Next(MetaString&)",
       Effect::kNone,
       NextRun(false, NextStrings),
       "\\\\Alpha-long-name=1",
       {"null;then \\\\Alpha-long-name=1"},
       kTree},
      {"value Next(buffers)",
       Effect::kNone,
       NextRun(false, NextBuffers),
       "\\\\Alpha-long-name=1",
       {"null;then \\\\Alpha-long-name=1"},
       kTree},
      {"GetKey(MetaString&)",
       Effect::kNone,
       OnWalk(true, true,
              [](PathEnumerator& w) {
                return Fetched([&](MetaString& out) { return w.GetKey(out); });
              }),
       firstKey,
       {"false:"},
       kTree},
      {"GetKey(buffer)",
       Effect::kNone,
       OnWalk(true, true,
              [](PathEnumerator& w) {
                return Copied([&](unsigned size, char* buffer) {
                  // Here both sides take the size first, so the arguments pass straight through.
                  return w.GetKey(size, buffer);
                });
              }),
       firstKey,
       {"false:"},
       kTree},
      {"GetValue(MetaString&) of a walk",
       Effect::kNone,
       OnWalk(true, true,
              [](PathEnumerator& w) {
                return Fetched(
                    [&](MetaString& out) { return w.GetValue(out); });
              }),
       std::string("true:") + kLong,
       {"false:"},
       kTree},
      {"GetValue(buffer) of a walk",
       Effect::kNone,
       OnWalk(true, true,
              [](PathEnumerator& w) {
                return Copied([&](unsigned size, char* buffer) {
                  return w.GetValue(size, buffer);
                });
              }),
       std::string("true:") + kLong,
       {"false:"},
       kTree},
      {"BuildKey",
       Effect::kNone,
       OnWalk(true, true,
              [](PathEnumerator& w) {
                auto& base = static_cast<xemeta::PathEnumeratorBase&>(w);
                // Level 1 starts with the first name below the start item, which gives the same
                // key as GetKey.
                return Fetched(
                    [&](MetaString& out) { return base.BuildKey(out, 1); });
              }),
       "true:\\\\Alpha-long-name\\Beta-long-name",
       {"false:"},
       kTree},
  };
}

class AllocationSweepTest : public StoreTest {};

// Takes each case through each mode and raises n until the operation makes fewer than n
// allocations. A run starts from a new store, is judged by its answer, tree and block count, and
// is then repeated on the same store without failures.
TEST_F(AllocationSweepTest, EveryAllocationOfEveryOperationMayFail) {
  // Expected trees are built and dumped by the same helpers as the real ones, so they can be
  // compared as plain text.
  const std::string treeDump = Dump(BuildTree(kTree).get());
  unsigned long points = 0;
  int operations = 0;
  for (const SweepCase& c : Cases()) {
    ++operations;
    const std::string after = Dump(BuildTree(c.after).get());
    for (faults::Mode mode : faults::kAllModes) {
      // There is no upper limit because the number of allocations is not known beforehand. An
      // operation that makes two fails at n = 1 and n = 2 and completes at n = 3, which ends the
      // loop.
      for (unsigned long n = 1;; ++n) {
        SCOPED_TRACE(std::string(c.name) + ", " + faults::ModeName(mode) +
                     " at allocation " + std::to_string(n));
        // Two counts are taken. This one, from before the store exists, shows at the end that the
        // store frees all it owns; liveBefore shows that a failed operation left nothing behind.
        const long liveAtStart = faults::LiveBlocks();
        Store store = BuildTree(kTree);
        const long liveBefore = faults::LiveBlocks();
        std::string outcome;
        bool triggered = false;
        {
          // Lives in a block of its own so that failures are off again before the dumps and checks
          // below, which allocate too.
          Window window(n, mode);
          try {
            outcome = c.run(*store, window);
          } catch (const std::bad_alloc&) {
            // An exception becomes an outcome like the others, so the checks on the tree and on
            // the blocks still run after it.
            outcome = "bad_alloc";
          }
          triggered = faults::Triggered();
        }
        // No failure was met, so this run counts as the full one and must give the complete
        // result.
        if (!triggered) {
          EXPECT_EQ(outcome, c.success);
          EXPECT_EQ(Dump(store.get()), after);
          break;
        }
        ++points;
        const std::string failed = Dump(store.get());
        // An operation may get past a failure: a lookup that lost its path
        // copy reads as missing, and creating finds the item again.
        const bool absorbed = outcome == c.success && failed == after;
        // Answer and tree must both match for a run to pass as absorbed. DeleteItem may answer
        // "true" after a failure while Beta is still there; the tree then differs from after, and
        // the run is judged as a failed one.
        if (!absorbed) {
          if (outcome == "bad_alloc") {
            EXPECT_NE(c.effect, Effect::kNone) << "only path operations throw";
          } else {
            EXPECT_EQ(c.failures.count(outcome), 1u) << "answered " << outcome;
          }
          // The block count is left out for these operations, since items that are allowed to stay
          // hold blocks of their own.
          if (c.effect == Effect::kPartial) {
            EXPECT_TRUE(Between(treeDump, failed, after)) << failed;
          } else {
            EXPECT_EQ(faults::LiveBlocks(), liveBefore) << "blocks leaked";
            EXPECT_EQ(failed, treeDump);
          }
        }
        // The store still works: the same operation now completes.
        Window calm(0, mode);
        // Repeated on the store that has just failed, not on a new one. After a partial AddItem,
        // New may already exist, and the repeat must find it and add Leaf without making a second
        // New.
        EXPECT_EQ(c.run(*store, calm), c.success);
        EXPECT_EQ(Dump(store.get()), after);
        // Destroyed by hand, because the last count has to be taken while the loop body is still
        // running.
        store.reset();
        EXPECT_EQ(faults::LiveBlocks(), liveAtStart) << "blocks leaked";
      }
    }
  }
  // Printed for the reader and not checked. A sudden drop in failure points would show that
  // operations allocate less than before or that the injection no longer reaches them.
  std::cout << "[ sweep    ] " << operations << " operations, " << points
            << " failure points in four modes\n";
}

}  // namespace
