#pragma once
// The Text AI page: the external provider with its key, base URL and model, the sharing consent
// for that endpoint, and the connection row whose one button saves, tests or does both. Every
// value and action belongs to the TextAIController the page is given.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "app/settings/settings_kit_views.hpp"
#include "app/settings/text_ai_controller.hpp"
#include "app/ui_kit/switch_control.hpp"
#include "core/support/task_holder.hpp"

namespace ondara::app {

class SettingsLLMPageView final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsLLMPageView(TextAIController& controller, QWidget* parent = nullptr);

  QComboBox& provider() const { return *provider_; }
  QLineEdit& apiKey() const { return *apiKey_; }
  QPushButton& eyeButton() const { return *eye_; }
  QLineEdit& baseURL() const { return *baseURL_; }
  QLineEdit& modelID() const { return *modelID_; }
  QLabel& disclosure() const { return *disclosure_; }
  QCheckBox& consent() const { return *consent_; }
  // The hint, or the result's heading once a test ran.
  QLabel& status() const { return *status_; }
  QLabel& statusDetail() const { return *statusDetail_; }
  // The two lines under a successful test: the answer and the prompt sent.
  QLabel& responseLine() const { return *responseLine_; }
  QLabel& sentLine() const { return *sentLine_; }
  // The outcome's symbol, hidden before a test ran.
  QLabel& statusMark() const { return *statusMark_; }
  QPushButton& primaryButton() const { return *primary_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  // The symbol before the connection test's outcome.
  void showStatusMark(const QString& symbol, const QColor& tint);

  TextAIController& controller_;
  // The controller may go before the page: a window closed with a field focused still reports
  // the focus leaving while its owner is taken down.
  QPointer<TextAIController> controllerAlive_;
  QComboBox* provider_;
  QLineEdit* apiKey_;
  QPushButton* eye_;
  QLineEdit* baseURL_;
  QLineEdit* modelID_;
  QLabel* disclosure_;
  QCheckBox* consent_;
  QLabel* status_;
  QLabel* statusMark_;
  QLabel* statusDetail_;
  QLabel* responseLine_;
  QLabel* sentLine_;
  SettingsActionButton* primary_;
  core::TaskHolder load_;
  core::TaskHolder primaryTask_;
};

}  // namespace ondara::app
