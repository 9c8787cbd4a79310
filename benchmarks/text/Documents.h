// The benchmark's inputs: every real JSON document of the data folder, the
// big one made by repeating three of them under distinct keys, and for each
// its tree and the INI and native-form texts the library saves for it.
#ifndef XEMETADATA_BENCHMARKS_TEXT_DOCUMENTS_H_
#define XEMETADATA_BENCHMARKS_TEXT_DOCUMENTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TreeEntries.h"
#include "adapters/StoreTextAdapter.h"

namespace textbench {

struct Document {
  std::string name;
  std::string json;
  TreeEntries tree;      // the JSON's tree
  TreeEntries ini_tree;  // its INI-representable equivalent
  std::string ini;       // ini_tree saved as INI (empty when that failed)
  std::string xem;       // tree saved in the native form (ditto)
  // The same texts as files, for loads from a file.
  std::string json_file, ini_file, xem_file;
  // The trees built by the floor, shared by the saves.
  std::unique_ptr<StoreTree> store, ini_store;
  // Why a text is missing; empty when all were made.
  std::string problem;
};

// The JSON documents of data_dir (every file ending in .json), by name.
std::vector<std::string> CorpusFiles(const std::string& data_dir);

// Reads `files` (JSON documents) from data_dir; when big_bytes > 0 also
// makes "big": twitter, citm_catalog and canada (those of them in `files`)
// repeated in turn under keys "<name>_<round>" until it holds at least
// big_bytes, the same bytes benchmarks/corpus.py makes for the tool's and
// the Python module's benchmarks (105.9 MB for 100 MiB). Makes the INI and
// native-form texts with the library's own save, writes every text to work_dir,
// and checks that the library loads each back to the same tree (a difference
// goes to `problems`). False with *error set when a document cannot be read.
bool PrepareDocuments(const std::string& data_dir, const std::string& work_dir,
                      const std::vector<std::string>& files,
                      std::uint64_t big_bytes,
                      std::vector<std::unique_ptr<Document>>* documents,
                      std::vector<std::string>* problems, std::string* error);

}  // namespace textbench

#endif  // XEMETADATA_BENCHMARKS_TEXT_DOCUMENTS_H_
