// JSON loads: each mapping rule on a small document, and each error with its
// message, line and column.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "TextTest.h"
#include "json/Json.h"

namespace {

using texttest::LoadError;
using texttest::LoadOk;
using texttest::Shape;
using xemetadata::Format;

// The tests load JSON text into a store and compare what comes out with an expected text: the tree
// as Shape prints it, or the error's message, line and column. LoadOk and LoadError do the loading
// where a test knows the outcome beforehand. The last test calls Load itself, because there an
// input may be valid or not, and only the agreement of two readers counts. That test switches the
// reader through the flag behind JsonFastPathEnabled, which other loads share, so it has to be set
// back to true.
class JsonLoadTest : public xetest::StoreTest {};

// A shape has one line for each item: its depth, its name and, when it has a value, '=' and the
// value. Depth 0 is the target itself, which shows only when it has a value. Bytes outside ASCII
// and control characters appear in hex between angle brackets, so a line feed is <0a>.
struct MappingCase {
  const char* rule;
  std::string json;
  std::string shape;
};

TEST_F(JsonLoadTest, MapsEachKindOfValue) {
  const MappingCase cases[] = {
      {"members in document order, named by their keys",
       R"({"b":"2","a":"1","C":{"x":"y"}})", "1 b=2\n1 a=1\n1 C\n2 x=y\n"},
      {"array elements named 0, 1, ...", R"(["x",["y","z"]])",
       "1 0=x\n1 1\n2 0=y\n2 1=z\n"},
      {"numbers exactly as written", R"([1E400,0.10,-0,12345678901234567890])",
       "1 0=1E400\n1 1=0.10\n1 2=-0\n1 3=12345678901234567890\n"},
      {"true, false and null", R"({"t":true,"f":false,"n":null})",
       "1 t=TRUE\n1 f=FALSE\n1 n\n"},
      {"a top-level scalar sets the target's value", R"("top")", "0=top\n"},
      {"a top-level number", " 42 ", "0=42\n"},
      {"escapes unescaped", R"({"k\n\"\\":"\u00e4\ud83d\ude00\t"})",
       "1 k<0a>\"\\=<c3><a4><f0><9f><98><80><09>\n"},
      {"empty and backslash keys kept whole", R"({"":"e","a\\b":"s"})",
       "1 =e\n1 a\\b=s\n"},
      {"empty containers give items without children", R"({"o":{},"a":[]})",
       "1 o\n1 a\n"},
      {"UTF-8 passes through", "{\"\xc3\xa9\":\"\xe2\x82\xac\"}",
       "1 <c3><a9>=<e2><82><ac>\n"},
  };
  for (const MappingCase& c : cases) {
    xetest::Store store = LoadOk(c.json, Format::kJson);
    EXPECT_EQ(Shape(store.get()), c.shape) << c.rule;
  }
}

// The largest double is about 1.8e308, so 1E400 and a run of 400 digits both overflow one. The
// load must neither refuse them nor change a byte: even the plus sign and the leading zero of
// 2e+0999 stay.
TEST_F(JsonLoadTest, NumbersBeyondADoubleKeepTheirText) {
  const std::string digits(400, '7');
  // The quoted "1E999" stands beside the bare numbers because it is a string that only looks like
  // one, and it must come through unchanged too.
  const std::string json =
      "{\"a\":[1E400, -" + digits + ".5e-3, \"1E999\"]," + "\"b\":2e+0999}";
  xetest::Store store = LoadOk(json, Format::kJson);
  EXPECT_EQ(Shape(store.get()), "1 a\n2 0=1E400\n2 1=-" + digits +
                                    ".5e-3\n2 2=1E999\n1 b=2e+0999\n");
  // Errors after such a number are still found where they are.
  const xemetadata::Error error = LoadError("[1E400,\n 1.]", Format::kJson);
  // In the second line, " 1.]", the blank is column 1, the 1 is column 2 and the point is column
  // 3. The error stands at column 4, the bracket found where a digit was needed.
  EXPECT_EQ(error.message, "expected a digit after '.' in a number");
  EXPECT_EQ(error.line, 2u);
  EXPECT_EQ(error.column, 4u);
  // The literal is split after \xBF because a hex escape takes in as many hex digits as follow,
  // and 1E400 consists of nothing else. The store is a temporary that lives until the comparison
  // is done, so the pointer from GetValue holds long enough.
  EXPECT_STREQ(LoadOk("\xEF\xBB\xBF"
                      "1E400",
                      Format::kJson)
                   ->GetValue(),
               "1E400");
  // Bytes that run into a huge number make no number of it.
  for (const char* json :
       {"[1E400e4]", "[1-2e400]", "[1e400-2]", "[2e3e4]", "{\"a\":1e400.5}"}) {
    // Only the kind is compared here: the point is that these texts are refused at all, and not
    // taken as a huge number with something behind it.
    EXPECT_EQ(LoadError(json, Format::kJson).kind,
              xemetadata::ErrorKind::kSyntax)
        << json;
  }
}

