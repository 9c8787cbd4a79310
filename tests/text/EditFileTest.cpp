// EditFile: load, edit and save under the file's lock; what a missing file,
// a failing or throwing edit leave; locks held by others; and edits of one
// file from many threads and processes, none of them lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FaultInjection.h"
#include "FileFixture.h"
#include "TextTest.h"
#include "XEMetadata/TreeOps.h"
#include "fs/Files.h"

namespace {

using filetest::Call;
using filetest::FaultFileSystem;
using filetest::FileTest;
using filetest::Step;
using xemetadata::EditOptions;
using xemetadata::ErrorKind;
using xemetadata::Result;
namespace d = xemetadata::detail;

// Adds one to \count.
Result Increment(Metadata* root) {
  int count = 0;
  root->GetValue("\\count", &count);
  root->AddValue("\\count", count + 1);
  return Result();
}

class EditFileTest : public FileTest {
 protected:
  int Count(const std::string& path) {
    xetest::Store store = xetest::NewStore();
    int count = -1;
    EXPECT_TRUE(xemetadata::LoadFile(store.get(), path));
    store->GetValue("\\count", &count);
    return count;
  }
};

TEST_F(EditFileTest, AnEditLoadsTheWholeFileWhateverLoadOnlySays) {
  const std::string path = Path("c.json");
  Write(path, "{\"a\":{\"b\":1},\"count\":1,\"z\":[2]}");
  EditOptions options;
  options.keep_layout = false;
  options.load.only = "\\a";
  ASSERT_TRUE(xemetadata::EditFile(path, options, Increment));
  EXPECT_EQ(Read(path), "{\"a\":{\"b\":1},\"count\":2,\"z\":[2]}\n");
}

TEST_F(EditFileTest, EditsSaveOnlyWhenTheEditSucceeds) {
  const std::string path = Path("c.ini");
  EditOptions options;
  // A missing file is an error unless the edit may create it.
  Result result = xemetadata::EditFile(path, options, Increment);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kIo);
  EXPECT_EQ(result.error().system_error, ENOENT);
  EXPECT_EQ(result.error().message, "cannot open the file");
  EXPECT_EQ(Entries(), std::vector<std::string>{});
  options.create = true;
  ASSERT_TRUE(xemetadata::EditFile(path, options, Increment));
  ASSERT_TRUE(xemetadata::EditFile(path, options, Increment));
  EXPECT_EQ(Read(path), "count=2\n");

