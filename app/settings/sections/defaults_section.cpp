/*
 * Builds the Defaults page from top to bottom: an info panel, a card with one row for each
 * starting model, and a footer card with the reset button and its message. The model rows come
 * from a small local table whose entries point at the members to fill and the actions to run, so
 * one loop builds both. The page changes no settings itself; its buttons call the functions passed
 * in Inputs, and an empty function makes its button do nothing. Later changes of the model titles
 * arrive through setModelTitles.
 */
#include "app/settings/sections/defaults_section.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// The closing card of the page: its button, then its message.
class SettingsFooterCard final : public QFrame {
 public:
  // The inks are looked up while painting, so a change of appearance needs no more than a repaint.
  explicit SettingsFooterCard(QWidget* parent) : QFrame(parent) {
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  // The base class is not called, so QFrame draws no frame of its own around the surface.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The contrast ink: white in the dark appearance, black in the light one.
    paintRoundedSurface(painter, QRectF(rect()), 14, currentInk(0.045), currentInk(0.08));
  }
};

// A wrapping text that prefers its one-line width: one line while the row has room for it,
// wrapped only when it has not.
class FooterMessage final : public QLabel {
 public:
  using QLabel::QLabel;
  // A wrapping QLabel would by itself suggest a narrower, wrapped size. Here the width is that of
  // the unbroken text plus one pixel and the side margins: a text 300 wide with margins of 0 asks
  // for 301. The height is the one that belongs to that width.
  QSize sizeHint() const override {
    const QMargins margins = contentsMargins();
    const int oneLine =
        fontMetrics().horizontalAdvance(text()) + 1 + margins.left() + margins.right();
    return {oneLine, heightForWidth(oneLine)};
  }
};

}  // namespace

// The inputs are moved into the member first, so the body has to read inputs_; the parameter is
// left in a moved-from state.
SettingsDefaultsSectionView::SettingsDefaultsSectionView(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("SettingsDefaultsSectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);

  info_ =
      new SettingsInfoPanel(QStringLiteral("slider.horizontal.3"),
                            localizedString("settings.privacy.workspace.description"),
                            localizedString("settings.privacy.workspace.preferences_note"), this);
  layout->addWidget(info_);

  auto* models = new SettingsCard(localizedString("settings.privacy.workspace.title"), this);
  models->setHeadingIcon(QStringLiteral("waveform"));
  struct Row {
    const char* icon;
    const char* titleKey;
    QString model;
    const char* buttonKey;
    int buttonWidth;
    // Points into inputs_, and the two fields below point at members of the view. The click
    // handler copies this pointer, which stays valid after the local table is gone because inputs_
    // lives as long as the view.
    std::function<void()>* action;
    QPushButton** button;
    QLabel** modelLabel;
  };
  const Row rows[] = {
      {"waveform", "settings.info.speech_starts_from", inputs_.selectedSpeechModelTitle,
       "settings.storage.related.open_model_library", 190, &inputs_.openModelLibrary,
       &modelLibrary_, &speechModel_},
      {"captions.bubble", "settings.info.transcribe_starts_from",
       inputs_.selectedTranscriptionModelTitle, "settings.text_ai.connection.hint", 210,
       &inputs_.openAgentAPI, &agentAPI_, &transcriptionModel_},
  };
  for (const Row& row : rows) {
    // The first row has the address of the array itself and gets no divider, so two rows give one
    // divider between them.
    if (&row != rows) models->rows().addWidget(settingsDivider(models));
    auto* line = new QHBoxLayout();
    line->setSpacing(14);
    // The tile takes the accent of each theme chosen while the page is open.
    auto* badge = settingsIconBadge(QString::fromLatin1(row.icon), currentAccentColor(), models);
    followAppearance(*badge, [badge] { tintSettingsIconBadge(*badge, currentAccentColor()); });
    line->addWidget(badge);
    // The model's title follows the catalogue: hidden while there is none.
    auto* texts = settingsRowTexts(localizedString(row.titleKey), QStringLiteral(" "), models);
    // Relies on settingsRowTexts placing the second text as item 1 and as a QLabel; with another
    // widget there the cast gives null and the next line dereferences it.
    auto* model = qobject_cast<QLabel*>(texts->itemAt(1)->widget());
    model->setObjectName(QStringLiteral("SettingsDefaultsModelTitle"));
    *row.modelLabel = model;
    line->addLayout(texts, 1);
    auto* button =
        settingsActionButton(QString::fromLatin1(row.buttonKey),
                             QStringLiteral("arrow.up.forward.app"), row.buttonWidth, models);
    line->addWidget(button);
    *row.button = button;
    models->addRow(line);
    // The function is tested at each click, since calling an empty std::function throws.
    connect(button, &QPushButton::clicked, this, [action = row.action] {
      if (*action) (*action)();
    });
  }
  layout->addWidget(models);
  // Has to follow the loop, which sets the two label pointers used here. It replaces the single
  // space each label was created with.
  setModelTitles(inputs_.selectedSpeechModelTitle, inputs_.selectedTranscriptionModelTitle);

  auto* footer = new SettingsFooterCard(this);
  footer->setObjectName(QStringLiteral("SettingsFooterAction"));
  auto* footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(14, 14, 14, 14);
  // The platform's default spacing of a row.
  footerRow->setSpacing(8);
  reset_ = settingsActionButton(QStringLiteral("settings.reset.description"),
                                QStringLiteral("arrow.counterclockwise"), 250, footer);
  reset_->setObjectName(QStringLiteral("ResetSettingsButton"));
  reset_->setToolTip(localizedString("settings.confirmation.reset.action"));
  footerRow->addWidget(reset_);
  auto* scope = new FooterMessage(localizedString("settings.confirmation.reset.scope"), footer);
  scope->setObjectName(QStringLiteral("SettingsFooterMessage"));
  scope->setTextFormat(Qt::PlainText);
  // Needed for the message to break into lines when the row is narrower than its one-line width.
  scope->setWordWrap(true);
  setFollowingTextColor(*scope, settingsSecondaryText);
  scope->setFont(kitFont(scope->font(), 12, QFont::Medium));
  // The spacer pushes the message to the trailing end; its lines stay aligned leading.
  scope->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  footerRow->addStretch(1);
  footerRow->addWidget(scope);
  layout->addWidget(footer);
  layout->addStretch(1);

  // A click calls the reset function straight away; no question is asked here, so any confirmation
  // has to happen inside that function.
  connect(reset_, &QPushButton::clicked, this, [this] {
    if (inputs_.resetSettings) inputs_.resetSettings();
  });
}

// An empty title hides its label, so no blank line is left under the row's title, and a later
// title that is not empty shows it again. The titles kept in inputs_ are not updated and remain
// those given at construction.
void SettingsDefaultsSectionView::setModelTitles(const QString& speech,
                                                 const QString& transcription) {
  const auto show = [](QLabel& label, const QString& title) {
    label.setText(title);
    label.setVisible(!title.isEmpty());
  };
  show(*speechModel_, speech);
  show(*transcriptionModel_, transcription);
}

}  // namespace ondara::app
