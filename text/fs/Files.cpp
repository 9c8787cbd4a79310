// Reads and saves over the file seam.
//
// A save of a regular file (or of a name not yet taken) writes a temporary
// file beside it and renames that over it, so the old file stays whole until
// the new one is; the temporary file is created exclusively, never more open
// than the target, and removed on every failure. Devices and FIFOs are
// streams: they are written into, never replaced.
#include "fs/Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Internal.h"

namespace xemetadata {
namespace detail {

namespace {

#ifdef _WIN32
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsAbsolute(const std::string& path) {
  return (!path.empty() && IsSeparator(path[0])) ||
         (path.size() > 1 && path[1] == ':');
}
#else
bool IsSeparator(char c) { return c == '/'; }
bool IsAbsolute(const std::string& path) {
  return !path.empty() && path[0] == '/';
}
#endif

// Where the last name of `path` starts.
std::size_t NameStart(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i;
  }
  return 0;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t start = NameStart(path);
  if (start == 0) return ".";
  if (start == 1) return path.substr(0, 1);
  return path.substr(0, start - 1);
}

// The first `keep` bytes of `name`, fewer when that would cut a UTF-8
// sequence.
std::string_view CutName(std::string_view name, std::size_t keep) {
  if (keep >= name.size()) return name;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
    --keep;
  }
  return name.substr(0, keep);
}

// splitmix64's finaliser: nearby inputs give unrelated outputs.
std::uint64_t Mix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

std::uint64_t DrawRandom(FileSystem& files) {
  static std::atomic<std::uint64_t> draws{0};
  const std::uint64_t local = 0;
  return Mix(files.Entropy() ^ Mix(++draws) ^
             Mix(reinterpret_cast<std::uintptr_t>(&local)));
}

// Errors a saver meets copying what it may not or cannot set; the copy goes
// on without that attribute.
bool SkippableAttributeError(int error) {
  return error == EPERM || error == EACCES || error == ENOTSUP ||
         error == ENODATA;
}

// Gives the temporary file `fd` the target's owner, group, extended
// attributes and permission bits; 0 or the error, with *message saying
// which step failed. An owner or group the saver cannot give clears setuid
// and setgid, so that no one else's program becomes one that runs as them.
// The owner goes first (a change of owner clears setuid, setgid and file
// capabilities), the permission bits last.
int CarryOver(FileSystem& files, int fd, const SaveTarget& target,
              const char** message) {
  const FileStatus& status = target.status;
  unsigned mode = status.mode;
  if (status.owner >= 0) {
    const int error = files.SetOwner(fd, status.owner, status.group);
    if (error == EPERM || error == EINVAL) {
      if (files.SetOwner(fd, status.owner, -1) != 0) mode &= ~06000u;
      if (files.SetOwner(fd, -1, status.group) != 0) mode &= ~02000u;
    } else if (error != 0) {
      *message = "cannot set the owner of the temporary file";
      return error;
    }
  }
  std::vector<std::string> names;
  int error = files.ListAttributes(target.path, &names);
  if (error != 0 && error != ENOTSUP) {
    *message = "cannot read the file's extended attributes";
    return error;
  }
  std::string value;
  for (const std::string& name : names) {
    error = files.GetAttribute(target.path, name, &value);
    if (error == 0) error = files.SetAttribute(fd, name, value);
    if (error != 0 && !SkippableAttributeError(error)) {
      *message = "cannot copy the file's extended attributes";
      return error;
    }
  }
  if ((error = files.SetMode(fd, mode)) != 0) {
    *message = "cannot set the permissions of the temporary file";
    return error;
  }
  return 0;
}

Result WriteStream(FileSystem& files, const std::string& path,
                   const SaveTarget& target, const SavedText& data,
                   Format format) {
  int fd = -1;
  if (int error = files.OpenForWriting(target.path, &fd)) {
    return FileError(format, path, "cannot open the file", error);
  }
  int error = WriteAll(files, fd, data);
  const int closing = files.Close(fd);
  if (error == 0) error = closing;
  if (error != 0)
    return FileError(format, path, "cannot write the file", error);
  return Result();
}

// The error for a save to `kind`, which a save neither replaces nor writes
// into; ok for the kinds it can.
Result CheckKind(FileKind kind, const std::string& path, Format format) {
  switch (kind) {
    case FileKind::kRegular:
    case FileKind::kCharacterDevice:
    case FileKind::kFifo:
    case FileKind::kSymbolicLink:
      return Result();
    case FileKind::kDirectory:
      return FileError(format, path, "cannot replace a directory", EISDIR);
    case FileKind::kSocket:
      return FileError(format, path, "cannot save to a socket", ENOTSUP);
    case FileKind::kBlockDevice:
      return FileError(format, path, "cannot save to a block device", ENOTSUP);
    case FileKind::kOther:
      break;
  }
  return FileError(format, path, "cannot save to a file of unknown kind",
                   ENOTSUP);
}

}  // namespace

