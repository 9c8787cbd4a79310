// What a save writes to, on the real file system: the file a chain of
// symbolic links ends at, devices and FIFOs written into, kinds refused,
// and the owner, mode and extended attributes a replaced file keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FileFixture.h"
#include "fs/Files.h"

namespace {

using filetest::Call;
using filetest::FaultFileSystem;
using filetest::FileTest;
using filetest::Step;
using xemetadata::ErrorKind;
namespace d = xemetadata::detail;

// Saves one small tree to paths of different kinds and then inspects the directory with system
// calls. Ordinary saves go through SaveFile; where a step has to fail, SaveFileWith takes a
// FaultFileSystem whose hook picks the error. Besides the saved text, the tests check that links,
// devices and FIFOs are still what they were and, in several places, that no extra file stays
// behind. Cases that need privileges or file system support are skipped where the setup call fails
// or the user is not root.
class SaveTargetTest : public FileTest {
 protected:
  xemetadata::Result Save(const std::string& path) {
    return xemetadata::SaveFile(tree_.get(), path);
  }
  // lstat looks at the link itself; stat would follow it and report the file at its end.
  static bool IsLink(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }
  // readlink adds no terminating NUL, so the string is cut by the returned count. A path that is
  // not a link gives an empty string.
  static std::string LinkText(const std::string& path) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, n);
  }
  // Every extended attribute of `path` with its value.
  static std::map<std::string, std::string> Attributes(
      const std::string& path) {
    std::map<std::string, std::string> attributes;
    char names[65536];
    // The names come back to back, each ended by a NUL, and size counts them all. For user.a and
    // user.b size is 14 and the loop stops at 0 and 7. On failure size is -1, the loop does not
    // run and the map stays empty.
    const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += std::strlen(names + at) + 1) {
      char value[65536];
      const ssize_t got =
          lgetxattr(path.c_str(), names + at, value, sizeof value);
      // Values may hold NUL bytes, so the length comes from the call. One that cannot be read is
      // left out of the map.
      if (got >= 0) attributes[names + at] = std::string(value, got);
    }
    return attributes;
  }

  // What tree_ becomes when saved as JSON: 8 bytes, the newline included.
  const std::string kSaved = "{\"a\":1}\n";
  xetest::Store tree_ = xetest::BuildTree({"\\a=1"});
};

TEST_F(SaveTargetTest, ASaveThroughLinksReplacesTheFileTheyEndAt) {
  mkdir(Path("real").c_str(), 0755);
  mkdir(Path("sub").c_str(), 0755);
  const struct {
    const char* rule;
    std::vector<std::pair<std::string, std::string>> links;  // name, text
    std::string saved;   // the name saved through
    std::string target;  // the file that must get the text
    bool existing;
  } cases[] = {
      {"a relative link",
       {{"config.json", "real/config.json"}},
       "config.json",
       "real/config.json",
       true},
      {"an absolute link",
       {{"abs.json", Path("real/abs.json")}},
       "abs.json",
       "real/abs.json",
       true},
      {"a relative link is read from its own directory",
       {{"sub/up.json", "../real/up.json"}},
       "sub/up.json",
       "real/up.json",
       true},
      {"a chain of links, relative and absolute",
       {{"c1.json", "c2.json"},
        {"c2.json", Path("sub/c3.json")},
        {"sub/c3.json", "../real/chain.json"}},
       "c1.json",
       "real/chain.json",
       true},
      {"a dangling link: its target is made",
       {{"dangling.json", "real/new.json"}},
       "dangling.json",
       "real/new.json",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Old text that differs from kSaved shows that the target really got the new one. In the
    // dangling case there is no file until the save makes it.
    if (c.existing) Write(Path(c.target), "{\"old\":1}");
    for (const auto& link : c.links) {
      ASSERT_EQ(symlink(link.second.c_str(), Path(link.first).c_str()), 0);
    }
    const xemetadata::Result saved = Save(Path(c.saved));
    ASSERT_TRUE(saved) << saved.error().ToString();
    EXPECT_EQ(Read(Path(c.target)), kSaved);
    for (const auto& link : c.links) {
      EXPECT_TRUE(IsLink(Path(link.first))) << link.first;
      EXPECT_EQ(LinkText(Path(link.first)), link.second);
    }
    // An edit goes the same way, its lock beside the real file.
    const xemetadata::Result edited = xemetadata::EditFile(
        Path(c.saved), xemetadata::EditOptions(), [&](Metadata* root) {
          // The lock exists only under the resolved name, such as real/config.json.lock, so edits
          // arriving through different links meet at one lock.
          EXPECT_EQ(access(Path(c.target + ".lock").c_str(), F_OK), 0);
          root->AddValue("\\b", "2");
          return xemetadata::Result();
        });
    ASSERT_TRUE(edited) << edited.error().ToString();
    EXPECT_EQ(Read(Path(c.target)), "{\"a\":1,\"b\":2}\n");
    EXPECT_TRUE(IsLink(Path(c.links.front().first)));
  }
  // The listing is exact: no lock or temporary file may remain beside the targets.
  EXPECT_EQ(Entries("real"),
            (std::vector<std::string>{"abs.json", "chain.json", "config.json",
                                      "new.json", "up.json"}));
}

TEST_F(SaveTargetTest, ChainsOfLinksAreBounded) {
  // 40 links are followed; 41, or a loop, are refused with ELOOP and make
  // nothing.
  for (int i = 0; i < 41; ++i) {
    // Link l0 names l1 and so on up to l40, which names l41, a file that does not exist yet. From
    // l1 there are 40 links to follow, from l0 there are 41.
    symlink(("l" + std::to_string(i + 1) + ".json").c_str(),
            Path("l" + std::to_string(i) + ".json").c_str());
  }
  ASSERT_TRUE(Save(Path("l1.json")));
  EXPECT_EQ(Read(Path("l41.json")), kSaved);
  // With l41.json gone again, a refused save that still made it would be noticed below.
  unlink(Path("l41.json").c_str());
  symlink("loop-b.json", Path("loop-a.json").c_str());
  symlink("loop-a.json", Path("loop-b.json").c_str());
  for (const char* name : {"l0.json", "loop-a.json"}) {
    const xemetadata::Result result = Save(Path(name));
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().kind, ErrorKind::kIo);
    EXPECT_EQ(result.error().system_error, ELOOP);
    EXPECT_EQ(result.error().message,
              "cannot follow the file's symbolic links");
  }
  EXPECT_EQ(access(Path("l41.json").c_str(), F_OK), -1);
  // 41 numbered links and the two of the loop.
  EXPECT_EQ(Entries().size(), 43u) << "links only";
}

