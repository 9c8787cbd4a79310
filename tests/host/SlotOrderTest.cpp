// Hosts are compiled against the order of the virtual operations: a host
// reaches an operation by its position in the object's table of virtual
// functions, with the parameter types it was compiled with. These tests call
// every position of Metadata, ItemEnumerator and PathEnumerator in exactly
// that way, through a plain function pointer read from the table, and check
// an effect that only the operation meant for that position has; each call
// also checks that the declaration a host names sits at that position.
//
// Positions follow the Itanium C++ ABI of GCC on Linux and MinGW: a virtual
// destructor takes two entries, the complete-object destructor and then the
// deleting destructor; every later slot sits one entry further down.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "XEMetadata/XEMetadata.h"

namespace {

using xetest::BuildTree;
using xetest::Dump;
using xetest::KeyValues;
using xetest::Lines;

// Member functions take `this` in ECX on 32-bit Windows; GCC applies the
// convention to a plain function pointer too, and says so under -Wpedantic.
#if defined(__i386__) && defined(_WIN32)
#define XETEST_THISCALL __attribute__((thiscall))
#pragma GCC diagnostic ignored "-Wattributes"
#else
#define XETEST_THISCALL
#endif

// unsigned long holds more than 32 bits (LP64) or exactly 32 (Windows,
// 32-bit systems); the tests that depend on it state both expectations.
constexpr bool kWideLong = ULONG_MAX > 0xFFFFFFFFul;

// Table entries of Metadata: slot 1 is the destructor, which takes two.
constexpr int MetadataEntry(int slot) { return slot < 2 ? slot : slot + 1; }
// Table entries of both enumerators: slot 0 is the destructor.
constexpr int EnumeratorEntry(int slot) { return slot + 1; }

// Naming a parameter type through this nested typedef keeps the argument out of template
// deduction. A... then comes from the explicit list and the member pointer alone, and an argument
// such as "\\V" or 3u converts to the declared type as it would in a host's call, instead of
// deducing a conflicting one.
template <class T>
struct Exactly {
  typedef T type;
};

// An object with virtual functions begins with the pointer to its table, so its first word is the
// table's address. The cases that create enumerators compare these addresses to learn whether two
// objects have the same class.
const void* TableOf(const void* object) {
  return *static_cast<const void* const*>(object);
}

// The table entry a pointer to a virtual member function designates (Itanium
// ABI: 1 + the entry's byte offset), or -1 for a non-virtual function.
template <class Member>
int EntryOf(Member member) {
  // Such a pointer is two words: the function's address or encoded table offset, then an
  // adjustment to `this`, which is not needed here.
  static_assert(sizeof(Member) == 2 * sizeof(std::ptrdiff_t),
                "member function pointers of the Itanium ABI");
  std::ptrdiff_t words[2];
  // Copying the bytes reads the representation without accessing the member pointer through an
  // unrelated type, which would be undefined.
  std::memcpy(words, &member, sizeof words);
  // Function addresses are even under this encoding, so a set low bit marks a table offset.
  if ((words[0] & 1) == 0) return -1;
  // With 8-byte pointers, entry 3 is encoded as 1 + 24 = 25, and (25 - 1) / 8 gives 3 back.
  return static_cast<int>((words[0] - 1) /
                          static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// Calls table entry `entry` of `object` as a host compiled with the
// parameter types A... does.
template <class R, class... A>
R CallEntry(const void* object, int entry, typename Exactly<A>::type... args) {
  // The member function is described as a free function whose first parameter is `this`. Nothing
  // here checks that the entry really has these types, so the caller must have established it:
  // calling with a wrong signature is undefined behaviour.
  typedef R(XETEST_THISCALL * Function)(const void*, A...);
  const auto table = static_cast<void* const*>(TableOf(object));
  return reinterpret_cast<Function>(table[entry])(object, args...);
}

// As CallEntry, when `declared`, the declaration a host names with these
// types, is the one at `entry`. Otherwise that is the failure, and the entry
// is not called: whatever sits there would be handed the wrong arguments.
template <class R, class... A, class C>
R Call(int entry, R (C::*declared)(A...), C* object,
       typename Exactly<A>::type... args) {
  if (EntryOf(declared) != entry) {
    ADD_FAILURE() << "declared at entry " << EntryOf(declared)
                  << ", hosts call entry " << entry;
    // An empty R, such as false or null, lets the calling check run on to its end; for a void R
    // the expression is simply nothing. The failure has been recorded by then.
    return R();
  }
  return CallEntry<R, A...>(object, entry, args...);
}
// Pointers to const member functions are a type of their own, which the overload above does not
// match. For GetItem the requested result decides between the two: Metadata* selects the plain
// declaration and const Metadata* the const one.
template <class R, class... A, class C>
R Call(int entry, R (C::*declared)(A...) const, const C* object,
       typename Exactly<A>::type... args) {
  if (EntryOf(declared) != entry) {
    ADD_FAILURE() << "declared at entry " << EntryOf(declared)
                  << ", hosts call entry " << entry;
    return R();
  }
  return CallEntry<R, A...>(object, entry, args...);
}

// A destructor cannot be named by a member pointer, but it takes two entries
// and every other operation one, so it sits in its entries exactly when the
// operation declared after it sits right behind them (and, for Metadata,
// Release before it). Otherwise that is the failure, and the destructor
// entries are not called.
bool DestructorInPlace(int nextEntry, int expectedNextEntry) {
  if (nextEntry == expectedNextEntry) return true;
  ADD_FAILURE() << "the operation after the destructor is at entry "
                << nextEntry << ", not " << expectedNextEntry;
  return false;
}
// The destructor should fill entries 1 and 2. That holds when Release is at entry 0 and IsEmpty at
// MetadataEntry(2) = 3, which leaves exactly two entries between them.
bool MetadataDestructorInPlace() {
  return DestructorInPlace(EntryOf(&Metadata::Release), 0) &&
         DestructorInPlace(EntryOf(&Metadata::IsEmpty), MetadataEntry(2));
}
// Here the destructor comes first and fills entries 0 and 1, so Next has to be at
// EnumeratorEntry(1) = 2. Nothing precedes the destructor, so one neighbour is enough.
bool ItemEnumeratorDestructorInPlace() {
  return DestructorInPlace(
      EntryOf(static_cast<const Metadata* (ItemEnumerator::*)(char*, unsigned,
                                                              char*, unsigned)>(
          &ItemEnumerator::Next)),
      EnumeratorEntry(1));
}
// Next is overloaded in this class, and EntryOf cannot deduce its parameter from a set of
// overloads. The cast picks the MetaString form, which is the one expected right behind the
// destructor at entry 2.
bool PathEnumeratorDestructorInPlace() {
  return DestructorInPlace(
      EntryOf(static_cast<const Metadata* (PathEnumerator::*)(MetaString&,
                                                              MetaString&)>(
          &PathEnumerator::Next)),
      EnumeratorEntry(1));
}

// Every byte of `bytes` is that of `expected`, and the rest of the 16 still
// hold the 0xAB they were filled with: the read wrote exactly a T.
template <class T>
void ExpectWritten(const unsigned char* bytes, T expected) {
  // Comparing all bytes of T also exposes a write that is too narrow: the bytes it skipped would
  // still hold 0xAB. For an int of -2, bytes 0 to 3 must match and bytes 4 to 15 must be
  // unchanged.
  EXPECT_EQ(std::memcmp(bytes, &expected, sizeof expected), 0);
  for (std::size_t i = sizeof expected; i < 16; ++i) {
    EXPECT_EQ(bytes[i], 0xAB)
        << "written past a " << sizeof expected << "-byte value at byte " << i;
  }
}

// A typed read at `slot`, on the item holding `text` (or through the path to
// it when `keyed`), yields `expected` and writes nothing else.
template <class T>
void ExpectRead(int slot, bool (Metadata::*plain)(T*) const,
                bool (Metadata::*keyed)(const char*, T*) const,
                const char* text, T expected) {
  // Exactly one of plain and keyed is given and the other is null. The plain form is called on the
  // item V itself, the keyed form on the root with the path to V.
  auto store = BuildTree({std::string("\\V=") + text});
  // Sixteen aligned bytes hold any of the types read here and leave room behind the value to catch
  // a wider write.
  alignas(16) unsigned char bytes[16];
  std::memset(bytes, 0xAB, sizeof bytes);
  T* out = reinterpret_cast<T*>(bytes);
  const bool ok = plain != nullptr
                      ? Call<bool, T*>(MetadataEntry(slot), plain,
                                       store->GetItem("\\V"), out)
                      : Call<bool, const char*, T*>(MetadataEntry(slot), keyed,
                                                    store.get(), "\\V", out);
  EXPECT_TRUE(ok);
  ExpectWritten(bytes, expected);
}

// The text a write at `slot` leaves in the item V of a store that had V=old.
template <class F>
std::string AfterWrite(F write) {
  // The callback receives both the root and the item, and uses the one its form of the operation
  // needs. The old text tells setting from appending ("txt" against "oldtxt"), and the name check
  // below catches SetName, which takes the same parameters as SetValue(const char*).
  auto store = BuildTree({"\\V=old"});
  EXPECT_TRUE(write(store.get(), store->GetItem("\\V")));
  EXPECT_STREQ(store->GetItem("\\V")->GetName(), "V");
  // The result is copied into a std::string before the store, and the text it holds, is destroyed
  // on return.
  return store->GetValue("\\V");
}

// The item an AddValue at `slot` creates at \N\X, as "text" (or "missing").
template <class F>
std::string AfterAdd(F add) {
  // Neither N nor X exists beforehand, so the operation has to create both levels before the value
  // can be found.
  auto store = BuildTree({"\\V=old"});
  EXPECT_TRUE(add(store.get()));
  const char* text = store->GetValue("\\N\\X");
  // A null pointer must not reach the std::string constructor, so an item that was not created is
  // reported by a word that no case expects.
  return text != nullptr ? text : "missing";
}

// One table position and the check for it. The check is a lambda without captures, which converts
// to a plain function pointer, and it returns void because the ASSERT macros leave a function with
// a bare return. A case can therefore stop early without ending the cases after it.
struct SlotCase {
  int slot;
  const char* operation;
  void (*check)();
};

// With a wide long this is 2^32, whose low 32 bits are all zero, so an operation handling only an
// unsigned int would produce 0. With a 32-bit long it is the largest value, which a signed reading
// would turn into -1.
const unsigned long kBigUnsignedLong =
    kWideLong ? static_cast<unsigned long>(4294967296ull) : 4294967295ul;
const char* const kBigUnsignedLongText =
    kWideLong ? "4294967296" : "4294967295";
#if LONG_MAX > 2147483647L
// This is 2 * 2^32 + 1. The preprocessor makes the choice because the literal does not fit a
// 32-bit long.
const long kBigLong = 8589934593L;  // its low 32 bits read as an int are 1
const char* const kBigLongText = "8589934593";
#else
// Here long and int have the same width, so no number can tell them apart; a negative one at least
// differs from an unsigned reading.
const long kBigLong = -7L;
const char* const kBigLongText = "-7";
#endif

class SlotOrderTest : public xetest::StoreTest {};

// Calls each position once, and the destructor's twice because it has two entries. The cases build
// their own small trees, reach the tested operation through Call or CallEntry, and confirm the
// effect by ordinary calls. Trees and values are chosen so that a neighbour with the same
// parameter types would give a different result.
TEST_F(SlotOrderTest, EveryMetadataSlot) {
  const SlotCase cases[] = {
      {0, "Release",
       [] {
         Metadata* root = Metadata::Create(nullptr);
         ASSERT_NE(root, nullptr);
         // The count is taken while the root has one hold. The second hold adds no lasting block,
         // and giving it back through the table must not destroy the root; only the last Release
         // lowers the count, by the root's one block.
         const long live = faults::LiveBlocks();
         ASSERT_EQ(Metadata::Create(root), root);
         Call<void>(MetadataEntry(0), &Metadata::Release, root);
         EXPECT_EQ(faults::LiveBlocks(), live) << "one hold is left";
         root->Release();
         EXPECT_EQ(faults::LiveBlocks(), live - 1);
       }},
      {1, "destructor (complete object)",
       [] {
         if (!MetadataDestructorInPlace()) return;
         auto store = BuildTree({"\\D\\C="});
         // Detaching makes the test the owner of D. If D were still in the tree, the store would
         // destroy it a second time at the end of the case.
         Metadata* d = store->DetachItem("\\D");
         ASSERT_NE(d, nullptr);
         const long live = faults::LiveBlocks();
         // The number is a raw table entry, not a slot. Entry 1 destroys D's contents, including
         // its child C, but leaves the memory of D itself allocated.
         CallEntry<void>(d, 1);
         EXPECT_EQ(faults::LiveBlocks(), live - 1) << "C only";
         void* block = d;
         // The block is handed back only when the count proves that it is still allocated. Had the
         // entry freed D as well, the count would be live - 2 and this call would free the memory
         // twice.
         if (faults::LiveBlocks() == live - 1) ffree(&block);
       }},
      {1, "destructor (deleting)",
       [] {
         if (!MetadataDestructorInPlace()) return;
         auto store = BuildTree({"\\D\\C="});
         Metadata* d = store->DetachItem("\\D");
         ASSERT_NE(d, nullptr);
         const long live = faults::LiveBlocks();
         // Entry 2 runs the same destruction and then frees the object, so one more block goes
         // than with entry 1.
         CallEntry<void>(d, 2);
         EXPECT_EQ(faults::LiveBlocks(), live - 2) << "D and C";
       }},
      {2, "IsEmpty",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         // Neither item has a value, so it is the child C alone that makes P non-empty.
         EXPECT_TRUE(Call<bool>(MetadataEntry(2), &Metadata::IsEmpty,
                                store->GetItem("\\P\\C")));
         EXPECT_FALSE(Call<bool>(MetadataEntry(2), &Metadata::IsEmpty,
                                 store->GetItem("\\P")));
       }},
      {3, "GetItem(path)",
       [] {
         auto store = BuildTree({"\\A\\B="});
         Metadata* root = store.get();
         // AddItem and DetachItem take and return the same types. Looking up the missing \Q tells
         // AddItem apart, since that would create it, and the final dump shows that nothing was
         // added or removed.
         EXPECT_EQ((Call<Metadata*, const char*>(
                       MetadataEntry(3), &Metadata::GetItem, root, "\\a\\b")),
                   root->GetItem("\\A\\B"));
         EXPECT_EQ((Call<Metadata*, const char*>(
                       MetadataEntry(3), &Metadata::GetItem, root, "\\Q")),
                   nullptr);
         EXPECT_EQ(Dump(root), Lines({"\\A=", "\\A\\B="}));
       }},
      {4, "GetItem(path) const",
       [] {
         auto store = BuildTree({"\\A\\B="});
         const Metadata* root = store.get();
         // Both forms of GetItem give the same results, so the effect cannot separate slot 3 from
         // slot 4. The comparison inside Call does: the const declaration has to be at
         // MetadataEntry(4) = 5.
         EXPECT_EQ((Call<const Metadata*, const char*>(
                       MetadataEntry(4), &Metadata::GetItem, root, "\\a\\b")),
                   root->GetItem("\\A\\B"));
         EXPECT_EQ((Call<const Metadata*, const char*>(
                       MetadataEntry(4), &Metadata::GetItem, root, "\\Q")),
                   nullptr);
         EXPECT_EQ(Dump(root), Lines({"\\A=", "\\A\\B="}));
       }},
      {5, "GetValueLength(path)",
       [] {
         auto store = BuildTree({"\\V=abc"});
         // The length leaves out the terminator, unlike PathEnumerator's GetValueSize, which gives
         // 4 for the same text.
         EXPECT_EQ((Call<unsigned, const char*>(MetadataEntry(5),
                                                &Metadata::GetValueLength,
                                                store.get(), "\\V")),
                   3u);
       }},
      {6, "GetValueLength()",
       [] {
         auto store = BuildTree({"\\V=abc"});
         EXPECT_EQ(Call<unsigned>(MetadataEntry(6), &Metadata::GetValueLength,
                                  store->GetItem("\\V")),
                   3u);
       }},
      {7, "GetValue(unsigned long*)",
       [] {
         // The null argument stands for the keyed form and so selects the call on the item. Where
         // long is wide, the text exceeds an unsigned int, so a narrower read could not yield this
         // number.
         ExpectRead<unsigned long>(7, &Metadata::GetValue, nullptr,
                                   kBigUnsignedLongText, kBigUnsignedLong);
       }},
      {8, "GetValue(unsigned int*)",
       [] {
         // 4000000000 is above INT_MAX, 2147483647, so a signed int could not hold it.
         ExpectRead<unsigned int>(8, &Metadata::GetValue, nullptr, "4000000000",
                                  4000000000u);
       }},
      {9, "GetValue(bool*)",
       [] { ExpectRead<bool>(9, &Metadata::GetValue, nullptr, "tRuE", true); }},
      {10, "GetValue(short*)",
       [] {
         // The value takes two bytes, and the fourteen behind it must keep their fill, which an
         // int or long read would overwrite.
         ExpectRead<short>(10, &Metadata::GetValue, nullptr, "-2",
                           static_cast<short>(-2));
       }},
      {11, "GetValue(int*)",
       [] { ExpectRead<int>(11, &Metadata::GetValue, nullptr, "-2", -2); }},
      {12, "GetValue(long*)",
       [] { ExpectRead<long>(12, &Metadata::GetValue, nullptr, "-2", -2L); }},
      {13, "GetValue(double*)",
       [] {
         // The fraction rules out the integer reads, which have no way to give 1.5.
         ExpectRead<double>(13, &Metadata::GetValue, nullptr, "1.5", 1.5);
       }},
      {14, "GetValue(char*, unsigned)",
       [] {
         auto store = BuildTree({"\\V=abc"});
         char buffer[8] = "#######";
         // The size includes the terminator, so 3 leaves room for two characters. A shortened copy
         // still counts as success, and buffer[3], just past the stated size, must stay as it was.
         EXPECT_TRUE((
             Call<bool, char*, unsigned>(MetadataEntry(14), &Metadata::GetValue,
                                         store->GetItem("\\V"), buffer, 3u)));
         EXPECT_STREQ(buffer, "ab");
         EXPECT_EQ(buffer[3], '#');
       }},
      {15, "GetValue(MetaString&)",
       [] {
         auto store = BuildTree({"\\V=abc"});
         MetaString out("old");
         // The earlier content has to be replaced, not extended to "oldabc".
         EXPECT_TRUE(
             (Call<bool, MetaString&>(MetadataEntry(15), &Metadata::GetValue,
                                      store->GetItem("\\V"), out)));
         EXPECT_EQ(out, "abc");
       }},
      {16, "GetValue()",
       [] {
         auto store = BuildTree({"\\V=abc"});
         const Metadata* v = store->GetItem("\\V");
         // EXPECT_EQ on two const char* compares addresses, so the table call must return the very
         // pointer that an ordinary call returns, not merely equal text. GetName has the same
         // signature but would return the name.
         EXPECT_EQ(Call<const char*>(MetadataEntry(16), &Metadata::GetValue, v),
                   v->GetValue());
       }},
      {17, "GetValue(path, unsigned long*)",
       [] {
         // From here to slot 26 the reads go through a path from the root, in the same order of
         // types as slots 7 to 16. The null now stands for the plain form.
         ExpectRead<unsigned long>(17, nullptr, &Metadata::GetValue,
                                   kBigUnsignedLongText, kBigUnsignedLong);
       }},
      {18, "GetValue(path, unsigned int*)",
       [] {
         ExpectRead<unsigned int>(18, nullptr, &Metadata::GetValue,
                                  "4000000000", 4000000000u);
       }},
      {19, "GetValue(path, bool*)",
       [] {
         ExpectRead<bool>(19, nullptr, &Metadata::GetValue, "tRuE", true);
       }},
      {20, "GetValue(path, short*)",
       [] {
         ExpectRead<short>(20, nullptr, &Metadata::GetValue, "-2",
                           static_cast<short>(-2));
       }},
      {21, "GetValue(path, int*)",
       [] { ExpectRead<int>(21, nullptr, &Metadata::GetValue, "-2", -2); }},
      {22, "GetValue(path, long*)",
       [] { ExpectRead<long>(22, nullptr, &Metadata::GetValue, "-2", -2L); }},
      {23, "GetValue(path, double*)",
       [] {
         ExpectRead<double>(23, nullptr, &Metadata::GetValue, "1.5", 1.5);
       }},
      {24, "GetValue(path, char*, unsigned)",
       [] {
         auto store = BuildTree({"\\V=abc"});
         char buffer[8] = "#######";
         // Same truncation as at slot 14, with the path in front of the buffer: two characters,
         // the terminator, and nothing beyond byte 2.
         EXPECT_TRUE((Call<bool, const char*, char*, unsigned>(
             MetadataEntry(24), &Metadata::GetValue, store.get(), "\\V", buffer,
             3u)));
         EXPECT_STREQ(buffer, "ab");
         EXPECT_EQ(buffer[3], '#');
       }},
      {25, "GetValue(path, MetaString&)",
       [] {
         auto store = BuildTree({"\\V=abc"});
         MetaString out("old");
         EXPECT_TRUE((Call<bool, const char*, MetaString&>(
             MetadataEntry(25), &Metadata::GetValue, store.get(), "\\V", out)));
         EXPECT_EQ(out, "abc");
       }},
      {26, "GetValue(path)",
       [] {
         auto store = BuildTree({"\\V=abc"});
         const Metadata* root = store.get();
         // The address must be that of the item's own text, and a path that leads nowhere gives
         // null instead of an empty string.
         EXPECT_EQ((Call<const char*, const char*>(
                       MetadataEntry(26), &Metadata::GetValue, root, "\\V")),
                   root->GetItem("\\V")->GetValue());
         EXPECT_EQ((Call<const char*, const char*>(
                       MetadataEntry(26), &Metadata::GetValue, root, "\\Q")),
                   nullptr);
       }},
      {27, "SetValue(const unsigned long&)",
       [] {
         // This form takes its number by reference, so the call passes an address, whereas the
         // path form at slot 35 passes the number itself. Confusing the two would make the callee
         // treat a number as a pointer.
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, const unsigned long&>(
                         MetadataEntry(27), &Metadata::SetValue, v,
                         kBigUnsignedLong);
                   }),
                   kBigUnsignedLongText);
       }},
      {28, "SetValue(const unsigned int&)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     // A wider read would take the 1 that follows.
                     alignas(8) unsigned int words[2] = {4000000000u, 1u};
                     // Eight bytes read from here on a little-endian machine would be 4294967296 +
                     // 4000000000 = 8294967296, so the expected text proves that just four were
                     // read. The alignment keeps such a wider read on a proper boundary.
                     return Call<bool, const unsigned int&>(
                         MetadataEntry(28), &Metadata::SetValue, v, words[0]);
                   }),
                   "4000000000");
       }},
      {29, "SetValue(bool)",
       [] {
         // The word TRUE belongs to the bool form; a number form given the same argument would
         // leave "1".
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, bool>(MetadataEntry(29),
                                             &Metadata::SetValue, v, true);
                   }),
                   "TRUE");
       }},
      {30, "SetValue(short)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, short>(MetadataEntry(30),
                                              &Metadata::SetValue, v,
                                              static_cast<short>(-5));
                   }),
                   "-5");
       }},
      {31, "SetValue(int)",
       [] {
         // 70000 does not fit a short: cut to 16 bits it would be 70000 - 65536 = 4464.
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, int>(MetadataEntry(31),
                                            &Metadata::SetValue, v, 70000);
                   }),
                   "70000");
       }},
      {32, "SetValue(long)",
       [] {
         // With a wide long, a callee that took only an int would leave "1" instead of 8589934593.
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, long>(MetadataEntry(32),
                                             &Metadata::SetValue, v, kBigLong);
                   }),
                   kBigLongText);
       }},
      {33, "SetValue(double, bool)",
       [] {
         // The shortest text that reads back as this sum is 0.30000000000000004. Called with true,
         // the operation has to leave the rounded 0.3.
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, double, bool>(MetadataEntry(33),
                                                     &Metadata::SetValue, v,
                                                     0.1 + 0.2, true);
                   }),
                   "0.3");
       }},
      {34, "SetValue(const char*)",
       [] {
         // AppendValue would leave "oldtxt" here, and SetName would leave "old" under another
         // name, though all three take the same parameters.
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, const char*>(
                         MetadataEntry(34), &Metadata::SetValue, v, "txt");
                   }),
                   "txt");
       }},
      {35, "SetValue(path, unsigned long)",
       [] {
         // From here to slot 42 the writes start at the root and find V by its path, so the
         // callbacks ignore their second argument. Unlike at slot 27, the number is passed by
         // value.
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, unsigned long>(
                         MetadataEntry(35), &Metadata::SetValue, root, "\\V",
                         kBigUnsignedLong);
                   }),
                   kBigUnsignedLongText);
       }},
      {36, "SetValue(path, unsigned int)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, unsigned int>(
                         MetadataEntry(36), &Metadata::SetValue, root, "\\V",
                         4000000000u);
                   }),
                   "4000000000");
       }},
      {37, "SetValue(path, bool)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, bool>(MetadataEntry(37),
                                                          &Metadata::SetValue,
                                                          root, "\\V", true);
                   }),
                   "TRUE");
       }},
      {38, "SetValue(path, short)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, short>(
                         MetadataEntry(38), &Metadata::SetValue, root, "\\V",
                         static_cast<short>(-5));
                   }),
                   "-5");
       }},
      {39, "SetValue(path, int)",
       [] {
         // The value is again too large for a short, which separates this position from the one
         // before it.
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, int>(MetadataEntry(39),
                                                         &Metadata::SetValue,
                                                         root, "\\V", 70000);
                   }),
                   "70000");
       }},
      {40, "SetValue(path, long)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, long>(
                         MetadataEntry(40), &Metadata::SetValue, root, "\\V",
                         kBigLong);
                   }),
                   kBigLongText);
       }},
      {41, "SetValue(path, double, bool)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, double, bool>(
                         MetadataEntry(41), &Metadata::SetValue, root, "\\V",
                         0.1 + 0.2, true);
                   }),
                   "0.3");
       }},
      {42, "SetValue(path, const char*)",
       [] {
         // SetValue, AppendValue and AddValue with a path and a text share one signature. The
         // existing item with its old text separates setting, which gives "txt", from appending,
         // which gives "oldtxt".
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, const char*>(
                         MetadataEntry(42), &Metadata::SetValue, root, "\\V",
                         "txt");
                   }),
                   "txt");
       }},
      {43, "AppendValue(path, const char*)",
       [] {
         // For appending, the path form comes before the plain form, the reverse of the order used
         // for GetValue and SetValue. The kept "old" shows that the text was extended.
         EXPECT_EQ(AfterWrite([](Metadata* root, Metadata*) {
                     return Call<bool, const char*, const char*>(
                         MetadataEntry(43), &Metadata::AppendValue, root, "\\V",
                         "+");
                   }),
                   "old+");
       }},
      {44, "AppendValue(const char*)",
       [] {
         EXPECT_EQ(AfterWrite([](Metadata*, Metadata* v) {
                     return Call<bool, const char*>(
                         MetadataEntry(44), &Metadata::AppendValue, v, "+");
                   }),
                   "old+");
       }},
      {45, "GetName",
       [] {
         auto store = BuildTree({"\\V=abc"});
         const Metadata* v = store->GetItem("\\V");
         // Compares addresses again. The name "V" and the value "abc" are different texts, so
         // GetValue, which has the same signature, cannot pass for GetName.
         EXPECT_EQ(Call<const char*>(MetadataEntry(45), &Metadata::GetName, v),
                   v->GetName());
       }},
      {46, "SetName",
       [] {
         auto store = BuildTree({"\\V=abc"});
         // The dump covers the whole store, so it shows that the item was renamed in place, kept
         // its value, and left no second item behind.
         EXPECT_TRUE(
             (Call<bool, const char*>(MetadataEntry(46), &Metadata::SetName,
                                      store->GetItem("\\V"), "W")));
         EXPECT_EQ(Dump(store.get()), Lines({"\\W=abc"}));
       }},
      {47, "Merge",
       [] {
         auto store = BuildTree({"\\V=abc"});
         auto source = BuildTree({"\\S=1"});
         // The target \M does not exist yet and is created with an empty value. The source's root
         // contributes no item of its own: its child S appears directly below M.
         EXPECT_TRUE((Call<bool, const char*, const Metadata*>(
             MetadataEntry(47), &Metadata::Merge, store.get(), "\\M",
             source.get())));
         EXPECT_EQ(Dump(store.get()), Lines({"\\V=abc", "\\M=", "\\M\\S=1"}));
       }},
      {48, "AddValue(path, unsigned long)",
       [] {
         // The AddValue forms are called on the root with \N\X, which is missing. The values are
         // the ones used for SetValue, so a mix-up between number types shows in the same way.
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, unsigned long>(
                         MetadataEntry(48), &Metadata::AddValue, root, "\\N\\X",
                         kBigUnsignedLong);
                   }),
                   kBigUnsignedLongText);
       }},
      {49, "AddValue(path, unsigned int)",
       [] {
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, unsigned int>(
                         MetadataEntry(49), &Metadata::AddValue, root, "\\N\\X",
                         4000000000u);
                   }),
                   "4000000000");
       }},
      {50, "AddValue(path, bool)",
       [] {
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, bool>(MetadataEntry(50),
                                                          &Metadata::AddValue,
                                                          root, "\\N\\X", true);
                   }),
                   "TRUE");
       }},
      {51, "AddValue(path, short)",
       [] {
         // The sign separates this from the unsigned forms, which could not leave "-5".
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, short>(
                         MetadataEntry(51), &Metadata::AddValue, root, "\\N\\X",
                         static_cast<short>(-5));
                   }),
                   "-5");
       }},
      {52, "AddValue(path, int)",
       [] {
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, int>(MetadataEntry(52),
                                                         &Metadata::AddValue,
                                                         root, "\\N\\X", 70000);
                   }),
                   "70000");
       }},
      {53, "AddValue(path, long)",
       [] {
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, long>(
                         MetadataEntry(53), &Metadata::AddValue, root, "\\N\\X",
                         kBigLong);
                   }),
                   kBigLongText);
       }},
      {54, "AddValue(path, double, bool)",
       [] {
         // The pair of a double and a flag has to arrive intact here as well for the text to be
         // 0.3.
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, double, bool>(
                         MetadataEntry(54), &Metadata::AddValue, root, "\\N\\X",
                         0.1 + 0.2, true);
                   }),
                   "0.3");
       }},
      {55, "AddValue(path, const char*)",
       [] {
         EXPECT_EQ(AfterAdd([](Metadata* root) {
                     return Call<bool, const char*, const char*>(
                         MetadataEntry(55), &Metadata::AddValue, root, "\\N\\X",
                         "txt");
                   }),
                   "txt");
       }},
      {56, "AddItem",
       [] {
         auto store = BuildTree({"\\V=abc"});
         // The result is the last item of the path, X, and not the N created on the way. Both have
         // empty values in the dump, and GetItem, which shares the signature, would have created
         // neither.
         Metadata* made = Call<Metadata*, const char*>(
             MetadataEntry(56), &Metadata::AddItem, store.get(), "\\N\\X");
         EXPECT_EQ(made, store->GetItem("\\N\\X"));
         EXPECT_EQ(Dump(store.get()), Lines({"\\V=abc", "\\N=", "\\N\\X="}));
       }},
      {57, "GetNext",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         // P has both a sibling and a child, so GetNext must give Q where GetFirstChild, with the
         // same signature, would give C.
         EXPECT_EQ(Call<Metadata*>(MetadataEntry(57), &Metadata::GetNext,
                                   store->GetItem("\\P")),
                   store->GetItem("\\Q"));
       }},
      {58, "GetFirstChild",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         EXPECT_EQ(Call<Metadata*>(MetadataEntry(58), &Metadata::GetFirstChild,
                                   store->GetItem("\\P")),
                   store->GetItem("\\P\\C"));
       }},
      {59, "SetFirstChild",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         // Q is taken out of the store first, so that it has a single owner when it is handed to
         // P.
         Metadata* q = store->DetachItem("\\Q");
         ASSERT_NE(q, nullptr);
         EXPECT_TRUE(
             (Call<bool, Metadata*>(MetadataEntry(59), &Metadata::SetFirstChild,
                                    store->GetItem("\\P"), q)));
         // Q has taken the place of C, which is no longer listed, and it is gone from the top
         // level.
         EXPECT_EQ(Dump(store.get()), Lines({"\\P=", "\\P\\Q="}));
       }},
      {60, "DeleteItem",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         // Counting blocks separates deleting from merely unlinking: the dump would be the same,
         // but the memory of P and C would still be allocated.
         const long live = faults::LiveBlocks();
         EXPECT_TRUE((Call<bool, const char*>(
             MetadataEntry(60), &Metadata::DeleteItem, store.get(), "\\P")));
         EXPECT_EQ(Dump(store.get()), Lines({"\\Q="}));
         EXPECT_EQ(faults::LiveBlocks(), live - 2) << "P and C destroyed";
       }},
      {61, "DetachItem",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         // The pointer is noted beforehand, since after the call the path no longer leads to P.
         Metadata* p = store->GetItem("\\P");
         EXPECT_EQ(
             (Call<Metadata*, const char*>(
                 MetadataEntry(61), &Metadata::DetachItem, store.get(), "\\P")),
             p);
         EXPECT_EQ(Dump(store.get()), Lines({"\\Q="}));
         // P is released only if it really left the tree, with no sibling attached and no longer
         // found by its path. Otherwise the store still owns it, and releasing it here would
         // destroy it twice.
         if (p->GetNext() == nullptr && store->GetItem("\\P") == nullptr) {
           EXPECT_EQ(Dump(p), Lines({"\\C="}));
           p->Release();
         }
       }},
      {62, "CreateChildEnumerator",
       [] {
         auto store = BuildTree({"\\P\\C=", "\\Q="});
         std::unique_ptr<ItemEnumerator> made(
             Call<ItemEnumerator*, const char*>(
                 MetadataEntry(62), &Metadata::CreateChildEnumerator,
                 store.get(), "\\"));
         std::unique_ptr<ItemEnumerator> expected(
             store->CreateChildEnumerator("\\"));
         ASSERT_NE(made, nullptr);
         // An ordinary call at the same path gives an object of the right class to compare with.
         // The assertion comes before NextItem, because a virtual call on an object of another
         // class would be undefined.
         ASSERT_EQ(TableOf(made.get()), TableOf(expected.get()));
         EXPECT_EQ(made->NextItem(), store->GetItem("\\P"));
       }},
      {63, "CreateTreeEnumerator",
       [] {
         auto store = BuildTree({"\\P\\C=c", "\\Q=q"});
         std::unique_ptr<PathEnumerator> made(
             Call<PathEnumerator*, const char*>(MetadataEntry(63),
                                                &Metadata::CreateTreeEnumerator,
                                                store.get(), "\\"));
         std::unique_ptr<PathEnumerator> expected(
             store->CreateTreeEnumerator("\\"));
         ASSERT_NE(made, nullptr);
         ASSERT_EQ(TableOf(made.get()), TableOf(expected.get()));
         // The whole subtree is walked, so C is listed although it lies a level deeper, while P,
         // which has no value, is not. Keys are the start path followed by a backslash and the
         // names, and a start path of one backslash therefore gives two at the front.
         EXPECT_EQ(xetest::Drain(made.get()),
                   (KeyValues{{"\\\\P\\C", "c"}, {"\\\\Q", "q"}}));
       }},
      {64, "CreateValueEnumerator",
       [] {
         auto store = BuildTree({"\\P\\C=c", "\\Q=q"});
         std::unique_ptr<PathEnumerator> made(
             Call<PathEnumerator*, const char*>(
                 MetadataEntry(64), &Metadata::CreateValueEnumerator,
                 store.get(), "\\"));
         std::unique_ptr<PathEnumerator> expected(
             store->CreateValueEnumerator("\\"));
         ASSERT_NE(made, nullptr);
         ASSERT_EQ(TableOf(made.get()), TableOf(expected.get()));
         // Same tree, same signature and same start path as at slot 63, but here the walk stays on
         // the level directly below the start, so C is left out and Q alone remains.
         EXPECT_EQ(xetest::Drain(made.get()), (KeyValues{{"\\\\Q", "q"}}));
       }},
  };
  // Holds the highest slot that may come next. A repeated slot passes, as the destructor's second
  // case does (1 <= 2), but a gap fails: slot 5 straight after slot 3 would be compared with 4.
  int next = 0;  // the table leaves no slot out
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " " << c.operation);
    EXPECT_LE(c.slot, next);
    c.check();
    next = c.slot + 1;
  }
  // Slots 0 to 64 make 65, so cases missing at the end of the list are noticed too.
  EXPECT_EQ(next, 65);
}

