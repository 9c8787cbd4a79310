// ForeignItem: a host's own class derived from Metadata, which the store did
// not make and must never link into a tree. Every operation answers a
// neutral value and changes nothing; keep it on the stack (Metadata routes
// operator delete to the helper library, which did not give its memory).
#ifndef XEMETADATA_TESTS_SUPPORT_FOREIGN_ITEM_H_
#define XEMETADATA_TESTS_SUPPORT_FOREIGN_ITEM_H_

#include "XEMetadata/XEMetadata.h"

namespace xetest {

// Has no data members and answers from constants, so no call can change what a later one returns.
// A test can hand a store an item of the right type but the wrong origin, and what it then sees is
// the store's own decision.
class ForeignItem final : public Metadata {
 public:
  ForeignItem() = default;

  // There is nothing to free: the object ends with its scope, and a delete here would pass stack
  // memory to an allocator that never gave it out.
  void Release() override {}
  bool IsEmpty() const override { return true; }
  Metadata* GetItem(const char*) override { return nullptr; }
  const Metadata* GetItem(const char*) const override { return nullptr; }
  // Zero agrees with the refusing getters below, although GetValue() does return text. Dump in
  // TreeFixture.cpp asks for the length first, so a ForeignItem on its own dumps as an empty
  // string.
  unsigned GetValueLength(const char*) const override { return 0; }
  unsigned GetValueLength() const override { return 0; }
  // The getters with an output argument return false without writing to it, so a caller must test
  // the answer before reading the variable.
  bool GetValue(unsigned long*) const override { return false; }
  bool GetValue(unsigned int*) const override { return false; }
  bool GetValue(bool*) const override { return false; }
  bool GetValue(short*) const override { return false; }
  bool GetValue(int*) const override { return false; }
  bool GetValue(long*) const override { return false; }
  bool GetValue(double*) const override { return false; }
  // The buffer gets no terminator either; it still holds whatever it held before the call.
  bool GetValue(char*, unsigned) const override { return false; }
  bool GetValue(MetaString&) const override { return false; }
  // A literal, so the pointer stays valid even after the object is gone. The form that takes a
  // name answers null instead, as GetItem does.
  const char* GetValue() const override { return "foreign"; }
  bool GetValue(const char*, unsigned long*) const override { return false; }
  bool GetValue(const char*, unsigned int*) const override { return false; }
  bool GetValue(const char*, bool*) const override { return false; }
  bool GetValue(const char*, short*) const override { return false; }
  bool GetValue(const char*, int*) const override { return false; }
  bool GetValue(const char*, long*) const override { return false; }
  bool GetValue(const char*, double*) const override { return false; }
  bool GetValue(const char*, char*, unsigned) const override { return false; }
  bool GetValue(const char*, MetaString&) const override { return false; }
  const char* GetValue(const char*) const override { return nullptr; }
  // The two unsigned forms take a const reference here, while the forms with a name take values;
  // override makes the compiler reject a signature that differs from the one in Metadata.
  bool SetValue(const unsigned long&) override { return false; }
  bool SetValue(const unsigned int&) override { return false; }
  bool SetValue(bool) override { return false; }
  bool SetValue(short) override { return false; }
  bool SetValue(int) override { return false; }
  bool SetValue(long) override { return false; }
  bool SetValue(double, bool) override { return false; }
  bool SetValue(const char*) override { return false; }
  bool SetValue(const char*, unsigned long) override { return false; }
  bool SetValue(const char*, unsigned int) override { return false; }
  bool SetValue(const char*, bool) override { return false; }
  bool SetValue(const char*, short) override { return false; }
  bool SetValue(const char*, int) override { return false; }
  bool SetValue(const char*, long) override { return false; }
  bool SetValue(const char*, double, bool) override { return false; }
  bool SetValue(const char*, const char*) override { return false; }
  bool AppendValue(const char*, const char*) override { return false; }
  bool AppendValue(const char*) override { return false; }
  const char* GetName() const override { return "Foreign"; }
  bool SetName(const char*) override { return false; }
  bool Merge(const char*, const Metadata*) override { return false; }
  bool AddValue(const char*, unsigned long) override { return false; }
  bool AddValue(const char*, unsigned int) override { return false; }
  bool AddValue(const char*, bool) override { return false; }
  bool AddValue(const char*, short) override { return false; }
  bool AddValue(const char*, int) override { return false; }
  bool AddValue(const char*, long) override { return false; }
  bool AddValue(const char*, double, bool) override { return false; }
  bool AddValue(const char*, const char*) override { return false; }
  // Null means no item was made, so a call must not be chained onto the result.
  Metadata* AddItem(const char*) override { return nullptr; }
  // Null here and in GetFirstChild ends a sibling or child loop at once, so a walk that starts at
  // this item reaches no other.
  Metadata* GetNext() const override { return nullptr; }
  Metadata* GetFirstChild() const override { return nullptr; }
  bool SetFirstChild(Metadata*) override { return false; }
  bool DeleteItem(const char*) override { return false; }
  Metadata* DetachItem(const char*) override { return nullptr; }
  // No enumerator is made, so the caller has none to release. Drain dereferences its argument, so
  // the null from the two PathEnumerator forms must not be passed to it.
  ItemEnumerator* CreateChildEnumerator(const char*) const override {
    return nullptr;
  }
  PathEnumerator* CreateTreeEnumerator(const char*) const override {
    return nullptr;
  }
  PathEnumerator* CreateValueEnumerator(const char*) const override {
    return nullptr;
  }
};

}  // namespace xetest

#endif  // XEMETADATA_TESTS_SUPPORT_FOREIGN_ITEM_H_
