#pragma once
// The developer card of the Agent API screen: the discovery block (four GET routes with copy
// buttons and a copy of the engine's slim manifest) and one card per capability with its route,
// answer style, methods and a curl example to copy.

#include <QList>

#include "app/agent_api_status_view/service_panels.hpp"
#include "core/api/engine_status.hpp"

namespace ondara::app {

class AgentAPICapabilitiesPanel final : public AgentAPIPanel {
  Q_OBJECT

 public:
  AgentAPICapabilitiesPanel(AgentAPIPanelContext context,
                            QList<core::AgentCapabilityManifestItem> items =
                                core::AgentCapabilityManifestItem::productCapabilities(),
                            QWidget* parent = nullptr);

  void copyEndpointURL(const QString& path);
  // Copies the engine's slim manifest exactly as it answers; nothing while it is not ready.
  void copySlimManifest();
  QString exampleSnippet(const core::AgentCapabilityManifestItem& item) const;
  void copyExample(const core::AgentCapabilityManifestItem& item);

  AgentAPICompactButton* slimManifestButton() const { return slim_; }
  QLabel* discoveryHint() const { return hint_; }

 private:
  QWidget* endpointChip(const QString& title, const QString& path);
  QWidget* capabilityCard(const core::AgentCapabilityManifestItem& item);
  void sync();

  AgentAPIPanelContext context_;
  AgentAPICompactButton* slim_;
  QLabel* hint_;
};

}  // namespace ondara::app
