// What a file save costs beyond the text: SaveFile against the bare atomic
// replace (exclusive create, write, fsync, rename, directory fsync, nothing
// carried over), and EditFile (lock, load, save, unlock) against LoadFile
// followed by SaveFile. Files of 1 KB and of twitter.json's size, written
// in a folder of the build tree.
//
// Every save is synced to disk, so times are the disk's as much as the
// library's: compare rows of one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "XEMetadata/Conveniences.h"
#include "XEMetadata/TextFormats.h"

namespace {

const std::string kWork = XEMETADATA_TEXT_BENCH_WORK;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The document: a 1 KB object, or twitter.json.
std::string Document(int which) {
  if (which == 1) {
    return Slurp(std::string(XEMETADATA_TEXT_BENCH_DATA) + "/twitter.json");
  }
  std::string text = "{";
  for (int i = 0; i < 40; ++i) {
    text += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":\"value\"";
  }
  return text + "}";
}

struct Fixture {
  explicit Fixture(int which) : path(kWork + "/file-save.json") {
    mkdir(kWork.c_str(), 0755);
    text = Document(which);
    root = xemetadata::Handle::NewStore();
    xemetadata::LoadOptions options;
    options.format = xemetadata::Format::kJson;
    ok = root && xemetadata::Load(root.get(), text, options).ok() &&
         xemetadata::SaveFile(root.get(), path).ok();
  }
  std::string path;
  std::string text;
  xemetadata::Handle root;
  bool ok = false;
};

bool BareReplace(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".bare";
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  const int dir = open(kWork.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir >= 0 && fsync(dir) == 0;
  if (dir >= 0) close(dir);
  if (!ok) unlink(temporary.c_str());
  return ok;
}

void Report(benchmark::State& state, const Fixture& fixture) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fixture.text.size()));
  state.counters["bytes"] = static_cast<double>(fixture.text.size());
}

void BM_BareAtomicReplace(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  std::string text;
  xemetadata::SaveOptions options;
  options.format = xemetadata::Format::kJson;
  if (!fixture.ok || !xemetadata::Save(fixture.root.get(), &text, options)) {
    return state.SkipWithError("no input");
  }
  for (auto _ : state) {
    // The text is made each time, as SaveFile makes it.
    std::string made;
    xemetadata::Save(fixture.root.get(), &made, options);
    if (!BareReplace(fixture.path, made)) state.SkipWithError("save failed");
  }
  Report(state, fixture);
}

void BM_SaveFile(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  if (!fixture.ok) return state.SkipWithError("no input");
  for (auto _ : state) {
    if (!xemetadata::SaveFile(fixture.root.get(), fixture.path)) {
      state.SkipWithError("save failed");
    }
  }
  Report(state, fixture);
}

void BM_LoadFileThenSaveFile(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  if (!fixture.ok) return state.SkipWithError("no input");
  for (auto _ : state) {
    xemetadata::Handle root = xemetadata::Handle::NewStore();
    if (!xemetadata::LoadFile(root.get(), fixture.path) ||
        !root->AddValue("\\touched", "1") ||
        !xemetadata::SaveFile(root.get(), fixture.path)) {
      state.SkipWithError("edit failed");
    }
  }
  Report(state, fixture);
}

void BM_EditFile(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  if (!fixture.ok) return state.SkipWithError("no input");
  for (auto _ : state) {
    const xemetadata::Result result = xemetadata::EditFile(
        fixture.path, xemetadata::EditOptions(), [](Metadata* root) {
          root->AddValue("\\touched", "1");
          return xemetadata::Result();
        });
    if (!result) state.SkipWithError("edit failed");
  }
  Report(state, fixture);
}

// 0: 1 KB, 1: twitter.json.
BENCHMARK(BM_BareAtomicReplace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFileThenSaveFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditFile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