TEST_F(SlotOrderTest, EveryItemEnumeratorSlot) {
  const SlotCase cases[] = {
      {0, "destructor (complete object)",
       [] {
         if (!ItemEnumeratorDestructorInPlace()) return;
         auto store = BuildTree({"\\X=abc"});
         ItemEnumerator* e = store->CreateChildEnumerator("\\");
         ASSERT_NE(e, nullptr);
         const long live = faults::LiveBlocks();
         // Entry 0 is the complete-object destructor. This enumerator owns no block besides its
         // own, so the count stays the same and the memory is still to be given back.
         CallEntry<void>(e, 0);
         EXPECT_EQ(faults::LiveBlocks(), live) << "the block stays";
         void* block = e;
         // An unchanged count means that the object's memory is still allocated. If the entry had
         // freed it already, a second release would damage the heap.
         if (faults::LiveBlocks() == live) ffree(&block);
       }},
      {0, "destructor (deleting)",
       [] {
         if (!ItemEnumeratorDestructorInPlace()) return;
         auto store = BuildTree({"\\X=abc"});
         ItemEnumerator* e = store->CreateChildEnumerator("\\");
         ASSERT_NE(e, nullptr);
         const long live = faults::LiveBlocks();
         CallEntry<void>(e, 1);
         EXPECT_EQ(faults::LiveBlocks(), live - 1);
       }},
      {1, "Next",
       [] {
         auto store = BuildTree({"\\X=abc", "\\Y=de"});
         // Declared after the store, the enumerator is destroyed before it, so the items exist for
         // as long as the enumerator does.
         std::unique_ptr<ItemEnumerator> e(store->CreateChildEnumerator("\\"));
         char name[8] = "";
         char value[8] = "";
         // Both sizes are the full 8 bytes of the buffers, so name and value arrive uncut along
         // with the item.
         EXPECT_EQ((Call<const Metadata*, char*, unsigned, char*, unsigned>(
                       EnumeratorEntry(1), &ItemEnumerator::Next, e.get(), name,
                       8u, value, 8u)),
                   store->GetItem("\\X"));
         EXPECT_STREQ(name, "X");
         EXPECT_STREQ(value, "abc");
       }},
      {2, "NextItem",
       [] {
         auto store = BuildTree({"\\X=abc", "\\Y=de"});
         std::unique_ptr<ItemEnumerator> e(store->CreateChildEnumerator("\\"));
         EXPECT_EQ(Call<const Metadata*>(EnumeratorEntry(2),
                                         &ItemEnumerator::NextItem, e.get()),
                   store->GetItem("\\X"));
         // An ordinary call continues with Y, which shows that the call through the table moved
         // the enumerator by exactly one item.
         EXPECT_EQ(e->NextItem(), store->GetItem("\\Y"));
       }},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " " << c.operation);
    c.check();
  }
}

