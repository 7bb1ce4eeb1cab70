#pragma once
// The engine error card of the window's bottom-right corner and the one-line banner about a
// leftover engine process.

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <optional>

#include "app/ui_kit/theme.hpp"
#include "core/engine_control/sidecar_managing.hpp"

namespace ondara::core {
class AppViewModel;
struct SidecarDisplayState;
}  // namespace ondara::core

namespace ondara::app {

class SidecarErrorView final : public QFrame {
  Q_OBJECT

 public:
  struct Inputs {
    std::optional<QString> code;
    QString message;
    std::optional<QString> suggestion;
    // Absent: no close control, no logs button.
    std::function<void()> dismiss;
    std::function<void()> openLogs;
  };

  // Its colours follow the appearance.
  explicit SidecarErrorView(Inputs inputs, QWidget* parent = nullptr);

  QString titleText() const { return title_->text(); }
  QString messageText() const { return message_->text(); }
  // Empty when the suggestion line is left out.
  QString suggestionText() const;
  bool hasDismissControl() const { return dismiss_ != nullptr; }
  bool hasLogsButton() const { return logs_ != nullptr; }
  void clickDismiss();
  void clickLogs();

 private:
  void followAppearance();

  Inputs inputs_;
  QGraphicsDropShadowEffect* shadow_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* message_;
  QLabel* suggestion_ = nullptr;
  QAbstractButton* dismiss_ = nullptr;
  QPushButton* logs_ = nullptr;
};

// The banner's headline for a leftover process; none when no banner is shown (no process, or
// one whose engine answers at the configured address).
std::optional<QString> residualSidecarHeadline(
    const std::optional<core::ResidualSidecarInfo>& info);

// Shown while the display state records a leftover engine process that is not an engine
// answering at the configured address; its only action forgets the finding.
class ResidualSidecarBanner final : public QFrame {
  Q_OBJECT

 public:
  // Tinted with the accent of the theme shown, again at every change.
  explicit ResidualSidecarBanner(core::AppViewModel& viewModel, QWidget* parent = nullptr);

  QString headlineText() const { return headline_->text(); }
  void clickDismiss();

 private:
  void follow(const core::SidecarDisplayState& state);
  void followAppearance();

  core::AppViewModel& viewModel_;
  QLabel* icon_;
  QLabel* headline_;
  QLabel* caption_;
};

}  // namespace ondara::app