// Names match without regard to letter case, so "Port" and "port" name the same item, and so do
// two empty keys. The document mixes values, objects and an empty array under such keys, so a
// later member has to replace content of another sort.
TEST_F(JsonLoadTest, RepeatedKeysAreSiblingsOrTheLastWins) {
  const std::string json =
      R"({"Port":{"a":"1"},"x":"2","port":"3","":1,"":{"b":[]}})";
  // By default each key is an item of its own, in document order.
  EXPECT_EQ(Shape(LoadOk(json, Format::kJson).get()),
            "1 Port\n2 a=1\n1 x=2\n1 port=3\n1 =1\n1 \n2 b\n");
  // Keeping the last, the item stays where its first key stood and keeps that key's spelling,
  // while the content is the last member's. Port gives up its child a for the value 3, and the
  // empty name gives up the value 1 for the child b.
  EXPECT_EQ(
      Shape(LoadOk(json, Format::kJson, xemetadata::OnDuplicate::kKeepLast)
                .get()),
      "1 Port=3\n1 x=2\n1 \n2 b\n");
  // And they save back as repeated keys.
  EXPECT_EQ(texttest::SaveOk(LoadOk(json, Format::kJson).get(), Format::kJson),
            R"({"Port":{"a":1},"x":2,"port":3,"":1,"":{"b":""}})"
            "\n");
  // A value meets an earlier value, then an object the values.
  const std::string values = R"({"k":"1","a":"x","K":"2","k":{"c":3},"z":4})";
  // Here k occurs three times: as 1, as 2 under the spelling K, and as an object. By default this
  // gives three siblings around a.
  EXPECT_EQ(Shape(LoadOk(values, Format::kJson).get()),
            "1 k=1\n1 a=x\n1 K=2\n1 k\n2 c=3\n1 z=4\n");
  // With the last kept, k goes from 1 to 2 to the object {"c":3}. The value 2 must be gone by
  // then, since the shape shows k without one, still ahead of a.
  EXPECT_EQ(
      Shape(LoadOk(values, Format::kJson, xemetadata::OnDuplicate::kKeepLast)
                .get()),
      "1 k\n2 c=3\n1 a=x\n1 z=4\n");
  // The other way round, the object comes first and the value replaces it, so the child c must go.
  EXPECT_EQ(Shape(LoadOk(R"({"k":{"c":3},"K":"2"})", Format::kJson,
                         xemetadata::OnDuplicate::kKeepLast)
                      .get()),
            "1 k=2\n");
}

TEST_F(JsonLoadTest, AByteOrderMarkIsPassedOver) {
  // Writing the brace right after \xBF is fine, as a brace is no hex digit and ends the escape.
  xetest::Store store = LoadOk("\xEF\xBB\xBF{\"a\":[1]}", Format::kJson);
  EXPECT_EQ(Shape(store.get()), "1 a\n2 0=1\n");
  // A save without the layout record writes none.
  EXPECT_EQ(texttest::SaveOk(store.get(), Format::kJson), "{\"a\":[1]}\n");
  // Blanks may stand between the mark and the value. In the literal, the blank also keeps the 7
  // out of the hex escape.
  EXPECT_EQ(Shape(LoadOk("\xEF\xBB\xBF 7", Format::kJson).get()), "0=7\n");
  // Errors count its bytes as the line's first columns.
  xemetadata::Error error = LoadError("\xEF\xBB\xBF{\"a\" 1}", Format::kJson);
  EXPECT_EQ(error.message, "expected ':' after an object key");
  // The mark fills columns 1 to 3, the brace is 4, the key with its quotes 5 to 7 and the blank 8.
  // That leaves column 9 for the 1 that stands in place of the colon.
  EXPECT_EQ(error.column, 9u);
  error = LoadError("\xEF\xBB\xBF", Format::kJson);
  // A mark with nothing behind it counts as empty input, not as an unexpected character.
  EXPECT_EQ(error.message, "the input holds no JSON value");
  // Only at the start.
  error = LoadError(" \xEF\xBB\xBF{}", Format::kJson);
  // After the blank in column 1 the mark is no longer at the start, so its first byte, in column
  // 2, is where a value was expected.
  EXPECT_EQ(error.column, 2u);
}

