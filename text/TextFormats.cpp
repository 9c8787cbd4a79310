// The library's entry points: argument checks, the choice of format, the
// fresh store a load builds in, files, and the escaping of texts to show.
#include "XEMetadata/TextFormats.h"

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "Internal.h"
#include "Layout.h"
#include "SavedText.h"
#include "XEMetadata/Conveniences.h"
#include "XEMetadata/Metadata.h"
#include "fs/Files.h"
#include "fs/PendingFiles.h"

namespace xemetadata {

namespace {

using detail::LoadedTree;

// A fresh record for a load of `text` into `target`, or null when the load
// keeps none. Without `copy` the record gets its text later.
std::unique_ptr<detail::LayoutRecord> NewRecord(const Metadata* target,
                                                std::string_view text,
                                                Format format,
                                                const LoadOptions& options,
                                                bool copy) {
  if (options.layout == nullptr) return nullptr;
  auto record = std::make_unique<detail::LayoutRecord>();
  record->format = format;
  record->target = target;
  record->on_duplicate = options.on_duplicate;
  if (copy) record->text.assign(text);
  // Entry 0 stands for the target.
  record->Add({0, 0, 0, 0, 0, 0, detail::kMakesItem, 0});
  return record;
}

// Loads into `target` what `parse` reads into the loaded tree it is given
// (with `record`, when not null, to fill), then moves it into place and
// hands the record to the options' layout.
template <class Parse>
Result LoadWith(Metadata* target, Format format, const LoadOptions& options,
                std::unique_ptr<detail::LayoutRecord> record, Parse parse) {
  LoadedTree loaded;
  if (!loaded.Init()) return detail::OutOfMemory(format);
  loaded.set_layout(record.get());
  // A cut tree is the full one's only where no later key changes an
  // earlier item (the native form keeps every item as it comes; in INI a
  // later key only gives the first item of its name its value), every
  // repeated key the load refuses is seen, no record describes every item
  // and nothing loaded meets an item of the target.
  if (!options.only.empty() &&
      (format == Format::kXem ||
       options.on_duplicate == OnDuplicate::kKeepAll ||
       (format == Format::kIni &&
        options.on_duplicate == OnDuplicate::kKeepLast)) &&
      record == nullptr &&
      (options.replace || target->GetFirstChild() == nullptr)) {
    loaded.set_only(detail::PathNames(options.only));
  }
  if (Result parsed = parse(&loaded); !parsed.ok()) return parsed;
  // The entries had room reserved for as many as the text may hold; a
  // shrink copies them all, worth it only when much of that room is left.
  if (record != nullptr && record->entries.capacity() - record->entries.size() >
                               record->entries.size() / 8) {
    record->entries.shrink_to_fit();
  }
  Result moved =
      detail::MoveIntoPlace(target, &loaded, options.replace, format);
  if (moved.ok() && options.layout != nullptr) {
    detail::LayoutAccess::Set(options.layout, std::move(record));
  }
  return moved;
}

// The checks of every load's options; ok when they hold.
Result CheckLoad(std::size_t text_size, Format format,
                 const LoadOptions& options) {
  if (!options.only.empty() && options.only[0] != '\\') {
    return detail::UsageError(
        format,
        "LoadOptions::only is not a path (one starts with a backslash)");
  }
  if (options.layout != nullptr &&
      text_size >= detail::LayoutRecord::kMaxText) {
    return detail::UsageError(format,
                              "a layout record holds texts of less than 4 GiB");
  }
  return Result();
}

// Loads `text` in `format` into `target`; `owned`, when given, holds the
// text and may give it to the record. With `source`, an INI text is read
// from it instead, a piece at a time (no layout record).
Result LoadInto(Metadata* target, std::string_view text, Format format,
                const LoadOptions& options, std::string* owned = nullptr,
                detail::TextSource* source = nullptr) {
  try {
    if (Result checked = CheckLoad(text.size(), format, options);
        !checked.ok()) {
      return checked;
    }
    std::unique_ptr<detail::LayoutRecord> record =
        NewRecord(target, text, format, options, owned == nullptr);
    detail::LayoutRecord* kept = record.get();
    Result loaded = LoadWith(
        target, format, options, std::move(record),
        [&](LoadedTree* tree) -> Result {
          switch (format) {
            case Format::kJson:
              return detail::LoadJson(text, options, tree);
            case Format::kIni:
              return source != nullptr ? detail::LoadIni(*source, options, tree)
                                       : detail::LoadIni(text, options, tree);
            case Format::kXem:
              return detail::LoadXem(text, options, tree);
          }
          return detail::UsageError(format, "no such format");
        });
    // The record was handed on with its text's place: the text moves in.
    if (loaded.ok() && kept != nullptr && owned != nullptr) {
      kept->text = std::move(*owned);
    }
    return loaded;
  } catch (const std::bad_alloc&) {
    return detail::OutOfMemory(format);
  }
}

// A load of the native form from a file without a record, read in parts:
// the file's text is never held whole beside the tree.
Result LoadXemInParts(detail::FileSystem& files, Metadata* target,
                      const std::string& path, const LoadOptions& options) {
  try {
    if (Result checked = CheckLoad(0, Format::kXem, options); !checked.ok()) {
      return checked;
    }
    return LoadWith(
        target, Format::kXem, options, nullptr, [&](LoadedTree* tree) {
          std::unique_ptr<detail::XemParts> parts;
          std::uint64_t size = 0;
          return detail::ReadFileInParts(
              files, path, Format::kXem, &size,
              [&](std::string_view text, bool end, std::size_t* took) {
                if (!parts) {
                  parts =
                      std::make_unique<detail::XemParts>(size, options, tree);
                }
                return parts->Take(text, end, took);
              });
        });
  } catch (const std::bad_alloc&) {
    return detail::OutOfMemory(Format::kXem);
  }
}

// The record to write back when `options` carry one made by a load of
// `item` in `format`, else null.
const detail::LayoutRecord* RecordFor(const Metadata* item, Format format,
                                      const SaveOptions& options) {
  if (options.layout == nullptr) return nullptr;
  const detail::LayoutRecord* record =
      detail::LayoutAccess::Get(*options.layout);
  if (record == nullptr || record->format != format || record->target != item) {
    return nullptr;
  }
  return record;
}

// The text of `item` into *out, which drains it as it is made when it has
// a sink. On failure *out holds part of a text.
Result SaveTo(const Metadata* item, Format format, const SaveOptions& options,
              detail::SavedText* out) {
  try {
    const detail::LayoutRecord* record = RecordFor(item, format, options);
    switch (format) {
      case Format::kJson:
        return record != nullptr
                   ? detail::SaveJsonWithLayout(item, *record, options, out)
                   : detail::SaveJson(item, options, out);
      case Format::kIni:
        return record != nullptr ? detail::SaveIniWithLayout(
                                       item, *record, options, out->own())
                                 : detail::SaveIni(item, options, out->own());
      case Format::kXem:
        return record != nullptr ? detail::SaveXemWithLayout(
                                       item, *record, options, out->own())
                                 : detail::SaveXem(item, options, out);
    }
    return detail::UsageError(format, "no such format");
  } catch (const std::bad_alloc&) {
    return detail::OutOfMemory(format);
  }
}

Error WithFile(Error error, const std::string& path) {
  error.file = path;
  return error;
}

// Saves `item` to the target found for `path`. A stream gets the whole
// text once it is made, so that a tree the format cannot hold writes
// nothing into it; a file's replacement is written while the text is made,
// in bounded parts, and a save that fails on the way removes it, leaving
// the file as it was.
Result SaveToTarget(detail::FileSystem& files, const Metadata* item,
                    const std::string& path, const detail::SaveTarget& target,
                    Format format, const SaveOptions& options) {
  if (detail::IsStream(target)) {
    detail::SavedText text;
    Result saved = SaveTo(item, format, options, &text);
    if (!saved.ok()) return WithFile(saved.error(), path);
    return detail::WriteToTarget(files, path, target, text, format);
  }
  detail::Replacement replacement(files, path, target, format);
  if (Result begun = replacement.Begin(); !begun.ok()) {
    // A tree the format cannot hold is the error to report, as when the
    // text was made before the file: the text is made without a file.
    detail::SavedText discarded([](const detail::SavedText&) { return 0; });
    Result saved = SaveTo(item, format, options, &discarded);
    if (!saved.ok() && saved.error().kind != ErrorKind::kOutOfMemory) {
      return WithFile(saved.error(), path);
    }
    return begun;
  }
  detail::SavedText text([&replacement](const detail::SavedText& part) {
    return replacement.Write(part);
  });
  Result saved = SaveTo(item, format, options, &text);
  if (!saved.ok()) return WithFile(saved.error(), path);
  return replacement.Finish(text);
}

// The format named in the options, else the one of the path's extension.
std::optional<Format> FormatFor(const std::optional<Format>& named,
                                const std::string& path) {
  return named ? named : FormatFromPath(path);
}

Error UnknownFormat(const std::string& path) {
  // An error has to carry a format even when none could be determined; kJson merely fills that
  // place.
  Error error = detail::UsageError(
      Format::kJson,
      "cannot tell the format from the file name (use .json, "
      ".ini or .xem, or name the format)");
  error.file = path;
  return error;
}

}  // namespace

std::string EscapeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendEscaped(bytes, EscapeMode::kValue, &out);
  return out;
}

