#include "app/settings/text_ai/settings_llm_page.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "app/settings/settings_kit_views.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/system_colors.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// Gives a field the focus from a press on its rounded shape only; a press in a cut-off corner
// goes on to the page behind it. The pointer takes the text-insertion form over that shape only.
class RoundedFieldPress final : public QObject {
 public:
  explicit RoundedFieldPress(QLineEdit& edit) : QObject(&edit), edit_(edit) {
    edit.setFocusPolicy(Qt::TabFocus);
    edit.setMouseTracking(true);
    edit.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &edit_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (!inside(press->position())) {
          press->ignore();
          return true;
        }
        edit_.setFocus(Qt::MouseFocusReason);
        break;
      }
      case QEvent::MouseMove:
        followPointer(static_cast<QMouseEvent*>(event)->position());
        break;
      case QEvent::Enter:
        followPointer(static_cast<QEnterEvent*>(event)->position());
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool inside(const QPointF& pos) const {
    return insideContinuousRoundedRect(QRectF(edit_.rect()), 12, pos.toPoint());
  }
  void followPointer(const QPointF& pos) {
    const Qt::CursorShape shape = inside(pos) ? Qt::IBeamCursor : Qt::ArrowCursor;
    if (edit_.cursor().shape() != shape) edit_.setCursor(shape);
  }

  QLineEdit& edit_;
};

// The fields' own chrome: no system border, 13 pt semibold, 12 and 8 points inside a rounded
// rectangle of radius 12 filled with white at 0.05 and outlined in white at 0.08, or 0.18 while
// the field has the focus (the 1-point outline is part of the inner margins). Its hit area and
// its pointer area are that rectangle.
void useTextAIFieldChrome(QLineEdit& edit) {
  edit.setFrame(false);
  edit.setFont(kitFont(edit.font(), 13, QFont::DemiBold));
  // White at 0.05 behind, its outline at 0.18 with the focus and 0.08 otherwise, on a rounded
  // rectangle with continuous corners (a style sheet's radius draws circular ones). QLineEdit
  // keeps 2 of its own beside the text and 1 above and below it: with the 1-point border, a
  // padding of 9 and 6 makes the 12 and 8.
  edit.setStyleSheet(QStringLiteral(
      "QLineEdit { background: transparent; border: 1px solid transparent; padding: 6px 9px; }"));
  setContinuousSurface(edit, 12, [](const QWidget& field) {
    return SurfaceColors{QColor(255, 255, 255, 13),
                         field.hasFocus() ? QColor(255, 255, 255, 46) : QColor(255, 255, 255, 20)};
  });
  new RoundedFieldPress(edit);
}

QLineEdit* field(const char* placeholderKey, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setPlaceholderText(localizedString(placeholderKey));
  edit->setMinimumWidth(320);
  useTextAIFieldChrome(*edit);
  return edit;
}

// A secondary one-line or wrapping text that follows the appearance.
ElidingLabel* secondaryText(double points, int lines, QWidget* parent) {
  auto* label = new ElidingLabel(parent);
  label->setFont(kitFont(label->font(), points, QFont::Normal));
  label->setMaximumLineCount(lines);
  setFollowingTextColor(*label, settingsSecondaryText);
  return label;
}

// Sets a field's text without reporting it as an edit, keeping the cursor where it can.
void showText(QLineEdit& edit, const QString& text) {
  if (edit.text() == text) return;
  const QSignalBlocker blocker(&edit);
  edit.setText(text);
}

}  // namespace

