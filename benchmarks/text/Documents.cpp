/*
 * Turns JSON files into checked benchmark inputs. PrepareDocuments reads the files, may join some
 * of them into one big document, and only then passes each to Finish, which parses the JSON into a
 * reference tree, builds stores from it, saves them as INI and native text, writes the files and
 * loads every text back for comparison. Failures take two routes: what leaves no usable input sets
 * *error and stops the run, while a failed save or a differing tree is added to the problems list
 * and the work goes on.
 */
#include "Documents.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "XEMetadata/TextFormats.h"

namespace textbench {
namespace {

// Binary mode keeps the bytes as they are on disk. An empty file counts as read and gives an empty
// text; false means it could not be opened.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *text = bytes.str();
  return true;
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

// Cuts at the last dot only, so "a.b.json" gives "a.b"; a name without a dot comes back whole.
std::string Stem(const std::string& file) {
  const std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

// Saves `tree` in `format`; on failure says why in *problem.
std::string SaveAs(const StoreTree& tree, xemetadata::Format format,
                   const std::string& what, std::string* problem) {
  xemetadata::SaveOptions options;
  options.format = format;
  std::string out;
  const xemetadata::Result result =
      xemetadata::Save(tree.root(), &out, options);
  // The message is appended, so one string can collect the failures of several saves, each ended
  // by "; ". The empty text returned here is what CheckLoad later takes as nothing to check.
  if (!result) {
    *problem += what + ": " + result.error().ToString() + "; ";
    return {};
  }
  return out;
}

// Loads `text` in `format` and compares the tree with `expected`.
void CheckLoad(const std::string& text, xemetadata::Format format,
               const StoreTree& expected, const std::string& what,
               std::vector<std::string>* problems) {
  // An empty text stands for a save that failed and was already reported, so loading it would only
  // report the same failure twice.
  if (text.empty()) return;
  StoreTree loaded;
  xemetadata::LoadOptions options;
  options.format = format;
  const xemetadata::Result result =
      xemetadata::Load(loaded.root(), text, options);
  std::string where;
  if (!result) {
    problems->push_back(what + ": load failed: " + result.error().ToString());
  } else if (!SameTree(loaded.root(), expected.root(),
                       format == xemetadata::Format::kIni, &where)) {
    problems->push_back(what + ": loaded tree differs at " + where);
  }
}

// The JSON the library saves must read back to the same tree. (Read back
// by the library itself: values such as "3E4415" are written as the JSON
// numbers they are, which readers that convert numbers to doubles reject.)
void CheckJsonSave(const Document& document,
                   std::vector<std::string>* problems) {
  // Uses its own problem string instead of document.problem, because Finish has already copied
  // that one to the problems list by the time this runs.
  std::string problem;
  const std::string out =
      SaveAs(*document.store, xemetadata::Format::kJson, "json save", &problem);
  if (!problem.empty()) {
    problems->push_back(document.name + ": " + problem);
    return;
  }
  CheckLoad(out, xemetadata::Format::kJson, *document.store,
            document.name + ".json saved", problems);
}

// The order matters: both stores must be built before the saves, and the saves must come before
// the files and the checks that use their texts. Returns false only for a JSON text that does not
// parse, a tree the store refuses or a file that cannot be written.
bool Finish(Document* document, const std::string& work_dir,
            std::vector<std::string>* problems, std::string* error) {
  if (!document->tree.ParseJson(document->json, error)) {
    *error = document->name + ": " + *error;
    return false;
  }
  // INI gets a tree and a store of its own, so that its text is saved from, and later compared
  // with, only what INI can represent. JSON and the native form share the full tree.
  document->ini_tree = IniEquivalent(document->tree);
  document->store = std::make_unique<StoreTree>();
  document->ini_store = std::make_unique<StoreTree>();
  if (!document->tree.Build(document->store->root()) ||
      !document->ini_tree.Build(document->ini_store->root())) {
    *error = document->name + ": the store refused to build the tree";
    return false;
  }
  document->ini = SaveAs(*document->ini_store, xemetadata::Format::kIni, "ini",
                         &document->problem);
  document->xem = SaveAs(*document->store, xemetadata::Format::kXem, "xem",
                         &document->problem);
  const std::string base = work_dir + "/" + document->name;
  document->json_file = base + ".json";
  document->ini_file = base + ".ini";
  document->xem_file = base + ".xem";
  // A text whose save failed is written too, as an empty file, so all three paths exist once this
  // succeeds.
  if (!WriteFile(document->json_file, document->json) ||
      !WriteFile(document->ini_file, document->ini) ||
      !WriteFile(document->xem_file, document->xem)) {
    *error = "cannot write the inputs to " + work_dir;
    return false;
  }
  if (!document->problem.empty()) {
    problems->push_back(document->name + ": " + document->problem);
  }
  CheckLoad(document->json, xemetadata::Format::kJson, *document->store,
            document->name + ".json", problems);
  CheckLoad(document->ini, xemetadata::Format::kIni, *document->ini_store,
            document->name + ".ini", problems);
  CheckLoad(document->xem, xemetadata::Format::kXem, *document->store,
            document->name + ".xem", problems);
  CheckJsonSave(*document, problems);
  return true;
}

// The documents the big one repeats, in this order.
constexpr const char* kBigParts[] = {"twitter", "citm_catalog", "canada"};

}  // namespace

// A folder that cannot be opened gives an empty list, just like one without JSON files.
std::vector<std::string> CorpusFiles(const std::string& data_dir) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(data_dir.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The length test comes first because size() - 5 would wrap around for shorter names and make
    // compare throw. It also drops a file named just ".json", whose stem would be empty.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) {
      files.push_back(name);
    }
  }
  ::closedir(dir);
  // readdir promises no order; sorting keeps the documents in the same order from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

bool PrepareDocuments(const std::string& data_dir, const std::string& work_dir,
                      const std::vector<std::string>& files,
                      std::uint64_t big_bytes,
                      std::vector<std::unique_ptr<Document>>* documents,
                      std::vector<std::string>* problems, std::string* error) {
  ::mkdir(work_dir.c_str(), 0755);
  for (const std::string& file : files) {
    auto document = std::make_unique<Document>();
    document->name = Stem(file);
    if (!ReadFile(data_dir + "/" + file, &document->json)) {
      *error = "cannot read " + data_dir + "/" + file;
      return false;
    }
    documents->push_back(std::move(document));
  }
  // Collected in the order of kBigParts, not of the files: sorted names would put canada first,
  // but the big document starts with twitter. A part absent from the files is left out.
  std::vector<Document*> parts;
  for (const char* part : kBigParts) {
    for (auto& document : *documents) {
      if (document->name == part) parts.push_back(document.get());
    }
  }
  if (big_bytes > 0 && !parts.empty()) {
    auto big = std::make_unique<Document>();
    big->name = "big";
    // The last round usually overshoots big_bytes, so an extra eighth is reserved to avoid a
    // costly regrowth: 104857600 bytes asked for reserve 117964800.
    big->json.reserve(big_bytes + big_bytes / 8);
    big->json.push_back('{');
    // The size is tested only between rounds, so a round is never cut short and each part occurs
    // equally often. With big_bytes of 1 the brace alone is enough, no round runs and the document
    // is "{}".
    for (int round = 1; big->json.size() < big_bytes; ++round) {
      for (const Document* part : parts) {
        // A size above 1 means a member already follows the opening brace, so only the very first
        // goes without a comma: {"twitter_1":...,"citm_catalog_1":... and so on. The round number
        // keeps the keys distinct.
        if (big->json.size() > 1) big->json.push_back(',');
        big->json += "\"" + part->name + "_" + std::to_string(round) + "\":";
        big->json += part->json;
      }
    }
    big->json.push_back('}');
    documents->push_back(std::move(big));
  }
  // Runs over the whole vector, so the big document gets the same checks as the others. Pass the
  // vector in empty, as documents already in it would be finished a second time.
  for (auto& document : *documents) {
    if (!Finish(document.get(), work_dir, problems, error)) return false;
  }
  return true;
}

}  // namespace textbench
