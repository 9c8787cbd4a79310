// Files: loads and saves by path, the format from the extension, the
// operating system's refusals, a save or edit failing at each step of the
// file seam, the temporary file seen while a save is held, and its name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "FileFixture.h"
#include "Layout.h"
#include "TextTest.h"
#include "fs/Files.h"

namespace {

using filetest::Call;
using filetest::FaultFileSystem;
using filetest::FileTest;
using filetest::Step;
using texttest::Shape;
using xemetadata::ErrorKind;
using xemetadata::Format;
namespace d = xemetadata::detail;

// An edit that sets \new=1.
xemetadata::Result SetNew(Metadata* root) {
  root->AddValue("\\new", "1");
  return xemetadata::Result();
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

TEST_F(FileTest, FormatFromTheExtension) {
  EXPECT_EQ(xemetadata::FormatFromPath("a/b.JSON"), Format::kJson);
  EXPECT_EQ(xemetadata::FormatFromPath("x.ini"), Format::kIni);
  EXPECT_EQ(xemetadata::FormatFromPath("x.tar.Xem"), Format::kXem);
  EXPECT_EQ(xemetadata::FormatFromPath("x.txt"), std::nullopt);
  // A dot in a directory name does not count as an extension.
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

  // The directory is named like a JSON file so that the format is recognised and the call gets as
  // far as opening it.
  mkdir(Path("d.json").c_str(), 0755);
  result = xemetadata::LoadFile(store.get(), Path("d.json"));
  EXPECT_EQ(result.error().system_error, EISDIR);
  result = xemetadata::SaveFile(store.get(), Path("d.json"));
  EXPECT_EQ(result.error().system_error, EISDIR);

  // This file was never created, yet the unknown extension is what gets reported, not the missing
  // file.
  result = xemetadata::LoadFile(store.get(), Path("x.txt"));
  EXPECT_EQ(result.error().kind, ErrorKind::kUsage);

  Write(Path("bad.ini"), "[S]\nk=1\noops\n");
  result = xemetadata::LoadFile(store.get(), Path("bad.ini"));
  EXPECT_EQ(result.error().ToString(),
            Path("bad.ini") +
                ":3:1: expected \"key = value\", a [section] or a comment");
  // Nothing was loaded by any of the failures, not even k=1, which stands before the bad third
  // line of bad.ini.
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
  // A tree the format cannot hold says so first, wherever it was to go.
  xetest::Store bad = xetest::NewStore();
  ASSERT_TRUE(bad->AddValue("\\a", "\xff"));  // not UTF-8: no JSON text
  for (const std::string& target : targets) {
    const xemetadata::Result result = xemetadata::SaveFile(bad.get(), target);
    ASSERT_FALSE(result) << target;
    EXPECT_EQ(result.error().kind, ErrorKind::kUnsupported);
    EXPECT_EQ(result.error().file, target);
  }
}

// An edit made to fail at each step of the file seam in turn: before the
// rename the old file stays byte for byte and nothing is left beside it;
// after it the new file is whole and the failure is still reported.
TEST_F(FileTest, AnEditFailingAtAnyStepLeavesTheOldFile) {
  const std::string path = Path("config.json");
  const std::string lock = path + ".lock";
  const std::string old_text = "{\"old\":true}";
  // The edit keeps the file's layout: no line end is added.
  const std::string new_text = "{\"old\":true,\"new\":1}";
  const bool attributes =
      (Write(path, old_text),
       setxattr(path.c_str(), "user.note", "kept", 4, 0) == 0);
  const struct {
    Step step;
    int nth;  // which call of the step fails
    int error;
    std::string message;
    bool replaced;  // the failure comes after the new file is in place
  } cases[] = {
      {Step::kLinkStatus, 1, EACCES, "cannot look up the file", false},
      {Step::kCreate, 1, EACCES, "cannot create the lock file " + lock, false},
      {Step::kLinkStatus, 2, ENOTDIR, "cannot look up the file", false},
      {Step::kOpenForReading, 1, EMFILE, "cannot open the file", false},
      {Step::kStatus, 1, EIO, "cannot read the file", false},
      {Step::kRead, 1, EIO, "cannot read the file", false},
      // The first create and write are the lock file's.
      {Step::kCreate, 2, ENOSPC, "cannot create a temporary file", false},
      {Step::kWrite, 2, ENOSPC, "cannot write the file", false},
      {Step::kSetOwner, 1, EIO, "cannot set the owner of the temporary file",
       false},
      {Step::kListAttributes, 1, EIO,
       "cannot read the file's extended attributes", false},
      {Step::kGetAttribute, 1, EIO,
       "cannot copy the file's extended attributes", false},
      {Step::kSetAttribute, 1, ENOSPC,
       "cannot copy the file's extended attributes", false},
      {Step::kSetMode, 1, EIO,
       "cannot set the permissions of the temporary file", false},
      {Step::kSync, 1, EIO, "cannot flush the file to disk", false},
      // The first close is the read's: a file read whole loses nothing.
      {Step::kClose, 2, EIO, "cannot write the file", false},
      {Step::kRename, 1, EXDEV, "cannot replace the file", false},
      {Step::kSyncDirectory, 1, EIO, "cannot sync the file's directory", true},
      {Step::kRemove, 1, EACCES, "cannot remove the lock file " + lock, true},
  };
  for (const auto& c : cases) {
    const bool about_attributes =
        c.step == Step::kGetAttribute || c.step == Step::kSetAttribute;
    if (about_attributes && !attributes) continue;
    Write(path, old_text);
    if (attributes) setxattr(path.c_str(), "user.note", "kept", 4, 0);
    chmod(path.c_str(), 0640);
    SCOPED_TRACE(testing::Message()
                 << "step " << static_cast<int>(c.step) << " call " << c.nth);
    FaultFileSystem files;
    int seen = 0;
    files.hook = [&](const Call& call) {
      return call.step == c.step && ++seen == c.nth ? c.error : 0;
    };
    const xemetadata::Result result =
        d::EditFileWith(files, path, xemetadata::EditOptions(), SetNew);
    ASSERT_GE(seen, c.nth) << "the step was never reached";
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::kIo);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().system_error, c.error);
    EXPECT_EQ(result.error().file, path);
    EXPECT_EQ(Read(path), c.replaced ? new_text : old_text);
    std::vector<std::string> left = {"config.json"};
    if (c.step == Step::kRemove) left.push_back("config.json.lock");
    EXPECT_EQ(Entries(), left);
    unlink(lock.c_str());
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
  }
  // Without failures the edit makes each step; SaveFile, the same save.
  Write(path, old_text);
  FaultFileSystem files;
  ASSERT_TRUE(d::EditFileWith(files, path, xemetadata::EditOptions(), SetNew));
  EXPECT_EQ(Read(path), new_text);
  EXPECT_EQ(files.Count(Step::kSyncDirectory), 1);
  EXPECT_EQ(files.Count(Step::kRemove), 1);
  xetest::Store store = xetest::BuildTree({"\\x=2"});
  FaultFileSystem saves;
  saves.hook = [](const Call& call) {
    return call.step == Step::kRename ? EXDEV : 0;
  };
  EXPECT_FALSE(d::SaveFileWith(saves, store.get(), path, {}));
  EXPECT_EQ(Read(path), new_text);
  EXPECT_EQ(Entries(), std::vector<std::string>{"config.json"});
}

