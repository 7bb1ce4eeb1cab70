#include "app/ui_kit/startup_welcome_view.hpp"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

QString phaseKey(core::SidecarPhase phase) {
  switch (phase) {
    case core::SidecarPhase::stopped:
      return QStringLiteral("startup.status.pill.stopped");
    case core::SidecarPhase::starting:
      return QStringLiteral("startup.status.pill.starting");
    case core::SidecarPhase::running:
      return QStringLiteral("startup.status.pill.running");
    case core::SidecarPhase::connectedExternal:
      return QStringLiteral("startup.status.pill.connected");
    case core::SidecarPhase::unavailable:
      return QStringLiteral("startup.status.pill.unavailable");
    case core::SidecarPhase::exited:
      return QStringLiteral("startup.status.pill.exited");
  }
  return QStringLiteral("startup.status.pill.stopped");
}

QLabel* plainLabel(QWidget* parent, Qt::Alignment alignment = Qt::AlignCenter) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(alignment);
  label->setWordWrap(true);
  return label;
}

QPushButton* actionButton(const QString& key, const std::function<void()>& action,
                          QWidget* parent) {
  auto* button = new QPushButton(localizedString(key), parent);
  QObject::connect(button, &QPushButton::clicked, parent, [action] {
    if (action) action();
  });
  return button;
}

}  // namespace

StartupWelcomeView::StartupWelcomeView(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("StartupWelcomeView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(48, 48, 48, 48);
  layout->setSpacing(14);
  layout->addStretch(2);

  auto* title = plainLabel(this);
  title->setText(localizedString(QStringLiteral("startup.welcome.title")));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 2.6);
  titleFont.setBold(true);
  title->setFont(titleFont);
  layout->addWidget(title);

  auto* subtitle = plainLabel(this);
  subtitle->setText(localizedString(QStringLiteral("startup.welcome.subtitle")));
  layout->addWidget(subtitle);

  status_ = plainLabel(this);
  QFont statusFont = status_->font();
  statusFont.setBold(true);
  status_->setFont(statusFont);
  layout->addWidget(status_);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(360);
  layout->addWidget(progress_, 0, Qt::AlignHCenter);

  address_ = plainLabel(this);
  layout->addWidget(address_);
  counts_ = plainLabel(this);
  layout->addWidget(counts_);

  error_ = plainLabel(this);
  error_->setStyleSheet(QStringLiteral("color: #e5484d;"));
  error_->setContentsMargins(120, 0, 120, 0);
  layout->addWidget(error_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  retry_ = actionButton(QStringLiteral("startup.action.retry"), actions_.retry, this);
  buttons->addWidget(retry_);
  buttons->addWidget(
      actionButton(QStringLiteral("startup.action.open_settings"), actions_.openSettings, this));
  buttons->addWidget(
      actionButton(QStringLiteral("startup.action.open_logs"), actions_.openLogs, this));
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(3);

  setInputs(inputs_);
}

void StartupWelcomeView::setInputs(const Inputs& inputs) {
  inputs_ = inputs;
  status_->setText(localizedString(phaseKey(inputs.phase)));
  address_->setText(inputs.baseURL.isEmpty() ? QString() : inputs.baseURL.toString());
  counts_->setText(inputs.hasLoadedModelCatalog
                       ? localizedFormat(QStringLiteral("startup.welcome.counts"),
                                         QString::number(inputs.modelCount),
                                         QString::number(inputs.voiceCount),
                                         QString::number(inputs.historyCount))
                       : QString());
  QString error = inputs.errorMessage.value_or(QString());
  if (inputs.suggestion && !inputs.suggestion->trimmed().isEmpty()) {
    error += QLatin1Char('\n') + inputs.suggestion->trimmed();
  }
  error_->setText(error);
  error_->setVisible(!error.isEmpty());
  const bool failed =
      inputs.phase == core::SidecarPhase::unavailable || inputs.phase == core::SidecarPhase::exited;
  retry_->setVisible(failed);
  progress_->setVisible(!failed);
}

}  // namespace ondara::app
