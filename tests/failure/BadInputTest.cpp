// Hostile and extreme input, as one table: malformed and huge paths, names
// outside ASCII, caller buffers of every awkward size, huge values and
// numbers at and beyond every range limit. Each gets its documented answer,
// the tree holds what it should, and nothing leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TreeFixture.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::Lines;
using xetest::StoreTest;

// Each string is a path, an equals sign and a value, and BuildTree turns the list into the store
// every case starts from. A parent stands before its child, and \C has an empty value. Changing a
// line here shifts the expected text of many rows below.
const std::vector<std::string> kTree = {"\\A=abc", "\\A\\B=b", "\\C="};

// Joins answers with spaces, evaluated left to right.
struct Outcome {
  std::string text;
  // The space goes in only when something is already there, so the first answer has no leading
  // blank. Chained << fixes the order of its operands from C++17, which + does not promise, so
  // rows whose later calls depend on earlier ones use this type.
  Outcome& operator<<(const std::string& part) {
    if (!text.empty()) text += ' ';
    text += part;
    return *this;
  }
};

// A pointer would convert to bool and print "true", so the two pointer overloads below must stay:
// they are better matches for names, values and items, and they show null as "null".
std::string Text(bool answer) { return answer ? "true" : "false"; }
std::string Text(const char* text) { return text ? text : "null"; }
std::string Text(const Metadata* item) {
  return item != nullptr ? std::string("item:") + item->GetName() : "null";
}

template <class T>
std::string Read(const Metadata& item, T initial) {
  // Starting from a known value makes a failed read visible: "false:7" says the call refused and
  // also left the variable alone. A bool or short is promoted to int by to_string, so a bool
  // prints as 1 or 0.
  T out = initial;
  const bool done = item.GetValue(&out);
  return Text(done) + ":" + std::to_string(out);
}

// Reads `text` back as every type: the answers and values, in the order
// unsigned long, unsigned int, bool, short, int, long, double.
std::string ReadAll(Metadata& store, const std::string& text) {
  // The scratch item is added and deleted within one call, so several ReadAll results can be
  // joined with + in whatever order they are evaluated, and the tree ends unchanged.
  Metadata* item = store.AddItem("\\N");
  item->SetValue(text.c_str());
  std::string out = Read<unsigned long>(*item, 7) + " " +
                    Read<unsigned int>(*item, 7) + " " +
                    Read<bool>(*item, true) + " " + Read<short>(*item, 7) +
                    " " + Read<int>(*item, 7) + " " + Read<long>(*item, 7);
  // The double does not go through Read, because to_string prints fixed notation with six
  // decimals. With %.17g distinct doubles give distinct texts, and an untouched 7 still prints as
  // "7".
  double d = 7;
  const bool done = item->GetValue(&d);
  char number[40];
  std::snprintf(number, sizeof number, "%.17g", d);
  out += " " + Text(done) + ":" + number;
  store.DeleteItem("\\N");
  return out;
}

// The double read of ReadAll.
std::string Last(const std::string& reads) {
  // The double is the last field and no field contains a space, so the text after the final space
  // is the whole answer, such as "true:1e+308".
  return reads.substr(reads.rfind(' ') + 1);
}

template <class T>
std::string Written(Metadata& store, T value) {
  // T selects the SetValue overload, so the argument's exact type matters. The stored text is
  // copied into the result before the item is deleted.
  Metadata* item = store.AddItem("\\N");
  const bool done = item->SetValue(value);
  std::string out = Text(done) + ":" + item->GetValue();
  store.DeleteItem("\\N");
  return out;
}

// Fills a buffer with '#', lets `copy` write into its first `size` bytes,
// and shows every byte up to 8 with '.' for the terminator.
template <class Copy>
std::string Copied(unsigned size, Copy copy) {
  // The array is larger than the sizes the rows pass, so a write beyond `size` lands on a '#' and
  // shows up in the result instead of damaging the stack. For "abc" and size 3 the bytes read
  // "ab.#####".
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  const std::string answer = copy(buffer, size);
  std::string seen;
  for (int i = 0; i < 8; ++i) seen += buffer[i] == '\0' ? '.' : buffer[i];
  return answer + ":" + seen;
}

