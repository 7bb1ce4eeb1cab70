#include "app/content_view/error_panel.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/shell/shell_state.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {
namespace {

QLabel* wrappingPlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QString rgba(const QColor& color, double opacity) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(opacity);
}

}  // namespace

SidecarErrorView::SidecarErrorView(Inputs inputs, bool darkScheme, QWidget* parent)
    : QFrame(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("SidecarErrorView"));
  const QColor surface = darkScheme ? QColor(28, 34, 45) : QColor(Qt::white);
  const QColor text = darkScheme ? QColor(Qt::white) : QColor(Qt::black);
  setStyleSheet(QStringLiteral("#SidecarErrorView { background: %1; border: 1px solid %2; "
                               "border-radius: 14px; }")
                    .arg(rgba(surface, 0.98), rgba(QColor(Qt::red), darkScheme ? 0.48 : 0.34)));

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(withOpacity(Qt::black, darkScheme ? 0.34 : 0.1));
  shadow->setBlurRadius(16);
  shadow->setOffset(0, 10);
  setGraphicsEffect(shadow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);

  auto* titleRow = new QHBoxLayout();
  // The warning symbol and the title, both red, 14 semibold.
  const QColor red = system_colors::red();
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 15, red));
  titleRow->addWidget(icon, 0, Qt::AlignTop);
  title_ = wrappingPlainLabel(this);
  title_->setText(localizedString(isTextAIError(inputs_.code, inputs_.message, inputs_.suggestion)
                                      ? QStringLiteral("alert.text_ai.error.title")
                                      : QStringLiteral("alert.local_engine.error.title")));
  title_->setFont(kitFont(title_->font(), 14, QFont::DemiBold));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(red, 1)));
  titleRow->addWidget(title_, 1, Qt::AlignTop);
  if (inputs_.dismiss) {
    dismiss_ = new AppModalDismissControl([this] { inputs_.dismiss(); }, this);
    titleRow->addWidget(dismiss_, 0, Qt::AlignTop);
  }
  layout->addLayout(titleRow);

  message_ = wrappingPlainLabel(this);
  message_->setText(inputs_.message);
  message_->setFont(kitFont(message_->font(), 13, QFont::Medium));
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(text, darkScheme ? 0.96 : 0.86)));
  layout->addWidget(message_);

  if (const auto suggestion =
          sidecarErrorText(inputs_.code, QStringLiteral("suggestion"), inputs_.suggestion)) {
    suggestion_ = wrappingPlainLabel(this);
    suggestion_->setText(*suggestion);
    suggestion_->setFont(kitFont(suggestion_->font(), 12, QFont::Medium));
    suggestion_->setStyleSheet(
        QStringLiteral("color: %1;").arg(rgba(text, darkScheme ? 0.66 : 0.7)));
    layout->addWidget(suggestion_);
  }
  if (inputs_.openLogs) {
    logs_ = new QPushButton(localizedString(QStringLiteral("status.service.logs")), this);
    logs_->setFlat(true);
    logs_->setCursor(Qt::PointingHandCursor);
    logs_->setFont(kitFont(logs_->font(), 12, QFont::DemiBold));
    logs_->setStyleSheet(
        QStringLiteral("color: %1; text-align: left; margin-top: 2px;").arg(rgba(red, 1)));
    connect(logs_, &QPushButton::clicked, this, [this] { inputs_.openLogs(); });
    layout->addWidget(logs_, 0, Qt::AlignLeft);
  }
}

QString SidecarErrorView::suggestionText() const {
  return suggestion_ ? suggestion_->text() : QString();
}

void SidecarErrorView::clickDismiss() {
  if (dismiss_) dismiss_->click();
}

void SidecarErrorView::clickLogs() {
  if (logs_) logs_->click();
}

ResidualSidecarBanner::ResidualSidecarBanner(core::AppViewModel& viewModel, AppTheme theme,
                                             QWidget* parent)
    : QFrame(parent), viewModel_(viewModel) {
  setObjectName(QStringLiteral("ResidualSidecarBanner"));
  const QColor accent = accentColor(theme);
  setStyleSheet(QStringLiteral("#ResidualSidecarBanner { background: %1; border: 1px solid %2; "
                               "border-radius: 10px; }")
                    .arg(rgba(accent, 0.12), rgba(accent, 0.28)));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  auto* icon = new QLabel(this);
  icon->setPixmap(symbolIcon(QStringLiteral("exclamationmark.triangle.fill")).pixmap(16, 16));
  layout->addWidget(icon);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  headline_ = wrappingPlainLabel(this);
  QFont headlineFont = headline_->font();
  headlineFont.setBold(true);
  headline_->setFont(headlineFont);
  texts->addWidget(headline_);
  auto* caption = wrappingPlainLabel(this);
  caption->setText(localizedString(QStringLiteral("status.service.residual.other")));
  texts->addWidget(caption);
  layout->addLayout(texts, 1);
  auto* dismiss = new QPushButton(localizedString(QStringLiteral("status.service.dismiss")), this);
  connect(dismiss, &QPushButton::clicked, this, [this] { viewModel_.cleanupResidualSidecar(); });
  layout->addWidget(dismiss);

  connect(&viewModel_, &core::AppViewModel::stateChanged, this,
          [this](const core::SidecarDisplayState& state) { follow(state); });
  follow(viewModel_.state());
}

void ResidualSidecarBanner::clickDismiss() { viewModel_.cleanupResidualSidecar(); }

std::optional<QString> residualSidecarHeadline(
    const std::optional<core::ResidualSidecarInfo>& info) {
  if (!info || info->isOndara) return std::nullopt;
  return localizedString(QStringLiteral("status.service.residual.process")) +
         QStringLiteral(" (PID ") + QString::number(info->pid) + QLatin1Char(')');
}

void ResidualSidecarBanner::follow(const core::SidecarDisplayState& state) {
  const auto headline = residualSidecarHeadline(state.residualSidecarInfo);
  if (headline) headline_->setText(*headline);
  setVisible(headline.has_value());
}

}  // namespace ondara::app