TEST_F(FileTest, ALoadFailingToReadLeavesTheTargetAsItWas) {
  const std::string json = Path("in.json");
  Write(json, "{\"loaded\":1}");
  // INI is read a piece at a time, the native form in parts, the second
  // read here failing.
  const std::string ini = Path("in.ini");
  Write(ini, "loaded=1\n");
  const std::string xem = Path("in.xem");
  Write(xem, "xem 1\n1 loaded=" + std::string(3 << 20, 'v') + "\n");
  xetest::Store store = xetest::BuildTree({"\\kept=1"});
  for (const auto& [path, step, nth] : {
           std::make_tuple(json, Step::kOpenForReading, 1),
           std::make_tuple(json, Step::kStatus, 1),
           std::make_tuple(json, Step::kRead, 1),
           std::make_tuple(ini, Step::kOpenForReading, 1),
           std::make_tuple(ini, Step::kStatus, 1),
           std::make_tuple(ini, Step::kRead, 1),
           std::make_tuple(xem, Step::kOpenForReading, 1),
           std::make_tuple(xem, Step::kStatus, 1),
           std::make_tuple(xem, Step::kRead, 2),
       }) {
    SCOPED_TRACE(path);
    FaultFileSystem files;
    int seen = 0;
    files.hook = [&, step = step, nth = nth](const Call& call) {
      return call.step == step && ++seen == nth ? EIO : 0;
    };
    const xemetadata::Result result =
        d::LoadFileWith(files, store.get(), path, {});
    ASSERT_FALSE(result) << static_cast<int>(step);
    EXPECT_EQ(result.error().file, path);
    EXPECT_EQ(result.error().system_error, EIO);
    EXPECT_EQ(Shape(store.get()), "1 kept=1\n");
    EXPECT_EQ(files.Count(Step::kOpenForReading),
              files.Count(Step::kClose) + (step == Step::kOpenForReading))
        << "every opened file is closed";
  }
}

