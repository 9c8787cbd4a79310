/// @file
/// Text formats: load trees from JSON, INI and the native `.xem` form, and
/// save them back, through a store's public operations only.
///
/// This is a companion library (`XEMetadataText`, CMake target
/// `XEMetadata::Text`); it needs C++17. It works with any build of the store
/// and never changes what the store itself answers.
///
/// Every item at every depth is loaded (unless LoadOptions::only asks for
/// fewer) and saved; walks are iterative, so a chain of any depth is safe.
/// Errors are values, never exceptions: every operation answers a Result,
/// and running out of memory is an error result.
/// Loads are all or nothing: a load that fails leaves its target as it was.
/// Saves to a file are atomic: the old file stays whole until the new one is;
/// edits of a file (EditFile, FileEdit) hold its lock from the load to the
/// save.
///
/// Threads: calls on distinct stores may run at once; a store being loaded
/// into or saved must not be used by another thread during the call.
#ifndef XEMETADATA_TEXT_FORMATS_H_
#define XEMETADATA_TEXT_FORMATS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "XEMetadata/Export.h"

// XEMETADATA_TEXT_BUILDING is defined while the library itself is compiled.
#if defined(XEMETADATA_TEXT_STATIC)
#define XEMETADATA_TEXT_API
#elif defined(XEMETADATA_TEXT_BUILDING)
#define XEMETADATA_TEXT_API XEMETADATA_DETAIL_EXPORT
#else
/// The text-formats library's functions: export while it is built, import
/// in a host, nothing with XEMETADATA_TEXT_STATIC.
#define XEMETADATA_TEXT_API XEMETADATA_DETAIL_IMPORT
#endif

class Metadata;

namespace xemetadata {

/// The formats the library reads and writes.
enum class Format {
  kJson,  ///< JSON (RFC 8259), UTF-8.
  kIni,   ///< INI: sections named by paths, `key = value` lines.
  kXem,   ///< The native form: lossless for every tree a store can hold.
};

/// "json", "ini" or "xem".
XEMETADATA_TEXT_API std::string_view FormatName(Format format);
/// The format named "json", "ini" or "xem" (any letter case); nullopt for
/// any other name.
XEMETADATA_TEXT_API std::optional<Format> FormatFromName(std::string_view name);
/// The format of a file name's extension (`.json`, `.ini`, `.xem`, any letter
/// case); nullopt when the extension is none of these.
XEMETADATA_TEXT_API std::optional<Format> FormatFromPath(std::string_view path);

/// What kind of failure an Error reports.
enum class ErrorKind {
  kSyntax,       ///< The input does not follow the format (line, column set).
  kUnsupported,  ///< The tree cannot be written in the format (item set).
  kIo,           ///< The operating system refused (system_error set).
  kOutOfMemory,  ///< Memory ran out; nothing was changed.
  kUsage,        ///< A bad argument: null item, unknown format, ...
};

/// A failure, described for people and for programs.
struct Error {
  /// What went wrong, for programs that act on it.
  ErrorKind kind = ErrorKind::kUsage;
  /// The format being read or written.
  Format format = Format::kJson;
  /// 1-based line where the input went wrong; 0 when the error is not about
  /// a place in the input.
  std::uint64_t line = 0;
  /// 1-based column, in bytes, on that line; 0 with line.
  std::uint64_t column = 0;
  /// Plain words, no trailing period: `expected ':' after an object key`.
  std::string message;
  /// The file's path for file operations; empty otherwise.
  std::string file;
  /// For kIo: the operating system's error number (errno); 0 otherwise.
  int system_error = 0;
  /// For kUnsupported: the path of the item that cannot be written, relative
  /// to the saved item (`\` for the saved item itself).
  std::string item;

  /// One line: `FILE:LINE:COLUMN: message` for input errors (the file part
  /// left out for texts), `FILE: message: reason` for system errors.
  XEMETADATA_TEXT_API std::string ToString() const;
};

/// Success, or an Error. Cheap to copy when it holds no error.
class Result {
 public:
  /// Success.
  Result() = default;
  /// Failure with `error`.
  Result(Error error) : error_(std::move(error)) {}  // NOLINT: implicit