Result Load(Metadata* target, std::string_view text,
            const LoadOptions& options) {
  // The fallback only gives the null-target error a format to carry. A call that names no format
  // is still refused below, since bare text has no extension to judge by.
  const Format format = options.format.value_or(Format::kJson);
  if (target == nullptr) return detail::UsageError(format, "no target item");
  if (!options.format) {
    return detail::UsageError(format, "no format given for the text");
  }
  // A default-made view has a null data pointer; the readers get an empty but non-null one, fit
  // for pointer arithmetic and memchr.
  if (text.data() == nullptr) text = std::string_view("", 0);
  return LoadInto(target, text, format, options);
}

Result LoadFile(Metadata* target, const std::string& path,
                const LoadOptions& options) {
  return detail::LoadFileWith(detail::RealFileSystem(), target, path, options);
}

Result Save(const Metadata* item, std::string* out,
            const SaveOptions& options) {
  const Format format = options.format.value_or(Format::kJson);
  if (item == nullptr) return detail::UsageError(format, "no item to save");
  if (out == nullptr) return detail::UsageError(format, "no output string");
  if (!options.format) {
    return detail::UsageError(format, "no format given for the text");
  }
  // A failed save leaves *out as it was.
  detail::SavedText text;
  if (Result saved = SaveTo(item, format, options, &text); !saved.ok()) {
    return saved;
  }
  try {
    text.MoveInto(out);
  } catch (const std::bad_alloc&) {
    return detail::OutOfMemory(format);
  }
  return Result();
}

