// Shared parts of the file tests: a fresh directory per test, whole-file
// reads and writes, and a file system that runs the real one but lets a
// test fail, or look around at, any step.
#ifndef XEMETADATA_TESTS_TEXT_FILE_FIXTURE_H_
#define XEMETADATA_TESTS_TEXT_FILE_FIXTURE_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TextTest.h"
#include "fs/FileSystem.h"

namespace filetest {

using xemetadata::detail::FileStatus;
using xemetadata::detail::RealFileSystem;

// The steps of the file seam, as a hook sees them.
enum class Step {
  kOpenForReading,
  kOpenForWriting,
  kCreate,
  kRead,
  kWrite,
  kSync,
  kClose,
  kStatus,
  kLinkStatus,
  kPathStatus,
  kReadLink,
  kSetOwner,
  kSetMode,
  kListAttributes,
  kGetAttribute,
  kSetAttribute,
  kRename,
  kRemove,
  kSyncDirectory,
  kLock,
  kSleep,
};

// One call: its step, the path it is about (an open file's path for calls
// on a descriptor) and, for SetOwner and SetAttribute, its arguments.
struct Call {
  Step step;
  std::string path;
  long long owner = -1;
  long long group = -1;
  std::string name;
};

// The real file system, with `hook` asked before each step: a nonzero
// answer is that step's error, and the real call is not made.
class FaultFileSystem : public xemetadata::detail::FileSystem {
 public:
  std::function<int(const Call&)> hook;
  std::vector<Call> calls;
  unsigned slept_ms = 0;

  // The number of calls of `step` so far.
  int Count(Step step) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(),
                      [step](const Call& call) { return call.step == step; }));
  }
  // The path an open descriptor was opened with.
  std::string PathOf(int fd) const {
    auto found = open_.find(fd);
    return found == open_.end() ? std::string() : found->second;
  }

  int OpenForReading(const std::string& path, int* fd) override {
    return Opened(Ask(Step::kOpenForReading, path), path, fd,
                  [&] { return Real().OpenForReading(path, fd); });
  }
  int OpenForWriting(const std::string& path, int* fd) override {
    return Opened(Ask(Step::kOpenForWriting, path), path, fd,
                  [&] { return Real().OpenForWriting(path, fd); });
  }
  int CreateExclusive(const std::string& path, unsigned mode,
                      int* fd) override {
    return Opened(Ask(Step::kCreate, path), path, fd,
                  [&] { return Real().CreateExclusive(path, mode, fd); });
  }
  int Read(int fd, char* buffer, std::size_t size, std::size_t* got) override {
    if (int e = Ask(Step::kRead, PathOf(fd))) return e;
    return Real().Read(fd, buffer, size, got);
  }
  int Write(int fd, const char* data, std::size_t size,
            std::size_t* wrote) override {
    if (int e = Ask(Step::kWrite, PathOf(fd))) return e;
    return Real().Write(fd, data, size, wrote);
  }
  int Sync(int fd) override {
    if (int e = Ask(Step::kSync, PathOf(fd))) return e;
    return Real().Sync(fd);
  }
  // A failing close still closes, as close(2) does.
  int Close(int fd) override {
    const int e = Ask(Step::kClose, PathOf(fd));
    open_.erase(fd);
    const int real = Real().Close(fd);
    return e != 0 ? e : real;
  }
  int Status(int fd, FileStatus* status) override {
    if (int e = Ask(Step::kStatus, PathOf(fd))) return e;
    return Real().Status(fd, status);
  }
  int LinkStatus(const std::string& path, FileStatus* status) override {
    if (int e = Ask(Step::kLinkStatus, path)) return e;
    return Real().LinkStatus(path, status);
  }
  int PathStatus(const std::string& path, FileStatus* status) override {
    if (int e = Ask(Step::kPathStatus, path)) return e;
    return Real().PathStatus(path, status);
  }
  int ReadLink(const std::string& path, std::string* target) override {
    if (int e = Ask(Step::kReadLink, path)) return e;
    return Real().ReadLink(path, target);
  }
  int SetOwner(int fd, long long owner, long long group) override {
    if (int e = Ask(Step::kSetOwner, PathOf(fd), owner, group)) return e;
    return Real().SetOwner(fd, owner, group);
  }
  int SetMode(int fd, unsigned mode) override {
    if (int e = Ask(Step::kSetMode, PathOf(fd))) return e;
    return Real().SetMode(fd, mode);
  }
  int ListAttributes(const std::string& path,
                     std::vector<std::string>* names) override {
    if (int e = Ask(Step::kListAttributes, path)) return e;
    return Real().ListAttributes(path, names);
  }
  int GetAttribute(const std::string& path, const std::string& name,
                   std::string* value) override {
    if (int e = Ask(Step::kGetAttribute, path, -1, -1, name)) return e;
    return Real().GetAttribute(path, name, value);
  }
  int SetAttribute(int fd, const std::string& name,
                   const std::string& value) override {
    if (int e = Ask(Step::kSetAttribute, PathOf(fd), -1, -1, name)) return e;
    return Real().SetAttribute(fd, name, value);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (int e = Ask(Step::kRename, from)) return e;
    return Real().Rename(from, to);
  }
  int Remove(const std::string& path) override {
    if (int e = Ask(Step::kRemove, path)) return e;
    return Real().Remove(path);
  }
  int SyncDirectory(const std::string& path) override {
    if (int e = Ask(Step::kSyncDirectory, path)) return e;
    return Real().SyncDirectory(path);
  }
  int Lock(const std::string& path, const std::string& holder) override {
    if (int e = Ask(Step::kLock, path)) return e;
    return Real().Lock(path, holder);
  }
  // Counts the time instead of waiting.
  void Sleep(unsigned milliseconds) override {
    Ask(Step::kSleep, std::string());
    slept_ms += milliseconds;
  }
  long long ProcessId() override { return Real().ProcessId(); }
  std::string HostName() override { return Real().HostName(); }
  bool ProcessRunning(long long pid) override {
    return Real().ProcessRunning(pid);
  }
  std::uint64_t Entropy() override { return Real().Entropy(); }

 private:
  static xemetadata::detail::FileSystem& Real() { return RealFileSystem(); }
  int Ask(Step step, const std::string& path, long long owner = -1,
          long long group = -1, const std::string& name = std::string()) {
    calls.push_back(Call{step, path, owner, group, name});
    return hook ? hook(calls.back()) : 0;
  }
  template <typename Open>
  int Opened(int injected, const std::string& path, int* fd, Open open) {
    if (injected != 0) return injected;
    const int e = open();
    if (e == 0) open_[*fd] = path;
    return e;
  }
  std::map<int, std::string> open_;
};

// A test in a fresh directory of its own, removed afterwards.
class FileTest : public xetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    char pattern[] = "/tmp/xemetadata-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::system(("chmod -R u+w " + dir_ + " && rm -rf " + dir_).c_str());
    StoreTest::TearDown();
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in a directory (the test's own by default), sorted.
  std::vector<std::string> Entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    DIR* dir = opendir(sub.empty() ? dir_.c_str() : Path(sub).c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

}  // namespace filetest

#endif  // XEMETADATA_TESTS_TEXT_FILE_FIXTURE_H_
