// One store read from eight threads at once while none writes: every read
// operation and every walk leaves the store as it was (no cache, no index
// built on demand, no counter), so each thread sees exactly what one thread
// alone sees. Run under ThreadSanitizer by the tsan preset, which reports
// any write a read makes to the shared store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ReferenceTree.h"
#include "TreeFixture.h"

namespace {

using xetest::StoreTest;

class SharedReadersThreadTest : public StoreTest {};

// Appends an answer of a read to the transcript.
template <class T>
void Note(std::string* out, bool ok, const T& value) {
  *out += ok ? std::to_string(value) : std::string("-");
  *out += ' ';
}

void Note(std::string* out, const char* text) {
  *out += text != nullptr ? text : "(null)";
  *out += ' ';
}

// Every read of the item at `path`, on the item and keyed from `store`.
void ReadItem(const Metadata* store, const std::string& path,
              std::string* out) {
  const char* p = path.c_str();
  const Metadata* item = store->GetItem(p);
  Metadata* mutableStore = const_cast<Metadata*>(store);
  *out += item == mutableStore->GetItem(p) ? "same " : "differs ";
  if (item == nullptr) return;
  Note(out, item->GetName());
  Note(out, item->GetValue());
  Note(out, store->GetValue(p));
  Note(out, true, item->GetValueLength());
  Note(out, true, store->GetValueLength(p));
  Note(out, true, item->IsEmpty());
  Note(out, item->GetNext() != nullptr ? item->GetNext()->GetName() : "-");
  Note(out, item->GetFirstChild() != nullptr ? item->GetFirstChild()->GetName()
                                             : "-");
  unsigned long ul = 0;
  unsigned int u = 0;
  bool b = false;
  short s = 0;
  int i = 0;
  long l = 0;
  double d = 0;
  Note(out, item->GetValue(&ul), ul);
  Note(out, item->GetValue(&u), u);
  Note(out, item->GetValue(&b), b);
  Note(out, item->GetValue(&s), s);
  Note(out, item->GetValue(&i), i);
  Note(out, item->GetValue(&l), l);
  Note(out, item->GetValue(&d), d);
  Note(out, store->GetValue(p, &ul), ul);
  Note(out, store->GetValue(p, &u), u);
  Note(out, store->GetValue(p, &b), b);
  Note(out, store->GetValue(p, &s), s);
  Note(out, store->GetValue(p, &i), i);
  Note(out, store->GetValue(p, &l), l);
  Note(out, store->GetValue(p, &d), d);
  char buffer[8];
  Note(out, item->GetValue(buffer, sizeof buffer) ? buffer : "-");
  Note(out, store->GetValue(p, buffer, sizeof buffer) ? buffer : "-");
  MetaString text;
  Note(out, item->GetValue(text) ? text.c_str() : "-");
  Note(out, store->GetValue(p, text) ? text.c_str() : "-");
}

// Every walk from `path`, with both forms of each step.
void ReadWalks(const Metadata* store, const std::string& path,
               std::string* out) {
  std::unique_ptr<ItemEnumerator> children(
      store->CreateChildEnumerator(path.c_str()));
  char name[16];
  char value[16];
  while (children->Next(name, sizeof name, value, sizeof value) != nullptr) {
    *out += std::string(name) + "=" + value + ";";
    if (const Metadata* next = children->NextItem()) {
      Note(out, next->GetName());
    }
  }
  for (int tree = 0; tree < 2; ++tree) {
    std::unique_ptr<PathEnumerator> walk(
        tree != 0 ? store->CreateTreeEnumerator(path.c_str())
                  : store->CreateValueEnumerator(path.c_str()));
    MetaString key;
    MetaString text;
    char keyBuffer[64];
    for (int step = 0;; ++step) {
      if (step % 3 == 0) {
        if (walk->Next(key, text) == nullptr) break;
        *out += std::string(key.c_str()) + "=" + text.c_str() + ";";
      } else if (step % 3 == 1) {
        if (walk->Next(keyBuffer, sizeof keyBuffer, value, sizeof value) ==
            nullptr) {
          break;
        }
        *out += std::string(keyBuffer) + "=" + value + ";";
      } else {
        if (walk->Advance() == nullptr) break;
        Note(out, true, walk->GetValueSize());
        Note(out, walk->GetKey(key) ? key.c_str() : "-");
        Note(out, walk->GetKey(sizeof keyBuffer, keyBuffer) ? keyBuffer : "-");
        Note(out, walk->GetValue(text) ? text.c_str() : "-");
        Note(out, walk->GetValue(sizeof value, value) ? value : "-");
      }
    }
  }
}

// Everything a reader may do with the shared store: every read of every
// item, every walk from every item, and a merge of the store into a store
// of the reader's own.
std::string ReadEverything(const Metadata* store,
                           const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& path : paths) {
    ReadItem(store, path, &out);
    ReadWalks(store, path, &out);
    out += '\n';
  }
  Metadata* own = Metadata::Create(nullptr);
  if (own == nullptr) return "no memory";
  out += own->Merge("\\Copy", store) ? xetest::Dump(own) : "merge failed";
  own->Release();
  return out;
}

TEST_F(SharedReadersThreadTest, ManyReadersSeeWhatOneReaderSees) {
  std::vector<std::string> lines = xetest::RandomLines(11, 200, 5);
  // Typed texts, a long value, an indexed list and a chain deeper than the
  // tree walk goes.
  const char* const kTexts[] = {"17",
                                "-5",
                                "TRUE",
                                "4294967295",
                                "1e+06",
                                "0.5",
                                "a value long enough for a block"};
  for (int i = 0; i < 24; ++i) {
    lines.push_back("\\Wide\\item" + std::to_string(i) + "=" +
                    kTexts[i % (sizeof kTexts / sizeof kTexts[0])]);
  }
  std::string deep;
  for (int i = 0; i < 12; ++i) {
    deep += "\\d" + std::to_string(i);
    lines.push_back(deep + "=" + std::to_string(i));
  }
  auto store = xetest::BuildTree(lines);
  xetest::ModelItem model;
  for (const std::string& line : lines) xetest::ModelAdd(model, line);
  std::vector<std::string> paths = {"\\", "\\Missing", "\\wide\\ITEM7"};
  xetest::CollectPaths(model, "", &paths);
  const Metadata* shared = store.get();
  const std::string before = xetest::Dump(shared);
  const std::string expected = ReadEverything(shared, paths);

  std::vector<std::string> seen(8);
  std::vector<std::thread> readers;
  for (std::string& transcript : seen) {
    readers.emplace_back([&transcript, shared, &paths] {
      transcript = ReadEverything(shared, paths);
      for (int round = 1; round < 3; ++round) {
        if (ReadEverything(shared, paths) != transcript) {
          transcript = "changed between rounds";
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  for (const std::string& transcript : seen) {
    EXPECT_EQ(transcript, expected);
  }
  EXPECT_EQ(xetest::Dump(shared), before);
}

}  // namespace
