// An object's JSON text written a field at a time straight onto the end of
// a string, without building a value first: for the objects written once
// a member, where building a value and dumping it cost several times what
// the walk to the member does. The text is the very text that JsonText
// gives for the same value.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

#include "qxf/json_document.h"

namespace briskout::qxf {

class JsonObjectWriter {
 public:
  // Opens the object at the end of `out`.
  explicit JsonObjectWriter(std::string& out) : out_(out) { out_ += '{'; }

  // Each field, in the order written. A key is a plain name: letters,
  // digits and '_'.
  template <std::integral Number>
  JsonObjectWriter& Field(std::string_view key, Number value) {
    Key(key);
    if constexpr (std::same_as<Number, bool>) {
      out_ += value ? "true" : "false";
    } else {
      char digits[24];
      out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }
    return *this;
  }
  JsonObjectWriter& Field(std::string_view key, std::string_view text);
  JsonObjectWriter& Field(std::string_view key, const char* text) {
    return Field(key, std::string_view(text));
  }
  JsonObjectWriter& Field(std::string_view key, const std::string& text) {
    return Field(key, std::string_view(text));
  }
  JsonObjectWriter& Field(std::string_view key, const Json& value);
  // `bytes` as a string of two lower-case hex digits a byte.
  JsonObjectWriter& HexField(std::string_view key, std::string_view bytes);
  JsonObjectWriter& Null(std::string_view key);
  // An object as the value of `key`: its fields follow, up to EndObject.
  JsonObjectWriter& BeginObject(std::string_view key);
  JsonObjectWriter& EndObject();

  // Closes the object.
  void End() { out_ += '}'; }

 private:
  void Key(std::string_view key);

  std::string& out_;
  bool first_ = true;
};

}  // namespace briskout::qxf