// A native file is read in parts of a megabyte: lines that cross from one
// part to the next, and lines longer than a part, load as the whole text
// does, and a fault anywhere is told at the same line and column.
TEST_F(FileTest, ANativeFileReadInPartsLoadsAsItsWholeText) {
  std::string body = "xem 1\r\n0=top\n";
  for (int i = 0; body.size() < (5 << 19); ++i) {
    body += "1 k" + std::to_string(i) + "\n2 v=a\\tb\\x41\r\n2 w=" +
            std::string(static_cast<std::size_t>(i % 97), 'x') + "\n";
  }
  body += "1 long=" + std::string(3 << 20, 'y') + "\n1 last=z";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"lines across parts, one longer than a part", body},
      {"a byte-order mark", "\xEF\xBB\xBF" + body},
      {"a mark alone", "\xEF\xBB\xBF"},
      {"nothing", ""},
      {"a CR ending the text", body + "\r"},
      {"an empty line past the first part", body + "\n\n1 a"},
      {"a bad escape past the first part", body + "\n1 a=b\\q"},
      {"a depth two below", body + "\n3 a"},
      {"a header alone", "xem 1"},
      {"a bad header after a mark", "\xEF\xBB\xBFxem 2\n"},
  };
  const std::string path = Path("in.xem");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(path, c.text);
    xemetadata::LoadOptions options;
    options.format = Format::kXem;
    xetest::Store whole = xetest::NewStore();
    const xemetadata::Result expected =
        xemetadata::Load(whole.get(), c.text, options);
    xetest::Store parts = xetest::NewStore();
    const xemetadata::Result got = xemetadata::LoadFile(parts.get(), path, {});
    ASSERT_EQ(got.ok(), expected.ok());
    if (expected.ok()) {
      EXPECT_TRUE(Shape(parts.get()) == Shape(whole.get()));
    } else {
      EXPECT_EQ(got.error().message, expected.error().message);
      EXPECT_EQ(got.error().line, expected.error().line);
      EXPECT_EQ(got.error().column, expected.error().column);
      EXPECT_EQ(got.error().file, path);
      EXPECT_EQ(Shape(parts.get()), "");
    }
  }
  // An edit that writes the file afresh reads it in parts too.
  Write(path, body);
  xemetadata::EditOptions edit;
  edit.keep_layout = false;
  ASSERT_TRUE(xemetadata::EditFile(path, edit, SetNew));
  xemetadata::LoadOptions options;
  options.format = Format::kXem;
  xetest::Store expected = xetest::NewStore();
  ASSERT_TRUE(xemetadata::Load(expected.get(), body, options));
  SetNew(expected.get());
  xetest::Store edited = xetest::NewStore();
  ASSERT_TRUE(xemetadata::LoadFile(edited.get(), path, {}));
  EXPECT_TRUE(Shape(edited.get()) == Shape(expected.get()));
}

