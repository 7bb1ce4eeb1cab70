/*
 * Builds and compares the application's error value, whose text is exposed through the standard
 * exception interface, and decodes the engine's error envelope from JSON.
 */
#include "core/api/errors.hpp"

namespace ondara::core {

SidecarUserError::SidecarUserError(QString code, QString message, std::optional<QString> suggestion,
                                   std::optional<QString> requestID)
    : code(std::move(code)),
      message(std::move(message)),
      suggestion(std::move(suggestion)),
      requestID(std::move(requestID)),
      whatSource_(this->message),
      what_(this->message.toStdString()) {}

const char* SidecarUserError::what() const noexcept {
  // Converts again only after message has changed; that replaces the buffer behind an earlier
  // returned pointer.
  if (whatSource_ != message) {
    whatSource_ = message;
    what_ = message.toStdString();
  }
  return what_.c_str();
}

bool SidecarUserError::operator==(const SidecarUserError& other) const {
  // The cached what() text is left out, so a stale cache cannot make equal errors differ.
  return code == other.code && message == other.message && suggestion == other.suggestion &&
         requestID == other.requestID;
}

OndaraErrorBody OndaraErrorBody::fromJson(const codec::Value& value) {
  return {value.required<QString>("code"), value.required<QString>("message"),
          value.optional<QString>("suggestion"), value.optional<QString>("request_id")};
}

OndaraErrorEnvelope OndaraErrorEnvelope::fromJson(const codec::Value& value) {
  return {value.required<OndaraErrorBody>("error")};
}

}  // namespace ondara::core
