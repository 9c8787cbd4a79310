#include "WalkIterator.h"

#include <cstring>
#include <stdexcept>

#include "PathArguments.h"
#include "ValueConversion.h"
#include "XEMetadata/Metadata.h"

namespace py = pybind11;

namespace xemetadata {
namespace python {

WalkIterator::WalkIterator(std::shared_ptr<Store> store, const Metadata* start,
                           std::string start_path, Yield yield)
    : store_(std::move(store)),
      version_(store_->version()),
      yield_(yield),
      path_(std::move(start_path)),
      next_(start->GetFirstChild()) {
  while (!path_.empty() && path_.back() == '\\') path_.pop_back();
  parents_.emplace_back(start, path_.size());
}

py::object WalkIterator::Next() {
  if (next_ == nullptr) throw py::stop_iteration();
  store_->Read();  // RuntimeError while another thread loads or saves it.
  if (store_->version() != version_) {
    throw std::runtime_error("the store changed during iteration");
  }
  const Metadata* item = next_;
  const char* name = item->GetName();
  path_.resize(parents_.back().second);
  path_ += '\\';
  path_.append(name, std::strlen(name));
  py::object result;
  if (yield_ == Yield::kPaths) {
    result = DecodeText(path_);
  } else {
    result = py::make_tuple(DecodeText(path_), ValueText(item));
  }
  // Each item before its children; after the last child, the parent's next
  // sibling, climbing as far as needed but never above the start item.
  if (const Metadata* child = item->GetFirstChild()) {
    parents_.emplace_back(item, path_.size());
    next_ = child;
  } else {
    next_ = item->GetNext();
    while (next_ == nullptr && parents_.size() > 1) {
      next_ = parents_.back().first->GetNext();
      parents_.pop_back();
    }
  }
  return result;
}

}  // namespace python
}  // namespace xemetadata
