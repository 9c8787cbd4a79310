#include "FileOperations.h"

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "ErrorTranslation.h"
#include "PathArguments.h"
#include "XEMetadata/Metadata.h"

namespace py = pybind11;

namespace xemetadata {
namespace python {
namespace {

// The item of the load's target; when it is missing it is created, and
// removed again unless Keep() is called (a failed load changes nothing).
class LoadTarget {
 public:
  // Records the topmost item that has to be created, so that one delete undoes the whole branch.
  // For `\A\B\C` where only `\A` exists, the prefixes `\A` and `\A\B` are tried; the second is
  // missing, so created_ becomes `\A\B` and AddItem then makes both B and C.
  LoadTarget(Metadata* root, const char* path) : root_(root) {
    item_ = root->GetItem(path);
    if (item_ != nullptr) return;
    // The first missing item on the way is where the new branch begins.
    const std::string_view whole(path);
    for (std::size_t end = 1; end <= whole.size(); ++end) {
      if (end < whole.size() && whole[end] != '\\') continue;
      const std::string prefix(whole.substr(0, end));
      if (root->GetItem(prefix.c_str()) == nullptr) {
        created_ = prefix;
        break;
      }
    }
    item_ = root->AddItem(path);
    if (item_ == nullptr) throw std::bad_alloc();
  }
  // Also runs while RaiseError's exception unwinds, which is how a failed load loses its new
  // branch. An existing target leaves created_ empty and is not deleted.
  ~LoadTarget() {
    if (!created_.empty()) root_->DeleteItem(created_.c_str());
  }
  LoadTarget(const LoadTarget&) = delete;
  LoadTarget& operator=(const LoadTarget&) = delete;

  Metadata* item() const { return item_; }
  void Keep() { created_.clear(); }

 private:
  Metadata* root_;
  Metadata* item_;
  std::string created_;
};

const Metadata* SavedItem(const Store& store, const char* path) {
  const Metadata* item = store.Read()->GetItem(path);
  if (item == nullptr) throw py::key_error(DecodeText(std::string_view(path)));
  return item;
}

// The format of a stream: format=, else the extension of its `name`.
std::optional<Format> StreamFormat(const FileArgument& file,
                                   std::optional<Format> format) {
  if (format) return format;
  if (py::hasattr(file.stream, "name")) {
    py::object name = file.stream.attr("name");
    // A stream's name need not be text: open(3).name is the integer 3.
    if (PyUnicode_Check(name.ptr())) {
      if (auto from_name = FormatFromPath(name.cast<std::string>())) {
        return from_name;
      }
    }
  }
  throw py::value_error(
      "the format cannot be told from this file: pass format='json', 'ini' "
      "or 'xem'");
}

// Raises `error` of an edit: a refused lock as BlockingIOError with the
// library's message, which names the lock and says how to clear it (other
// system errors carry the system's reason).
[[noreturn]] void RaiseEditError(const Error& error) {
  if (LockedByAnotherEdit(error)) {
    py::object instance = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        error.system_error, DecodeText(error.message), DecodeText(error.file));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(instance.ptr())),
                    instance.ptr());
    throw py::error_already_set();
  }
  RaiseError(error);
}

// True when `path` names the file at `recorded` (the same text, or the same
// file reached another way); false when `recorded` is empty.
bool SameFile(const std::string& path, const std::string& recorded) {
  if (recorded.empty()) return false;
  if (path == recorded) return true;
  std::error_code error;
  return std::filesystem::equivalent(path, recorded, error) && !error;
}

// Marks a call that releases the GIL for its length.
class Working {
 public:
  explicit Working(bool* flag) : flag_(flag) { *flag_ = true; }
  ~Working() { *flag_ = false; }
  Working(const Working&) = delete;
  Working& operator=(const Working&) = delete;

 private:
  bool* flag_;
};

}  // namespace

std::optional<Format> FormatArgument(py::handle name, bool optional) {
  if (name.is_none()) {
    if (optional) return std::nullopt;
    throw py::value_error("a format is needed: 'json', 'ini' or 'xem'");
  }
  const TextArgument text(name, "format", false);
  if (auto format = FormatFromName(text.view())) return format;
  throw py::value_error("unknown format " + py::repr(name).cast<std::string>() +
                        ": 'json', 'ini' or 'xem'");
}

