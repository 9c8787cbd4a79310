// Files: loads and saves by path, the format from the extension, the
// operating system's refusals, and a save interrupted at each of its steps.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "TextTest.h"

namespace {

using texttest::Shape;
using xemetadata::ErrorKind;
using xemetadata::Format;

class FileTest : public xetest::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    char pattern[] = "/tmp/xemetadata-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    xemetadata::detail::Files() = xemetadata::detail::RealFiles();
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
  // The names in the test's directory.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    DIR* dir = opendir(dir_.c_str());
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
  }

  std::string dir_;
};

TEST_F(FileTest, FormatFromTheExtension) {
  EXPECT_EQ(xemetadata::FormatFromPath("a/b.JSON"), Format::kJson);
  EXPECT_EQ(xemetadata::FormatFromPath("x.ini"), Format::kIni);
  EXPECT_EQ(xemetadata::FormatFromPath("x.tar.Xem"), Format::kXem);
  EXPECT_EQ(xemetadata::FormatFromPath("x.txt"), std::nullopt);
  EXPECT_EQ(xemetadata::FormatFromPath("dir.json/file"), std::nullopt);
  EXPECT_EQ(xemetadata::FormatFromName("Ini"), Format::kIni);
  EXPECT_EQ(xemetadata::FormatFromName("yaml"), std::nullopt);
}

TEST_F(FileTest, SavesAndLoadsEachFormatByExtension) {
  xetest::Store store = xetest::BuildTree({"\\S\\a=1", "\\S\\b=two"});
  for (const char* name : {"t.json", "t.ini", "t.xem"}) {
    const std::string path = Path(name);
    ASSERT_TRUE(xemetadata::SaveFile(store.get(), path)) << name;
    xetest::Store back = xetest::NewStore();
    const xemetadata::Result loaded = xemetadata::LoadFile(back.get(), path);
    ASSERT_TRUE(loaded) << loaded.error().ToString();
    EXPECT_EQ(Shape(back.get()), Shape(store.get())) << name;
    // Like any text file's: `cat` and diffs expect it.
    EXPECT_EQ(Read(path).back(), '\n') << name << " ends without a line break";
  }
  EXPECT_EQ(Read(Path("t.json")), "{\"S\":{\"a\":1,\"b\":\"two\"}}\n");
}

TEST_F(FileTest, ErrorsNameTheFileAndTheReason) {
  xetest::Store store = xetest::NewStore();
  const std::string missing = Path("missing.json");
  xemetadata::Result result = xemetadata::LoadFile(store.get(), missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kIo);
  EXPECT_EQ(result.error().system_error, ENOENT);
  EXPECT_EQ(result.error().ToString(),
            missing + ": cannot open the file: No such file or directory");

  mkdir(Path("d.json").c_str(), 0755);
  result = xemetadata::LoadFile(store.get(), Path("d.json"));
  EXPECT_EQ(result.error().system_error, EISDIR);
  result = xemetadata::SaveFile(store.get(), Path("d.json"));
  EXPECT_EQ(result.error().system_error, EISDIR);

  result = xemetadata::LoadFile(store.get(), Path("x.txt"));
  EXPECT_EQ(result.error().kind, ErrorKind::kUsage);

  Write(Path("bad.ini"), "[S]\nk=1\noops\n");
  result = xemetadata::LoadFile(store.get(), Path("bad.ini"));
  EXPECT_EQ(result.error().ToString(),
            Path("bad.ini") +
                ":3:1: expected \"key = value\", a [section] or a comment");
  EXPECT_EQ(Shape(store.get()), "");
}

TEST_F(FileTest, SaveIntoADirectoryThatRefusesNewFiles) {
  xetest::Store store = xetest::BuildTree({"\\a=1"});
  // /proc takes no new files even from root; a mode-0555 directory stops
  // everyone else.
  std::vector<std::string> targets = {"/proc/xemetadata-test.json"};
  if (geteuid() != 0) {
    mkdir(Path("ro").c_str(), 0555);
    targets.push_back(Path("ro/t.json"));
  }
  for (const std::string& target : targets) {
    const xemetadata::Result result = xemetadata::SaveFile(store.get(), target);
    ASSERT_FALSE(result) << target;
    EXPECT_EQ(result.error().kind, ErrorKind::kIo);
    EXPECT_EQ(result.error().message, "cannot create a temporary file");
    EXPECT_NE(result.error().system_error, 0);
  }
}

