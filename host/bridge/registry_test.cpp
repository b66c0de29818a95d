/*
 * Tests dispatch through Registry::call against a table of cases, each on a fresh registry whose
 * handlers mirror real command argument shapes and count their own runs. The cases pin the exact
 * rejection texts for unknown names, letter case, missing and mistyped keys, byte ranges and
 * non-object arguments, and check that a refused call never reaches the end of its handler.
 * Further tests cover packed bytes, duplicate names and error paths inside nested records.
 */
#include "registry.h"

#include <gtest/gtest.h>

namespace tulvar::bridge {
namespace {

// A registry shaped like the host's: argument keys and types as the real commands use them.
Registry sampleRegistry(int& ran) {
  Registry r;
  // store_get reads tenantId, resource and id in that order, so with several keys missing the
  // error names the first one read: {} reports tenantId, a call lacking only id reports id.
  r.add("store_get", [&ran](const Args& a) {
    auto tenant = a.integer("tenantId");
    auto resource = a.text("resource");
    auto id = a.integer("id");
    // The counter moves only after every argument read succeeded, since a refused read throws out
    // of the handler first.
    ++ran;
    return Outcome::ok(Json{{"tenant", tenant}, {"resource", resource}, {"id", id}});
  });
  r.add("store_lock", [&ran](const Args&) {
    ++ran;
    return Outcome::ok();
  });
  r.add("printer_print_raw", [&ran](const Args& a) {
    auto printer = a.text("printer");
    auto data = a.bytes("data");
    ++ran;
    // Answers the byte count, so [0,1,127,128,254,255] resolves with 6.
    return Outcome::ok(static_cast<int>(data.size()));
  });
  r.add("store_unlock", [&ran](const Args& a) {
    auto tenant = a.integer("tenantId");
    // optText yields nothing for a missing or a null key; the reply maps that to JSON null, which
    // is why both cases expect "passphrase":null.
    auto passphrase = a.optText("passphrase");
    ++ran;
    return Outcome::ok(Json{{"tenant", tenant}, {"passphrase", passphrase ? Json(*passphrase) : Json()}});
  });
  r.add("fails", [&ran](const Args&) {
    ++ran;
    // The handler's own failure text must reach the caller unchanged, and ran is still 1 because
    // the handler did run.
    return Outcome::fail("Local store is locked.");
  });
  return r;
}

// One dispatch: command name, argument text, whether it should succeed, the expected value or
// error, and whether the handler should have counted a run.
struct Case {
  const char* what;
  const char* name;
  const char* args;  // JSON text; "null" stands for no argument object
  bool ok;
  const char* expect;  // result JSON when ok, else the exact rejection text
  bool runs;
};

TEST(BridgeDispatch, DecodesAndDispatchesByTheRules) {
  const Case cases[] = {
      {"unknown name", "store_gte", R"({})", false, "Command store_gte not found", false},
      {"letter case differs", "Store_Get", R"({"tenantId":1,"resource":"x","id":2})", false, "Command Store_Get not found",
       false},
      {"empty object: first missing key", "store_get", R"({})", false, "command store_get missing required key tenantId", false},
      {"later missing key", "store_get", R"({"tenantId":1,"resource":"x"})", false, "command store_get missing required key id",
       false},
      {"no argument object at all", "store_lock", "null", true, "null", true},
      {"null result resolves with null", "store_lock", R"({})", true, "null", true},
      {"extra keys ignored", "store_get", R"({"tenantId":7,"resource":"sales/invoices","id":3,"extra":[1,2]})", true,
       R"({"tenant":7,"resource":"sales/invoices","id":3})", true},
      {"integer given as text", "store_get", R"({"tenantId":"7","resource":"x","id":3})", false,
       R"(invalid type: string "7", expected an integer at tenantId)", false},
      {"fraction is not an integer", "store_get", R"({"tenantId":7.5,"resource":"x","id":3})", false,
       "invalid type: floating point 7.5, expected an integer at tenantId", false},
      {"null for a required key", "store_get", R"({"tenantId":null,"resource":"x","id":3})", false,
       "invalid type: null, expected an integer at tenantId", false},
      {"text given as number", "store_get", R"({"tenantId":7,"resource":5,"id":3})", false,
       "invalid type: integer 5, expected a string at resource", false},
      {"byte of 256", "printer_print_raw", R"({"printer":"P","data":[0,255,256]})", false,
       "invalid value: integer 256, expected a byte (0 to 255) at data[2]", false},
      {"negative byte", "printer_print_raw", R"({"printer":"P","data":[-1]})", false,
       "invalid value: integer -1, expected a byte (0 to 255) at data[0]", false},
      {"bytes not an array", "printer_print_raw", R"({"printer":"P","data":"abc"})", false,
       R"(invalid type: string "abc", expected an array of bytes at data)", false},
      {"all byte values", "printer_print_raw", R"({"printer":"P","data":[0,1,127,128,254,255]})", true, "6", true},
      {"optional key missing", "store_unlock", R"({"tenantId":1})", true, R"({"tenant":1,"passphrase":null})", true},
      {"optional key null", "store_unlock", R"({"tenantId":1,"passphrase":null})", true, R"({"tenant":1,"passphrase":null})",
       true},
      {"optional key mistyped", "store_unlock", R"({"tenantId":1,"passphrase":12})", false,
       "invalid type: integer 12, expected a string at passphrase", false},
      {"arguments not an object", "store_lock", R"([1])", false, "invalid type: an array, expected an object at the arguments",
       false},
      {"command's own error passes unchanged", "fails", R"({})", false, "Local store is locked.", true},
  };
  for (const Case& c : cases) {
    // A fresh registry and counter per case keep one case's run from counting in another.
    int ran = 0;
    Registry r = sampleRegistry(ran);
    // Json::parse("null") gives a null value, which call treats as no argument object; the handler
    // then sees an empty object.
    Outcome out = r.call(c.name, Json::parse(c.args));
    SCOPED_TRACE(c.what);
    // On a mismatch the message shows whatever came back, value or error, so the failing case is
    // readable.
    ASSERT_EQ(out.isOk(), c.ok) << (out.isOk() ? out.value().dump() : out.error());
    if (c.ok) {
      EXPECT_EQ(out.value(), Json::parse(c.expect));
    } else {
      EXPECT_EQ(out.error(), c.expect);
    }
    EXPECT_EQ(ran, c.runs ? 1 : 0) << "the command must not run when its arguments are refused";
  }
}

TEST(BridgeDispatch, PackedBytesDecodeLikeArrays) {
  Registry r;
  r.add("sink", [](const Args& a) {
    auto data = a.bytes("data");
    // any("data") must decode the packed form into the same plain array that bytes("data") gives.
    return Outcome::ok(Json{{"bytes", data}, {"any", a.any("data")}});
  });
  // "AAH/gA==" is 0, 1, 255, 128.
  Outcome out = r.call("sink", Json::parse(R"({"data":{"$bytes":"AAH/gA=="}})"));
  ASSERT_TRUE(out.isOk()) << out.error();
  EXPECT_EQ(out.value()["bytes"], Json::parse("[0,1,255,128]"));
  EXPECT_EQ(out.value()["any"], Json::parse("[0,1,255,128]"));
  // "*" is not a base64 character, so decoding must fail with an error that names the key.
  out = r.call("sink", Json::parse(R"({"data":{"$bytes":"AA*="}})"));
  ASSERT_FALSE(out.isOk());
  EXPECT_EQ(out.error(), "invalid value: packed bytes are not base64 at data");
}

TEST(BridgeDispatch, RefusesTheSameNameTwice) {
  Registry r;
  r.add("store_lock", [](const Args&) { return Outcome::ok(); });
  // add uses emplace, which keeps the first entry, and throws std::logic_error for the second.
  EXPECT_THROW(r.add("store_lock", [](const Args&) { return Outcome::ok(); }), std::logic_error);
}

TEST(BridgeDispatch, NestedRecordsNameTheirPath) {
  Registry r;
  r.add("store_bulk_upsert", [](const Args& a) {
    // The error path joins record key, row index and field, as in rows[1].id.
    for (const Fields& row : a.records("rows")) (void)row.integer("id");
    return Outcome::ok();
  });
  Outcome out = r.call("store_bulk_upsert", Json::parse(R"({"rows":[{"id":1},{"id":"2"}]})"));
  ASSERT_FALSE(out.isOk());
  EXPECT_EQ(out.error(), R"(invalid type: string "2", expected an integer at rows[1].id)");
  out = r.call("store_bulk_upsert", Json::parse(R"({"rows":[{}]})"));
  // A missing key inside a record names the record's path after "in" instead of a dotted path.
  EXPECT_EQ(out.error(), "missing required key id in rows[0]");
}

}  // namespace
}  // namespace tulvar::bridge
