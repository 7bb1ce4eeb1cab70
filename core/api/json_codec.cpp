/*
 * Parses bytes into a JSON tree, reads that tree with type checks, and writes a tree back to
 * bytes. A Value points into the tree without copying it, so the tree must outlive it. The readers
 * check presence first, then type, and report through fail(), which adds the key path. Writing
 * checks the whole tree for non-finite numbers before any text is made.
 */
#include "core/api/json_codec.hpp"

#include <cmath>
#include <limits>

namespace ondara::core::codec {
namespace {

const char* typeName(const nlohmann::json& json) { return json.type_name(); }

// nlohmann writes NaN and infinities as null; a document holding one is refused instead.
void requireFiniteTree(const nlohmann::json& json) {
  if (json.is_number_float()) {
    requireFinite(json.get<double>());
  } else if (json.is_structured()) {
    for (const nlohmann::json& child : json) requireFiniteTree(child);
  }
}

}  // namespace

// The base class is initialized first, so the message still sees `path` before it is moved into
// path_.
DecodeError::DecodeError(std::string path, const std::string& reason)
    : std::runtime_error(path + ": " + reason), path_(std::move(path)) {}

Value::Value(const nlohmann::json& json, std::string path) : json_(&json), path_(std::move(path)) {}

const nlohmann::json& Value::json() const {
  requirePresent();
  return *json_;
}

void Value::fail(const std::string& reason) const { throw DecodeError(path_, reason); }

// The pointer test must come first, as a missing member has no JSON to ask about null.
void Value::requirePresent() const {
  if (json_ == nullptr) fail("required value is missing");
  if (json_->is_null()) fail("required value is null");
}

void Value::requireObject() const {
  requirePresent();
  if (!json_->is_object()) fail(std::string("expected an object, found ") + typeName(*json_));
}

Value Value::operator[](const char* key) const {
  requireObject();
  std::string path = path_ + "." + key;
  auto found = json_->find(key);
  // A missing key is no error yet: the absent Value keeps its path, so a later required read can
  // name it.
  if (found == json_->end()) return Value(std::move(path));
  return Value(*found, std::move(path));
}

QString Value::asString() const {
  requirePresent();
  if (!json_->is_string()) fail(std::string("expected a string, found ") + typeName(*json_));
  return QString::fromStdString(json_->get_ref<const std::string&>());
}

qint64 Value::asInt() const {
  requirePresent();
  if (json_->is_number_integer()) {
    // nlohmann counts unsigned numbers as integers too; one above 2^63 - 1 would not fit qint64.
    if (json_->is_number_unsigned() &&
        json_->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
      fail("integer out of range");
    }
    return json_->get<qint64>();
  }
  if (!json_->is_number_float())
    fail(std::string("expected an integer, found ") + typeName(*json_));
  double value = json_->get<double>();
  // 2^63 is the first double above the qint64 range.
  if (!std::isfinite(value) || value != std::trunc(value) || value < -9.223372036854775808e18 ||
      value >= 9.223372036854775808e18) {
    fail("expected an integer, found a fraction");
  }
  return static_cast<qint64>(value);
}

double Value::asDouble() const {
  requirePresent();
  if (!json_->is_number()) fail(std::string("expected a number, found ") + typeName(*json_));
  return json_->get<double>();
}

bool Value::asBool() const {
  requirePresent();
  if (!json_->is_boolean()) fail(std::string("expected a boolean, found ") + typeName(*json_));
  return json_->get<bool>();
}

nlohmann::json parseDocument(const QByteArray& bytes) {
  // The last argument turns parse exceptions off, so bad input comes back as a discarded value,
  // tested next.
  nlohmann::json document =
      nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
  if (document.is_discarded()) throw DecodeError("$", "the body is not valid JSON");
  return document;
}

double requireFinite(double value) {
  if (!std::isfinite(value)) throw EncodeError("a number to encode is not finite");
  return value;
}

QByteArray toBytes(const nlohmann::json& json) {
  // Has to run before dump(), which would write NaN as null without an error.
  requireFiniteTree(json);
  return QByteArray::fromStdString(
      json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict));
}

}  // namespace ondara::core::codec