TEST_F(FileTest, ReplacedFileKeepsItsPermissionBits) {
  const std::string path = Path("keep.xem");
  Write(path, "old");
  chmod(path.c_str(), 0604);
  xetest::Store store = xetest::BuildTree({"\\a=1"});
  ASSERT_TRUE(xemetadata::SaveFile(store.get(), path));
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  EXPECT_EQ(Read(path), "xem 1\n1 a=1\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"keep.xem"});
}

// Each step of a save made to fail in turn: the old file stays whole and no
// temporary file stays behind.
int failing_step = 0;
int step = 0;
bool Fails() { return ++step == failing_step; }

TEST_F(FileTest, ASaveInterruptedAtAnyStepLeavesTheOldFile) {
  namespace d = xemetadata::detail;
  const std::string path = Path("config.json");
  Write(path, "{\"old\":true}");
  chmod(path.c_str(), 0640);
  xetest::Store store = xetest::BuildTree({"\\new=1"});
  d::FileSystem files = d::RealFiles();
  files.open = [](const char* p, int flags, unsigned mode) {
    if (Fails()) return errno = EMFILE, -1;
    return d::RealFiles().open(p, flags, mode);
  };
  files.fchmod = [](int fd, unsigned mode) {
    if (Fails()) return errno = EPERM, -1;
    return d::RealFiles().fchmod(fd, mode);
  };
  files.write = [](int fd, const void* data, std::size_t size) -> long {
    if (Fails()) return errno = ENOSPC, -1;
    return d::RealFiles().write(fd, data, size);
  };
  files.fsync = [](int fd) {
    if (Fails()) return errno = EIO, -1;
    return d::RealFiles().fsync(fd);
  };
  files.close = [](int fd) {
    const int closed = d::RealFiles().close(fd);
    if (Fails()) return errno = EIO, -1;
    return closed;
  };
  files.rename = [](const char* from, const char* to) {
    if (Fails()) return errno = EXDEV, -1;
    return d::RealFiles().rename(from, to);
  };
  d::Files() = files;
  // Steps: open, fchmod, write, fsync, close, rename; then the directory's
  // open, fsync and close, after the new file is in place.
  const int kBeforeRename = 6;
  for (failing_step = 1; failing_step <= kBeforeRename; ++failing_step) {
    step = 0;
    const xemetadata::Result result = xemetadata::SaveFile(store.get(), path);
    ASSERT_FALSE(result) << "step " << failing_step;
    EXPECT_EQ(result.error().kind, ErrorKind::kIo);
    EXPECT_NE(result.error().system_error, 0);
    EXPECT_EQ(result.error().file, path);
    EXPECT_EQ(Read(path), "{\"old\":true}") << "step " << failing_step;
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.json"})
        << "step " << failing_step;
  }
  // A failure syncing the directory is reported; the new file is whole.
  step = 0;
  failing_step = kBeforeRename + 2;
  const xemetadata::Result result = xemetadata::SaveFile(store.get(), path);
  EXPECT_EQ(result.error().message, "cannot sync the file's directory");
  EXPECT_EQ(Read(path), "{\"new\":1}\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"config.json"});
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // Without failures the steps run once each.
  step = 0;
  failing_step = 0;
  ASSERT_TRUE(xemetadata::SaveFile(store.get(), path));
  EXPECT_EQ(step, 9);
}

TEST_F(FileTest, ProgressReachesTheEnd) {
  xetest::Store store = xetest::NewStore();
  for (int i = 0; i < 50000; ++i) {
    store->AddItem(("\\k" + std::to_string(i)).c_str())->SetValue("value");
  }
  std::uint64_t calls = 0, last_done = 0, last_total = 0;
  xemetadata::SaveOptions save;
  save.progress = [&](std::uint64_t done, std::uint64_t total) {
    ++calls;
    EXPECT_LE(done, total);
    EXPECT_GE(done, last_done);
    last_done = done;
    last_total = total;
  };
  const std::string path = Path("p.xem");
  ASSERT_TRUE(xemetadata::SaveFile(store.get(), path, save));
  EXPECT_GE(calls, 1u);
  EXPECT_EQ(last_done, last_total);
  EXPECT_EQ(last_total, 50001u) << "the items, the saved one included";

  calls = last_done = 0;
  xemetadata::LoadOptions load;
  load.progress = save.progress;
  xetest::Store back = xetest::NewStore();
  ASSERT_TRUE(xemetadata::LoadFile(back.get(), path, load));
  EXPECT_GE(calls, 1u);
  EXPECT_EQ(last_done, Read(path).size());
}

}  // namespace