// An INI file is read a piece at a time: texts of several pieces, with a
// line longer than a piece, CRLF ends and a byte-order mark, load as the
// same text in memory does, errors at the end included.
TEST_F(FileTest, IniFilesReadInPiecesLoadAsTheirText) {
  std::string many =
      "\xEF\xBB\xBF[a]\r\nlong=" + std::string(5 << 19, 'v') + "\r\n";
  for (int i = 0; i < 60000; ++i) {
    many += "[s\\" + std::to_string(i % 7000) + "]\nkey" + std::to_string(i) +
            " = value\n";
  }
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"a text of several pieces", many},
      {"a bad line at the end", many + "[s]\noops"},
      {"a NUL byte in the last line", many + std::string("k=\0", 3)},
      {"a header left open at the end",
       many + "[s\\" + std::string(3 << 19, 'x')},
  };
  const std::string path = Path("big.ini");
  for (const Case& c : cases) {
    Write(path, c.text);
    xetest::Store in_memory = xetest::NewStore();
    xemetadata::LoadOptions options;
    options.format = Format::kIni;
    const xemetadata::Result expected =
        xemetadata::Load(in_memory.get(), c.text, options);
    xetest::Store from_file = xetest::NewStore();
    const xemetadata::Result result =
        xemetadata::LoadFile(from_file.get(), path, {});
    ASSERT_EQ(result.ok(), expected.ok()) << c.what;
    if (!expected.ok()) {
      EXPECT_EQ(result.error().line, expected.error().line) << c.what;
      EXPECT_EQ(result.error().column, expected.error().column) << c.what;
      EXPECT_EQ(result.error().message, expected.error().message) << c.what;
      EXPECT_EQ(result.error().file, path) << c.what;
    }
    EXPECT_EQ(Shape(from_file.get()), Shape(in_memory.get())) << c.what;
  }
  // A read failing after a bad line: the read's error, as when the whole
  // file is read first, and the file closed.
  Write(path, "oops\n" + many);
  FaultFileSystem files;
  int reads = 0;
  files.hook = [&reads](const Call& call) {
    return call.step == Step::kRead && ++reads == 3 ? EIO : 0;
  };
  xetest::Store store = xetest::BuildTree({"\\kept=1"});
  const xemetadata::Result result =
      d::LoadFileWith(files, store.get(), path, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kIo);
  EXPECT_EQ(result.error().system_error, EIO);
  EXPECT_EQ(Shape(store.get()), "1 kept=1\n");
  EXPECT_EQ(files.Count(Step::kOpenForReading), files.Count(Step::kClose));
}

