#pragma once
// Engine phase, health, start result, port probe and capability records.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

#include "core/api/errors.hpp"
#include "core/api/json_codec.hpp"

namespace ondara::core {

// The engine phase the view model publishes; compared by case only.
enum class SidecarPhase { stopped, starting, running, connectedExternal, unavailable, exited };

// The answer of GET health.
struct HealthResponse {
  QString status;
  QString version;

  static HealthResponse fromJson(const codec::Value& value);
};

// What the application keeps of a health answer.
struct HealthSnapshot {
  QString status;
  QString version;
  std::optional<QString> requestID;

  bool operator==(const HealthSnapshot&) const = default;
};

// What a probe of the engine's port found.
class ExistingSidecarProbe {
 public:
  enum class Kind { ondara, none, occupiedByOtherService };

  static ExistingSidecarProbe ondara(HealthSnapshot health) { return {Kind::ondara, health}; }
  static ExistingSidecarProbe none() { return {Kind::none, std::nullopt}; }
  static ExistingSidecarProbe occupiedByOtherService() {
    return {Kind::occupiedByOtherService, std::nullopt};
  }

  Kind kind() const { return kind_; }
  // The health answer; only for `ondara`.
  const std::optional<HealthSnapshot>& health() const { return health_; }
  bool operator==(const ExistingSidecarProbe&) const = default;

 private:
  ExistingSidecarProbe(Kind kind, std::optional<HealthSnapshot> health)
      : kind_(kind), health_(std::move(health)) {}

  Kind kind_;
  std::optional<HealthSnapshot> health_;
};

// How a start attempt of the process controller ended.
class SidecarStartResult {
 public:
  enum class Kind { started, connectedExternal, failed };

  static SidecarStartResult started(HealthSnapshot health) {
    return {Kind::started, std::move(health), std::nullopt};
  }
  static SidecarStartResult connectedExternal(HealthSnapshot health) {
    return {Kind::connectedExternal, std::move(health), std::nullopt};
  }
  static SidecarStartResult failed(SidecarUserError error) {
    return {Kind::failed, std::nullopt, std::move(error)};
  }

  Kind kind() const { return kind_; }
  // The health answer for `started` and `connectedExternal`.
  const std::optional<HealthSnapshot>& health() const { return health_; }
  // The reason for `failed`.
  const std::optional<SidecarUserError>& error() const { return error_; }
  bool operator==(const SidecarStartResult&) const = default;

 private:
  SidecarStartResult(Kind kind, std::optional<HealthSnapshot> health,
                     std::optional<SidecarUserError> error)
      : kind_(kind), health_(std::move(health)), error_(std::move(error)) {}

  Kind kind_;
  std::optional<HealthSnapshot> health_;
  std::optional<SidecarUserError> error_;
};

// One capability of the agent manifest as the probe decodes it.
struct CapabilityResponse {
  QString id;
  std::optional<QString> title;
  std::optional<QString> description;
  std::optional<QString> endpoint;
  std::optional<bool> sync;
  std::optional<QList<QString>> methods;

  bool operator==(const CapabilityResponse&) const = default;
  static CapabilityResponse fromJson(const codec::Value& value);
};

// The answer of GET agent/manifest.
struct CapabilitiesResponse {
  QString service;
  std::optional<QList<CapabilityResponse>> capabilities;

  static CapabilitiesResponse fromJson(const codec::Value& value);
};

// One capability as the application shows it; identified by `id`.
struct AgentCapabilityManifestItem {
  QString id;
  QString title;
  QString description;
  QString endpoint;
  bool sync = false;
  QList<QString> methods;

  bool operator==(const AgentCapabilityManifestItem&) const = default;

  // The product's three main capabilities (speech, transcription, voice conversion), known
  // without asking the engine.
  static const QList<AgentCapabilityManifestItem>& productCapabilities();
};

// The agent manifest as the application keeps it (filled by the capabilities operation).
struct AgentCapabilitiesSnapshot {
  QString service;
  std::optional<QString> requestID;
  std::optional<QString> ttsEndpoint;
  std::optional<QString> sttEndpoint;
  QList<AgentCapabilityManifestItem> capabilities;
  // The whole answer, when it is UTF-8 text.
  std::optional<QString> rawJSON;

  bool operator==(const AgentCapabilitiesSnapshot&) const = default;

  // From a decoded manifest answer, its X-Request-ID and its body.
  static AgentCapabilitiesSnapshot from(const CapabilitiesResponse& manifest,
                                        std::optional<QString> requestID, const QByteArray& body);
};

}  // namespace ondara::core