TEST_F(SaveTargetTest, ACharacterDeviceIsWrittenIntoNeverReplaced) {
  // The null device, made here.
  const std::string device = Path("null.json");
  // Making a device node takes privileges that a normal test run often lacks.
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "cannot make a device node: " << std::strerror(errno);
  }
  const xemetadata::Result saved = Save(device);
  ASSERT_TRUE(saved) << saved.error().ToString();
  struct stat status;
  // A save that renamed a new file over the node would leave a regular file here, so both the type
  // and the device number are checked.
  ASSERT_EQ(lstat(device.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_rdev, makedev(1, 3));
  EXPECT_EQ(Entries(), std::vector<std::string>{"null.json"});
}

TEST_F(SaveTargetTest, AFifoIsWrittenIntoOtherKindsAreRefused) {
  // A FIFO: the reader gets the text, the FIFO stays.
  const std::string fifo = Path("pipe.json");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a FIFO to read waits for a writer, so the reader needs its own thread. Its loop ends
  // when read returns 0, after the writer has closed.
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) got.append(buffer, n);
    close(fd);
  });
  const xemetadata::Result saved = Save(fifo);
  // The join comes before got is used, since the other thread appends to it.
  reader.join();
  ASSERT_TRUE(saved) << saved.error().ToString();
  EXPECT_EQ(got, kSaved);
  struct stat status;
  ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  // A link the system follows though its text names nothing: a process's
  // descriptor of a pipe (as /dev/stdout is).
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  xemetadata::SaveOptions json;
  // This path has no .json ending as the others do, so the format is given outright.
  json.format = xemetadata::Format::kJson;
  const xemetadata::Result piped = xemetadata::SaveFile(
      tree_.get(), "/proc/self/fd/" + std::to_string(ends[1]), json);
  // With the write end closed, a save that wrote nothing makes the read below return 0 instead of
  // waiting forever. The 8 bytes fit in the pipe's buffer, so no second thread is needed.
  close(ends[1]);
  ASSERT_TRUE(piped) << piped.error().ToString();
  // Zero-filled and read one byte short, the buffer stays NUL-terminated for the string
  // comparison.
  char buffer[64] = {};
  EXPECT_EQ(read(ends[0], buffer, sizeof buffer - 1),
            static_cast<ssize_t>(kSaved.size()));
  EXPECT_EQ(buffer, kSaved);
  close(ends[0]);

  // Kinds a save neither replaces nor writes into, named in the error.
  mkdir(Path("dir.json").c_str(), 0755);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socket_path = Path("sock.json");
  // sun_path is a fixed array; the strict comparison leaves room for the NUL that strcpy writes.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // bind is what creates the socket's name in the directory.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  // Without the privilege to make a block device, only that row of the table is skipped.
  const bool block =
      mknod(Path("block.json").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
  const struct {
    const char* name;
    const char* message;
    int error;
  } refused[] = {
      {"dir.json", "cannot replace a directory", EISDIR},
      {"sock.json", "cannot save to a socket", ENOTSUP},
      {"block.json", "cannot save to a block device", ENOTSUP},
  };
  for (const auto& c : refused) {
    if (!block && std::string(c.name) == "block.json") continue;
    SCOPED_TRACE(c.name);
    const xemetadata::Result result = Save(Path(c.name));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ErrorKind::kIo);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(result.error().system_error, c.error);
    // A link to one is refused alike.
    const std::string link = Path(std::string("to-") + c.name);
    // The link text is a bare name, read from the link's own directory, so it reaches the entry
    // just tested.
    symlink(c.name, link.c_str());
    EXPECT_EQ(Save(link).error().message, c.message);
  }
  close(sock);
  const std::vector<std::string> left = Entries();
  for (const std::string& name : left) {
    // rfind from position 0 returns 0 only for a name that starts with the prefix.
    EXPECT_NE(name.rfind(".xemtmp-", 0), 0u) << name;
  }
}

