// EditFile: load, edit and save under the file's lock; what a missing file,
// a failing or throwing edit leave; locks held by others; and edits of one
// file from many threads and processes, none of them lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FaultInjection.h"
#include "FileFixture.h"
#include "TextTest.h"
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

// A lock someone holds is waited for, then refused with its name, who
// holds it and how to clear it; the refused edit leaves file and lock.
TEST_F(EditFileTest, ALockHeldByAnotherIsRefusedAndExplained) {
  const std::string path = Path("c.json");
  const std::string lock = path + ".lock";
  Write(path, "{\"count\":1}");
  const std::string host = d::RealFileSystem().HostName();
  // A process that has ended: a child that is gone.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const struct {
    std::string holder;
    std::string message;
  } cases[] = {
      {std::to_string(getpid()) + " " + host + "\n",
       "cannot lock the file: another edit holds " + lock + " (process " +
           std::to_string(getpid()) + " on " + host +
           "); remove it if that edit has ended"},
      {std::to_string(child) + " " + host + "\n",
       "cannot lock the file: " + lock + " was left by process " +
           std::to_string(child) + ", which has ended; remove it"},
      {"7 elsewhere\n",
       "cannot lock the file: another edit holds " + lock +
           " (process 7 on elsewhere); remove it if that edit has ended"},
      {"", "cannot lock the file: " + lock +
               " exists (another edit holds it); remove it if none is running"},
  };
  for (const auto& c : cases) {
    Write(lock, c.holder);
    FaultFileSystem files;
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

  // Once the lock goes, within the wait, the edit goes ahead.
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