  // The edit's own error comes back as it is; nothing is written.
  xemetadata::Error refusal;
  refusal.message = "no";
  result = xemetadata::EditFile(path, options, [&](Metadata* root) {
    root->AddValue("\\count", "99");
    return Result(refusal);
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no");
  // An exception passes through; the lock goes.
  EXPECT_THROW(xemetadata::EditFile(path, options,
                                    [](Metadata*) -> Result {
                                      throw std::runtime_error("edit");
                                    }),
               std::runtime_error);
  // A tree the format cannot hold is refused before any file is touched.
  result = xemetadata::EditFile(path, options, [](Metadata* root) {
    root->AddValue("\\bad\nname", "1");
    return Result();
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::kUnsupported);
  EXPECT_EQ(result.error().file, path);
  EXPECT_EQ(Read(path), "count=2\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.ini"});

  // The save may take another format.
  options.save.format = xemetadata::Format::kXem;
  ASSERT_TRUE(xemetadata::EditFile(path, options, Increment));
  EXPECT_EQ(Read(path), "xem 1\n1 count=3\n");
  EXPECT_FALSE(xemetadata::EditFile(path, options, nullptr));
}

// An edit writes only its change into the file's text unless keep_layout is
// off; a record the caller gives is the one filled and saved with; a second
// edit by one FileEdit records the text it finds then.
TEST_F(EditFileTest, EditsKeepTheFileLayoutUnlessAskedNot) {
  const std::string path = Path("c.ini");
  const std::string text = "# counts\n[S]\n  count  =  1\nother = x\n";
  Write(path, text);
  EditOptions options;
  const auto set_two = [](Metadata* root) {
    root->AddValue("\\S\\count", "2");
    return Result();
  };
  ASSERT_TRUE(xemetadata::EditFile(path, options, set_two));
  EXPECT_EQ(Read(path), "# counts\n[S]\n  count  =  2\nother = x\n");

  xemetadata::Layout layout;
  options.load.layout = &layout;
  ASSERT_TRUE(xemetadata::EditFile(path, options, set_two));
  EXPECT_EQ(layout.text(), "# counts\n[S]\n  count  =  2\nother = x\n");

  // Two edits through one object, the file changed by hand between them.
  options.load.layout = nullptr;
  xemetadata::FileEdit edit;
  xetest::Store store = xetest::NewStore();
  ASSERT_TRUE(edit.Begin(path, options, store.get()));
  ASSERT_TRUE(edit.Commit(store.get()));
  Write(path, "[S]\ncount = 5 \n; kept\n");
  store = xetest::NewStore();
  ASSERT_TRUE(edit.Begin(path, options, store.get()));
  store->DeleteItem("\\S\\count");
  store->AddValue("\\S\\new", "1");
  ASSERT_TRUE(edit.Commit(store.get()));
  EXPECT_EQ(Read(path), "[S]\nnew = 1\n; kept\n");

  options.keep_layout = false;
  Write(path, text);
  ASSERT_TRUE(xemetadata::EditFile(path, options, set_two));
  EXPECT_EQ(Read(path), "[S]\ncount=2\nother=x\n");
}

// FileEdit: the lock is held from Begin to Commit or Abandon, and only
// Commit writes; a Begin that fails leaves root, file and lock as they were.
TEST_F(EditFileTest, AFileEditHoldsTheLockBetweenItsSteps) {
  const std::string path = Path("c.json");
  const std::string lock = path + ".lock";
  Write(path, "{\"count\":1}");
  EditOptions at_once;
  at_once.lock_wait_ms = 0;
  const auto refused = [&] {
    const Result result = xemetadata::EditFile(path, at_once, Increment);
    return !result && xemetadata::LockedByAnotherEdit(result.error());
  };

  xetest::Store root = xetest::NewStore();
  xemetadata::FileEdit edit;
  EXPECT_FALSE(edit.active());
  EXPECT_EQ(edit.Commit(root.get()).error().kind, ErrorKind::kUsage);
  ASSERT_TRUE(edit.Begin(path, EditOptions(), root.get()));
  EXPECT_TRUE(edit.active());
  EXPECT_STREQ(root->GetValue("\\count"), "1");
  EXPECT_TRUE(refused());
  EXPECT_EQ(edit.Begin(path, EditOptions(), root.get()).error().kind,
            ErrorKind::kUsage);
  // A move hands the edit over; assigning over it abandons the edit.
  xemetadata::FileEdit moved(std::move(edit));
  EXPECT_TRUE(moved.active());
  root->AddValue("\\count", 5);
  ASSERT_TRUE(moved.Commit(root.get()));
  EXPECT_FALSE(moved.active());
  EXPECT_EQ(Read(path), "{\"count\":5}");
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});

  ASSERT_TRUE(moved.Begin(path, EditOptions(), root.get()));
  root->AddValue("\\count", 6);
  moved = xemetadata::FileEdit();
  EXPECT_FALSE(moved.active());
  EXPECT_EQ(Read(path), "{\"count\":5}");
  {
    xemetadata::FileEdit scoped;
    ASSERT_TRUE(scoped.Begin(path, EditOptions(), root.get()));
    EXPECT_TRUE(scoped.Abandon());
    EXPECT_FALSE(refused());
    ASSERT_TRUE(scoped.Begin(path, EditOptions(), root.get()));
  }
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});

  // Failed begins: a file that does not load, a lock held by another.
  Write(path, "{\"count\":");
  xetest::Store untouched = xetest::NewStore();
  untouched->AddValue("\\kept", "1");
  Result result = moved.Begin(path, EditOptions(), untouched.get());
  EXPECT_EQ(result.error().kind, ErrorKind::kSyntax);
  EXPECT_EQ(result.error().file, path);
  EXPECT_FALSE(moved.active());
  EXPECT_EQ(xemetadata::CountItems(*untouched), 2u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});
  Write(lock, "1 elsewhere\n");
  result = moved.Begin(path, at_once, untouched.get());
  EXPECT_TRUE(xemetadata::LockedByAnotherEdit(result.error()));
  EXPECT_FALSE(moved.active());
  EXPECT_EQ(Read(lock), "1 elsewhere\n");
}