// The temporary file, looked at while the save is held: owner-only while it
// is written, the target's mode when renamed, and named as documented.
TEST_F(FileTest, TheTemporaryFileIsNeverMoreOpenThanTheTarget) {
  const mode_t mask = umask(022);
  umask(mask);
  const struct {
    const char* name;
    int mode;  // -1: no file yet
    unsigned while_written;
    unsigned when_renamed;
  } cases[] = {
      {"secret.json", 0600, 0600, 0600},
      {"shared.json", 0644, 0600, 0644},
      {"group.json", 0660, 0600, 0660},
      {"new.json", -1, 0666 & ~mask, 0666 & ~mask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    if (c.mode >= 0) {
      Write(path, "{}");
      chmod(path.c_str(), static_cast<mode_t>(c.mode));
    }
    FaultFileSystem files;
    std::vector<unsigned> seen;
    std::string temporary;
    files.hook = [&](const Call& call) {
      if (call.step == Step::kWrite || call.step == Step::kRename) {
        struct stat status;
        EXPECT_EQ(stat(call.path.c_str(), &status), 0);
        seen.push_back(status.st_mode & 07777);
        temporary = call.path;
      }
      return 0;
    };
    xetest::Store store = xetest::BuildTree({"\\a=1"});
    ASSERT_TRUE(d::SaveFileWith(files, store.get(), path, {}));
    EXPECT_EQ(seen, (std::vector<unsigned>{c.while_written, c.when_renamed}));
    EXPECT_TRUE(
        StartsWith(BaseName(temporary), std::string(".xemtmp-") + c.name + "-"))
        << temporary;
    EXPECT_EQ(BaseName(temporary).size(), 8 + std::strlen(c.name) + 9);
  }
}

TEST_F(FileTest, TemporaryNamesFitWhereTheTargetsDo) {
  const std::string e_acute = "\xc3\xa9";
  std::string accented;
  for (int i = 0; i < 125; ++i) accented += e_acute;  // 250 bytes
  for (const std::string& name :
       {std::string("a"), std::string(47, 'n'), std::string(48, 'n'),
        std::string(64, 'n'), std::string(65, 'n'), std::string(250, 'n'),
        std::string(255, 'n'), accented}) {
    SCOPED_TRACE(name.size());
    const std::string temporary =
        BaseName(d::TemporaryName("/some/dir/" + name, 0x123456789ULL));
    EXPECT_TRUE(StartsWith(temporary, ".xemtmp-")) << temporary;
    EXPECT_LE(temporary.size(), std::max<std::size_t>(name.size(), 64));
    const std::string kept = temporary.substr(8, temporary.size() - 17);
    EXPECT_TRUE(StartsWith(name, kept));
    // Never cut inside a UTF-8 sequence.
    if (kept.size() < name.size()) {
      EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xC0, 0x80);
    }
    EXPECT_NE(temporary, BaseName(d::TemporaryName("/d/" + name, 7)));
  }
  // And on disk: the longest names save and load back.
  xetest::Store store = xetest::BuildTree({"\\a=1"});
  for (std::size_t length : {250, 255}) {
    const std::string path = Path(std::string(length - 5, 'x') + ".json");
    const xemetadata::Result saved = xemetadata::SaveFile(store.get(), path);
    ASSERT_TRUE(saved) << saved.error().ToString();
    EXPECT_EQ(Read(path), "{\"a\":1}\n");
    const xemetadata::Result edited =
        xemetadata::EditFile(path, xemetadata::EditOptions(), SetNew);
    ASSERT_TRUE(edited) << edited.error().ToString();
    EXPECT_EQ(Read(path), "{\"a\":1,\"new\":1}\n");
    unlink(path.c_str());
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// A temporary file left by a killed save, or a name drawn twice, is never
// in the way: the save draws another name.
TEST_F(FileTest, LeftoverTemporaryFilesDoNotBlockTheNextSave) {
  const std::string path = Path("c.json");
  Write(path, "{}");
  Write(Path(".xemtmp-c.json-leftover"), "half");
  xetest::Store store = xetest::BuildTree({"\\a=1"});
  FaultFileSystem files;
  files.hook = [&](const Call& call) {
    return call.step == Step::kCreate && files.Count(Step::kCreate) <= 3
               ? EEXIST
               : 0;
  };
  ASSERT_TRUE(d::SaveFileWith(files, store.get(), path, {}));
  EXPECT_EQ(files.Count(Step::kCreate), 4);
  EXPECT_EQ(Read(path), "{\"a\":1}\n");
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{".xemtmp-c.json-leftover", "c.json"}));
  files.hook = [](const Call& call) {
    return call.step == Step::kCreate ? EEXIST : 0;
  };
  const xemetadata::Result result =
      d::SaveFileWith(files, store.get(), path, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cannot create a temporary file");
  EXPECT_EQ(result.error().system_error, EEXIST);
}

// What a signal handler removes: the temporary file of a save under way
// and the lock of an edit under way, nothing else.
TEST_F(FileTest, RemoveUnfinishedFilesRemovesTheSavesTemporaryFileAndLock) {
  const std::string path = Path("c.json");
  Write(path, "{\"old\":1}");
  FaultFileSystem files;
  bool removed = false;
  files.hook = [&](const Call& call) {
    if (call.step == Step::kSync && !removed) {
      EXPECT_EQ(access(call.path.c_str(), F_OK), 0);
      EXPECT_EQ(access((path + ".lock").c_str(), F_OK), 0);
      xemetadata::RemoveUnfinishedFiles();
      removed = true;
      EXPECT_NE(access(call.path.c_str(), F_OK), 0) << call.path;
      EXPECT_NE(access((path + ".lock").c_str(), F_OK), 0);
    }
    return 0;
  };
  const xemetadata::Result result =
      d::EditFileWith(files, path, xemetadata::EditOptions(), SetNew);
  EXPECT_TRUE(removed);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "cannot replace the file");
  EXPECT_EQ(Read(path), "{\"old\":1}");
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});
  // Once the save is over there is nothing left to remove.
  ASSERT_TRUE(xemetadata::EditFile(path, xemetadata::EditOptions(), SetNew));
  xemetadata::RemoveUnfinishedFiles();
  EXPECT_EQ(Read(path), "{\"old\":1,\"new\":1}");
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});
}

