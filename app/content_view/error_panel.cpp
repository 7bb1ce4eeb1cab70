/*
 * Builds two message cards: an error card whose texts are settled once from the inputs given to
 * its constructor, and a residual-process banner that keeps following the view model's state. In
 * both, the constructor creates the child widgets and followAppearance paints them; it runs once
 * when the children exist and again on each appearance change. The error card hands clicks to
 * callbacks in its inputs, while the banner asks the view model for a cleanup and waits for a new
 * state to hide it.
 */
#include "app/content_view/error_panel.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/shell/shell_state.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/composition/app_view_model.hpp"

namespace ondara::app {
namespace {

// Plain text is forced because QLabel otherwise guesses the format, and a message containing
// markup would be rendered as rich text instead of shown literally.
QLabel* wrappingPlainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Writes a colour for a style sheet with opacity as a fraction; the colour's own alpha is ignored.
// White at 0.96 gives "rgba(255, 255, 255, 0.96)".
QString rgba(const QColor& color, double opacity) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(opacity);
}

}  // namespace

SidecarErrorView::SidecarErrorView(Inputs inputs, QWidget* parent)
    : QFrame(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("SidecarErrorView"));
  // The widget takes ownership of the effect and can hold only one. Installing another on this
  // card would delete this one, which followAppearance still recolours.
  shadow_ = new QGraphicsDropShadowEffect(this);
  shadow_->setBlurRadius(16);
  shadow_->setOffset(0, 10);
  setGraphicsEffect(shadow_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);

  auto* titleRow = new QHBoxLayout();
  // The warning symbol and the title, both red, 14 semibold.
  icon_ = new QLabel(this);
  titleRow->addWidget(icon_, 0, Qt::AlignTop);
  title_ = wrappingPlainLabel(this);
  // The title depends on how the code, message and suggestion together are classified: a text AI
  // error gets its own title, anything else the local engine title.
  title_->setText(localizedString(
      OndaraAppAlert::isTextAIError(inputs_.code, inputs_.message, inputs_.suggestion)
          ? QStringLiteral("alert.text_ai.error.title")
          : QStringLiteral("alert.local_engine.error.title")));
  title_->setFont(kitFont(title_->font(), 14, QFont::DemiBold));
  titleRow->addWidget(title_, 1, Qt::AlignTop);
  // Without a dismiss callback there is no control at all, so an empty std::function is never
  // called from here.
  if (inputs_.dismiss) {
    dismiss_ = new AppModalDismissControl([this] { inputs_.dismiss(); }, this);
    titleRow->addWidget(dismiss_, 0, Qt::AlignTop);
  }
  layout->addLayout(titleRow);

  message_ = wrappingPlainLabel(this);
  message_->setText(inputs_.message);
  message_->setFont(kitFont(message_->font(), 13, QFont::Medium));
  layout->addWidget(message_);

  // The lookup gets both the error code and the raw suggestion. When it yields nothing no label is
  // made, which is why later uses test suggestion_ first.
  if (const auto suggestion =
          sidecarErrorText(inputs_.code, QStringLiteral("suggestion"), inputs_.suggestion)) {
    suggestion_ = wrappingPlainLabel(this);
    suggestion_->setText(*suggestion);
    suggestion_->setFont(kitFont(suggestion_->font(), 12, QFont::Medium));
    layout->addWidget(suggestion_);
  }
  if (inputs_.openLogs) {
    logs_ = new QPushButton(localizedString(QStringLiteral("status.service.logs")), this);
    logs_->setFlat(true);
    logs_->setCursor(Qt::PointingHandCursor);
    logs_->setFont(kitFont(logs_->font(), 12, QFont::DemiBold));
    connect(logs_, &QPushButton::clicked, this, [this] { inputs_.openLogs(); });
    layout->addWidget(logs_, 0, Qt::AlignLeft);
  }
  // Passing this as the context ends the connection when the card is destroyed. The direct call
  // below must stay after the children are created, since it paints the icon, title and message
  // without a check.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  followAppearance();
}

