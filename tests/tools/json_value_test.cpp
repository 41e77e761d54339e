// The JSON tree behind the sidecar: text that any JSON reader takes, whatever the strings hold.
#include "tools/korax/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace korax::cli {
namespace {

TEST(JsonValue, QuotesAnyBytesAsJson) {
  const struct {
    // A std::string, not a C string, so that a case can hold a NUL; the explicit length 11 keeps
    // the text after it.
    std::string text;
    std::string quoted;
  } cases[] = {
      {"run \"a\"\\b", R"("run \"a\"\\b")"},
      {std::string("tab\tnul\0end", 11), R"("tab\u0009nul\u0000end")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xFF\xC3", R"("\ufffd\ufffd")"},            // not UTF-8, and a sequence cut short
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // an overlong '/'
  };
  for (const auto& c : cases) EXPECT_EQ(jsonQuoted(c.text), c.quoted) << c.quoted;
}

TEST(JsonValue, WritesTopLevelMembersAndObjectsInArraysOnLinesOfTheirOwn) {
  JsonValue columns = JsonValue::array();
  columns.push(JsonValue::object().set("column", 0).set("gain", 0.5));
  columns.push(JsonValue::object().set("column", 1).set("gain", JsonValue()));
  JsonValue fields = JsonValue::object();
  fields.set("columns", std::move(columns))
      .set("ranges", JsonValue::array().push(0).push(std::uint64_t{1} << 40))
      .set("timing", JsonValue::object().set("rate", 1e6).set("unit", 1e-6).set("step", 100 * 1e-6))
      .set("bad", std::numeric_limits<double>::quiet_NaN());
  // Members appear in the order they were set. The NaN is written as null, since JSON has no NaN.
  EXPECT_EQ(fields.text(),
            "{\n"
            "  \"columns\": [\n"
            "    {\"column\": 0, \"gain\": 0.5},\n"
            "    {\"column\": 1, \"gain\": null}\n"
            "  ],\n"
            "  \"ranges\": [0, 1099511627776],\n"
            "  \"timing\": {\"rate\": 1000000, \"unit\": 1e-06, \"step\": 0.0001},\n"
            "  \"bad\": null\n"
            "}\n");
  EXPECT_EQ(fields.find("timing")->find("rate")->asNumber(), 1e6);
  // In doubles 100 * 1e-6 falls just below 0.0001, so this exact comparison holds only if the
  // stored number is rounded like the text.
  EXPECT_EQ(fields.find("timing")->find("step")->asNumber(), 0.0001);  // as the text says
  EXPECT_EQ(fields.find("none"), nullptr);
  // A name already set is refused, not replaced.
  EXPECT_THROW(fields.set("bad", 1), std::logic_error);
}

}  // namespace
}  // namespace korax::cli