TEST_F(EditFileTest, AnEditThatKeepsTheLayoutChangesOnlyItsValue) {
  const std::string path = Path("p.json");
  const std::string text =
      "{\n  \"version\": \"2\",\n  \"zip\": \"02134\",\n  \"name\": \"x\"\n}\n";
  Write(path, text);
  xemetadata::Layout layout;
  EditOptions options;
  options.load.layout = &layout;
  options.save.layout = &layout;
  ASSERT_TRUE(xemetadata::EditFile(path, options, [](Metadata* root) {
    root->SetValue("\\name", "y");
    return Result();
  }));
  EXPECT_EQ(Read(path),
            "{\n  \"version\": \"2\",\n  \"zip\": \"02134\",\n  \"name\": "
            "\"y\"\n}\n");
  // A file loaded with a record keeps its text there, byte for byte.
  xetest::Store store = xetest::NewStore();
  xemetadata::LoadOptions load;
  load.layout = &layout;
  ASSERT_TRUE(xemetadata::LoadFile(store.get(), path, load));
  EXPECT_EQ(layout.text(), Read(path));
}

// A long text whose kept bytes the save writes from the record, in spans
// long and short between changes close together and far apart: the file
// gets what a save to a string gives, and a write failing part way leaves
// the file as it was.
TEST_F(EditFileTest, AnEditKeepingTheLayoutOfALongTextWritesItInOrder) {
  const std::string path = Path("long.json");
  std::string text = "{\n  \"first\": 1,\n  \"near\": [10, 11, 12, 13],\n";
  text += "  \"long\": \"" + std::string(200000, 'x') + "\",\n  \"list\": [";
  for (int i = 0; i < 20000; ++i) {
    text += (i ? ", " : "") + std::to_string(i);
  }
  text += "],\n  \"last\": true\n}\n";
  // The edits and the text they make: each token replaced where it stands.
  const struct {
    const char* path;
    const char* value;
    std::string token;
    std::string written;
  } edits[] = {
      {"\\first", "2", "1,", "2,"},
      {"\\near\\1", "21", " 11,", " 21,"},
      {"\\near\\2", "22", " 12,", " 22,"},
      {"\\list\\5000", "-5", " 5000,", " -5,"},
      {"\\list\\5001", "-6", " 5001,", " -6,"},
      {"\\list\\19999", "-7", " 19999]", " -7]"},
      {"\\last", "FALSE", "true", "false"},
  };
  std::string expected = text;
  for (const auto& edit : edits) {
    const std::size_t at = expected.find(edit.token);
    ASSERT_NE(at, std::string::npos) << edit.token;
    expected.replace(at, edit.token.size(), edit.written);
  }
  const auto edit = [&edits](Metadata* root) {
    for (const auto& change : edits) {
      if (!root->SetValue(change.path, change.value)) {
        return Result(xemetadata::Error());
      }
    }
    return Result();
  };
  EditOptions options;
  options.keep_layout = true;
  for (int failing : {3, 5, 0}) {
    SCOPED_TRACE(testing::Message() << "write " << failing << " fails");
    Write(path, text);
    FaultFileSystem files;
    int writes = 0;
    files.hook = [&](const Call& call) {
      return call.step == Step::kWrite && ++writes == failing ? ENOSPC : 0;
    };
    const Result result = d::EditFileWith(files, path, options, edit);
    EXPECT_EQ(Read(path), failing ? text : expected);
    EXPECT_EQ(result.ok(), failing == 0);
    EXPECT_EQ(Entries(), std::vector<std::string>{"long.json"});
  }
  // The same tree and record saved to a string.
  xetest::Store store = xetest::NewStore();
  xemetadata::Layout layout;
  xemetadata::LoadOptions load;
  load.layout = &layout;
  Write(path, text);
  ASSERT_TRUE(xemetadata::LoadFile(store.get(), path, load));
  ASSERT_TRUE(edit(store.get()));
  xemetadata::SaveOptions save;
  save.format = xemetadata::Format::kJson;
  save.layout = &layout;
  std::string saved;
  ASSERT_TRUE(xemetadata::Save(store.get(), &saved, save));
  EXPECT_EQ(saved, expected);
}

