#pragma once
// The square logo of an agent tool from the resource bundle's "AgentLogos" (Pi has a dark
// variant), or a symbol when there is no image. Loaded images are shared by every view.

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>

#include "core/agent/agent_skill_targets.hpp"

namespace ondara::app {

// The logo's file in `bundle`: AgentLogos/<name>.<ext>, else <name>.<ext>; none when missing.
std::optional<QString> agentLogoPath(core::OndaraAgentSkillTarget target, bool dark,
                                     const QString& bundle);
// The loaded logo, from one process-wide cache; none when missing or unreadable (tried again
// next time).
std::optional<QImage> agentLogoImage(core::OndaraAgentSkillTarget target, bool dark,
                                     const QString& bundle);
// "folder.badge.gearshape" for sharedAgents, "cpu" otherwise.
QString agentLogoFallbackSymbol(core::OndaraAgentSkillTarget target);

class AgentSkillLogoView : public QWidget {
 public:
  // `bundle`: where the logos lie; empty: the application's resource bundle.
  AgentSkillLogoView(core::OndaraAgentSkillTarget target, int size, QWidget* parent = nullptr,
                     QString bundle = QString());

  QSize sizeHint() const override { return {size_, size_}; }
  // Whether the view shows the image (false: the symbol).
  bool showsImage() const;
  // The dark scheme follows the palette's window colour.
  bool isDark() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  core::OndaraAgentSkillTarget target_;
  int size_;
  QString bundle_;
};

}  // namespace ondara::app
