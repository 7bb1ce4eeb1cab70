#pragma once
// Whether an installed skill's engine address reaches this product's engine: GET /health must
// answer "ok" and GET /agent/manifest must name the service "Ondara". Never fails; every problem
// is a false flag.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>

namespace ondara::core {

class Session;

struct OndaraAgentSkillInstallVerification {
  bool healthOK = false;
  bool manifestOK = false;
  int capabilityCount = 0;
  std::optional<QString> serviceVersion;

  bool isFullyVerified() const { return healthOK && manifestOK; }
  bool operator==(const OndaraAgentSkillInstallVerification&) const = default;
};

inline constexpr std::chrono::milliseconds agentSkillVerificationTimeout{3000};

// The answers as the check reads them; absent for a body that does not decode.
namespace skill_verification {
struct HealthProbe {
  QString status;
  std::optional<QString> version;
};
struct ManifestProbe {
  std::optional<QString> service;
  std::optional<QString> serviceVersion;
  int capabilities = 0;
};
std::optional<HealthProbe> decodeHealth(const QByteArray& body);
std::optional<ManifestProbe> decodeManifest(const QByteArray& body);
}  // namespace skill_verification

// The two requests one after the other on `session` (no proxy, the token for the engine's own
// origin, no redirect from a loopback address), each with `timeout`.
QCoro::Task<OndaraAgentSkillInstallVerification> verifyInstalledService(
    QUrl baseURL, std::shared_ptr<Session> session,
    std::chrono::milliseconds timeout = agentSkillVerificationTimeout);

}  // namespace ondara::core