// A reader that called itself for each level would need 100000 nested calls and could run out of
// stack. The depth stays well under the limit of 1000000 that NestingBeyondTheLimitIsAnError
// tests.
TEST_F(JsonLoadTest, DeepNestingLoadsWithoutRecursion) {
  const std::size_t depth = 100000;
  std::string json;
  for (std::size_t i = 0; i < depth; ++i) json += "{\"k\":";
  json += "\"leaf\"";
  json.append(depth, '}');
  xetest::Store store = LoadOk(json, Format::kJson);
  const Metadata* item = store.get();
  std::size_t levels = 0;
  // Each object has a single member, so following first children passes through all the levels and
  // ends at the leaf. The walk is a loop for the same reason as the reader.
  while (item->GetFirstChild() != nullptr) {
    item = item->GetFirstChild();
    ++levels;
  }
  EXPECT_EQ(levels, depth);
  EXPECT_STREQ(item->GetValue(), "leaf");
}

// The literal writes the keys as x\\0, x\\1 and so on in the JSON text, so the names hold one
// backslash, the character that separates the steps of a path. The large count also makes a search
// for duplicates that compares each key with all the earlier ones very slow.
TEST_F(JsonLoadTest, ManyKeysNoPathReachesStayDistinctAndDuplicatesAreFound) {
  std::string json = "{";
  for (int i = 0; i < 100000; ++i) {
    json += "\"x\\\\" + std::to_string(i) + "\":1,";
  }
  xetest::Store store = LoadOk(json + "\"\":2}", Format::kJson);
  std::size_t children = 0;
  for (const Metadata* c = store->GetFirstChild(); c; c = c->GetNext()) {
    ++children;
  }
  // That is 100000 numbered keys and the one with the empty name.
  EXPECT_EQ(children, 100001u);
  // Each repeated key is a sibling of its own; with kError each is found.
  xetest::Store repeated = LoadOk(json + "\"X\\\\7\":2}", Format::kJson);
  children = 0;
  for (const Metadata* c = repeated->GetFirstChild(); c; c = c->GetNext()) {
    ++children;
  }
  EXPECT_EQ(children, 100001u);
  // The key X\7 repeats x\7 in another letter case, nearly 100000 members later. The message shows
  // both with the backslash doubled, as the JSON text has them.
  const xemetadata::Error error = LoadError(
      json + "\"X\\\\7\":2}", Format::kJson, xemetadata::OnDuplicate::kError);
  EXPECT_EQ(error.message,
            "keys \"x\\\\7\" (line 1) and \"X\\\\7\" (line 1) name the same "
            "item (names ignore letter case)");
}

// Lines and columns count from 1, and columns count bytes. The input is a std::string because some
// cases hold NUL bytes.
struct ErrorCase {
  std::string json;
  const char* message;
  std::uint64_t line;
  std::uint64_t column;
};

