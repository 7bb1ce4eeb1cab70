#pragma once
// The window's large overlays and the About sheet (the new-voice workflow and the model library
// have their own modules), as placeholders: each takes the inputs the presenter gives it and offers
// its actions as buttons.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/model_library/model_library_overlay.hpp"
#include "app/new_voice/new_voice_workflow_overlay.hpp"
#include "app/shell/modal_state.hpp"
#include "app/ui_kit/jobs_overlay.hpp"
#include "app/voice_library/voice_library_overlay.hpp"
#include "core/api/model_catalog.hpp"

class QVBoxLayout;

namespace ondara::core {
class AppViewModel;
}

namespace ondara::app {

class OverlayPage : public QWidget {
  Q_OBJECT

 public:
  OverlayPage(const QString& titleKey, std::function<void()> close, QWidget* parent = nullptr);

  // The close control.
  void closeOverlay();

 protected:
  QVBoxLayout& body() const { return *body_; }
  // A button running `action` (disabled when it is absent).
  void addAction(const QString& key, std::function<void()> action);

 private:
  std::function<void()> close_;
  QVBoxLayout* body_;
};

class AboutOndaraSheet final : public OverlayPage {
  Q_OBJECT

 public:
  AboutOndaraSheet(core::AppViewModel& viewModel, std::function<void()> close,
                   QWidget* parent = nullptr);
};

}  // namespace ondara::app
