// ItemText keeps any text exactly, inline or in a block, and is left as it
// was when a block cannot be had.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>

#include "FaultInjection.h"
#include "TreeFixture.h"
#include "store/ItemText.h"

namespace {

using xemeta::ItemText;
using xetest::StoreTest;

// Checks ItemText against std::string: the tests build texts with Text, change them by assign or
// append, and pass the result to ExpectText with the string it should equal. The first two pair up
// the lengths in kLengths, so a text starts and ends on either side of the inline limit. The
// others cover repeated growth, sources inside the text itself and blocks that cannot be had.
class ItemTextTest : public StoreTest {};

void ExpectText(const ItemText& text, const std::string& expected) {
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_EQ(std::string(text.c_str()), expected);
  EXPECT_EQ(text.c_str()[text.size()], '\0');
  EXPECT_EQ(text.empty(), expected.empty());
}

// Lengths around the inline limit and well past it.
const std::size_t kLengths[] = {0, 1, 7, 14, 15, 16, 17, 31, 100, 5000};

// Runs through 23 letters and starts again, so 'a' goes up to 'w' and a misplaced byte shows up as
// a mismatch.
std::string Text(std::size_t length, char first) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i)
    text += static_cast<char>(first + i % 23);
  return text;
}

TEST_F(ItemTextTest, AssignReplacesWhateverWasThere) {
  for (std::size_t before : kLengths) {
    for (std::size_t after : kLengths) {
      SCOPED_TRACE(std::to_string(before) + " -> " + std::to_string(after));
      ItemText text(Text(before, 'a').c_str());
      ExpectText(text, Text(before, 'a'));
      // The new text is in capitals, so any lowercase letter left from the old one fails the
      // comparison.
      text.assign(Text(after, 'A').c_str());
      ExpectText(text, Text(after, 'A'));
    }
  }
}

TEST_F(ItemTextTest, AppendAddsAtTheEnd) {
  for (std::size_t before : kLengths) {
    for (std::size_t added : kLengths) {
      SCOPED_TRACE(std::to_string(before) + " + " + std::to_string(added));
      ItemText text(Text(before, 'a').c_str());
      text.append(Text(added, 'A').c_str());
      ExpectText(text, Text(before, 'a') + Text(added, 'A'));
    }
  }
}

TEST_F(ItemTextTest, ManyAppendsAndTheTextsOwnBytes) {
  ItemText text;
  std::string expected;
  for (int i = 0; i < 2000; ++i) {
    text.append("xy");
    expected += "xy";
  }
  ExpectText(text, expected);
  // The source may lie in the text itself, inline or in its block.
  for (std::size_t length : {5, 40}) {
    ItemText own(Text(length, 'a').c_str());
    // Length 40 grows to 80, so the source must stay readable until it has been copied out of the
    // old storage.
    own.append(own.c_str());
    ExpectText(own, Text(length, 'a') + Text(length, 'a'));
    // Source and destination overlap by all but one byte.
    own.assign(own.c_str() + 1);
    ExpectText(own, (Text(length, 'a') + Text(length, 'a')).substr(1));
  }
}

TEST_F(ItemTextTest, AFailedBlockLeavesTheTextAsItWas) {
  for (faults::Mode mode : faults::kAllModes) {
    SCOPED_TRACE(faults::ModeName(mode));
    ItemText inlineText("short");
    ItemText heapText(Text(20, 'a').c_str());
    // Counted once heapText has its block, so the later comparison catches both a leaked block and
    // a lost one.
    const long live = faults::LiveBlocks();
    const auto fails = [mode](const std::function<void()>& change) {
      faults::Scope failing(1, mode);
      EXPECT_THROW(change(), std::bad_alloc);
    };
    fails([&] { inlineText.assign(Text(16, 'A').c_str()); });
    fails([&] { inlineText.append(Text(11, 'A').c_str()); });
    fails([&] { heapText.append(Text(30, 'A').c_str()); });
    {
      // Texts that fit where they are need no block.
      faults::Scope failing(1, faults::Mode::kNullAlways);
      // Shrinking to one byte must keep the block, or the 20 bytes that follow would need a new
      // one.
      heapText.assign("x");
      heapText.assign(Text(20, 'b').c_str());
      inlineText.append("!");
      EXPECT_FALSE(faults::Triggered());
    }
    EXPECT_EQ(faults::LiveBlocks(), live);
    ExpectText(inlineText, "short!");
    ExpectText(heapText, Text(20, 'b'));
  }
}

// A text placed in room its owner set aside keeps any text up to the room's
// capacity there, without a block; a longer one takes a block of its own
// (freed with the text), and the room itself is never freed by the text.
TEST_F(ItemTextTest, TextsInRoomStayThereWhileTheyFit) {
  const std::size_t capacity = 24;
  for (std::size_t after : kLengths) {
    SCOPED_TRACE(after);
    std::string room(ItemText::RoomFor(capacity), '?');
    const long live = faults::LiveBlocks();
    {
      ItemText text;
      text.PlaceIn(&room[0], capacity);
      ExpectText(text, "");
      {
        faults::Scope failing(1, faults::Mode::kNullAlways);
        text.assign(Text(capacity, 'a').c_str());
        text.assign("x");
        text.append(Text(capacity - 1, 'b').c_str());
        EXPECT_FALSE(faults::Triggered()) << "it fits in the room";
      }
      ExpectText(text, "x" + Text(capacity - 1, 'b'));
      text.assign(Text(after, 'A').c_str());
      ExpectText(text, Text(after, 'A'));
      EXPECT_EQ(faults::LiveBlocks(), live + (after > capacity ? 1 : 0));
      text.append(Text(after, 'B').c_str());
      ExpectText(text, Text(after, 'A') + Text(after, 'B'));
    }
    EXPECT_EQ(faults::LiveBlocks(), live);
  }
  EXPECT_EQ(ItemText::RoomFor(ItemText::kInline), 0u) << "inline texts";
}

}  // namespace
