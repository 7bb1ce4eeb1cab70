#pragma once
// The three silence detection menus of the review panel's silence tab: minimum duration,
// threshold and kept context. Picking an option stores it at once; nothing else happens.

#include <QToolButton>
#include <QWidget>

#include "core/settings/settings.hpp"

namespace ondara::app {

class SilenceParameterMenus final : public QWidget {
  Q_OBJECT

 public:
  explicit SilenceParameterMenus(core::UserDefaults& defaults, QWidget* parent = nullptr);

  QToolButton* minimumButton() const { return minimum_; }
  QToolButton* thresholdButton() const { return threshold_; }
  QToolButton* keepContextButton() const { return keepContext_; }
  // Re-reads the stored values into the closed labels.
  void refresh();

 private:
  QToolButton* addMenu(const QString& titleKey, const QList<qint64>& options,
                       const std::function<void(qint64)>& pick);

  core::UserDefaults& defaults_;
  QToolButton* minimum_ = nullptr;
  QToolButton* threshold_ = nullptr;
  QToolButton* keepContext_ = nullptr;
};

}  // namespace ondara::app