  /// True for success.
  bool ok() const { return !error_.has_value(); }
  /// As ok().
  explicit operator bool() const { return ok(); }
  /// The error; only valid when !ok().
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

/// Called with the work done and the work in all: for loads the bytes of the
/// input read, for saves the items written (the size of the output is not
/// known in advance). At most about a hundred times a second, and once with
/// done == total at the end of a successful call.
using ProgressCallback =
    std::function<void(std::uint64_t done, std::uint64_t total)>;

/// What to do with two keys of one object or section that name the same item
/// (equal, or equal ignoring ASCII letter case).
enum class OnDuplicate {
  kError,     ///< An error naming both keys and their lines.
  kKeepLast,  ///< The later key's content replaces the earlier one's.
  /// Each key is an item of its own: siblings of one name, in the order of
  /// the text, as the store holds them (the default). A save writes them
  /// back as repeated keys.
  kKeepAll,
};

namespace detail {
struct LayoutRecord;
struct LayoutAccess;
}  // namespace detail

/// The record of a loaded text's layout: the text itself (its byte-order
/// mark and line ends included) and, for each loaded item, where its name
/// and value stand in it, so that the comments, blank lines and spacing
/// around them can be written again. A load given LoadOptions::layout fills
/// it; a save given SaveOptions::layout writes the recorded text back,
/// changed only where the tree differs from it (see SaveOptions::layout).
///
/// The record describes the tree of the item it was loaded into as that
/// load left it. It knows that item by its address alone and holds no other
/// pointer into the tree, so it stays valid whatever the tree does. For
/// JSON it also keeps each value's JSON type, so that untouched values keep
/// theirs and changed ones keep it while their new text fits it. Move-only;
/// a new or moved-from Layout is empty.
class Layout {
 public:
  /// An empty record; allocates nothing.
  XEMETADATA_TEXT_API Layout() noexcept;
  XEMETADATA_TEXT_API ~Layout();
  /// Takes over other's record; other is left empty.
  XEMETADATA_TEXT_API Layout(Layout&& other) noexcept;
  /// Drops this record, then takes over other's; other is left empty.
  XEMETADATA_TEXT_API Layout& operator=(Layout&& other) noexcept;
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  /// True when no load has filled it (or since Clear).
  XEMETADATA_TEXT_API bool empty() const;
  /// The format of the recorded text; nullopt when empty.
  XEMETADATA_TEXT_API std::optional<Format> format() const;
  /// The recorded text, byte for byte as the load read it; empty when
  /// empty. Borrowed until the Layout changes.
  XEMETADATA_TEXT_API std::string_view text() const;
  /// Forgets the record.
  XEMETADATA_TEXT_API void Clear();

 private:
  friend struct detail::LayoutAccess;
  std::unique_ptr<detail::LayoutRecord> record_;
};

/// Options of a load.
struct LoadOptions {
  /// The format; for files, nullopt takes it from the extension.
  std::optional<Format> format;
  /// Two keys of one object or section that name the same item.
  OnDuplicate on_duplicate = OnDuplicate::kKeepAll;
  /// False: merge (items that meet by name take the loaded content, others
  /// stay). True: the target's children are replaced by the loaded ones.
  bool replace = false;
  /// Called as the input is read; empty: no calls.
  ProgressCallback progress;
  /// Not null: a successful load also fills *layout with the record of the
  /// text and of the item loaded into (what it held before is dropped); a
  /// failed load leaves it as it was. Texts of 4 GiB and more cannot be
  /// recorded (a usage error).
  Layout* layout = nullptr;
  /// Not empty: a path (`\A\B`); a load then builds only the items a
  /// lookup of it passes and the item it names, with all below (see
  /// docs/formats.md for when all is built). Not a path: a usage error.
  std::string_view only;
};

/// Options of a save.
struct SaveOptions {
  /// The format; for files, nullopt takes it from the extension.
  std::optional<Format> format;
  /// JSON only: indent by two spaces, one member or element a line.
  bool indent = false;
  /// Called as items are written; empty: no calls.
  ProgressCallback progress;
  /// Not null, and recorded by a load into this same item in this same
  /// format: the save writes the recorded text with the tree's changes made
  /// in place (changed values and names, deleted items' own lines, new items
  /// after their last sibling) and every other byte as it was; an unchanged
  /// tree gives the recorded text (a UTF-8 byte-order mark included).
  /// Otherwise (empty, another item, another format) it is ignored and the
  /// text is written afresh.
  const Layout* layout = nullptr;
};

/// Loads `text` into `target` (its children, or its value for a top-level
/// scalar). On failure `target` is exactly as it was. options.format is
/// required.
XEMETADATA_TEXT_API Result Load(Metadata* target, std::string_view text,
                                const LoadOptions& options);
/// Loads the file at `path` into `target`, as Load.
XEMETADATA_TEXT_API Result LoadFile(Metadata* target, const std::string& path,
                                    const LoadOptions& options = {});

/// Writes `item`'s subtree (its children; its value for a childless item)
/// to `*out`, replacing its content: the text SaveFile would write, which
/// ends with a line break (an INI save of no items is empty). On failure
/// *out is left as it was. options.format is required.
XEMETADATA_TEXT_API Result Save(const Metadata* item, std::string* out,
                                const SaveOptions& options);
/// Writes `item`'s subtree to the file at `path` atomically: a temporary file
/// in the same directory, flushed and synced, renamed over the target. On
/// failure the old file is untouched and no temporary file is left; an
/// existing file keeps its permission bits, owner, group and extended
/// attributes. Symbolic links are followed and the file they end at is
/// replaced (a dangling link's target is made); a character device or FIFO
/// is written into instead. SaveFile takes no lock: see EditFile.
XEMETADATA_TEXT_API Result SaveFile(const Metadata* item,
                                    const std::string& path,
                                    const SaveOptions& options = {});

/// Options of an edit of a file (EditFile).
struct EditOptions {
  /// How the file is read; a format of nullopt takes it from the extension.
  LoadOptions load;
  /// How it is written back; a format of nullopt writes it in the format it
  /// was read in.
  SaveOptions save;
  /// True: a missing file is edited as an empty tree and then made. False:
  /// a missing file is an error (kIo, ENOENT).
  bool create = false;
  /// How long to wait, in milliseconds, while another edit holds the
  /// file's lock before refusing; 0 refuses at once.
  unsigned lock_wait_ms = 2000;
  /// True: the edit records the layout of the file it loads and saves with
  /// that record, so the file changes only where the tree did (comments,
  /// spacing and order elsewhere stay; see SaveOptions::layout). A record
  /// given in load.layout is filled, and one in save.layout saved with,
  /// instead of the edit's own. A file of 4 GiB or more is edited without a
  /// record. False: the file is written afresh from the tree.
  bool keep_layout = true;
};

/// Changes a file in place under its lock: takes `NAME.lock` beside the file
/// (links followed), loads the file into a fresh store, calls `edit` with
/// that store's root, saves the root as SaveFile does when `edit` answers
/// success, and removes the lock. Edits of one file through EditFile, in
/// any threads and processes, are thus serialised or refused, never lost.
/// The file is left as it was when anything before the save fails,
/// `edit`'s own error included (answered as it is); an exception from
/// `edit` passes through, the lock removed. The root lives only during the
/// call. A lock held past options.lock_wait_ms is refused with an error for
/// which LockedByAnotherEdit is true, naming the lock file and how to clear
/// it.
XEMETADATA_TEXT_API Result
EditFile(const std::string& path, const EditOptions& options,
         const std::function<Result(Metadata* root)>& edit);

/// An edit of a file in steps, for callers whose change cannot run inside
/// EditFile's callback (a script's `with` block, say): Begin takes the lock
/// and loads, Commit saves and removes the lock, and Abandon (or the
/// object's end) removes the lock and writes nothing. EditFile is Begin, its
/// callback and Commit, so both kinds of edit of one file are serialised
/// with each other. The file's lock is held from Begin to Commit or
/// Abandon, however long that is: other edits of the file wait or are
/// refused meanwhile. One edit at a time per object; once one ended another
/// may begin.
class XEMETADATA_TEXT_API FileEdit {
 public:
  /// No edit under way; allocates nothing.
  FileEdit() noexcept;
  /// Abandon().
  ~FileEdit();
  /// Takes over other's edit, lock included; other is left with none.
  FileEdit(FileEdit&& other) noexcept;
  /// Abandons this object's edit, then takes over other's.
  FileEdit& operator=(FileEdit&& other) noexcept;
  FileEdit(const FileEdit&) = delete;
  FileEdit& operator=(const FileEdit&) = delete;