FileArgument::FileArgument(py::handle file) {
  PyObject* o = file.ptr();
  if (!PyUnicode_Check(o) && !PyBytes_Check(o) &&
      (py::hasattr(file, "read") || py::hasattr(file, "write"))) {
    stream = py::reinterpret_borrow<py::object>(file);
    return;
  }
  // str, bytes or os.PathLike, as open() takes them (NUL: ValueError).
  PyObject* encoded = nullptr;
  if (!PyUnicode_FSConverter(o, &encoded)) throw py::error_already_set();
  // Owning the converted bytes before the copy releases them even if the assignment throws.
  py::object bytes = py::reinterpret_steal<py::object>(encoded);
  path.assign(PyBytes_AS_STRING(encoded),
              static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
}

void LoadFileInto(Store& store, const char* target_path,
                  const FileArgument& file, LoadOptions options) {
  if (file.is_stream()) {
    options.format = StreamFormat(file, options.format);
    py::object content = file.stream.attr("read")();
    LoadTextInto(store, target_path, content, options);
    return;
  }
  LoadTarget target(store.Change(), target_path);
  // A failed load leaves the record as it was.
  options.layout = &store.layout();
  Result result;
  {
    Store::BusyScope busy(store);
    py::gil_scoped_release unlocked;
    result = LoadFile(target.item(), file.path, options);
  }
  if (!result.ok()) RaiseError(result.error());
  target.Keep();
  store.set_layout_path(file.path);
}

void LoadTextInto(Store& store, const char* target_path, py::handle text,
                  const LoadOptions& options) {
  // str as UTF-8 (its cached form: no copy), bytes as they are. NUL is left
  // to the loader, which names its place.
  std::string_view bytes;
  // Owns the temporary bytes object, if one is made; it has to outlive the load, which reads
  // through the view.
  py::object keep;
  PyObject* o = text.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(o, &size);
    if (data == nullptr) {
      // Lone surrogates have no UTF-8 form. The second attempt turns escaped bytes back, so U+DCFF
      // becomes the byte 0xFF; surrogates outside U+DC80 to U+DCFF still raise.
      PyErr_Clear();
      keep = py::reinterpret_steal<py::object>(
          PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape"));
      if (!keep) throw py::error_already_set();
      o = keep.ptr();
    } else {
      bytes = std::string_view(data, static_cast<std::size_t>(size));
    }
  } else if (PyByteArray_Check(o) || PyMemoryView_Check(o)) {
    // A copy: other threads may change these while the GIL is released.
    keep = py::reinterpret_steal<py::object>(PyBytes_FromObject(o));
    if (!keep) throw py::error_already_set();
    o = keep.ptr();
  } else if (!PyBytes_Check(o)) {
    throw py::type_error(std::string("the text must be str or bytes, not ") +
                         Py_TYPE(o)->tp_name);
  }
  // True for bytes given by the caller and for temporaries in `keep`. A str with a cached UTF-8
  // form skips this, its view being set already.
  if (PyBytes_Check(o)) {
    bytes = std::string_view(PyBytes_AS_STRING(o),
                             static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
  }
  LoadTarget target(store.Change(), target_path);
  Result result;
  {
    Store::BusyScope busy(store);
    py::gil_scoped_release unlocked;
    result = Load(target.item(), bytes, options);
  }
  if (!result.ok()) RaiseError(result.error());
  target.Keep();
}

void SaveToFile(Store& store, const char* path, const FileArgument& file,
                SaveOptions options, bool reformat) {
  if (file.is_stream()) {
    options.format = StreamFormat(file, options.format);
    py::str text = SaveToText(store, path, options);
    // Text streams take str, binary ones bytes.
    const bool binary =
        py::isinstance(file.stream,
                       py::module_::import("io").attr("BufferedIOBase")) ||
        py::isinstance(file.stream,
                       py::module_::import("io").attr("RawIOBase"));
    if (binary) {
      file.stream.attr("write")(
          text.attr("encode")("utf-8", "surrogateescape"));
    } else {
      file.stream.attr("write")(text);
    }
    return;
  }
  const Metadata* item = SavedItem(store, path);
  if (!reformat && !options.indent &&
      SameFile(file.path, store.layout_path())) {
    options.layout = &store.layout();
  }
  Result result;
  {
    Store::BusyScope busy(store);
    py::gil_scoped_release unlocked;
    result = SaveFile(item, file.path, options);
  }
  if (!result.ok()) RaiseError(result.error());
}

py::str SaveToText(Store& store, const char* path, const SaveOptions& options) {
  const Metadata* item = SavedItem(store, path);
  std::string out;
  Result result;
  {
    Store::BusyScope busy(store);
    py::gil_scoped_release unlocked;
    result = Save(item, &out, options);
  }
  if (!result.ok()) RaiseError(result.error());
  // Builds a Python object, so it has to wait until the scope above has taken the GIL back.
  return DecodeText(out);
}

FileEditor::FileEditor(const FileArgument& file, EditOptions options)
    : options_(std::move(options)) {
  if (file.is_stream()) {
    throw py::type_error(
        "an edit needs a path, not an open file: it replaces the file");
  }
  path_ = file.path;
}

std::shared_ptr<Store> FileEditor::Enter() {
  if (working_ || edit_.active()) {
    throw std::runtime_error(
        "this edit is under way already: enter it with one with block");
  }
  auto store = std::make_shared<Store>();
  Metadata* root = store->Change();
  Result result;
  {
    Working working(&working_);
    py::gil_scoped_release unlocked;
    result = edit_.Begin(path_, options_, root);
  }
  if (!result.ok()) RaiseEditError(result.error());
  store_ = std::move(store);
  return store_;
}

void FileEditor::Exit(bool save) {
  if (working_) {
    throw std::runtime_error("this edit is being begun or saved meanwhile");
  }
  if (!edit_.active()) return;
  const std::shared_ptr<Store> store = std::move(store_);
  Result result;
  if (save) {
    const Metadata* root = nullptr;
    try {
      // RuntimeError while another thread loads into the store.
      root = store->Read();
    } catch (...) {
      edit_.Abandon();
      throw;
    }
    Store::BusyScope busy(*store);
    Working working(&working_);
    py::gil_scoped_release unlocked;
    result = edit_.Commit(root);
  } else {
    result = edit_.Abandon();
  }
  if (!result.ok()) RaiseEditError(result.error());
}

}  // namespace python
}  // namespace xemetadata
