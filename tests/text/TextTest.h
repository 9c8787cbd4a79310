// Shared helpers of the text-formats tests: stores that release themselves,
// a shape dump independent of the library, and loads that must succeed.
#ifndef XEMETADATA_TESTS_TEXT_TEXT_TEST_H_
#define XEMETADATA_TESTS_TEXT_TEXT_TEST_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "TreeFixture.h"
#include "XEMetadata/TextFormats.h"
#include "XEMetadata/XEMetadata.h"

namespace texttest {

using xetest::Store;

// Every item below `top` in pre-order, one line each: its depth, its name
// and its value, with bytes outside printable ASCII as <hh>; a first line
// "0=value" for top's own value. Walks without recursion.
std::string Shape(const Metadata* top);

// Loads `text` into a new store; fails the test on an error.
Store LoadOk(
    std::string_view text, xemetadata::Format format,
    xemetadata::OnDuplicate on_duplicate = xemetadata::OnDuplicate::kKeepAll);
// Saves `item`; fails the test on an error.
std::string SaveOk(const Metadata* item, xemetadata::Format format,
                   bool indent = false);
// The error of a load of `text` into a new store that must fail.
xemetadata::Error LoadError(
    std::string_view text, xemetadata::Format format,
    xemetadata::OnDuplicate on_duplicate = xemetadata::OnDuplicate::kKeepAll);

// Adds a child named exactly `name` (any bytes) after the existing ones.
Metadata* AddChild(Metadata* parent, const std::string& name,
                   const std::string& value = "");

}  // namespace texttest

#endif  // XEMETADATA_TESTS_TEXT_TEXT_TEST_H_