// A root save keeps every owner; a save that cannot keep the owner clears
// setuid and setgid, so no program becomes one that runs as someone else.
TEST_F(SaveTargetTest, ReplacedFilesKeepOwnerAndModeNeverANewSetuidOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const std::string path = Path("tool.json");
  // The last three fields are what the file must end with. A refused owner leaves uid 0, the
  // saver, and costs both bits: 06755 becomes 0755 even if the group is kept. A refused group
  // alone costs only setgid, giving 04755.
  const struct {
    const char* rule;
    bool owner_refused;
    bool group_refused;
    unsigned mode;
    uid_t owner;
    gid_t group;
  } cases[] = {
      {"both kept", false, false, 06755, 1234, 5678},
      {"the owner refused: no setuid, no setgid", true, false, 0755, 0, 5678},
      {"the group refused: no setgid", false, true, 04755, 1234, 0},
      {"both refused", true, true, 0755, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Write(path, "{}");
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    // The mode is set after the owner because chown can clear setuid and setgid.
    ASSERT_EQ(chmod(path.c_str(), 06755), 0);
    FaultFileSystem files;
    files.hook = [&](const Call& call) {
      if (call.step != Step::kSetOwner) return 0;
      // An id of -1 is one the call leaves alone. With only the owner refused, a call naming both
      // ids fails too, so group 5678 can be kept only by a call that names the group alone.
      const bool refused = (call.owner != -1 && c.owner_refused) ||
                           (call.group != -1 && c.group_refused);
      return refused ? EPERM : 0;
    };
    ASSERT_TRUE(d::SaveFileWith(files, tree_.get(), path, {}));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.owner);
    EXPECT_EQ(status.st_gid, c.group);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(Read(path), kSaved);
  }
}

TEST_F(SaveTargetTest, ReplacedFilesKeepExtendedAttributesAndAcls) {
  const std::string path = Path("attrs.json");
  Write(path, "{}");
  // The explicit length keeps the bytes after the embedded NUL, so a copy that treats values as C
  // strings would be caught.
  const std::string binary("a\0b\xff", 4);
  if (setxattr(path.c_str(), "user.origin", "tests", 5, 0) != 0 ||
      setxattr(path.c_str(), "user.binary", binary.data(), binary.size(), 0) !=
          0) {
    GTEST_SKIP() << "the file system takes no user attributes";
  }
  // False when setfacl is missing or the file system refuses ACLs; the test then goes on without
  // one.
  const bool acl =
      std::system(
          ("setfacl -m u:1234:r,g:5678:rw " + path + " 2>/dev/null").c_str()) ==
      0;
  if (geteuid() == 0) {
    // The result is not checked: before records whatever attributes the file really has, this one
    // included if it was set.
    setxattr(path.c_str(), "trusted.mark", "t", 1, 0);
  }
  const std::map<std::string, std::string> before = Attributes(path);
  // An ACL shows up as an extended attribute of this name, so comparing the maps covers it too.
  EXPECT_EQ(before.count("system.posix_acl_access"), acl ? 1u : 0u);
  ASSERT_TRUE(Save(path));
  EXPECT_EQ(Read(path), kSaved);
  EXPECT_EQ(Attributes(path), before);

  // Attributes the saver may not set are left behind; the rest are copied.
  FaultFileSystem files;
  // A nonzero return is the errno the step fails with; 0 lets it go ahead.
  files.hook = [](const Call& call) {
    return call.step == Step::kSetAttribute && call.name == "user.origin"
               ? EPERM
               : 0;
  };
  // The file is now the one the first save made, still with all of before. One refused attribute
  // must not fail the save.
  ASSERT_TRUE(d::SaveFileWith(files, tree_.get(), path, {}));
  std::map<std::string, std::string> expected = before;
  expected.erase("user.origin");
  EXPECT_EQ(Attributes(path), expected);
  EXPECT_EQ(Entries(), std::vector<std::string>{"attrs.json"});
}

}  // namespace
