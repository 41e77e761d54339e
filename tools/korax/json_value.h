// A JSON value held in memory: the sidecar's fields are built once as a tree, written as the
// sidecar's text, and carried into a file format that keeps them inside (HDF5's attributes).
// Objects keep their keys in the order they were set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace korax::cli {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Object = std::vector<std::pair<std::string, JsonValue>>;
  enum class Kind { kNull, kBool, kInteger, kNumber, kString, kArray, kObject };

  JsonValue() = default;  // null
  JsonValue(bool value) : value_(value) {}
  JsonValue(int value) : value_(std::int64_t{value}) {}
  JsonValue(std::int64_t value) : value_(value) {}
  JsonValue(std::uint32_t value) : value_(std::int64_t{value}) {}
  JsonValue(std::uint64_t value) : value_(static_cast<std::int64_t>(value)) {}
  // Kept to 15 significant digits, all that a double holds of a decimal number: the fields come
  // from decimal settings, so a product such as 100 x 1e-6 is 0.0001, here and in every form the
  // value is written in (the text, HDF5's attributes).
  JsonValue(double value) : value_(decimal(value)) {}
  JsonValue(std::string value) : value_(std::move(value)) {}
  JsonValue(const char* value) : value_(std::string(value)) {}
  static JsonValue array() { return JsonValue(Array{}); }
  static JsonValue object() { return JsonValue(Object{}); }

  // Adds a key to an object (a key set twice is a logic error) or an element to an array.
  JsonValue& set(std::string key, JsonValue value);
  JsonValue& push(JsonValue value);

  Kind kind() const { return static_cast<Kind>(value_.index()); }
  bool asBool() const { return std::get<bool>(value_); }
  std::int64_t asInteger() const { return std::get<std::int64_t>(value_); }
  double asNumber() const;  // an integer or a number
  const std::string& asString() const { return std::get<std::string>(value_); }
  const Array& asArray() const { return std::get<Array>(value_); }
  const Object& asObject() const { return std::get<Object>(value_); }
  // The member `key` of an object, or null when it has none.
  const JsonValue* find(std::string_view key) const;

  // The JSON text: an object at the top has one member per line, an array of objects one object
  // per line, and everything else is written on one line. Numbers keep enough digits to give back
  // the double; a non-finite number is written as null.
  std::string text() const;

 private:
  explicit JsonValue(Array value) : value_(std::move(value)) {}
  explicit JsonValue(Object value) : value_(std::move(value)) {}
  void write(std::string& out, int depth) const;
  static double decimal(double value);

  std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, Array, Object> value_{
      nullptr};
};

// `text` as a JSON string. Text that is not UTF-8 (file names are bytes) becomes U+FFFD, so that
// the result is JSON whatever the input.
std::string jsonQuoted(std::string_view text);
// `text` with each byte that is not part of well-formed UTF-8 replaced by U+FFFD, as jsonQuoted
// does: the same string for a format that keeps its strings as UTF-8.
std::string utf8Text(std::string_view text);

}  // namespace korax::cli
