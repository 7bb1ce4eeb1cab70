#pragma once
// What the Agent API screen's hand-connection panels show and copy, free of widgets: the engine
// address without its slashes, the status colour and readiness of an engine phase, the MCP
// registration command, the discovery routes, the capability cards' texts and their examples.

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>

#include "core/agent/manifest_snippets.hpp"
#include "core/api/engine_status.hpp"
#include "core/viewmodel/display_records.hpp"

namespace ondara::app::agent_api_panels {

// The base URL's absolute text with every leading and trailing "/" removed.
QString serviceURLText(const QUrl& baseURL);
// `serviceURLText` followed by `path` unchanged (it begins with "/"); nothing is encoded.
QString endpointURL(const QUrl& baseURL, const QString& path);

// Running and connected engines count as ready.
bool isEngineReady(core::SidecarPhase phase);
enum class StatusTone { secondary, orange, green };
StatusTone statusTone(core::SidecarPhase phase);
QColor statusColor(core::SidecarPhase phase);

// "claude mcp add ondara -- '<launcher path>'", the path quoted as one shell word.
QString mcpAddCommand(const QString& launcherPath);

// The discovery block's four GET routes, in order.
struct EndpointChip {
  QString titleKey;
  QString path;
};
const QList<EndpointChip>& discoveryEndpoints();

// A card's title and description: the texts of the three known ids' keys, else the item's own.
QString capabilityTitle(const core::AgentCapabilityManifestItem& item);
QString capabilityDescription(const core::AgentCapabilityManifestItem& item);
QString capabilityIcon(const QString& capabilityID);
bool isKnownCapability(const QString& capabilityID);
core::AgentManifestExampleTarget exampleTarget(const QString& capabilityID);
// The curl example of a card, against `serviceURLText(baseURL)`.
QString exampleSnippet(const core::AgentCapabilityManifestItem& item, const QUrl& baseURL,
                       const core::AgentManifestSnippetContext& context,
                       const QString& stateDirectory);

}  // namespace ondara::app::agent_api_panels