struct BadInputCase {
  const char* name;
  // Receives a fresh store built from kTree and may change it; what it leaves behind is checked
  // against `after`.
  std::function<std::string(Metadata& store)> run;
  std::string expected;            // the outcome of run
  std::vector<std::string> after;  // the tree afterwards, as AddValue lines
};

const std::string kMiB(1 << 20, 'm');
// 3 << 20 is 3145728 bytes, so setting it and appending it once more gives the 6291456 expected
// below.
const std::string kBigValue(3 << 20, 'v');

std::string LongPath() {
  std::string path;
  // Two characters per round make a path of 20000 bytes and 10000 nested items.
  for (int i = 0; i < 10000; ++i) path += "\\p";
  return path;
}

std::vector<BadInputCase> Cases() {
  const std::vector<std::string>& same = kTree;
  // Takes the list by value, so kTree itself is never altered, and calls can be nested to add more
  // than one line.
  auto with = [](std::vector<std::string> lines, const std::string& line) {
    lines.push_back(line);
    return lines;
  };
  return {
      // Paths that are null, empty, relative or name no component.
      {"null path",
       [](Metadata& s) {
         // The cast picks the path overload of GetValue; a bare nullptr would fit the overloads
         // that take a pointer to a number just as well.
         return Text(s.GetItem(nullptr)) + " " + Text(s.AddItem(nullptr)) +
                " " + Text(s.DetachItem(nullptr)) + " " +
                Text(s.DeleteItem(nullptr)) + " " +
                Text(s.AddValue(nullptr, "x")) + " " +
                Text(s.SetValue(nullptr, "x")) + " " +
                Text(s.AppendValue(nullptr, "x")) + " " +
                Text(s.GetValue(static_cast<const char*>(nullptr))) + " " +
                std::to_string(s.GetValueLength(nullptr));
       },
       "null null null false false false false null 0", same},
      {"empty path",
       [](Metadata& s) {
         return Text(s.GetItem("")) + " " + Text(s.AddItem("")) + " " +
                Text(s.DetachItem("")) + " " + Text(s.DeleteItem("")) + " " +
                Text(s.AddValue("", "x")) + " " + Text(s.GetValue(""));
       },
       "null null null false false null", same},
      {"relative path",
       [](Metadata& s) {
         // Both A and A\B exist in the tree, so these answers come from the missing leading
         // backslash and not from a missing item.
         return Text(s.GetItem("A")) + " " + Text(s.AddItem("A\\B")) + " " +
                Text(s.DetachItem("A")) + " " + Text(s.DeleteItem("A")) + " " +
                Text(s.AddValue("A", 5)) + " " + Text(s.SetValue("A", 5)) +
                " " + Text(s.GetValue("A"));
       },
       "null null null false false false null", same},
      {"a single backslash is the item itself",
       [](Metadata& s) {
         // DeleteItem answers true here, yet `after` still lists \A, \A\B and \C: the item itself
         // and its children stay in place, and only its value changes.
         return Text(s.GetItem("\\") == &s) + " " +
                Text(s.AddItem("\\") == &s) + " " + Text(s.DetachItem("\\")) +
                " " + Text(s.DeleteItem("\\")) + " " +
                Text(s.SetValue("\\", "root"));
       },
       "true true null true true", with(same, "\\=root")},
      {"only backslashes name no item, yet AddItem answers the item itself",
       [](Metadata& s) {
         // The answers differ from those for a single backslash: GetItem finds nothing and
         // SetValue fails, while AddItem still returns the item itself. DeleteItem answers true
         // although nothing is removed.
         return Text(s.GetItem("\\\\\\")) + " " +
                Text(s.AddItem("\\\\") == &s) + " " +
                Text(s.DetachItem("\\\\")) + " " + Text(s.DeleteItem("\\\\")) +
                " " + Text(s.SetValue("\\\\", "x"));
       },
       "null true null true false", same},
      // Huge paths.
      {"a path of one MiB",
       [](Metadata& s) {
         const std::string path = "\\" + kMiB;
         Outcome out;
         out << Text(s.GetItem(path.c_str()))
             << Text(s.AddValue(path.c_str(), "big"))
             << Text(s.GetValue(path.c_str()));
         // The name must come back at its full 1048576 bytes. It has to be measured before the
         // next call in the chain deletes the item.
         out << std::to_string(std::strlen(s.GetItem(path.c_str())->GetName()))
             << Text(s.DeleteItem(path.c_str()))
             << Text(s.GetItem(path.c_str()));
         return out.text;
       },
       "null true big 1048576 true null", same},
      {"a path of 10,000 components",
       [](Metadata& s) {
         const std::string path = LongPath();
         Outcome out;
         // The third lookup replaces the first "\p" with "\P", so it reaches the same deep item
         // only if case is folded.
         out << Text(s.AddValue(path.c_str(), "deep"))
             << Text(s.GetValue(path.c_str()))
             << Text(s.GetValue(("\\P" + path.substr(2)).c_str()));
         // The enumerator is still alive when \p is deleted below, so its destructor runs after
         // the items it was created over are gone.
         std::unique_ptr<PathEnumerator> walk(s.CreateTreeEnumerator("\\P"));
         MetaString key;
         MetaString value;
         // The walk is expected to yield null and a key without backslashes, although GetValue has
         // just reached the deepest item by its path.
         const Metadata* yielded = walk->Next(key, value);
         out << Text(yielded) + ":" +
                    std::to_string(std::count(key.begin(), key.end(), '\\'));
         // Destroying the chain must not exhaust the stack.
         out << Text(s.DeleteItem("\\p"));
         return out.text;
       },
       "true deep deep null:0 true", same},
      // Names outside ASCII: bytes compare exactly, only A-Z fold.
      {"names with bytes from 0x80",
       [](Metadata& s) {
         Outcome out;
         // The last lookup uses only the first byte of the two-byte name and must miss, so a
         // matching prefix is not enough.
         out << Text(s.AddValue("\\\xff\x80", "1"))
             << Text(s.GetValue("\\\xff\x80")) << Text(s.GetValue("\\\xff"));
         return out.text;
       },
       "true 1 null", with(same, "\\\xff\x80=1")},
      {"names that differ only in case beyond ASCII are distinct",
       [](Metadata& s) {
         // In UTF-8 the two names differ only in the second byte, 0xA4 against 0x84. That gap of
         // 0x20 is also the gap between ASCII cases, so folding applied to bytes above ASCII would
         // merge them. The lookup of \a shows that A still folds.
         s.AddValue("\\\xc3\xa4", "small");  // a-umlaut
         s.AddValue("\\\xc3\x84", "capital");
         return Text(s.GetValue("\\\xc3\xa4")) + " " +
                Text(s.GetValue("\\\xc3\x84")) + " " + Text(s.GetValue("\\a"));
       },
       "small capital abc",
       with(with(same, "\\\xc3\xa4=small"), "\\\xc3\x84=capital")},
      // Caller buffers of size 0, 1, short and exact, and null.
      {"value into buffers of every size",
       [](Metadata& s) {
         const Metadata* a = s.GetItem("\\A");
         std::string out;
         // The value "abc" needs four bytes with its terminator. Shorter buffers get a cut but
         // terminated text and the answer is still true; size 0 writes nothing at all.
         for (unsigned size : {0u, 1u, 2u, 3u, 4u}) {
           out += Copied(size,
                         [&](char* b, unsigned n) {
                           return Text(a->GetValue(b, n));
                         }) +
                  " ";
         }
         // A typed null pointer selects the buffer overload. It must be accepted with size 0 and
         // also with a size that claims room.
         char* none = nullptr;
         return out + Text(a->GetValue(none, 0)) + " " +
                Text(a->GetValue(none, 4)) + " " +
                Text(s.GetValue("\\A", none, 4));
       },
       "true:######## true:.####### true:a.###### true:ab.##### "
       "true:abc.#### true true true",
       same},
      {"child enumerator into buffers of every size",
       [](Metadata& s) {
         std::string out;
         for (unsigned size : {0u, 1u, 2u, 3u, 4u}) {
           // A new enumerator for each size makes every round start at the first child, A.
           std::unique_ptr<ItemEnumerator> walk(s.CreateChildEnumerator("\\"));
           out += Copied(size,
                         [&](char* b, unsigned n) {
                           // The value buffer is shown as four raw bytes, terminator included.
                           // That is why the expected text adds '\0' as a character: a literal
                           // converted to std::string would end at the first one.
                           char value[16];
                           std::memset(value, '#', sizeof value);
                           const Metadata* item = walk->Next(b, n, value, n);
                           return Text(item) + "/" + std::string(value, 4);
                         }) +
                  " ";
         }
         std::unique_ptr<ItemEnumerator> walk(s.CreateChildEnumerator("\\"));
         return out + Text(walk->Next(nullptr, 0, nullptr, 0));
       },
       std::string("item:A/####:######## item:A/") + '\0' +
           "###:.####### item:A/a" + '\0' + "##:A.###### item:A/ab" + '\0' +
           "#:A.###### item:A/abc" + '\0' + ":A.###### item:A",
       same},
      {"path enumerator into buffers of every size",
       [](Metadata& s) {
         std::string out;
         // The first key is two backslashes and A, three characters, so size 4 fits exactly, size
         // 3 cuts it to the backslashes and size 5 leaves a byte to spare.
         for (unsigned size : {0u, 1u, 3u, 4u, 5u}) {
           std::unique_ptr<PathEnumerator> walk(s.CreateValueEnumerator("\\"));
           out += Copied(size,
                         [&](char* b, unsigned n) {
                           // Seven '#' and a terminator keep the array a valid string even when
                           // size 0 writes nothing.
                           char value[8] = "#######";
                           const Metadata* item = walk->Next(b, n, value, n);
                           char key[8] = "#######";
                           // GetKey and GetValue repeat the entry that Next just yielded, so they
                           // must follow it, and they cut it the same way. They take the size
                           // before the buffer, the reverse of Next.
                           walk->GetKey(n, key);
                           char again[8] = "#######";
                           walk->GetValue(n, again);
                           return Text(item) + "/" + value + "/" + key + "/" +
                                  again;
                         }) +
                  " ";
         }
         std::unique_ptr<PathEnumerator> walk(s.CreateValueEnumerator("\\"));
         Outcome more;
         more << out + Text(walk->Next(nullptr, 0, nullptr, 0))
              << Text(walk->GetKey(0, nullptr))
              << Text(walk->GetValue(0, nullptr));
         return more.text;
       },
       "item:A/#######/#######/#######:######## item:A///:.####### "
       "item:A/ab/\\\\/ab:\\\\.##### item:A/abc/\\\\A/abc:\\\\A.#### "
       "item:A/abc/\\\\A/abc:\\\\A.#### item:A true true",
       same},
      // Huge values.
      {"values of several MiB",
       [](Metadata& s) {
         Metadata* c = s.GetItem("\\C");
         Outcome out;
         out << Text(c->SetValue(kBigValue.c_str()))
             << Text(c->AppendValue(kBigValue.c_str()))
             << std::to_string(c->GetValueLength());
         MetaString copy;
         // The copy is compared with the stored text as well as measured. The closing SetValue("")
         // gives \C its empty value back, so the tree matches `same` again.
         out << Text(s.GetValue("\\C", copy)) << std::to_string(copy.size())
             << Text(copy == MetaString(c->GetValue()))
             << Text(c->SetValue(""));
         return out.text;
       },
       "true true 6291456 true 6291456 true true", same},
      // Numbers at and beyond every range limit.
      {"read: unsigned long limits",
       [](Metadata& s) {
         // The extra "0" makes the number ten times too large. Seven characters are just enough
         // for "false:7", the unsigned long answer, so the other types are not compared in this
         // second part.
         return ReadAll(s, std::to_string(ULONG_MAX)) + " | " +
                ReadAll(s, std::to_string(ULONG_MAX) + "0").substr(0, 7);
       },
       "true:" + std::to_string(ULONG_MAX) +
           " false:7 false:1 false:7 false:7 false:7 true:" +
           [] {
             // The expected double is computed because ULONG_MAX may not be exact in a double:
             // with 64 bits, 18446744073709551615 rounds up to 18446744073709551616. The format
             // must stay the same as in ReadAll.
             char number[40];
             std::snprintf(number, sizeof number, "%.17g",
                           static_cast<double>(ULONG_MAX));
             return std::string(number);
           }() +
           " | false:7",
       same},
      {"read: 32-bit limits",
       [](Metadata& s) {
         // Reads of long stop at the 32-bit signed range, so 2147483648 fails for long while
         // unsigned long accepts even 4294967296. Bool follows the same signed range, and negative
         // text fails for both unsigned types.
         return ReadAll(s, "4294967295") + " | " + ReadAll(s, "4294967296") +
                " | " + ReadAll(s, "2147483647") + " | " +
                ReadAll(s, "2147483648") + " | " + ReadAll(s, "-2147483648") +
                " | " + ReadAll(s, "-2147483649");
       },
       "true:4294967295 true:4294967295 false:1 false:7 false:7 false:7 "
       "true:4294967295 | "
       "true:4294967296 false:7 false:1 false:7 false:7 false:7 "
       "true:4294967296 | "
       "true:2147483647 true:2147483647 true:1 false:7 true:2147483647 "
       "true:2147483647 true:2147483647 | "
       "true:2147483648 true:2147483648 false:1 false:7 false:7 false:7 "
       "true:2147483648 | "
       "false:7 false:7 true:1 false:7 true:-2147483648 true:-2147483648 "
       "true:-2147483648 | "
       "false:7 false:7 false:1 false:7 false:7 false:7 true:-2147483649",
       same},
      {"read: 16-bit limits",
       [](Metadata& s) {
         // Only the short answer changes across these limits. Bool accepts any nonzero number
         // here, so -32769 still reads as true:1.
         return ReadAll(s, "32767") + " | " + ReadAll(s, "-32768") + " | " +
                ReadAll(s, "32768") + " | " + ReadAll(s, "-32769");
       },
       "true:32767 true:32767 true:1 true:32767 true:32767 true:32767 "
       "true:32767 | "
       "false:7 false:7 true:1 true:-32768 true:-32768 true:-32768 "
       "true:-32768 | "
       "true:32768 true:32768 true:1 false:7 true:32768 true:32768 "
       "true:32768 | "
       "false:7 false:7 true:1 false:7 true:-32769 true:-32769 true:-32769",
       same},
      {"read: double limits and texts that are not numbers",
       [](Metadata& s) {
         // A number too large for a double must fail and leave 7, not deliver infinity. The empty
         // text, the leading space and the hex form fail for every type, though strtod by itself
         // would accept the last two.
         return Last(ReadAll(s, "1e308")) + " | " + Last(ReadAll(s, "1e309")) +
                " | " + Last(ReadAll(s, "-1e309")) + " | " + ReadAll(s, "") +
                " | " + ReadAll(s, " 1") + " | " + ReadAll(s, "0x1");
       },
       "true:1e+308 | false:7 | false:7 | "
       "false:7 false:7 false:1 false:7 false:7 false:7 false:7 | "
       "false:7 false:7 false:1 false:7 false:7 false:7 false:7 | "
       "false:7 false:7 false:1 false:7 false:7 false:7 false:7",
       same},
      {"write: every type at its limits",
       [](Metadata& s) {
         // short{SHRT_MIN} keeps the type short, since the bare macro is an int and would pick
         // another overload.
         return Written(s, ULONG_MAX) + " " + Written(s, UINT_MAX) + " " +
                Written(s, short{SHRT_MIN}) + " " + Written(s, INT_MIN) + " " +
                Written(s, LONG_MIN) + " " + Written(s, LONG_MAX) + " " +
                Written(s, true) + " " + [&] {
                  // The double overload is called with a second argument, which Written does not
                  // pass, so this lambda repeats its steps. The first text is copied out before
                  // the second SetValue replaces it.
                  Metadata* item = s.AddItem("\\N");
                  const bool a =
                      item->SetValue(std::numeric_limits<double>::max(), true);
                  std::string out = Text(a) + ":" + item->GetValue();
                  item->SetValue(-std::numeric_limits<double>::denorm_min(),
                                 false);
                  out += std::string(" ") + item->GetValue();
                  s.DeleteItem("\\N");
                  return out;
                }();
       },
       "true:" + std::to_string(ULONG_MAX) + " true:4294967295 true:-32768 " +
           "true:-2147483648 true:" + std::to_string(LONG_MIN) +
           " true:" + std::to_string(LONG_MAX) +
           " true:TRUE true:1.79769313486232e+308 -5e-324",
       same},
  };
}

class BadInputTest : public StoreTest {};

TEST_F(BadInputTest, EachGetsItsDocumentedAnswer) {
  for (const BadInputCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // A store per row keeps one row's changes out of the next.
    auto store = BuildTree(kTree);
    // The row must run before the dump below, which checks the state it leaves. EXPECT rather than
    // ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(c.run(*store), c.expected);
    // Both sides pass through Dump, so `after` can be written as plain lines without knowing the
    // dump's format.
    EXPECT_EQ(Dump(store.get()), Dump(BuildTree(c.after).get()));
  }
}

}  // namespace
