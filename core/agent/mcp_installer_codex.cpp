#include "core/agent/mcp_installer_codex.hpp"

#include <QDir>

#include "core/agent/mcp_installer_error.hpp"
#include "core/support/child_process.hpp"

namespace ondara::core::codex_mcp {

using Json = nlohmann::json;

// The Homebrew and application-bundle folders of other systems do not exist here.
std::optional<QString> codexExecutable(const QString& homeDirectory,
                                       const Environment& environment) {
  QStringList folders =
      environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
  folders << QDir::cleanPath(homeDirectory + QStringLiteral("/.local/bin"))
          << QStringLiteral("/usr/local/bin");
  for (const QString& folder : folders) {
    const QString candidate = folder + QStringLiteral("/codex");
    if (ChildProcess::isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<Json> entryInList(const QByteArray& output) {
  const Json list = Json::parse(output.constData(), output.constData() + output.size());
  if (!list.is_array())
    throw OndaraMCPInstallerError(OndaraMCPInstallerError::Code::configurationInvalid);
  for (const Json& item : list) {
    if (!item.is_object()) {
      throw OndaraMCPInstallerError(OndaraMCPInstallerError::Code::configurationInvalid);
    }
  }
  for (const Json& item : list) {
    const auto name = item.find("name");
    if (name == item.end() || *name != "ondara") continue;
    const auto transport = item.find("transport");
    if (transport == item.end() || !transport->is_object() ||
        transport->value("type", Json()) != "stdio") {
      return Json{{"url", "conflict"}};
    }
    Json entry = {{"command", transport->value("command", Json(""))},
                  {"args", transport->value("args", Json::array())},
                  {"env", transport->value("env", Json::object())}};
    const auto enabled = item.find("enabled");
    if (enabled != item.end() && *enabled == false) entry["enabled"] = false;
    return entry;
  }
  return std::nullopt;
}

QStringList writeArguments(const std::optional<Json>& entry) {
  if (!entry) return {QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("ondara")};
  QStringList arguments{QStringLiteral("mcp"), QStringLiteral("add"), QStringLiteral("ondara")};
  const Json env = entry->value("env", Json::object());
  for (auto it = env.begin(); it != env.end(); ++it) {  // keys ascending
    arguments << QStringLiteral("--env")
              << QString::fromStdString(it.key()) + QLatin1Char('=') +
                     QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
  }
  arguments << QStringLiteral("--")
            << QString::fromStdString(entry->value("command", std::string()));
  return arguments;
}

}  // namespace ondara::core::codex_mcp