Result SaveFile(const Metadata* item, const std::string& path,
                const SaveOptions& options) {
  return detail::SaveFileWith(detail::RealFileSystem(), item, path, options);
}

Result EditFile(const std::string& path, const EditOptions& options,
                const std::function<Result(Metadata* root)>& edit) {
  return detail::EditFileWith(detail::RealFileSystem(), path, options, edit);
}

struct FileEdit::State {
  State() : steps(detail::RealFileSystem()) {}
  detail::EditSteps steps;
};

FileEdit::FileEdit() noexcept = default;

FileEdit::~FileEdit() { Abandon(); }

FileEdit::FileEdit(FileEdit&& other) noexcept
    : state_(std::move(other.state_)) {}

FileEdit& FileEdit::operator=(FileEdit&& other) noexcept {
  if (this != &other) {
    Abandon();
    state_ = std::move(other.state_);
  }
  return *this;
}

Result FileEdit::Begin(const std::string& path, const EditOptions& options,
                       Metadata* root) {
  if (!state_) {
    try {
      state_ = std::make_unique<State>();
    } catch (const std::bad_alloc&) {
      return WithFile(
          detail::OutOfMemory(
              FormatFor(options.load.format, path).value_or(Format::kJson)),
          path);
    }
  }
  return state_->steps.Begin(path, options, root);
}