// A tree whose text is several of the parts a save writes while it makes
// them (SavedText::kDrainAt), ending in `last` (name=value) when given.
xetest::Store LargeTree(const std::string& last = "") {
  xetest::Store store = xetest::NewStore();
  const std::string value(60, 'v');
  for (int i = 0; i < 60000; ++i) {
    Metadata* item = store->AddItem(("\\k" + std::to_string(i)).c_str());
    item->AddValue("\\v", value.c_str());
    item->AddValue("\\n", "12");
  }
  if (!last.empty()) store->AddValue(last.c_str(), "\xff");
  return store;
}

// Children named as an array's elements, "0" on: with `last`, one more
// child whose name makes the whole an object after all.
xetest::Store LargeArrayLike(const std::string& last) {
  xetest::Store store = xetest::NewStore();
  const std::string value(60, 'v');
  for (int i = 0; i < 60000; ++i) {
    Metadata* item = store->AddItem(("\\" + std::to_string(i)).c_str());
    item->AddValue("\\v", value.c_str());
  }
  if (!last.empty()) store->AddValue(last.c_str(), "1");
  return store;
}

TEST_F(FileTest, ALargeSaveIsWrittenWhileItIsMadeAndOnlyThenReplacesTheFile) {
  const std::string old_text = "{\"old\":true}";
  // A JSON save writes children named "0" on as an array until a name
  // shows otherwise: a large array goes out in parts too, and one that
  // turns out an object at its end is written over whole before any of it
  // goes out.
  const struct {
    const char* what;
    xetest::Store tree;
    bool in_parts;
  } trees[] = {
      {"an object", LargeTree(), true},
      {"an array", LargeArrayLike(""), true},
      {"an object named like an array to its end", LargeArrayLike("\\x"),
       false},
  };
  for (const auto& [what, tree, in_parts] : trees) {
    SCOPED_TRACE(what);
    const xetest::Store& store = tree;
    for (const Format format : {Format::kJson, Format::kXem}) {
      xemetadata::SaveOptions options;
      options.format = format;
      bool made = false;  // the whole text
      options.progress = [&made](std::uint64_t done, std::uint64_t total) {
        made = done == total;
      };
      std::string whole;
      ASSERT_TRUE(xemetadata::Save(store.get(), &whole, options));
      ASSERT_GT(whole.size(), 2 * d::SavedText::kDrainAt);
      const std::string path = Path("large");
      Write(path, old_text);
      FaultFileSystem files;
      made = false;
      int early = 0;  // writes before the whole text was made
      files.hook = [&](const Call& call) {
        // The file stays as it was while its replacement is written.
        if (call.step == Step::kWrite) {
          early += made ? 0 : 1;
          EXPECT_EQ(Read(path), old_text);
        }
        return 0;
      };
      ASSERT_TRUE(d::SaveFileWith(files, store.get(), path, options));
      EXPECT_TRUE(Read(path) == whole);
      if (in_parts || format == Format::kXem) {
        EXPECT_GE(early, 2) << "the text went out in parts";
      }
      EXPECT_EQ(files.Count(Step::kSync), 1);
      EXPECT_EQ(Entries(), std::vector<std::string>{"large"});
    }
  }
  xetest::Store store = LargeTree();
  // An edit that keeps a large file's layout, changing a value of each
  // item, writes it back the same way: the save of a recorded text drains
  // what it makes too.
  const std::string path = Path("large.json");
  ASSERT_TRUE(xemetadata::SaveFile(store.get(), path, {}));
  const std::string saved = Read(path);
  // The text with each "n" set to `n`, and that edit.
  auto changed = [&saved](const std::string& n) {
    std::string text = saved;
    for (std::size_t at = 0;
         (at = text.find("\"n\":12", at)) != std::string::npos;) {
      text.replace(at, 6, "\"n\":" + n);
    }
    return text;
  };
  auto change = [](const char* n) {
    return [n](Metadata* root) {
      for (Metadata* item = root->GetFirstChild(); item != nullptr;
           item = item->GetNext()) {
        item->SetValue("\\n", n);
      }
      return xemetadata::Result();
    };
  };
  ASSERT_TRUE(
      xemetadata::EditFile(path, xemetadata::EditOptions(), change("13")));
  EXPECT_TRUE(Read(path) == changed("13"));

  xemetadata::Layout layout;
  xemetadata::LoadOptions load;
  load.layout = &layout;
  xetest::Store loaded = xetest::NewStore();
  ASSERT_TRUE(xemetadata::LoadFile(loaded.get(), path, load));
  change("14")(loaded.get());
  std::string streamed;
  int parts = 0;
  d::SavedText text([&](const d::SavedText& part) {
    ++parts;
    part.ForEach([&](std::string_view bytes) {
      streamed.append(bytes);
      return 0;
    });
    return 0;
  });
  xemetadata::SaveOptions save;
  save.layout = &layout;
  ASSERT_TRUE(d::SaveJsonWithLayout(loaded.get(), *d::LayoutAccess::Get(layout),
                                    save, &text));
  std::string rest;
  text.MoveInto(&rest);
  EXPECT_GE(parts, 2);
  EXPECT_TRUE(streamed + rest == changed("14"));
}

