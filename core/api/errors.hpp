#pragma once
// The application's one error value and the engine's error envelope.

#include <QString>
#include <exception>
#include <optional>
#include <string>

#include "core/api/json_codec.hpp"

namespace ondara::core {

// Every failure an engine client operation recognises, and what the view model publishes.
// Thrown as an exception; what() is its message.
// The fields stay assignable: results and published states hold it in std::optional and QList
// members that are assigned whole, which const members would forbid.
class SidecarUserError : public std::exception {
 public:
  SidecarUserError(QString code, QString message, std::optional<QString> suggestion,
                   std::optional<QString> requestID);

  // The message as UTF-8, also after a later write to `message`.
  const char* what() const noexcept override;
  // How the error describes itself to the user, and what it offers as the way out.
  const QString& errorDescription() const { return message; }
  const std::optional<QString>& recoverySuggestion() const { return suggestion; }
  bool operator==(const SidecarUserError& other) const;

  QString code;
  QString message;
  std::optional<QString> suggestion;
  std::optional<QString> requestID;

 private:
  mutable QString whatSource_;
  mutable std::string what_;
};

// The object under "error" of an engine failure answer.
struct OndaraErrorBody {
  QString code;
  QString message;
  std::optional<QString> suggestion;
  std::optional<QString> requestID;

  static OndaraErrorBody fromJson(const codec::Value& value);
};

struct OndaraErrorEnvelope {
  OndaraErrorBody error;

  static OndaraErrorEnvelope fromJson(const codec::Value& value);
};

}  // namespace ondara::core
