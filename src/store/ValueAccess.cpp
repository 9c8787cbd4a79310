// Reading and writing values as text, numbers and booleans, on the item and
// by path. Values are kept only as text; typed writes format the number and
// store it through SetValue(const char*), keyed forms resolve the path and
// call the same operation on the item found, both through the virtual slots.
#include <climits>
#include <cstring>
#include <new>

#include "helper/HelperLibrary.h"
#include "helper/RuntimeText.h"
#include "store/MetadataItem.h"

namespace xemeta {

namespace {

// Room for any double the helper writes: sign, 17 digits, point, exponent.
constexpr int kDoubleTextSize = 60;

}  // namespace

// ---- Reads on the item ----------------------------------------------------

unsigned MetadataItem::GetValueLength() const {
  return static_cast<unsigned>(value.size());
}

// The helper's answer is handed on unchanged, so the helper alone decides which texts count as
// numbers.
bool MetadataItem::GetValue(unsigned long* out) const {
  return StringToUnsignedLong(value.c_str(), out, nullptr, 10);
}

bool MetadataItem::GetValue(unsigned int* out) const {
  return StringToUnsignedInt(value.c_str(), out, nullptr);
}

// Tries the two words first and a number last, so "0" reads as false and "-3" as true. The words
// have to match in either case, because SetValue(bool) writes them in capitals.
bool MetadataItem::GetValue(bool* out) const {
  if (out == nullptr) return false;
  const char* text = GetValue();
  if (text == nullptr) return false;
  if (xeStrICmp(text, "true") == 0) {
    *out = true;
    return true;
  }
  if (xeStrICmp(text, "false") == 0) {
    *out = false;
    return true;
  }
  // Parsed into a local, so *out keeps its old content when the text is neither a word nor a
  // number.
  int number = 0;
  if (!StringToInt(text, &number, nullptr)) return false;
  *out = number != 0;
  return true;
}

bool MetadataItem::GetValue(short* out) const {
  return StringToShort(value.c_str(), out, nullptr);
}

bool MetadataItem::GetValue(int* out) const {
  return StringToInt(value.c_str(), out, nullptr);
}

// The lower bound is written as a subtraction because 2147483648 does not fit a 32-bit long and so
// cannot be negated as one.
bool MetadataItem::GetValue(long* out) const {
  // The same range on every platform, whatever the width of long.
  return StringToLong(value.c_str(), out, nullptr, -2147483647L - 1,
                      2147483647L);
}

bool MetadataItem::GetValue(double* out) const {
  return StringToDouble(value.c_str(), out, nullptr);
}

// Answers true whatever the copy did. A caller that must know whether the whole text fits compares
// GetValueLength() with size, leaving room for the terminator.
bool MetadataItem::GetValue(char* buffer, unsigned size) const {
  strcpyn(buffer, value.c_str(), size);
  return true;
}

bool MetadataItem::GetValue(MetaString& out) const {
  try {
    out.assign(value.c_str(), value.size());
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported as false, so this read does not throw std::bad_alloc at
    // the caller.
    return false;
  }
  return true;
}

// Hands out value's own text, not a copy: keep the pointer no longer than the item lives
// unchanged.
const char* MetadataItem::GetValue() const { return value.c_str(); }

// ---- Reads by path ----------------------------------------------------------

unsigned MetadataItem::GetValueLength(const char* path) const {
  const Metadata* item = GetItem(path);
  // Zero stands for a missing item as well as for an empty value; GetValue(path) tells them apart.
  return item != nullptr ? item->GetValueLength() : 0;
}

// False covers both a missing item and a text that does not convert. For a missing item, out is
// not touched. The type of out selects the overload on the item.
#define XEMETADATA_KEYED_READ(Out)                               \
  bool MetadataItem::GetValue(const char* path, Out out) const { \
    const Metadata* item = GetItem(path);                        \
    return item != nullptr && item->GetValue(out);               \
  }

XEMETADATA_KEYED_READ(unsigned long*)
XEMETADATA_KEYED_READ(unsigned int*)
XEMETADATA_KEYED_READ(bool*)
XEMETADATA_KEYED_READ(short*)
XEMETADATA_KEYED_READ(int*)
XEMETADATA_KEYED_READ(long*)
XEMETADATA_KEYED_READ(double*)
XEMETADATA_KEYED_READ(MetaString&)
#undef XEMETADATA_KEYED_READ

bool MetadataItem::GetValue(const char* path, char* buffer,
                            unsigned size) const {
  const Metadata* item = GetItem(path);
  // With no item at the path the buffer is left as it was, so its content means nothing after a
  // false answer.
  return item != nullptr && item->GetValue(buffer, size);
}

const char* MetadataItem::GetValue(const char* path) const {
  const Metadata* item = GetItem(path);
  // Null means no such item; an item with an empty value answers an empty string.
  return item != nullptr ? item->GetValue() : nullptr;
}

// ---- Writes on the item -----------------------------------------------------

bool MetadataItem::SetValue(const unsigned long& v) {
  char text[runtime::kIntegerTextSize];
  // The digits sit in a local buffer, which is enough because the text overload assigns them into
  // value before it returns. The cast names that overload outright.
  return SetValue(static_cast<const char*>(runtime::_ultoa(v, text, 10)));
}

bool MetadataItem::SetValue(const unsigned int& v) {
  char text[runtime::kIntegerTextSize];
  return SetValue(static_cast<const char*>(runtime::_ultoa(v, text, 10)));
}

bool MetadataItem::SetValue(bool v) {
  // Stored as a word rather than a digit; GetValue(bool*) reads it back.
  return SetValue(static_cast<const char*>(v ? "TRUE" : "FALSE"));
}

bool MetadataItem::SetValue(short v) {
  char text[runtime::kIntegerTextSize];
  return SetValue(
      static_cast<const char*>(runtime::_itoa(static_cast<int>(v), text, 10)));
}

bool MetadataItem::SetValue(int v) {
  char text[runtime::kIntegerTextSize];
  return SetValue(static_cast<const char*>(runtime::_itoa(v, text, 10)));
}

bool MetadataItem::SetValue(long v) {
  char text[runtime::kIntegerTextSize];
  return SetValue(static_cast<const char*>(runtime::_ltoa(v, text, 10)));
}

bool MetadataItem::SetValue(double v, bool fullPrecision) {
  char text[kDoubleTextSize];
  const char* written =
      DoubleToString(v, text, kDoubleTextSize, false, fullPrecision ? 15 : -1,
                     PRINTF_FORMAT_GENERAL, -1);
  // A null from the helper means nothing was written, and the stored value then stays as it is.
  return written != nullptr && SetValue(written);
}

bool MetadataItem::SetValue(const char* text) {
  if (text == nullptr) return false;
  return Assign(text, std::strlen(text));
}

bool MetadataItem::Assign(const char* text, std::size_t size) {
  try {
    value.assign(text, size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Joins texts, not numbers: appending "2" to a value of "1" gives "12".
bool MetadataItem::AppendValue(const char* text) {
  if (text == nullptr) return false;
  try {
    value.append(text);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// ---- Writes by path: existing items only
// --------------------------------------

#define XEMETADATA_KEYED_WRITE(Value)                      \
  bool MetadataItem::SetValue(const char* path, Value v) { \
    Metadata* item = GetItem(path);                        \
    return item != nullptr && item->SetValue(v);           \
  }

// These go through GetItem, so a missing path answers false and creates nothing.
XEMETADATA_KEYED_WRITE(unsigned long)
XEMETADATA_KEYED_WRITE(unsigned int)
XEMETADATA_KEYED_WRITE(bool)
XEMETADATA_KEYED_WRITE(short)
XEMETADATA_KEYED_WRITE(int)
XEMETADATA_KEYED_WRITE(long)
#undef XEMETADATA_KEYED_WRITE

bool MetadataItem::SetValue(const char* path, double v, bool fullPrecision) {
  Metadata* item = GetItem(path);
  return item != nullptr && item->SetValue(v, fullPrecision);
}

bool MetadataItem::SetValue(const char* path, const char* text) {
  if (text == nullptr) return false;
  Metadata* item = GetItem(path);
  return item != nullptr && item->SetValue(text);
}

// Like the keyed SetValue it needs an existing item; appending never creates one.
bool MetadataItem::AppendValue(const char* path, const char* text) {
  if (text == nullptr) return false;
  Metadata* item = GetItem(path);
  return item != nullptr && item->AppendValue(text);
}

// ---- Writes by path, creating the item
// ------------------------------------------

#define XEMETADATA_ADD_VALUE(Value)                        \
  bool MetadataItem::AddValue(const char* path, Value v) { \
    Metadata* item = AddItem(path);                        \
    return item != nullptr && item->SetValue(v);           \
  }

// AddItem links missing items before the value is written, so a false answer can leave the path
// created. The path "\" alone names this item, whose own value is then set. Failure to create an
// item may also arrive as std::bad_alloc, which is not caught here.
XEMETADATA_ADD_VALUE(unsigned long)
XEMETADATA_ADD_VALUE(unsigned int)
XEMETADATA_ADD_VALUE(bool)
XEMETADATA_ADD_VALUE(short)
XEMETADATA_ADD_VALUE(int)
XEMETADATA_ADD_VALUE(long)
#undef XEMETADATA_ADD_VALUE

bool MetadataItem::AddValue(const char* path, double v, bool fullPrecision) {
  Metadata* item = AddItem(path);
  return item != nullptr && item->SetValue(v, fullPrecision);
}

bool MetadataItem::AddValue(const char* path, const char* text) {
  // A null text creates nothing. An item made here takes the text into its
  // own block, so a loaded value takes no block of its own and is written
  // once.
  if (text == nullptr) return false;
  NewValue made = {text, std::strlen(text), false};
  Metadata* item = CreatePath(path, &made);
  // Every item of a store is a MetadataItem: its SetValue, with the length
  // known, for an item found or made without the value.
  return item != nullptr &&
         (made.written ||
          static_cast<MetadataItem*>(item)->Assign(text, made.size));
}

}  // namespace xemeta