TEST_F(FileTest, ALargeSaveFailingPartWayLeavesTheFileAndNoTemporary) {
  const std::string old_text = "{\"old\":true}";
  const struct {
    const char* what;
    std::string last;  // an item JSON cannot hold, saved last
    int write_fails;   // which write fails, 0 for none
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {"the second part's write", "", 2, ErrorKind::kIo,
       "cannot write the file"},
      {"an item JSON cannot hold, after parts went out", "\\zz", 0,
       ErrorKind::kUnsupported,
       "the item's value is not valid UTF-8, which "
       "JSON needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xetest::Store store = LargeTree(c.last);
    const std::string path = Path("large.json");
    Write(path, old_text);
    FaultFileSystem files;
    int writes = 0;
    files.hook = [&](const Call& call) {
      return call.step == Step::kWrite && ++writes == c.write_fails ? ENOSPC
                                                                    : 0;
    };
    const xemetadata::Result result =
        d::SaveFileWith(files, store.get(), path, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().file, path);
    EXPECT_GE(writes, 1) << "parts were written before the fault";
    EXPECT_EQ(files.Count(Step::kRename), 0);
    EXPECT_EQ(Read(path), old_text);
    EXPECT_EQ(Entries(), std::vector<std::string>{"large.json"});
  }
  // A stream gets nothing from a save that fails: it is opened only once
  // the whole text is made.
  const std::string fifo = Path("pipe.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FaultFileSystem files;
  xetest::Store store = LargeTree("\\zz");
  const xemetadata::Result result =
      d::SaveFileWith(files, store.get(), fifo, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kUnsupported);
  EXPECT_EQ(files.Count(Step::kOpenForWriting), 0);
  EXPECT_EQ(files.Count(Step::kCreate), 0);
}

TEST_F(FileTest, ProgressReachesTheEnd) {
  xetest::Store store = xetest::NewStore();
  // Enough items to make progress calls likely in both directions. The expected total of 50001 is
  // these 50000 and the root.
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

  // The same callback serves the load, and it requires done never to fall. Without the reset, the
  // load's first report would be compared with the save's final 50001.
  calls = last_done = 0;
  xemetadata::LoadOptions load;
  load.progress = save.progress;
  xetest::Store back = xetest::NewStore();
  ASSERT_TRUE(xemetadata::LoadFile(back.get(), path, load));
  EXPECT_GE(calls, 1u);
  // Loading counts bytes of the file where saving counted items, so the end is the file's size.
  EXPECT_EQ(last_done, Read(path).size());
}

}  // namespace
