/*
 * Tests of argument decoding through a registry command that echoes each row's `raw` record text.
 * They check that values are handed over as sent or else minified, and that over-wide integers go
 * through the general-parser fallback. They also check `valueExtent`'s boundaries on strings,
 * escapes, nesting and unterminated text.
 */
#include "registry.h"

#include <gtest/gtest.h>

namespace tulvar::bridge {
namespace {

// Answers the text each row's record was handed over as, in row order.
Registry recordEcho() {
  Registry r;
  r.add("rows", [](const Args& a) {
    Json texts = Json::array();
    for (const Fields& row : a.records("rows")) {
      std::string scratch;
      texts.push_back(std::string(row.raw("record", scratch)));
    }
    return Outcome::ok(texts);
  });
  return r;
}

Outcome runRows(const Registry& r, const std::string& args) { return Registry::runText(*r.find("rows"), "rows", args); }

TEST(BridgeArgs, RecordsAreHandedOverAsSent) {
  const Registry r = recordEcho();
  struct Case {
    const char* what;
    std::string rowsJson;  // the "rows" array as the page sends it
    std::vector<std::string> records;
  };
  // Number spellings like 1.50 and 1e5 survive only because `raw` views the message text rather
  // than rewriting the value.
  const Case cases[] = {
      {"key order, number spelling and escapes as sent",
       R"([{"id":1,"record":{"z":1.50,"a":1e5,"s":"\u00e9\"}\\","n":null}},{"record":[]}])",
       {R"({"z":1.50,"a":1e5,"s":"\u00e9\"}\\","n":null})", "[]"}},
      {"scalars and null",
       R"([{"record":"x"},{"record":-0.5},{"record":null},{"record":true}])",
       {R"("x")", "-0.5", "null", "true"}},
      {"white space outside strings is dropped, inside kept",
       R"([ { "record" : { "a" : [ 1 , 2 ], "b" : "x y" } } ])",
       {R"({"a":[1,2],"b":"x y"})"}},
      {"a repeated key: the last counts", R"([{"record":{"v":1},"id":2,"record":{"v":2}}])", {R"({"v":2})"}},
      {"a key spelt with an escape", R"([{"rec\u006frd":{"v":3}}])", {R"({"v":3})"}},
      {"quotes and brackets inside strings", R"([{"record":{"a":"]}\\\"{["},"after":{"record":0}}])", {R"({"a":"]}\\\"{["})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows array sits inside a top-level object so `records` finds its text through
    // `memberText` on the call's source.
    const Outcome out = runRows(r, R"({"tenantId":1,"rows":)" + c.rowsJson + "}");
    ASSERT_TRUE(out.isOk()) << out.error();
    EXPECT_EQ(out.value(), Json(c.records));
  }
}

TEST(BridgeArgs, IntegersBeyondSixtyFourBitsReadAsBefore) {
  // simdjson refuses them; the call is decoded as the general parser always did: a
  // floating point number, refused where an integer is expected.
  const Registry r = recordEcho();
  // Taking the fallback means `raw` views the rewritten copy, which spells the number 1e+20.
  Outcome out = runRows(r, R"({"rows":[{"record":{"big":100000000000000000000}}]})");
  ASSERT_TRUE(out.isOk()) << out.error();
  EXPECT_EQ(Json::parse(out.value()[0].get<std::string>()), Json::parse(R"({"big":1e+20})"));

  Registry typed;
  typed.add("get", [](const Args& a) { return Outcome::ok(a.integer("tenantId")); });
  out = Registry::runText(*typed.find("get"), "get", R"({"tenantId":100000000000000000000})");
  EXPECT_EQ(out.error(), "invalid type: floating point 1e+20, expected an integer at tenantId");
  // 18446744073709551615 fits unsigned 64 bits, so simdjson yields UINT64 and the range message
  // applies rather than the type message.
  out = Registry::runText(*typed.find("get"), "get", R"({"tenantId":18446744073709551615})");
  EXPECT_EQ(out.error(), "invalid value: integer 18446744073709551615, expected a 64-bit signed integer at tenantId");
  // The repeated key's last value, -0, decodes as integer 0.
  out = Registry::runText(*typed.find("get"), "get", R"({"tenantId":1,"tenantId":-0})");
  ASSERT_TRUE(out.isOk()) << out.error();
  EXPECT_EQ(out.value(), 0);
}

TEST(BridgeArgs, ValueExtentStopsAtTheValuesEnd) {
  struct Case {
    const char* text;
    const char* value;
    bool loose;
  };
  // The first case shows an even backslash run closing the string. The space case shows only
  // containers set `loose`: a scalar's trailing space lies outside its extent.
  const Case cases[] = {
      {R"("a\\"tail)", R"("a\\")", false},
      {R"("a\"b",1)", R"("a\"b")", false},
      {R"({"a":[1,{}]}]rest)", R"({"a":[1,{}]})", false},
      {"[1, 2] ,", "[1, 2]", true},
      {"-12.5e3}", "-12.5e3", false},
      {"true ", "true", false},
      {R"({"a":"}"})", R"({"a":"}"})", false},
      {"[\"unterminated", "[\"unterminated", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.text;
    bool loose = false;
    EXPECT_EQ(valueExtent(text.data(), text.data() + text.size(), loose), c.value) << c.text;
    EXPECT_EQ(loose, c.loose) << c.text;
  }
}

}  // namespace
}  // namespace tulvar::bridge
