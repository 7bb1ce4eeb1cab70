#pragma once
// The strict JSON codec of the engine API records. Decoding reads one record out of an
// nlohmann::json value and fails with a DecodeError that names the key path ("$.data[2].status")
// for an absent or null required member, a member of the wrong JSON type, a fraction where an
// integer belongs and an unknown enumeration text. An optional member that is absent or null is
// absent. Encoding leaves absent optionals out, writes false, 0 and empty lists, and refuses
// NaN and infinities.
//
// A record R takes part by declaring `static R fromJson(const codec::Value&)` (decoding) and/or
// `nlohmann::json toJson() const` (encoding). An enumeration E takes part through the free
// functions `std::optional<E> enumFromText(codec::EnumTag<E>, const QString&)` and
// `QString enumText(E)`, found by argument-dependent lookup.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace ondara::core::codec {

class DecodeError : public std::runtime_error {
 public:
  DecodeError(std::string path, const std::string& reason);
  // The key path of the offending value, "$" for the document itself.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <class E>
struct EnumTag {};

// A record that declares `static constexpr bool decodesNull = true` reads a null value itself
// (a missing member still fails where the member is required).
template <class T, class = void>
struct DecodesNull : std::false_type {};
template <class T>
struct DecodesNull<T, std::void_t<decltype(T::decodesNull)>> : std::bool_constant<T::decodesNull> {
};

template <class T>
struct IsQList : std::false_type {};
template <class T>
struct IsQList<QList<T>> : std::true_type {};

// One JSON value together with its key path; a member that does not exist is an absent value.
class Value {
 public:
  Value(const nlohmann::json& json, std::string path);

  const std::string& path() const { return path_; }
  // Absent means missing or null.
  bool isAbsent() const { return json_ == nullptr || json_->is_null(); }
  // The raw value; only when present.
  const nlohmann::json& json() const;

  // Member `key` of an object (absent when missing). Fails when this value is not an object.
  Value operator[](const char* key) const;

  QString asString() const;
  // Integers accept integral floats (42.0) and reject fractions and out-of-range values.
  qint64 asInt() const;
  double asDouble() const;
  bool asBool() const;

  // Decodes this value as T: QString, qint64, int, double, bool, QList<U>, an enumeration or a
  // record with fromJson. Absent fails.
  template <class T>
  T as() const;

  template <class T>
  T required(const char* key) const {
    return (*this)[key].template as<T>();
  }
  template <class T>
  std::optional<T> optional(const char* key) const {
    Value member = (*this)[key];
    if (member.isAbsent()) return std::nullopt;
    return member.template as<T>();
  }

  // Fails unless the value is a JSON object.
  void requireObject() const;
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  explicit Value(std::string path) : path_(std::move(path)) {}
  void requirePresent() const;
  template <class U>
  QList<U> asList() const;

  const nlohmann::json* json_ = nullptr;
  std::string path_;
};

template <class T>
T Value::as() const {
  if constexpr (std::is_same_v<T, QString>) {
    return asString();
  } else if constexpr (std::is_same_v<T, bool>) {
    return asBool();
  } else if constexpr (std::is_same_v<T, double>) {
    return asDouble();
  } else if constexpr (std::is_same_v<T, qint64>) {
    return asInt();
  } else if constexpr (std::is_same_v<T, int>) {
    qint64 value = asInt();
    if (value < INT32_MIN || value > INT32_MAX) fail("integer out of range");
    return static_cast<int>(value);
  } else if constexpr (IsQList<T>::value) {
    return asList<typename T::value_type>();
  } else if constexpr (std::is_enum_v<T>) {
    QString text = asString();
    std::optional<T> value = enumFromText(EnumTag<T>{}, text);
    if (!value) fail("unknown value \"" + text.toStdString() + "\"");
    return *value;
  } else {
    if (!DecodesNull<T>::value || json_ == nullptr) requirePresent();
    return T::fromJson(*this);
  }
}

template <class U>
QList<U> Value::asList() const {
  requirePresent();
  if (!json_->is_array()) fail("expected an array");
  QList<U> out;
  out.reserve(static_cast<qsizetype>(json_->size()));
  for (std::size_t i = 0; i < json_->size(); ++i) {
    out.push_back(Value((*json_)[i], path_ + "[" + std::to_string(i) + "]").template as<U>());
  }
  return out;
}

// Parses `bytes` as one JSON document and decodes it as T. Malformed JSON is a DecodeError at "$".
nlohmann::json parseDocument(const QByteArray& bytes);
template <class T>
T decodeDocument(const QByteArray& bytes) {
  nlohmann::json document = parseDocument(bytes);
  return Value(document, "$").template as<T>();
}

// The JSON form of one value: QString, integers, double (finite only), bool, QList, enumerations
// and records with toJson.
template <class T>
nlohmann::json encode(const T& value);

double requireFinite(double value);

template <class T>
nlohmann::json encode(const T& value) {
  if constexpr (std::is_same_v<T, QString>) {
    return value.toStdString();
  } else if constexpr (std::is_same_v<T, bool>) {
    return value;
  } else if constexpr (std::is_same_v<T, double>) {
    return requireFinite(value);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(value);
  } else if constexpr (IsQList<T>::value) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& item : value) array.push_back(encode(item));
    return array;
  } else if constexpr (std::is_enum_v<T>) {
    return enumText(value).toStdString();
  } else {
    return value.toJson();
  }
}

// Builds one JSON object member by member.
class ObjectWriter {
 public:
  template <class T>
  ObjectWriter& set(const char* key, const T& value) {
    json_[key] = encode(value);
    return *this;
  }
  // Leaves the key out when the value is absent.
  template <class T>
  ObjectWriter& setOptional(const char* key, const std::optional<T>& value) {
    if (value) json_[key] = encode(*value);
    return *this;
  }
  // Writes null when the value is absent.
  template <class T>
  ObjectWriter& setOrNull(const char* key, const std::optional<T>& value) {
    json_[key] = value ? encode(*value) : nlohmann::json(nullptr);
    return *this;
  }
  nlohmann::json take() { return std::move(json_); }

 private:
  nlohmann::json json_ = nlohmann::json::object();
};

// Compact JSON text of a value, UTF-8. Throws EncodeError when it holds NaN or an infinity.
QByteArray toBytes(const nlohmann::json& json);

}  // namespace ondara::core::codec
