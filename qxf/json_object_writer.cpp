#include "qxf/json_object_writer.h"

#include <algorithm>

#include "qxf/formatting.h"

namespace briskout::qxf {

namespace {

// Text that JSON writes as it is between its quotes: printable ASCII but
// the quote and the backslash. Anything else (controls, DEL, characters
// beyond ASCII, bytes that are not UTF-8) goes through JsonText.
bool IsPlain(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E || byte == '"' || byte == '\\') return false;
  }
  return true;
}

}  // namespace

JsonObjectWriter& JsonObjectWriter::Field(std::string_view key, std::string_view text) {
  Key(key);
  if (IsPlain(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
  } else {
    out_ += JsonText(Json(std::string(text)));
  }
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Field(std::string_view key, const Json& value) {
  Key(key);
  out_ += JsonText(value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::HexField(std::string_view key, std::string_view bytes) {
  Key(key);
  out_ += '"';
  AppendHexBytes(bytes, out_);
  out_ += '"';
  return *this;
}

JsonObjectWriter& JsonObjectWriter::Null(std::string_view key) {
  Key(key);
  out_ += "null";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::BeginObject(std::string_view key) {
  Key(key);
  out_ += '{';
  first_ = true;
  return *this;
}

JsonObjectWriter& JsonObjectWriter::EndObject() {
  out_ += '}';
  first_ = false;
  return *this;
}

void JsonObjectWriter::Key(std::string_view key) {
  // ,"key": in one step: a field is short, and most of it is its key.
  const std::size_t start = out_.size();
  out_.resize(start + key.size() + 4);
  char* at = out_.data() + start;
  if (!first_) *at++ = ',';
  first_ = false;
  *at++ = '"';
  at = std::copy(key.begin(), key.end(), at);
  *at++ = '"';
  *at++ = ':';
  out_.resize(static_cast<std::size_t>(at - out_.data()));
}

}  // namespace briskout::qxf