// Every allocation of the store failed in turn, in each failure mode: the
// edit answers out of memory with the file as it was, or succeeds whole;
// no lock, temporary file or block is left either way.
TEST_F(EditFileTest, AnEditRunningOutOfMemoryLeavesTheFile) {
  const std::string path = Path("c.xem");
  const std::string old_text = "xem 1\n1 count=1\n1 other=a longer value\n";
  const auto edit = [](Metadata* root) {
    int count = 0;
    root->GetValue("\\count", &count);
    if (!root->AddValue("\\count", count + 1) ||
        !root->AddValue("\\added\\below", "a value long enough for a block")) {
      xemetadata::Error error;
      error.kind = ErrorKind::kOutOfMemory;
      return Result(error);
    }
    return Result();
  };
  for (faults::Mode mode : faults::kAllModes) {
    bool triggered = true;
    unsigned long nth = 1;
    for (; triggered; ++nth) {
      Write(path, old_text);
      const long blocks = faults::LiveBlocks();
      Result result;
      {
        faults::Scope scope(nth, mode);
        result = xemetadata::EditFile(path, EditOptions(), edit);
        triggered = faults::Triggered();
      }
      SCOPED_TRACE(testing::Message()
                   << faults::ModeName(mode) << " at allocation " << nth);
      if (result.ok()) {
        EXPECT_EQ(Read(path),
                  "xem 1\n1 count=2\n1 other=a longer value\n1 added\n"
                  "2 below=a value long enough for a block\n");
      } else {
        EXPECT_EQ(result.error().kind, ErrorKind::kOutOfMemory);
        EXPECT_EQ(Read(path), old_text);
      }
      EXPECT_EQ(Entries(), std::vector<std::string>{"c.xem"});
      EXPECT_EQ(faults::LiveBlocks(), blocks);
    }
    EXPECT_GT(nth, 5u) << "the sweep reached few allocations";
  }
}