// A start path long enough that the enumerator keeps it in a block of its
// own, which only a destructor releases.
constexpr char kStart[] = "\\A-start-path-of-some-length";

// Two values below the long start path: the first item serves most cases, and the second shows
// that an enumerator moved on.
xetest::Store EnumeratedTree() {
  return BuildTree(
      {std::string(kStart) + "\\X=abc", std::string(kStart) + "\\Y=de"});
}

TEST_F(SlotOrderTest, EveryPathEnumeratorSlot) {
  const SlotCase cases[] = {
      {0, "destructor (complete object)",
       [] {
         if (!PathEnumeratorDestructorInPlace()) return;
         auto store = EnumeratedTree();
         PathEnumerator* e = store->CreateValueEnumerator(kStart);
         ASSERT_NE(e, nullptr);
         const long live = faults::LiveBlocks();
         CallEntry<void>(e, 0);
         // Destroying the object releases the start path's block, but the object's own block
         // remains until ffree. That makes one block here, against none for ItemEnumerator.
         EXPECT_EQ(faults::LiveBlocks(), live - 1) << "the start path only";
         void* block = e;
         if (faults::LiveBlocks() == live - 1) ffree(&block);
       }},
      {0, "destructor (deleting)",
       [] {
         if (!PathEnumeratorDestructorInPlace()) return;
         auto store = EnumeratedTree();
         PathEnumerator* e = store->CreateValueEnumerator(kStart);
         ASSERT_NE(e, nullptr);
         const long live = faults::LiveBlocks();
         CallEntry<void>(e, 1);
         // Both the start path and the object itself are gone.
         EXPECT_EQ(faults::LiveBlocks(), live - 2);
       }},
      {1, "Next(MetaString&, MetaString&)",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         MetaString key;
         MetaString value;
         // Next moves to the first value and fills in key and value in one step, so no Advance is
         // needed before it. The key is the full path from the root, not just the name X.
         EXPECT_EQ((Call<const Metadata*, MetaString&, MetaString&>(
                       EnumeratorEntry(1), &PathEnumerator::Next, e.get(), key,
                       value)),
                   store->GetItem(kStart)->GetFirstChild());
         EXPECT_EQ(std::string(key.c_str()), std::string(kStart) + "\\X");
         EXPECT_EQ(value, "abc");
       }},
      {2, "Next(char*, unsigned, char*, unsigned)",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         // The start path has 28 characters, so the key with "\\X" and its terminator takes 31
         // bytes and fits without being cut.
         char key[64] = "";
         char value[8] = "";
         EXPECT_EQ((Call<const Metadata*, char*, unsigned, char*, unsigned>(
                       EnumeratorEntry(2), &PathEnumerator::Next, e.get(), key,
                       64u, value, 8u)),
                   store->GetItem(kStart)->GetFirstChild());
         EXPECT_EQ(std::string(key), std::string(kStart) + "\\X");
         EXPECT_STREQ(value, "abc");
       }},
      {3, "Advance",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         const Metadata* x = store->GetItem(kStart)->GetFirstChild();
         // Advance moves on without delivering texts. The ordinary call after it must reach X's
         // sibling, so the call through the table used up one item.
         EXPECT_EQ(Call<const Metadata*>(EnumeratorEntry(3),
                                         &PathEnumerator::Advance, e.get()),
                   x);
         EXPECT_EQ(e->Advance(), x->GetNext());
       }},
      {4, "GetValueSize",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         // The enumerator starts in front of the first value, so it has to be moved onto X before
         // there is a size to ask for.
         ASSERT_NE(e->Advance(), nullptr);
         // The size counts the terminator, 3 + 1 = 4 for "abc", which makes it the buffer size
         // that a full copy needs.
         EXPECT_EQ(Call<unsigned>(EnumeratorEntry(4),
                                  &PathEnumerator::GetValueSize, e.get()),
                   4u);
       }},
      {5, "GetKey(MetaString&)",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         ASSERT_NE(e->Advance(), nullptr);
         MetaString key;
         // GetKey and GetValue both have a form with this signature. Path and value are different
         // texts, so the content shows which of them was called.
         EXPECT_TRUE((Call<bool, MetaString&>(
             EnumeratorEntry(5), &PathEnumerator::GetKey, e.get(), key)));
         EXPECT_EQ(std::string(key.c_str()), std::string(kStart) + "\\X");
       }},
      {6, "GetKey(unsigned, char*)",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         ASSERT_NE(e->Advance(), nullptr);
         char key[64] = "";
         // The size comes before the buffer in this form, the reverse of Next and of Metadata's
         // GetValue. A host passes its arguments in this order, so swapping the parameters would
         // break it.
         EXPECT_TRUE((Call<bool, unsigned, char*>(
             EnumeratorEntry(6), &PathEnumerator::GetKey, e.get(), 64u, key)));
         EXPECT_EQ(std::string(key), std::string(kStart) + "\\X");
       }},
      {7, "GetValue(MetaString&)",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         ASSERT_NE(e->Advance(), nullptr);
         MetaString value;
         EXPECT_TRUE((Call<bool, MetaString&>(
             EnumeratorEntry(7), &PathEnumerator::GetValue, e.get(), value)));
         EXPECT_EQ(value, "abc");
       }},
      {8, "GetValue(unsigned, char*)",
       [] {
         auto store = EnumeratedTree();
         std::unique_ptr<PathEnumerator> e(
             store->CreateValueEnumerator(kStart));
         ASSERT_NE(e->Advance(), nullptr);
         char value[8] = "";
         // As with the key, the size is first. Eight bytes are more than the four that
         // GetValueSize reports, so the value is complete.
         EXPECT_TRUE((Call<bool, unsigned, char*>(EnumeratorEntry(8),
                                                  &PathEnumerator::GetValue,
                                                  e.get(), 8u, value)));
         EXPECT_STREQ(value, "abc");
       }},
  };
  for (const SlotCase& c : cases) {
    // Failures raised inside a check carry this text, which names the slot even when they come
    // from a shared helper such as Call.
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " " << c.operation);
    c.check();
  }
}

}  // namespace