  /// Takes the lock of the file at `path` as EditFile does and loads the
  /// file into `root` as LoadFile does with options.load (a missing file
  /// loads nothing when options.create is set). On failure the lock is
  /// removed, `root` is as it was and no edit is under way; a refused lock
  /// is the error for which LockedByAnotherEdit is true. A usage error when
  /// an edit is under way already.
  Result Begin(const std::string& path, const EditOptions& options,
               Metadata* root);
  /// Saves `item`'s subtree to the file as EditFile does (options.save, in
  /// the format read unless it names another) and removes the lock. The
  /// edit ends whatever the outcome; on failure the file is as it was,
  /// unless only the lock's removal failed. A usage error when no edit is
  /// under way.
  Result Commit(const Metadata* item);
  /// Removes the lock and writes nothing; success when no edit is under
  /// way.
  Result Abandon();
  /// True from a successful Begin until Commit or Abandon.
  bool active() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// True for EditFile's refusal when another edit holds the file's lock
/// (kIo with EWOULDBLOCK as the system error).
XEMETADATA_TEXT_API bool LockedByAnotherEdit(const Error& error);

/// Removes the temporary files of the saves running in this process and the
/// lock files of its edits, for a SIGINT or SIGTERM handler that then ends
/// the process: async-signal-safe, it only reads fixed buffers and calls
/// unlink. Up to 32 files at once are tracked (a save has one, an edit
/// two), with paths up to 4095 bytes; relative paths are taken from the
/// current directory. The saves and edits themselves are not stopped: call
/// it only on the way out.
XEMETADATA_TEXT_API void RemoveUnfinishedFiles() noexcept;

/// The native form's escaping of a name or value, as `.xem` files and tools
/// show texts: printable ASCII stays as it is, every other byte (and the
/// escape character itself) becomes an escape, so any bytes stay readable
/// and the result reads back unambiguously. The same as AppendEscaped
/// (XEMetadata/TreeOps.h) in EscapeMode::kValue.
XEMETADATA_TEXT_API std::string EscapeText(std::string_view bytes);

}  // namespace xemetadata

#endif  // XEMETADATA_TEXT_FORMATS_H_