SettingsLLMPageView::SettingsLLMPageView(TextAIController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), controllerAlive_(&controller) {
  setObjectName(QStringLiteral("SettingsLLMPageView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);

  auto* providerCard = new SettingsCard(localizedString("settings.text_ai.provider.title"), this);
  providerCard->setHeadingIcon(QStringLiteral("brain"), [] { return system_colors::purple(); });
  // Five rows: the label (13 pt bold) at the leading edge, the control 320 points wide at the
  // trailing one.
  const auto providerRow = [providerCard](const char* labelKey, QWidget* control,
                                          QLayout* controls = nullptr) {
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    auto* label = kitTextLabel(localizedString(labelKey), 13, QFont::Bold, currentInk(0.82),
                               providerCard, false);
    setFollowingTextColor(*label, [] { return currentInk(0.82); });
    row->addWidget(label);
    row->addStretch(1);
    if (control) row->addWidget(control);
    if (controls) row->addLayout(controls);
    providerCard->addRow(row);
  };
  auto* source = kitTextLabel(localizedString("settings.text_ai.provider.external_api"), 13,
                              QFont::DemiBold, currentInk(0.82), providerCard, false);
  setFollowingTextColor(*source, [] { return currentInk(0.82); });
  providerRow("settings.text_ai.provider.source", source);
  provider_ = new QComboBox(providerCard);
  provider_->setFixedWidth(320);
  useKitFieldLook(*provider_);
  for (const auto choice : allTextAIExternalProviders()) {
    provider_->addItem(displayName(choice), rawValue(choice));
  }
  providerRow("settings.text_ai.provider.api", provider_);
  auto* keyHolder = new QWidget(providerCard);
  keyHolder->setFixedWidth(320);
  auto* keyRow = new QHBoxLayout(keyHolder);
  keyRow->setContentsMargins(0, 0, 0, 0);
  keyRow->setSpacing(8);
  apiKey_ = field("settings.text_ai.provider.api_key.placeholder", keyHolder);
  apiKey_->setMinimumWidth(0);
  eye_ = new QPushButton(keyHolder);
  eye_->setObjectName(QStringLiteral("TextAIKeyVisibility"));
  eye_->setFlat(true);
  // No chrome: the symbol alone, with no bevel while pressed.
  eye_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  eye_->setFixedSize(28, 24);
  pointingCursor(*eye_);
  keyRow->addWidget(apiKey_, 1);
  keyRow->addWidget(eye_);
  providerRow("settings.text_ai.provider.api_key", keyHolder);
  baseURL_ = field("settings.text_ai.provider.base_url.placeholder", providerCard);
  baseURL_->setFixedWidth(320);
  providerRow("settings.text_ai.provider.base_url", baseURL_);
  modelID_ = field("settings.text_ai.provider.model_id.placeholder", providerCard);
  modelID_->setFixedWidth(320);
  providerRow("settings.text_ai.provider.model_id", modelID_);
  layout->addWidget(providerCard);

  auto* sharing = new SettingsCard(localizedString("settings.text_ai.sharing.title"), this);
  sharing->setHeadingIcon(QStringLiteral("arrow.up.doc"), [] { return system_colors::purple(); });
  disclosure_ = new QLabel(sharing);
  disclosure_->setTextFormat(Qt::PlainText);
  disclosure_->setWordWrap(true);
  setFollowingTextColor(*disclosure_, settingsSecondaryText);
  consent_ = new QCheckBox(localizedString("settings.text_ai.sharing.allow"), sharing);
  consent_->setObjectName(QStringLiteral("TextAISharingConsent"));
  consent_->setFont(kitFont(consent_->font(), 13, QFont::Normal));
  // The disclosure (12 pt, secondary) above the consent, 10 points apart.
  disclosure_->setFont(kitFont(disclosure_->font(), 12, QFont::Normal));
  auto* sharingColumn = new QVBoxLayout();
  sharingColumn->setSpacing(10);
  sharingColumn->addWidget(disclosure_);
  sharingColumn->addWidget(consent_);
  sharing->addRow(sharingColumn);
  layout->addWidget(sharing);

  auto* connection = new SettingsCard(localizedString("settings.text_ai.connection.title"), this);
  connection->setHeadingIcon(QStringLiteral("antenna.radiowaves.left.and.right"));
  auto* row = new QHBoxLayout();
  row->setSpacing(14);
  auto* statusColumn = new QVBoxLayout();
  statusColumn->setSpacing(4);
  status_ = new QLabel(connection);
  status_->setObjectName(QStringLiteral("TextAIConnectionStatus"));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);
  // The hint in 13 pt regular; a test's outcome in the same size, semibold.
  status_->setFont(kitFont(status_->font(), 13, QFont::Normal));
  // A failure's message: 12 pt, secondary, wrapping over at most 3 lines.
  statusDetail_ = secondaryText(12, 3, connection);
  // A success's answer and prompt: 11 pt, secondary, one line each.
  responseLine_ = secondaryText(11, 1, connection);
  responseLine_->setObjectName(QStringLiteral("TextAIResponseLine"));
  sentLine_ = secondaryText(11, 1, connection);
  sentLine_->setObjectName(QStringLiteral("TextAISentLine"));
  // The outcome's symbol takes the weight of its 13 pt semibold text.
  statusMark_ = symbolMark(QString(), 13, QColor(), QFont::DemiBold, connection);
  statusMark_->hide();
  auto* statusLine = new QHBoxLayout();
  statusLine->setSpacing(6);
  statusLine->addWidget(statusMark_, 0, Qt::AlignTop);
  statusLine->addWidget(status_, 1);
  statusColumn->addLayout(statusLine);
  statusColumn->addWidget(statusDetail_);
  statusColumn->addWidget(responseLine_);
  statusColumn->addWidget(sentLine_);
  // The row is top-aligned: the column keeps its lines at the top beside the taller button.
  statusColumn->addStretch(1);
  status_->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  row->addLayout(statusColumn, 1);
  // At least 8 before the button, besides the row's spacing on both sides of it (a spacer takes
  // none of its own).
  row->addSpacing(8 + 14);
  primary_ = settingsActionButton({}, {}, 196, connection, SettingsActionRole::primary);
  primary_->setObjectName(QStringLiteral("TextAIPrimaryAction"));
  row->addWidget(primary_, 0, Qt::AlignTop);
  connection->addRow(row);
  layout->addWidget(connection);

  layout->addWidget(new SettingsInfoPanel(
      QStringLiteral("info.circle"), localizedString("settings.text_ai.provider.api"),
      localizedString("settings.text_ai.provider.not_configured_message"), this));
  layout->addStretch(1);

  connect(provider_, &QComboBox::activated, this, [this](int index) {
    controller_.selectExternalProvider(provider_->itemData(index).toString());
  });
  connect(apiKey_, &QLineEdit::textEdited, this,
          [this](const QString& text) { controller_.setAPIKey(text); });
  connect(baseURL_, &QLineEdit::textEdited, this,
          [this](const QString& text) { controller_.setBaseURL(text); });
  connect(modelID_, &QLineEdit::textEdited, this,
          [this](const QString& text) { controller_.setModelID(text); });
  connect(consent_, &QCheckBox::clicked, this,
          [this](bool checked) { controller_.setSharingConsent(checked); });
  connect(eye_, &QPushButton::clicked, this, [this] { controller_.toggleTextAIKeyVisibility(); });
  connect(primary_, &QPushButton::clicked, this, [this] {
    QPointer<TextAIController> controller(&controller_);
    primaryTask_.start([controller](core::CancelToken) -> QCoro::Task<void> {
      if (controller) co_await controller->runTextAIPrimaryAction();
    });
  });
  connect(&controller_, &TextAIController::changed, this, [this] { refresh(); });
  // The status and the eye take the colours of each appearance switched to.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { refresh(); });
  // The three fields report their focus to the controller, so a click on the page ends editing.
  for (QLineEdit* edit : {apiKey_, baseURL_, modelID_}) edit->installEventFilter(this);
  refresh();

  // Loads the configuration when the page comes on screen, unless it was loaded before.
  if (!controller_.state().prefsLoaded) {
    QPointer<TextAIController> controller(&controller_);
    load_.start([controller](core::CancelToken) -> QCoro::Task<void> {
      if (controller) co_await controller->loadTextAIConfiguration();
    });
  }
}

void SettingsLLMPageView::mousePressEvent(QMouseEvent* event) {
  if (controller_.clearTextAIFieldFocus() && focusWidget()) focusWidget()->clearFocus();
  QWidget::mousePressEvent(event);
}

bool SettingsLLMPageView::eventFilter(QObject* watched, QEvent* event) {
  const bool focus = event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut;
  if (controllerAlive_ && focus) {
    std::optional<TextAIProviderField> field;
    if (watched == apiKey_) field = TextAIProviderField::apiKey;
    if (watched == baseURL_) field = TextAIProviderField::baseURL;
    if (watched == modelID_) field = TextAIProviderField::modelID;
    if (field) {
      if (event->type() == QEvent::FocusIn) {
        controller_.setFocusedField(field);
      } else if (controller_.state().focusedField == field) {
        controller_.setFocusedField(std::nullopt);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void SettingsLLMPageView::showStatusMark(const QString& symbol, const QColor& tint) {
  statusMark_->setProperty("symbol", symbol);
  statusMark_->setPixmap(symbolPixmap(symbol, 13, tint, QFont::DemiBold));
  statusMark_->show();
}

void SettingsLLMPageView::refresh() {
  const auto& state = controller_.state();
  const TextAIPageInputs inputs = controller_.pageInputs();
  {
    const QSignalBlocker blocker(provider_);
    provider_->setCurrentIndex(provider_->findData(state.externalProvider));
  }
  showText(*apiKey_, state.apiKey);
  showText(*baseURL_, state.baseURL);
  showText(*modelID_, state.modelID);
  apiKey_->setEchoMode(state.apiKeyVisible ? QLineEdit::Normal : QLineEdit::Password);
  // The symbol at 13 points in the secondary tone.
  eye_->setIcon(
      QIcon(symbolPixmap(state.apiKeyVisible ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
                         designPixelSize(13), settingsSecondaryText(), QFont::DemiBold)));
  eye_->setIconSize(QSize(designPixelSize(13), designPixelSize(13)));
  eye_->setToolTip(state.apiKeyVisible ? localizedString("settings.text_ai.provider.hide_key")
                                       : localizedString("settings.text_ai.provider.show_key"));
  eye_->setAccessibleName(eye_->toolTip());

  disclosure_->setText(
      localizedFormat(QStringLiteral("settings.text_ai.sharing.disclosure"),
                      consentRecipientName(state.externalProvider, state.baseURL)));
  {
    const QSignalBlocker blocker(consent_);
    consent_->setChecked(controller_.effectiveSharingConsent());
  }
  consent_->setEnabled(state.prefsLoaded && !state.isSaving && !state.isTesting);

  responseLine_->clear();
  responseLine_->hide();
  sentLine_->clear();
  sentLine_->hide();
  if (!state.testResult) {
    statusMark_->hide();
    status_->setText(localizedString(connectionHintKey(inputs)));
    status_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(settingsSecondaryText())));
    statusDetail_->clear();
    statusDetail_->hide();
  } else if (state.testResult->success) {
    const QColor green = system_colors::green();
    showStatusMark(QStringLiteral("checkmark.circle.fill"), green);
    status_->setText(localizedString("settings.text_ai.connection.successful"));
    status_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(styleSheetColor(green)));
    statusDetail_->clear();
    statusDetail_->hide();
    const auto& result = *state.testResult;
    if (result.responsePreview && !result.responsePreview->isEmpty()) {
      responseLine_->setText(QStringLiteral("%1 \"%2\"")
                                 .arg(localizedString("settings.text_ai.connection.response"),
                                      *result.responsePreview));
      responseLine_->show();
    }
    if (result.testPrompt && !result.testPrompt->isEmpty()) {
      sentLine_->setText(
          QStringLiteral("%1 \"%2\"")
              .arg(localizedString("settings.text_ai.connection.sent"), *result.testPrompt));
      sentLine_->show();
    }
  } else {
    const QColor red = system_colors::red();
    showStatusMark(QStringLiteral("xmark.circle.fill"), red);
    status_->setText(localizedString("settings.text_ai.connection.failed"));
    status_->setStyleSheet(
        QStringLiteral("QLabel { color: %1; font-weight: 600; }").arg(styleSheetColor(red)));
    statusDetail_->setText(connectionErrorMessage(
        *state.testResult, [](const QString& key) { return localizedString(key); }));
    statusDetail_->show();
  }

  const TextAIPrimaryButtonState button = primaryButtonState(inputs);
  primary_->setText(localizedString(button.titleKey));
  primary_->setSymbol(button.symbol);
  primary_->setEnabled(button.enabled);
}

}  // namespace ondara::app