Result FileEdit::Commit(const Metadata* item) {
  if (!state_) return detail::UsageError(Format::kJson, "no edit under way");
  return state_->steps.Commit(item);
}

Result FileEdit::Abandon() {
  if (!state_) return Result();
  return state_->steps.Abandon();
}

bool FileEdit::active() const noexcept {
  return state_ && state_->steps.active();
}

bool LockedByAnotherEdit(const Error& error) {
  return error.kind == ErrorKind::kIo && error.system_error == EWOULDBLOCK;
}

void RemoveUnfinishedFiles() noexcept { detail::RemovePendingFiles(); }

namespace detail {

Result LoadFileWith(FileSystem& files, Metadata* target,
                    const std::string& path, const LoadOptions& options) {
  const std::optional<Format> format = FormatFor(options.format, path);
  if (!format) return UnknownFormat(path);
  if (target == nullptr) {
    return WithFile(UsageError(*format, "no target item"), path);
  }
  if (*format == Format::kXem && options.layout == nullptr) {
    Result loaded = LoadXemInParts(files, target, path, options);
    if (!loaded.ok()) return WithFile(loaded.error(), path);
    return loaded;
  }
  // An INI file without a record is read a piece at a time: its lines are
  // all the reader needs, and the text is not held beside the tree.
  if (*format == Format::kIni && options.layout == nullptr) {
    FileReader file(files, path, *format);
    if (Result opened = file.Open(); !opened.ok()) return opened;
    std::string text;
    if (!file.regular()) {
      // A pipe or device: read to its end first, as other formats are.
      if (Result read = file.ReadToEnd(&text); !read.ok()) return read;
    }
    Result loaded = file.regular()
                        ? LoadInto(target, {}, *format, options, nullptr, &file)
                        : LoadInto(target, text, *format, options, &text);
    if (!loaded.ok()) return WithFile(loaded.error(), path);
    return loaded;
  }
  std::string text;
  if (Result read = ReadFile(files, path, *format, &text); !read.ok()) {
    return read;
  }
  Result loaded = LoadInto(target, text, *format, options, &text);
  if (!loaded.ok()) return WithFile(loaded.error(), path);
  return loaded;
}

Result SaveFileWith(FileSystem& files, const Metadata* item,
                    const std::string& path, const SaveOptions& options) {
  const std::optional<Format> format = FormatFor(options.format, path);
  if (!format) return UnknownFormat(path);
  if (item == nullptr) {
    return WithFile(UsageError(*format, "no item to save"), path);
  }
  try {
    SaveTarget target;
    if (Result found = FindSaveTarget(files, path, *format, &target);
        !found.ok()) {
      return found;
    }
    return SaveToTarget(files, item, path, target, *format, options);
  } catch (const std::bad_alloc&) {
    return WithFile(OutOfMemory(*format), path);
  }
}

// The load and the save see one target and one set of options each; with
// keep_layout the record of the loaded file's layout travels from the load
// to the save here, from Begin to Commit.
Result EditSteps::Begin(const std::string& path, const EditOptions& options,
                        Metadata* root) {
  const std::optional<Format> format = FormatFor(options.load.format, path);
  if (!format) return UnknownFormat(path);
  if (active_) {
    return WithFile(UsageError(*format, "this edit is under way already"),
                    path);
  }
  if (root == nullptr) {
    return WithFile(UsageError(*format, "no target item"), path);
  }
  Result begun = LockAndLoad(path, *format, options, root);
  if (!begun.ok()) {
    lock_.Release();
    return begun;
  }
  active_ = true;
  return begun;
}

Result EditSteps::LockAndLoad(const std::string& path, Format format,
                              const EditOptions& options, Metadata* root) {
  try {
    path_ = path;
    format_ = format;
    save_ = options.save;
    LoadOptions load = options.load;
    // The edit saves the tree it loads: the whole of it.
    load.only = {};
    layout_.Clear();
    if (options.keep_layout) {
      if (load.layout == nullptr) load.layout = &layout_;
      if (save_.layout == nullptr) save_.layout = load.layout;
    }
    if (Result found = FindSaveTarget(*files_, path, format, &target_);
        !found.ok()) {
      return found;
    }
    // Streams (devices, FIFOs) are written into, not replaced: nothing to
    // serialise, and no lock file beside them.
    if (!target_.exists || target_.status.kind == FileKind::kRegular) {
      if (Result locked = lock_.Acquire(*files_, path, target_.path,
                                        options.lock_wait_ms, format);
          !locked.ok()) {
        return locked;
      }
      // The edit that held the lock may have replaced the file meanwhile.
      if (Result found = FindSaveTarget(*files_, path, format, &target_);
          !found.ok()) {
        return found;
      }
    }
    if (target_.exists && format == Format::kXem && load.layout == nullptr) {
      Result loaded = LoadXemInParts(*files_, root, target_.path, load);
      if (!loaded.ok()) return WithFile(loaded.error(), path);
    } else if (target_.exists) {
      std::string text;
      Result read = ReadFile(*files_, target_.path, format, &text);
      if (!read.ok()) return WithFile(read.error(), path);
      // A text too long to record is edited as the tree alone.
      if (load.layout == &layout_ &&
          text.size() >= detail::LayoutRecord::kMaxText) {
        load.layout = nullptr;
      }
      Result loaded = LoadInto(root, text, format, load, &text);
      if (!loaded.ok()) return WithFile(loaded.error(), path);
    } else if (!options.create) {
      return FileError(format, path, "cannot open the file", ENOENT);
    }
    return Result();
  } catch (const std::bad_alloc&) {
    return WithFile(OutOfMemory(format), path);
  }
}

Result EditSteps::Commit(const Metadata* item) {
  if (!active_) return UsageError(Format::kJson, "no edit under way");
  active_ = false;
  Result written = Write(item);
  Result released = lock_.Release();
  if (!written.ok()) return written;
  return released;
}

Result EditSteps::Write(const Metadata* item) {
  const Format format = save_.format.value_or(format_);
  if (item == nullptr) {
    return WithFile(UsageError(format, "no item to save"), path_);
  }
  try {
    return SaveToTarget(*files_, item, path_, target_, format, save_);
  } catch (const std::bad_alloc&) {
    return WithFile(OutOfMemory(format), path_);
  }
}

Result EditSteps::Abandon() {
  active_ = false;
  return lock_.Release();
}

Result EditFileWith(FileSystem& files, const std::string& path,
                    const EditOptions& options,
                    const std::function<Result(Metadata* root)>& edit) {
  const std::optional<Format> format = FormatFor(options.load.format, path);
  if (!format) return UnknownFormat(path);
  if (!edit) return WithFile(UsageError(*format, "no edit to make"), path);
  const Handle store = Handle::NewStore();
  if (!store) return WithFile(OutOfMemory(*format), path);
  // An edit that fails or throws leaves the file; `steps` removes the lock.
  EditSteps steps(files);
  if (Result begun = steps.Begin(path, options, store.get()); !begun.ok()) {
    return begun;
  }
  try {
    if (Result edited = edit(store.get()); !edited.ok()) return edited;
  } catch (const std::bad_alloc&) {
    // The store's allocator may throw through the edit's calls.
    return WithFile(OutOfMemory(*format), path);
  }
  return steps.Commit(store.get());
}

}  // namespace detail

}  // namespace xemetadata