TEST_F(JsonLoadTest, ReportsErrorsWithTheirPlace) {
  const char* const kValue =
      "expected a value (an object, array, string, number, true, false or "
      "null)";
  // Inputs with a NUL byte are built with an explicit length, 7 for "[1,\0 2]", because a string
  // made from a plain literal would end at the NUL. In "[01]" the number ends after the 0, so the
  // complaint is about the 1 in column 3.
  const ErrorCase cases[] = {
      {"{\"a\" 1}", "expected ':' after an object key", 1, 6},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "expected ':' after an object key", 3,
       7},
      {"", "the input holds no JSON value", 1, 1},
      {"  \n ", "the input holds no JSON value", 2, 2},
      {"{\"a\":1}x", "unexpected text after the JSON value", 1, 8},
      {"{\"a\":1,}", "expected an object key in double quotes", 1, 8},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' after an object member", 1, 8},
      {"[1 2]", "expected ',' or ']' after an array element", 1, 4},
      {"[tru]",
       "expected a value (an object, array, string, number, true, "
       "false or null)",
       1, 2},
      {"[1.]", "expected a digit after '.' in a number", 1, 4},
      {"[1e]", "expected a digit in a number's exponent", 1, 4},
      {"[\"\\q\"]", "unknown escape in a string", 1, 3},
      {"[\"\\u12\"]", "expected four hex digits after \\u", 1, 3},
      {"[\"\\ud800\"]", "a \\u escape holds half a surrogate pair", 1, 3},
      {"[\"ok\",\"a\\udc00\"]", "a \\u escape holds half a surrogate pair", 1,
       7},
      {"{\"\\udfff\":1}", "a \\u escape holds half a surrogate pair", 1, 2},
      {"[\"abc", "a string is not closed before the end of the input", 1, 6},
      {"[\"a\tb\"]",
       "a control character in a string (write it as an escape such as \\n "
       "or \\u0001)",
       1, 4},
      {"[\"\xff\"]", "the input is not valid UTF-8", 1, 3},
      {"[\"a\\u0000\"]", "a string holds U+0000 (texts end at NUL)", 1, 2},
      {"{\"a\\u0000\":1}", "a key holds U+0000 (texts end at NUL)", 1, 2},
      {std::string("[1,\0 2]", 7), "a NUL byte in the input", 1, 4},
      {std::string("[1]\0", 4), "a NUL byte in the input", 1, 4},
      {"{\n\"Port\": 1,\n\"port\": 2}",
       "keys \"Port\" (line 2) and \"port\" (line 3) name the same item "
       "(names ignore letter case)",
       3, 1},
      {"[{\"x\":{\"y\":1},\"a\":1,\"A\":2}]",
       "keys \"a\" (line 1) and \"A\" (line 1) name the same item (names "
       "ignore letter case)",
       1, 21},
      {"[1,]", kValue, 1, 4},
      {"[-]", kValue, 1, 2},
      {"nul", kValue, 1, 1},
      {"[01]", "expected ',' or ']' after an array element", 1, 3},
      {"[\"a\"\"b\"]", "expected ',' or ']' after an array element", 1, 5},
      {"[truex]", "expected ',' or ']' after an array element", 1, 6},
      {"[[]", "expected ',' or ']' after an array element", 1, 4},
      {"{\"a\":1}}", "unexpected text after the JSON value", 1, 8},
      {"{\"a\"}", "expected ':' after an object key", 1, 5},
      {"{\"a\":[1,{\"b\":2}]]", "expected ',' or '}' after an object member", 1,
       17},
      {"{\"a\":{\"b\":1},\n \"A\":2}",
       "keys \"a\" (line 1) and \"A\" (line 2) name the same item (names "
       "ignore letter case)",
       2, 2},
      {"{\"\":1,\"\":2}",
       "keys \"\" (line 1) and \"\" (line 1) name the same item (names ignore "
       "letter case)",
       1, 7},
      // The earlier key's line is found past a number the reader only
      // takes from a copy with huge numbers tamed.
      {"{\"x\":1E400,\n\"a\":1,\n\"A\":2}",
       "keys \"a\" (line 2) and \"A\" (line 3) name the same item (names "
       "ignore letter case)",
       3, 1},
  };
  // Repeated keys are errors only when asked.
  for (const ErrorCase& c : cases) {
    const xemetadata::Error error =
        LoadError(c.json, Format::kJson, xemetadata::OnDuplicate::kError);
    EXPECT_EQ(error.kind, xemetadata::ErrorKind::kSyntax) << c.json;
    EXPECT_EQ(error.message, c.message) << c.json;
    EXPECT_EQ(error.line, c.line) << c.json;
    EXPECT_EQ(error.column, c.column) << c.json;
  }
}

// The brackets are never closed, which is an error too. The expected column is that of the last
// bracket, so the depth must be refused as soon as it goes beyond the limit, not after the end of
// the input is reached.
TEST_F(JsonLoadTest, NestingBeyondTheLimitIsAnError) {
  const std::size_t depth = 1000001;
  std::string json(depth, '[');
  const xemetadata::Error error = LoadError(json, Format::kJson);
  EXPECT_EQ(error.message,
            "objects and arrays nest deeper than 1000000 levels");
  EXPECT_EQ(error.column, depth);
}