void SidecarErrorView::followAppearance() {
  // Any scheme other than light counts as dark. The message text, for example, becomes white at
  // 0.96 in dark and black at 0.86 in light.
  const bool dark = currentColorScheme() != ColorScheme::light;
  const QColor surface = dark ? QColor(28, 34, 45) : QColor(Qt::white);
  const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
  const QColor red = system_colors::red();
  // The fill and the red outline are one rounded rectangle with continuous corners; the card's
  // content lies inside its padding, within that shape.
  setContinuousSurface(*this, 14, withOpacity(surface, 0.98), withOpacity(red, dark ? 0.48 : 0.34));
  shadow_->setColor(withOpacity(Qt::black, dark ? 0.34 : 0.1));
  // The symbol takes the title's 14 semibold.
  icon_->setPixmap(
      symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 14, red, QFont::DemiBold));
  title_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(red, 1)));
  message_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(text, dark ? 0.96 : 0.86)));
  if (suggestion_) {
    suggestion_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(text, dark ? 0.66 : 0.7)));
  }
  if (logs_) {
    // A plain button: the title alone, no bezel at rest or pressed.
    logs_->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; "
                                        "margin-top: 2px; border: none; background: transparent; "
                                        "padding: 0px; }")
                             .arg(rgba(red, 1)));
  }
}

// Empty when the card has no suggestion label.
QString SidecarErrorView::suggestionText() const {
  return suggestion_ ? suggestion_->text() : QString();
}

// Goes through the control itself, so it takes the same path as a user's click; without a control
// it does nothing.
void SidecarErrorView::clickDismiss() {
  if (dismiss_) dismiss_->click();
}

void SidecarErrorView::clickLogs() {
  if (logs_) logs_->click();
}

ResidualSidecarBanner::ResidualSidecarBanner(core::AppViewModel& viewModel, QWidget* parent)
    : QFrame(parent), viewModel_(viewModel) {
  setObjectName(QStringLiteral("ResidualSidecarBanner"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  icon_ = new QLabel(this);
  layout->addWidget(icon_);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(2);
  // The platform's headline style (13 bold) and caption style (10).
  headline_ = wrappingPlainLabel(this);
  headline_->setFont(kitFont(headline_->font(), 13, QFont::Bold));
  texts->addWidget(headline_);
  caption_ = wrappingPlainLabel(this);
  caption_->setObjectName(QStringLiteral("residualCaption"));
  caption_->setText(localizedString(QStringLiteral("status.service.residual.other")));
  caption_->setFont(kitFont(caption_->font(), 10));
  texts->addWidget(caption_);
  layout->addLayout(texts, 1);
  // A bordered button of small control size.
  auto* dismiss = new QPushButton(localizedString(QStringLiteral("status.service.dismiss")), this);
  dismiss->setObjectName(QStringLiteral("residualDismiss"));
  dismiss->setFont(kitFont(dismiss->font(), 11));
  dismiss->setStyleSheet(QStringLiteral("QPushButton { padding: 2px 8px; }"));
  // The click does not hide the banner. It stays until the view model reports a state for which
  // residualSidecarHeadline returns nothing.
  connect(dismiss, &QPushButton::clicked, this, [this] { viewModel_.cleanupResidualSidecar(); });
  layout->addWidget(dismiss);

  connect(&viewModel_, &core::AppViewModel::stateChanged, this,
          [this](const core::SidecarDisplayState& state) { follow(state); });
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  followAppearance();
  // The signal covers only later changes, so the present state is read once here to set the first
  // headline and visibility.
  follow(viewModel_.state());
}

void ResidualSidecarBanner::followAppearance() {
  // The fill and outline come from the theme's accent, so they change with the theme, while the
  // warning symbol stays yellow.
  const QColor accent = AppearanceContext::shared().themePalette().accent;
  setContinuousSurface(*this, 10, withOpacity(accent, 0.12), withOpacity(accent, 0.28));
  // The symbol takes the body font it stands in: 13, regular.
  icon_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                system_colors::yellow(), QFont::Normal));
  setTextColor(*headline_, tones::strongText(currentColorScheme()));
  setTextColor(*caption_, tones::secondaryText(currentColorScheme()));
}

void ResidualSidecarBanner::clickDismiss() { viewModel_.cleanupResidualSidecar(); }

// Decides both whether the banner shows and what it says: no value when there is no residual
// process or when it is marked as Ondara's own. For another process with pid 4321 the localized
// text is followed by " (PID 4321)".
std::optional<QString> residualSidecarHeadline(
    const std::optional<core::ResidualSidecarInfo>& info) {
  if (!info || info->isOndara) return std::nullopt;
  return localizedString(QStringLiteral("status.service.residual.process")) +
         QStringLiteral(" (PID ") + QString::number(info->pid) + QLatin1Char(')');
}

void ResidualSidecarBanner::follow(const core::SidecarDisplayState& state) {
  const auto headline = residualSidecarHeadline(state.residualSidecarInfo);
  // With no headline the old text is left in place, which is harmless to the display because the
  // next line hides the whole banner.
  if (headline) headline_->setText(*headline);
  setVisible(headline.has_value());
}

}  // namespace ondara::app