// A lock file that cannot be told to be a killed edit's is waited for, then
// refused with its name, who holds it and how to clear it; the refused edit
// leaves file and lock as they were.
TEST_F(EditFileTest, ALockHeldByAnotherIsRefusedAndExplained) {
  const std::string path = Path("c.json");
  const std::string lock = path + ".lock";
  Write(path, "{\"count\":1}");
  const std::string host = d::RealFileSystem().HostName();
  // A process that has ended: a child that is gone.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string ended = std::to_string(child) + " " + host + "\n";
  const std::string left_by_ended =
      "cannot lock the file: " + lock + " was left by process " +
      std::to_string(child) + ", which has ended; remove it";
  const std::string unreadable =
      "cannot lock the file: " + lock +
      " exists (another edit holds it); remove it if none is running";
  const struct {
    std::string holder;
    int lock_error;  // what the system's lock of the file answers
    std::string message;
  } cases[] = {
      // A running holder that does not hold the system's lock (a library
      // without it) is believed.
      {std::to_string(getpid()) + " " + host + "\n", 0,
       "cannot lock the file: another edit holds " + lock + " (process " +
           std::to_string(getpid()) + " on " + host +
           "); remove it if that edit has ended"},
      // An ended holder's lock whose system lock someone holds (a child it
      // forked), or a file system without such locks.
      {ended, EWOULDBLOCK, left_by_ended},
      {ended, ENOLCK, left_by_ended},
      {ended, EOPNOTSUPP, left_by_ended},
      {ended, EINVAL, left_by_ended},
      // Another host's processes cannot be looked at.
      {"7 elsewhere\n", 0,
       "cannot lock the file: another edit holds " + lock +
           " (process 7 on elsewhere); remove it if that edit has ended"},
      // Empty: its creator may not have locked it yet.
      {"", 0, unreadable},
      {"not a holder\n", 0, unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holder + " " + std::to_string(c.lock_error));
    Write(lock, c.holder);
    FaultFileSystem files;
    files.hook = [&](const Call& call) {
      return call.step == Step::kLockFile ? c.lock_error : 0;
    };
    const Result result =
        d::EditFileWith(files, path, EditOptions(), Increment);
    ASSERT_FALSE(result);
    EXPECT_TRUE(xemetadata::LockedByAnotherEdit(result.error()));
    EXPECT_EQ(result.error().kind, ErrorKind::kIo);
    EXPECT_EQ(result.error().system_error, EWOULDBLOCK);
    EXPECT_EQ(result.error().file, path);
    EXPECT_EQ(result.error().message, c.message);
    // It waited the documented two seconds, in short pauses.
    EXPECT_EQ(files.slept_ms, 2000u);
    EXPECT_GT(files.Count(Step::kSleep), 40);
    EXPECT_EQ(Read(path), "{\"count\":1}");
    EXPECT_EQ(Read(lock), c.holder);
  }
  EditOptions at_once;
  at_once.lock_wait_ms = 0;
  FaultFileSystem files;
  EXPECT_FALSE(d::EditFileWith(files, path, at_once, Increment));
  EXPECT_EQ(files.Count(Step::kSleep), 0);
  EXPECT_FALSE(xemetadata::LockedByAnotherEdit(xemetadata::Error()));
  // A lock file that is a link is never written through.
  unlink(lock.c_str());
  Write(Path("other"), ended);
  ASSERT_EQ(symlink("other", lock.c_str()), 0);
  EXPECT_FALSE(xemetadata::EditFile(path, at_once, Increment));
  EXPECT_EQ(Read(Path("other")), ended);
  unlink(lock.c_str());
  unlink(Path("other").c_str());
  // Nor is one that is a FIFO waited on for its holder line.
  ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0);
  const Result fifo = xemetadata::EditFile(path, at_once, Increment);
  ASSERT_FALSE(fifo);
  EXPECT_TRUE(xemetadata::LockedByAnotherEdit(fifo.error()));
  unlink(lock.c_str());

  // Once the lock goes, within the wait, the edit goes ahead.
  Write(lock, std::to_string(getpid()) + " " + host + "\n");
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    unlink(lock.c_str());
  });
  const Result result = xemetadata::EditFile(path, EditOptions(), Increment);
  holder.join();
  ASSERT_TRUE(result) << result.error().ToString();
  EXPECT_EQ(Count(path), 2);
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});
}

// Reads `pipe` up to a line break or its end; the text before.
std::string ReadLine(int pipe) {
  std::string text;
  char byte = 0;
  for (;;) {
    const ssize_t n = read(pipe, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == '\n') return text;
    text += byte;
  }
}

// A lock whose holder was killed: refused while the holder runs, and while
// a process it forked still holds the system's lock, then taken over by the
// next edit, which holds it under its own name and removes it after.
TEST_F(EditFileTest, ALockLeftByAKilledEditIsTakenOver) {
  const std::string path = Path("c.json");
  const std::string lock = path + ".lock";
  Write(path, "{\"count\":1}");
  const std::string host = d::RealFileSystem().HostName();
  // The holder says on `ready` when it holds the lock and, after `go`, the
  // id of the child it forked; the child ends when `go` closes, and `ready`
  // ends with it.
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    close(ready[0]);
    close(go[1]);
    xetest::Store root = xetest::NewStore();
    xemetadata::FileEdit edit;
    if (!edit.Begin(path, EditOptions(), root.get())) _exit(1);
    if (write(ready[1], "\n", 1) != 1) _exit(1);
    ReadLine(go[0]);
    // The child shares the lock file's descriptor, and so its system lock.
    const pid_t forked = fork();
    if (forked == 0) {
      ReadLine(go[0]);
      _exit(0);
    }
    const std::string line = std::to_string(forked) + "\n";
    if (write(ready[1], line.data(), line.size()) < 0) _exit(1);
    raise(SIGKILL);
  }
  close(ready[1]);
  close(go[0]);
  ReadLine(ready[0]);
  EditOptions briefly;
  briefly.lock_wait_ms = 50;
  Result result = xemetadata::EditFile(path, briefly, Increment);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "cannot lock the file: another edit holds " + lock + " (process " +
                std::to_string(holder) + " on " + host +
                "); remove it if that edit has ended");

  ASSERT_EQ(write(go[1], "\n", 1), 1);
  EXPECT_GT(std::atoi(ReadLine(ready[0]).c_str()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(Read(lock), std::to_string(holder) + " " + host + "\n");
  result = xemetadata::EditFile(path, briefly, Increment);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "cannot lock the file: " + lock + " was left by process " +
                std::to_string(holder) + ", which has ended; remove it");

  close(go[1]);
  ReadLine(ready[0]);
  close(ready[0]);
  std::string held;
  result = xemetadata::EditFile(path, EditOptions(), [&](Metadata* root) {
    held = Read(lock);
    return Increment(root);
  });
  ASSERT_TRUE(result) << result.error().ToString();
  EXPECT_EQ(held, std::to_string(getpid()) + " " + host + "\n");
  EXPECT_EQ(Count(path), 2);
  EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});
}