int WriteAll(FileSystem& files, int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t chunk =
        std::min<std::size_t>(data.size() - done, 1 << 20);
    std::size_t wrote = 0;
    if (int error = files.Write(fd, data.data() + done, chunk, &wrote)) {
      return error;
    }
    done += wrote;
  }
  return 0;
}

int WriteAll(FileSystem& files, int fd, const SavedText& data) {
  // Short parts go out together: a text of many changes would otherwise
  // take a write for each. Long ones go out from where they are. Without
  // memory for the batch, every part goes out on its own.
  constexpr std::size_t kLong = 64 << 10;
  constexpr std::size_t kBatch = 1 << 20;
  std::string batch;
  bool batched = true;
  int error = data.ForEach([&](std::string_view part) {
    if (part.size() < kLong && batched) {
      if (batch.capacity() < kBatch + kLong) {
        try {
          batch.reserve(kBatch + kLong);
        } catch (const std::bad_alloc&) {
          batched = false;
          return WriteAll(files, fd, part);
        }
      }
      batch.append(part);  // within the room reserved
      if (batch.size() < kBatch) return 0;
      part = {};
    }
    if (!batch.empty()) {
      if (int failed = WriteAll(files, fd, batch)) return failed;
      batch.clear();
    }
    return WriteAll(files, fd, part);
  });
  if (error == 0 && !batch.empty()) error = WriteAll(files, fd, batch);
  return error;
}

Error FileError(Format format, const std::string& path, std::string message,
                int number) {
  Error error;
  error.kind = ErrorKind::kIo;
  error.format = format;
  error.file = path;
  error.message = std::move(message);
  error.system_error = number;
  return error;
}

Result ReadFileInParts(
    FileSystem& files, const std::string& path, Format format,
    std::uint64_t* size,
    const std::function<Result(std::string_view text, bool end,
                               std::size_t* took)>& take) {
  FileReader file(files, path, format);
  if (Result opened = file.Open(); !opened.ok()) return opened;
  *size = file.size();
  try {
    // The bytes not yet taken, then room for the next read; the room
    // doubles when a part is not taken at all.
    constexpr std::size_t kPart = 1 << 20;
    std::string buffer(kPart, '\0');
    std::size_t held = 0;
    for (;;) {
      if (held == buffer.size()) buffer.resize(2 * buffer.size());
      std::size_t got = 0;
      if (Result read = file.Next(&buffer[held], buffer.size() - held, &got);
          !read.ok()) {
        return read;
      }
      const bool end = got == 0;
      held += got;
      std::size_t took = 0;
      if (Result taken =
              take(std::string_view(buffer.data(), held), end, &took);
          !taken.ok()) {
        return taken;
      }
      if (end) break;
      held -= took;
      std::memmove(&buffer[0], buffer.data() + took, held);
    }
  } catch (const std::bad_alloc&) {
    Error error = OutOfMemory(format);
    error.file = path;
    return error;
  }
  // Everything is read: a failing close loses nothing (FileReader closes).
  return Result();
}

