/*
 * Asks an engine for its health and then its manifest, and records how far the check got. Each
 * body is decoded strictly into a small probe, and a transport error, an unsuccessful status or an
 * unusable body all become an empty optional. The manifest is requested only after the health
 * answer has passed, so manifestOK implies healthOK.
 */
#include "core/agent/agent_skill_installer_verification.hpp"

#include <nlohmann/json.hpp>

#include "core/agent/manifest_snippets.hpp"
#include "core/engine_client/http_transport.hpp"

namespace ondara::core {

namespace {

using Json = nlohmann::json;

// A key present with another type makes the whole body unusable; null counts as absent.
bool optionalText(const Json& object, const char* key, std::optional<QString>& into) {
  // False is returned only for a wrong type; an absent key leaves `into` empty, and callers
  // needing the value must test it.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  into = QString::fromStdString(it->get<std::string>());
  return true;
}

}  // namespace

namespace skill_verification {

std::optional<HealthProbe> decodeHealth(const QByteArray& body) {
  const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  std::optional<QString> status;
  HealthProbe probe;
  // The status is required, so its absence is refused along with a wrong type.
  if (!optionalText(json, "status", status) || !status) return std::nullopt;
  if (!optionalText(json, "version", probe.version)) return std::nullopt;
  probe.status = *status;
  return probe;
}

std::optional<ManifestProbe> decodeManifest(const QByteArray& body) {
  const Json json = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  ManifestProbe probe;
  if (!optionalText(json, "service", probe.service) ||
      !optionalText(json, "service_version", probe.serviceVersion)) {
    return std::nullopt;
  }
  if (const auto it = json.find("capabilities"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) return std::nullopt;
    for (const Json& entry : *it) {
      if (!entry.is_object()) return std::nullopt;
      std::optional<QString> id;
      // The id is checked for its type only. Three entries, one without an id, count as 3, but a
      // numeric id rejects the whole body.
      if (!optionalText(entry, "id", id)) return std::nullopt;
    }
    probe.capabilities = static_cast<int>(it->size());
  }
  return probe;
}

}  // namespace skill_verification

namespace {

// The reference parameters must outlive the suspension; callers ensure this by awaiting the task
// in the same expression.
QCoro::Task<std::optional<HTTPResponse>> get(Session& session, const QUrl& root,
                                             const QString& path,
                                             std::chrono::milliseconds timeout) {
  HTTPRequest request;
  request.url = appendingPath(root, path);
  request.timeout = timeout;
  request.engineBaseURL = root;
  try {
    HTTPResponse response = co_await session.send(std::move(request));
    if (!response.isSuccess()) co_return std::nullopt;
    co_return response;
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

QCoro::Task<OndaraAgentSkillInstallVerification> verifyInstalledService(
    QUrl baseURL, std::shared_ptr<Session> session, std::chrono::milliseconds timeout) {
  QUrl root(agentBaseURLText(baseURL.toString()), QUrl::StrictMode);
  // An address that does not parse strictly after agentBaseURLText is used as it was passed in.
  if (!root.isValid()) root = baseURL;

  OndaraAgentSkillInstallVerification result;
  const auto health = co_await get(*session, root, QStringLiteral("health"), timeout);
  const auto healthProbe = health ? skill_verification::decodeHealth(health->body) : std::nullopt;
  if (!healthProbe || healthProbe->status != QLatin1String("ok")) co_return result;
  result.healthOK = true;
  result.serviceVersion = healthProbe->version;

  const auto manifest = co_await get(*session, root, QStringLiteral("agent/manifest"), timeout);
  const auto manifestProbe =
      manifest ? skill_verification::decodeManifest(manifest->body) : std::nullopt;
  // An absent service name compares unequal, so it fails here too. The health results already
  // stored are still returned.
  if (!manifestProbe || manifestProbe->service != QStringLiteral("Ondara")) co_return result;
  result.manifestOK = true;
  result.capabilityCount = manifestProbe->capabilities;
  // The version from the health answer wins; the manifest's fills in only when that one is absent.
  if (!result.serviceVersion) result.serviceVersion = manifestProbe->serviceVersion;
  co_return result;
}

}  // namespace ondara::core
