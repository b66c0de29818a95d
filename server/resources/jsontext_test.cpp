// Stored JSON text edited in place: the result must read back as the same document with only the
// named values changed, and anything it cannot do safely must come back as "no" for the long way.
#include "resources/jsontext.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using tulvar::jsontext::elements;
using tulvar::jsontext::replace;

TEST(JsonText, ReplacesOnlyTheNamedValues) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<std::string, std::string>> values;
    const char* expected;  // JSON, or nullptr for "cannot"
  };
  std::vector<Case> cases = {
      {"top-level number",
       R"({"name":"A","balance":12.5,"x":1})",
       {{"/balance", "-3.25"}},
       R"({"name":"A","balance":-3.25,"x":1})"},
      {"a key inside a string is not the key",
       R"({"note":"\"balance\":1","balance":2})",
       {{"/balance", "7"}},
       R"({"note":"\"balance\":1","balance":7})"},
      {"nested in an array, two at once, spaces kept out",
       R"({"w":[{"id":1,"q":5}, {"id":2,"q" : 6 }],"total":11})",
       {{"/w/1/q", "0.125"}, {"/total", "5.125"}},
       R"({"w":[{"id":1,"q":5},{"id":2,"q":0.125}],"total":5.125})"},
      {"null and string values",
       R"({"a":null,"updated_at":"old"})",
       {{"/a", "1"}, {"/updated_at", "\"new\""}},
       R"({"a":1,"updated_at":"new"})"},
      {"missing key", R"({"name":"A"})", {{"/balance", "1"}}, nullptr},
      {"an object is not a scalar", R"({"balance":{"v":1}})", {{"/balance", "1"}}, nullptr},
      {"index past the end", R"({"w":[{"q":1}]})", {{"/w/1/q", "1"}}, nullptr},
      {"broken text", R"({"balance":1)", {{"/balance", "2"}}, nullptr},
      {"one value named twice", R"({"balance":1})", {{"/balance", "2"}, {"/balance", "3"}}, nullptr},
  };
  for (const auto& c : cases) {
    auto out = replace(c.text, c.values);
    if (!c.expected) {
      EXPECT_FALSE(out) << c.name;
      continue;
    }
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(json::parse(*out), json::parse(c.expected)) << c.name << ": " << *out;
  }
}

TEST(JsonText, ListsArrayElements) {
  auto list = elements(R"({"w":[{"warehouse_id":3,"current_stock":1.5},{"current_stock":2},"x",{"warehouse_id":"4"}]})", "/w",
                       "warehouse_id", "current_stock");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].first, 3);
  EXPECT_EQ((*list)[0].second, 1.5);
  EXPECT_FALSE((*list)[1].first);  // no warehouse named
  EXPECT_EQ((*list)[1].second, 2);
  EXPECT_FALSE((*list)[2].first);  // not an object
  EXPECT_FALSE((*list)[3].first);  // a warehouse named as text is not a number
  EXPECT_FALSE(elements(R"({"w":{}})", "/w", "a", "b"));
  EXPECT_FALSE(elements(R"({"v":1})", "/w", "a", "b"));
}

}  // namespace