Result ReadFile(FileSystem& files, const std::string& path, Format format,
                std::string* out) {
  FileReader file(files, path, format);
  if (Result opened = file.Open(); !opened.ok()) return opened;
  out->clear();
  return file.ReadToEnd(out);
}

FileReader::FileReader(FileSystem& files, const std::string& path,
                       Format format)
    : files_(files), path_(path), format_(format) {}

FileReader::~FileReader() {
  if (fd_ >= 0) files_.Close(fd_);
}

Result FileReader::Open() {
  if (int error = files_.OpenForReading(path_, &fd_)) {
    fd_ = -1;
    return FileError(format_, path_, "cannot open the file", error);
  }
  FileStatus status;
  if (int error = files_.Status(fd_, &status)) {
    return FileError(format_, path_, "cannot read the file", error);
  }
  if (status.kind == FileKind::kDirectory) {
    return FileError(format_, path_, "cannot read the file", EISDIR);
  }
  regular_ = status.kind == FileKind::kRegular;
  size_ = regular_ ? status.size : 0;
  return Result();
}

Result FileReader::ReadToEnd(std::string* out) {
  try {
    if (regular_) out->reserve(out->size() + static_cast<std::size_t>(size_));
    char buffer[65536];
    for (std::size_t got = 1; got != 0;) {
      if (Result read = Next(buffer, sizeof buffer, &got); !read.ok()) {
        return read;
      }
      out->append(buffer, got);
    }
  } catch (const std::bad_alloc&) {
    Error error = OutOfMemory(format_);
    error.file = path_;
    return error;
  }
  return Result();
}

Result FileReader::Next(char* buffer, std::size_t size, std::size_t* got) {
  *got = 0;
  if (int error = files_.Read(fd_, buffer, size, got)) {
    *got = 0;
    return FileError(format_, path_, "cannot read the file", error);
  }
  return Result();
}

Result FindSaveTarget(FileSystem& files, const std::string& path, Format format,
                      SaveTarget* target) {
  std::string current = path;
  for (int links = 0;; ++links) {
    FileStatus status;
    const int error = files.LinkStatus(current, &status);
    if (error == ENOENT && links > 0 && files.PathStatus(path, &status) == 0 &&
        (status.kind == FileKind::kCharacterDevice ||
         status.kind == FileKind::kFifo)) {
      // A link whose text names nothing that the system still follows to a
      // stream: /dev/stdout to a pipe (/proc/self/fd/1 -> "pipe:[...]").
      target->path = path;
      target->exists = true;
      target->status = status;
      return Result();
    }
    if (error == ENOENT) {
      // Nothing there yet (a dangling link's target included): made new.
      target->path = std::move(current);
      target->exists = false;
      target->status = FileStatus();
      return Result();
    }
    if (error != 0)
      return FileError(format, path, "cannot look up the file", error);
    if (Result kind = CheckKind(status.kind, path, format); !kind.ok()) {
      return kind;
    }
    if (status.kind != FileKind::kSymbolicLink) {
      target->path = std::move(current);
      target->exists = true;
      target->status = status;
      return Result();
    }
    if (links == kMaxLinks) {
      return FileError(format, path, "cannot follow the file's symbolic links",
                       ELOOP);
    }
    std::string link;
    if (int read = files.ReadLink(current, &link)) {
      return FileError(format, path, "cannot read the file's symbolic link",
                       read);
    }
    // A relative link is relative to the directory it is in.
    if (!IsAbsolute(link)) link.insert(0, current, 0, NameStart(current));
    current = std::move(link);
  }
}

bool IsStream(const SaveTarget& target) {
  return target.exists && (target.status.kind == FileKind::kCharacterDevice ||
                           target.status.kind == FileKind::kFifo);
}

