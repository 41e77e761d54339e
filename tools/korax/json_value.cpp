/*
 * Builds a tree of JSON values and turns it into text. set and push grow the tree, and text starts
 * a recursive write at depth 0, where the depth and the kind of the elements decide between line
 * breaks and a single line. Strings pass through jsonQuoted, which shares its UTF-8 check with
 * utf8Text, so both replace the same bytes. Doubles are rounded when they are stored, not when
 * they are printed, so readers of the tree see the number that the text shows.
 */
#include "tools/korax/json_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace korax::cli {
namespace {

// The length of the well-formed UTF-8 sequence that starts `text` (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0 when it is not one.
std::size_t utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // The lead byte gives the length, and four leads narrow the second byte: E0 80 80 would be an
  // overlong U+0000, and ED A0 80 the surrogate U+D800. Leads 80 to C1 and F5 to FF match no
  // branch and leave the length 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  // The size is tested before byte(1) is read, so a sequence cut off at the end of the text is
  // refused without reading past it.
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// A number as it was kept, 15 significant digits (see the constructor).
std::string numberText(double value) {
  // JSON has no notation for infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// What goes before an element: a new line and its indent, or a space after a comma.
void separate(std::string& out, bool lines, bool first, const std::string& indent) {
  if (lines) {
    out += '\n';
    out += indent;
  } else if (!first) {
    out += ' ';
  }
}

// Decides the layout of an array: one object among the elements puts all of them on separate
// lines, while an empty array gives false and is written as [].
bool holdsObjects(const JsonValue::Array& array) {
  for (const JsonValue& element : array)
    if (element.kind() == JsonValue::Kind::kObject) return true;
  return false;
}

}  // namespace

std::string jsonQuoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c == '"' || c == '\\') out += '\\';
      if (c < 0x20) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out += static_cast<char>(c);
      }
      ++i;
    } else if (const std::size_t length = utf8Length(text.substr(i)); length > 0) {
      out += text.substr(i, length);
      i += length;
    } else {
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

std::string utf8Text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // utf8Length returns 0 for an ASCII lead, so ASCII must be handled before it is called.
    const std::size_t length =
        static_cast<unsigned char>(text[i]) < 0x80 ? 1 : utf8Length(text.substr(i));
    out += length > 0 ? text.substr(i, length) : "\xEF\xBF\xBD";  // U+FFFD
    i += length > 0 ? length : 1;
  }
  return out;
}

// Rounds by printing and parsing again: 0.1 + 0.2 is stored as 0.3, not 0.30000000000000004.
// Infinity and NaN are kept as they are and become null when written.
double JsonValue::decimal(double value) {
  if (!std::isfinite(value)) return value;
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return std::strtod(text, nullptr);
}

// Throws std::bad_variant_access when this value is not an object. A repeated key throws before
// anything is appended, so the object is unchanged. Returns the value itself so that calls can be
// chained.
JsonValue& JsonValue::set(std::string key, JsonValue value) {
  Object& object = std::get<Object>(value_);
  if (find(key) != nullptr) throw std::logic_error("JSON key " + key + " set twice");
  object.emplace_back(std::move(key), std::move(value));
  return *this;
}

JsonValue& JsonValue::push(JsonValue value) {
  std::get<Array>(value_).push_back(std::move(value));
  return *this;
}

// An integer beyond 2^53 may be rounded by the conversion.
double JsonValue::asNumber() const {
  if (kind() == Kind::kInteger) return static_cast<double>(asInteger());
  return std::get<double>(value_);
}

// Searches in the order the keys were set. The pointer leads into the object's vector, so a later
// set can invalidate it.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : asObject())
    if (name == key) return &value;
  return nullptr;
}

std::string JsonValue::text() const {
  std::string out;
  write(out, 0);
  return out + "\n";
}

void JsonValue::write(std::string& out, int depth) const {
  // The indent of this value's elements, one level deeper than the value: 2 spaces at depth 0, 4
  // at depth 1.
  const std::string indent(static_cast<std::size_t>(2 * (depth + 1)), ' ');
  // kind() is the index of the variant's alternative, so Kind and the variant must list their
  // types in the same order.
  switch (kind()) {
    case Kind::kNull:
      out += "null";
      return;
    case Kind::kBool:
      out += asBool() ? "true" : "false";
      return;
    case Kind::kInteger:
      out += std::to_string(asInteger());
      return;
    case Kind::kNumber:
      out += numberText(asNumber());
      return;
    case Kind::kString:
      out += jsonQuoted(asString());
      return;
    case Kind::kArray: {
      const bool lines = holdsObjects(asArray());
      out += "[";
      for (std::size_t i = 0; i < asArray().size(); ++i) {
        out += i == 0 ? "" : ",";
        separate(out, lines, i == 0, indent);
        asArray()[i].write(out, depth + 1);
      }
      // The closing bracket goes one level back: for an array at depth 1 the elements stand at 4
      // spaces and the bracket at 2.
      if (lines) separate(out, true, false, indent.substr(2));
      out += "]";
      return;
    }
    case Kind::kObject: {
      // Nested objects stay on one line; this is what gives an array of objects one line per
      // object.
      const bool lines = depth == 0;
      out += "{";
      for (std::size_t i = 0; i < asObject().size(); ++i) {
        out += i == 0 ? "" : ",";
        separate(out, lines, i == 0, indent);
        out += jsonQuoted(asObject()[i].first) + ": ";
        asObject()[i].second.write(out, depth + 1);
      }
      out += lines ? "\n}" : "}";
      return;
    }
  }
}

}  // namespace korax::cli