// A lock file removed or replaced between a waiter's open and its system
// lock is never taken over under the old file: the name is looked at again.
TEST_F(EditFileTest, ALockFileReplacedWhileLookedAtIsLookedAtAgain) {
  const std::string path = Path("c.json");
  const std::string lock = path + ".lock";
  const std::string host = d::RealFileSystem().HostName();
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string mine = std::to_string(getpid()) + " " + host + "\n";
  const struct {
    bool replaced;  // by a running holder's lock; else removed
    bool edited;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replaced);
    Write(path, "{\"count\":1}");
    Write(lock, std::to_string(child) + " " + host + "\n");
    Write(Path("new"), mine);
    FaultFileSystem files;
    files.hook = [&](const Call& call) {
      if (call.step == Step::kLockFile && files.Count(Step::kLockFile) == 1) {
        if (c.replaced) {
          rename(Path("new").c_str(), lock.c_str());
        } else {
          unlink(lock.c_str());
        }
      }
      return 0;
    };
    EditOptions at_once;
    at_once.lock_wait_ms = 0;
    std::string held;
    const Result result =
        d::EditFileWith(files, path, at_once, [&](Metadata* root) {
          held = Read(lock);
          return Increment(root);
        });
    EXPECT_EQ(result.ok(), c.edited);
    if (c.edited) {
      EXPECT_EQ(held, mine);
      EXPECT_EQ(Count(path), 2);
    } else {
      EXPECT_TRUE(xemetadata::LockedByAnotherEdit(result.error()));
      EXPECT_EQ(Read(lock), mine);
      unlink(lock.c_str());
    }
    unlink(Path("new").c_str());
    EXPECT_EQ(Entries(), std::vector<std::string>{"c.json"});
  }
}

// Many edits of one file at once: each that reports success is in the
// file, and with a long enough wait none is refused.
TEST_F(EditFileTest, ConcurrentEditsAreSerialisedNeverLost) {
  const std::string path = Path("count.json");
  Write(path, "{\"count\":0}");
  EditOptions options;
  options.lock_wait_ms = 120000;
  constexpr int kThreads = 8;
  constexpr int kEdits = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEdits; ++i) {
        if (!xemetadata::EditFile(path, options, Increment)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(path), kThreads * kEdits);

  // Processes alike; and with no wait at all, the refused ones say so and
  // every reported success is counted.
  constexpr int kProcesses = 4;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    if (child == 0) {
      EditOptions no_wait;
      no_wait.lock_wait_ms = p % 2 == 0 ? 0 : 120000;
      int done = 0;
      for (int i = 0; i < kEdits; ++i) {
        const Result result = xemetadata::EditFile(path, no_wait, Increment);
        if (result.ok()) {
          ++done;
        } else if (!xemetadata::LockedByAnotherEdit(result.error())) {
          _exit(255);
        }
      }
      _exit(done);
    }
    children.push_back(child);
  }
  int succeeded = 0;
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 255) << "an edit failed other than locked";
    succeeded += WEXITSTATUS(status);
  }
  EXPECT_GE(succeeded, kProcesses / 2 * kEdits);
  EXPECT_EQ(Count(path), kThreads * kEdits + succeeded);
  EXPECT_EQ(Entries(), std::vector<std::string>{"count.json"});
}

}  // namespace
