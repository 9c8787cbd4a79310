#include "WalkIterator.h"

#include <stdexcept>
#include <utility>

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
      walk_(*start) {
  while (!path_.empty() && path_.back() == '\\') path_.pop_back();
  lengths_.push_back(path_.size());
  next_ = walk_.Next();
}

py::object WalkIterator::Next() {
  if (next_ == nullptr) throw py::stop_iteration();
  store_->Read();  // RuntimeError while another thread loads or saves it.
  if (store_->version() != version_) {
    throw std::runtime_error("the store changed during iteration");
  }
  const Metadata* item = next_;
  const std::size_t depth = walk_.depth();
  lengths_.resize(depth);
  path_.resize(lengths_.back());
  path_ += '\\';
  path_ += item->GetName();
  py::object result;
  if (yield_ == Yield::kPaths) {
    result = DecodeText(path_);
  } else {
    result = py::make_tuple(DecodeText(path_), ValueText(item));
  }
  lengths_.push_back(path_.size());
  // The item after this one is found now, while the tree is known to be as
  // it was: the next call may come after a change.
  next_ = walk_.Next();
  return result;
}

}  // namespace python
}  // namespace xemetadata