Result WriteToTarget(FileSystem& files, const std::string& path,
                     const SaveTarget& target, const SavedText& data,
                     Format format) {
  if (IsStream(target)) return WriteStream(files, path, target, data, format);
  Replacement replacement(files, path, target, format);
  if (Result begun = replacement.Begin(); !begun.ok()) return begun;
  return replacement.Finish(data);
}

Replacement::Replacement(FileSystem& files, const std::string& path,
                         const SaveTarget& target, Format format)
    : files_(files), path_(path), target_(target), format_(format) {}

Replacement::~Replacement() {
  if (fd_ >= 0) files_.Close(fd_);
  if (!temporary_.empty()) files_.Remove(temporary_);
}

Result Replacement::Begin() {
  // A new file takes the mode a plain create gives (the umask and any
  // default ACL applied); a replacement starts owner-only.
  const unsigned mode = target_.exists ? 0600 : 0666;
  for (int attempt = 1;; ++attempt) {
    std::string temporary = TemporaryName(target_.path, DrawRandom(files_));
    int error = 0;
    {
      // Made and recorded at once: a signal between the two would leave it.
      SignalsHeld held;
      error = files_.CreateExclusive(temporary, mode, &fd_);
      if (error == 0) {
        pending_.Set(temporary);
        temporary_ = std::move(temporary);
      }
    }
    if (error == 0) return Result();
    fd_ = -1;
    if (error != EEXIST || attempt == 100) {
      return FileError(format_, path_, "cannot create a temporary file", error);
    }
  }
}

int Replacement::Write(const SavedText& part) {
  if (error_ == 0 && fd_ >= 0) error_ = WriteAll(files_, fd_, part);
  return error_;
}

Result Replacement::Fail(const char* message, int error) {
  if (fd_ >= 0) files_.Close(fd_);
  fd_ = -1;
  files_.Remove(temporary_);
  temporary_.clear();
  return Result(FileError(format_, path_, message, error));
}

Result Replacement::Finish(const SavedText& rest) {
  if (fd_ < 0) {
    return FileError(format_, path_, "cannot write the file", EBADF);
  }
  if (int error = Write(rest)) return Fail("cannot write the file", error);
  if (target_.exists) {
    const char* message = "";
    if (int error = CarryOver(files_, fd_, target_, &message)) {
      return Fail(message, error);
    }
  }
  if (int error = files_.Sync(fd_)) {
    return Fail("cannot flush the file to disk", error);
  }
  const int closing = files_.Close(fd_);
  fd_ = -1;
  if (closing != 0) return Fail("cannot write the file", closing);
  if (int error = files_.Rename(temporary_, target_.path)) {
    return Fail("cannot replace the file", error);
  }
  temporary_.clear();
  pending_.Clear();
  // The new file is in place; syncing its directory makes the rename last.
  if (int error = files_.SyncDirectory(DirectoryOf(target_.path))) {
    return FileError(format_, path_, "cannot sync the file's directory", error);
  }
  return Result();
}

std::string TemporaryName(const std::string& path, std::uint64_t random) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::size_t kSuffix = 8;
  const std::size_t start = NameStart(path);
  const std::string_view name = std::string_view(path).substr(start);
  const std::size_t fixed = kTemporaryPrefix.size() + 1 + kSuffix;
  const std::size_t room = std::max<std::size_t>(name.size(), 64) - fixed;
  std::string temporary(path, 0, start);
  temporary.append(kTemporaryPrefix);
  temporary.append(CutName(name, room));
  temporary.push_back('-');
  for (std::size_t i = 0; i < kSuffix; ++i) {
    temporary.push_back(kLetters[random % 36]);
    random /= 36;
  }
  return temporary;
}

std::string LockName(const std::string& path) {
  const std::size_t start = NameStart(path);
  const std::string_view name = std::string_view(path).substr(start);
  std::string lock(path, 0, start);
  lock.append(CutName(name, 250));
  lock.append(".lock");
  return lock;
}

}  // namespace detail
}  // namespace xemetadata