// Loads take the fast reader first and RapidJSON's after any failure: both
// paths must answer alike, valid input or not, whatever is done with
// duplicate keys.
TEST_F(JsonLoadTest, BothReadersAnswerAlike) {
  // No answers are listed: the readers only have to agree. Several inputs end a run of digits with
  // '/' or ':', the ASCII neighbours of '0' and '9', or with the bytes of a superscript digit,
  // which a loose digit test would take in. The bytes c0 af are an overlong form and ed a0 80 an
  // encoded surrogate, both invalid UTF-8.
  const std::string inputs[] = {
      R"({"a":[1,2,{"b":null}],"c":"\u00e9\ud83d\ude00","d":-0.5e-3})",
      R"([true,false,null,"",{},[],[[]],{"":{"":""}}])",
      R"({"a":1,"A":2})",
      R"({"P":{"a":[1]},"x":"2","p":{"b":3},"":1,"":{"c":null}})",
      R"([{"k":1,"K":{"x\\y":1,"X\\Y":2}},{"k":"\u0041","K":[]}])",
      "[1,]",
      "[01]",
      "[1.]",
      "{\"a\" 1}",
      "[\"\\x\"]",
      "[\"\\ud800\"]",
      "[\"\\udc00x\"]",
      "[\"a\x01\"]",
      "[\"\xc0\xaf\"]",
      "[\"\xed\xa0\x80\"]",
      "[tru]",
      "[nulll]",
      "[1]]",
      "  ",
      "{\"a\":{}}x",
      "[1e999,-1E-999]",
      "12345678901234567890123456789012",
      "[1234567890123456.12345678901234567E-12345678901234567]",
      "[12345678901234567\xc2\xb2]",
      "[1.234567890123456789/]",
      "-0.0000000000000000000000000000001e",
      "123456789012",
      "[12345678:1]",
      "[1.2345678/]",
      "[0.1234567\xc2\xb3]",
      std::string("[\"a\\u0000\"]"),
      "{\"a\":[}",
      "[\"abc",
      "[-]",
      "[+1]",
      "[.5]",
      "[1e+]",
      "[\"\\/\\b\\f\\n\\r\\t\"]",
      "\xEF\xBB\xBF{\"a\":1,\"a\":2}",
      "\xEF\xBB\xBF[1,]",
      "\xEF\xBB\xBF"};
  // A key, a value or the blanks before a token that stand where one stood
  // before are first taken to be as long as that one was: texts that differ
  // from it at or before that length, with room after them (the padding)
  // for the reader's widest look.
  const std::string pad(40, ' ');
  // After "abc", the value "abcd" has a letter where the closing quote was, "ab" closes one byte
  // earlier, and others have a backslash or the start of a longer sequence at that point. The runs
  // of 30 to 33 letters, and of 31 to 33 blanks or line feeds, do the same around a length of 32.
  const std::string guessed[] = {
      R"([{"k":"abc"},{"k":"abc"},{"k":"a\"c"},{"k":"ab\\"},{"k":"ab\u0063"},)"
      R"({"k":"\u00e9bc"},{"k":"\u00e9b"},{"k":"abcd"},{"k":"ab"},{"kk":"a"},)"
      R"({"k":""},{"":"abc"},{"k":"abc"}])" +
          pad,
      "[{\"k\":\"abc\"},{\"k\":\"ab\x01\"}]" + pad,
      "[{\"k\":\"abc\"},{\"k\":\"ab\\u0000\"}]" + pad,
      "[{\"k\":\"abc\"},{\"k\":\"a\xc3\"}]" + pad,
      "[{\"k\":\"abc\"},{\"k\":\"a\xc3\xa9\"}]" + pad,
      "[{\"k\":\"abc\"},{\"k\":\"\xed\xa0\x80\"}]" + pad,
      "[\"" + std::string(31, 'a') + "\",\"" + std::string(31, 'a') + "\",\"" +
          std::string(30, 'a') + "\",\"" + std::string(32, 'b') + "\",\"" +
          std::string(33, 'c') + "\"]" + pad,
      "[\n  {\n    \"a\": 1,\n    \"b\": [\n      2\n    ]\n  },\n  {\n"
      "    \"a\": 1,\n\t\t\"b\": 2\r\n  },\n  {\n    \"a\": 1,\n      "
      "\"b\": 2}\n]" +
          pad,
      "[\n  {\n    \"a\": 1,\n   \x01\"b\": 2\n  }\n]" + pad,
      "[\n  {\n    \"a\": 1,\n    \"b\": 2\n  },\n  {\n    \"a\": 1,\n   "
      " \x0b\"b\": 2\n  }\n]" +
          pad,
      "[\n  {\n    \"a\": 1,\n   \x0c\"b\": 2\n  }\n]" + pad,
      "[\n  {\n    \"a\": 1,\n  \x08 \"b\": 2\n  }\n]" + pad,
      "[1," + std::string(31, ' ') + "2," + std::string(32, ' ') + "3," +
          std::string(33, '\n') + "4]" + pad,
      "[12345,12346,1234,123456,-1234,0.125,-0.12,1e5,1E+5,-0,0,10,0.0,-10.5,"
      "12345678901234567890123456789012345,1]" +
          pad,
      "[1234,0123]" + pad,
      "[1234,12.]" + pad,
      "[1234,1.2.3]" + pad,
      "[1234,1-2]" + pad,
      "[1234,-]" + pad,
      "[1234,--1]" + pad,
      "[1234,1e]" + pad,
      "[12,.5]" + pad,
      "[12,+1]" + pad,
      "[1,-01]" + pad,
      "[1,-0.]" + pad,
      "[1.5,1.e5]" + pad};
  // Strings of many bytes from 0x80 up, the sequences checked in place and
  // the others, after runs of ASCII long and short.
  const std::string ascii(11, 'a');
  // The first text is valid and includes the edges of the three-byte range: U+0800 (e0 a0 80) and
  // U+D7FF (ed 9f bf), the last before the surrogates. The others have a sequence cut short, a
  // letter in place of a continuation byte, an overlong form (e0 9f bf), a surrogate (ed bf bf) or
  // one continuation byte too many.
  const std::string wide[] = {
      "[\"" + ascii + "\xe6\x97\xa5\xe6\x9c\xac\xef\xbf\xbd\xee\x80\x80" +
          ascii + "\xed\x9f\xbf\xe0\xa0\x80\xc3\xa9\xf0\x9f\x98\x80\"]",
      "[\"" + ascii + "\xe6\x97\"]",
      "[\"" + ascii + "\xe6\x41\xa5\"]",
      "[\"" + ascii + "\xe6\x97\x41\"]",
      "[\"" + ascii + "\xe0\x9f\xbf\"]",
      "[\"" + ascii + "\xed\xbf\xbf\"]",
      "[\"" + ascii + "\xe6\x97\xa5\x97\"]",
      "[\"" + ascii + ascii + "\xe6\x97\"]"};
  std::vector<std::string> all(std::begin(inputs), std::end(inputs));
  all.insert(all.end(), std::begin(guessed), std::end(guessed));
  all.insert(all.end(), std::begin(wide), std::end(wide));
  // This is a reference to the flag itself, so assigning to it switches the reader for the loads
  // that follow.
  bool& fast = xemetadata::detail::JsonFastPathEnabled();
  for (const xemetadata::OnDuplicate on_duplicate :
       {xemetadata::OnDuplicate::kError, xemetadata::OnDuplicate::kKeepLast,
        xemetadata::OnDuplicate::kKeepAll}) {
    for (const std::string& input : all) {
      std::string answers[2];
      for (int path = 0; path < 2; ++path) {
        fast = path == 0;
        // Each load needs a store of its own: a second load into the same one would merge with the
        // items of the first.
        xetest::Store store = xetest::NewStore();
        xemetadata::LoadOptions options;
        options.format = Format::kJson;
        options.on_duplicate = on_duplicate;
        const xemetadata::Result result =
            xemetadata::Load(store.get(), input, options);
        // A success answers with the shape and a failure with the error's text, so one reader
        // accepting what the other refuses shows as a difference as well. What a failed load
        // leaves in the store is not compared.
        answers[path] = result ? Shape(store.get()) : result.error().ToString();
      }
      // The flag outlives this test, so it goes back to true before the answers are compared.
      fast = true;
      EXPECT_EQ(answers[0], answers[1])
          << input << " (repeated keys: " << static_cast<int>(on_duplicate)
          << ")";
    }
  }
}

}  // namespace
