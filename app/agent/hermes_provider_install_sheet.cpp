/*
 * Builds the sheet in which speech and transcription choices are made before the Hermes provider
 * is installed. The constructor lays out a header, a scrolling body and a footer, and the controls
 * in them write to draft_ or call the actions passed in. A change of model runs draftChanged(),
 * which normalises the draft and then rebuilds the transcription row; a change of transcription
 * language only rebuilds. rowToShow() computes the row's content without widgets, and shownRow_
 * keeps what was last built, so that newly published model lists cause a rebuild only when the
 * content differs.
 */
#include "app/agent/hermes_provider_install_sheet.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>

#include "app/shell/modal_state.hpp"
#include "app/speech_inspector/language_controls.hpp"
#include "app/speech_inspector/model_chooser_sheet.hpp"
#include "app/speech_inspector/model_voice_selection_view.hpp"
#include "app/speech_inspector/speech_kit_views.hpp"
#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// The sheet, its card and the height query in SheetBodyScrollArea share this width; if they
// differed, wrapped text would be measured at the wrong width.
constexpr int kSheetWidth = 760;

// Asks for its content's full height at the sheet's width, so the sheet opens as tall as its
// content up to the card's 720 (a scroll area's own hint stops at 24 lines of text).
class SheetBodyScrollArea final : public QScrollArea {
 public:
  // Content with wrapping text is asked for its height at the sheet's width, as its plain hint may
  // assume another one. Before a widget is set, the base hint stands.
  QSize sizeHint() const override {
    QSize hint = QScrollArea::sizeHint();
    if (const QWidget* content = widget()) {
      const int height = content->hasHeightForWidth() ? content->heightForWidth(kSheetWidth)
                                                      : content->sizeHint().height();
      hint.setHeight(height);
    }
    return hint;
  }

 protected:
  // A change of the content's height changes this hint too.
  bool eventFilter(QObject* watched, QEvent* event) override {
    // QScrollArea already filters the events of its widget, so nothing needs installing here.
    // updateGeometry() makes the surrounding layout ask for the hint again, and the event still
    // goes on to the base class, which resizes the content.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

// 42 × 42, radius 12: the gradient square with "shippingbox" in its centre.
class TranscriptionAvatar final : public QWidget {
 public:
  explicit TranscriptionAvatar(QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("hermes.sttAvatar"));
    setFixedSize(42, 42);
    // The colours are read during painting, so a repaint is enough to follow a new look.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
            [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const HermesAvatarColors colors = hermesTranscriptionAvatarColors(
        AppearanceContext::shared().themePalette().accent, AppearanceContext::shared().scheme());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), 12);
    QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
    gradient.setColorAt(0, colors.start);
    gradient.setColorAt(1, colors.end);
    painter.fillPath(shape, gradient);
    // Dividing by 2.0 keeps the half: a symbol of 17 in a square of 42 starts at 12.5, where
    // integer division would shift it to 12.
    painter.drawPixmap(QPointF((width() - 17) / 2.0, (height() - 17) / 2.0),
                       symbolPixmap(QStringLiteral("shippingbox"), 17, colors.symbol, QFont::Bold));
  }
};

// No transcription model offered: the tray and the hint on a faint outlined surface.
QWidget* noTranscriptionModelRow() {
  // Created without a parent; the layout that receives the returned widget adopts it.
  QFrame* surface = overlay::panel(nullptr, 12, 0.025, 0.08);
  auto* row = new QHBoxLayout(surface);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(10);
  auto* tray = new QLabel(surface);
  // The tray stands beside the medium text, not in it: the regular weight.
  tray->setPixmap(
      symbolPixmap(QStringLiteral("tray"), 13, overlay::secondaryColor(), QFont::Normal));
  tray->setContentsMargins(0, 1, 0, 0);
  row->addWidget(tray, 0, Qt::AlignTop);
  QLabel* text = overlay::secondaryLabel(
      localizedString(QStringLiteral("agent_api.plugin.configure.stt_engine_empty")), 13, surface);
  text->setObjectName(QStringLiteral("sttEngineEmpty"));
  row->addWidget(text, 1);
  return surface;
}

}  // namespace

// The first colour follows the theme's accent, while the other two depend on the scheme alone.
HermesAvatarColors hermesTranscriptionAvatarColors(const QColor& accent, ColorScheme scheme) {
  // The platform's indigo of each appearance.
  const QColor indigo = scheme == ColorScheme::light ? QColor(88, 86, 214) : QColor(94, 92, 230);
  return {withOpacity(accent, 0.7), withOpacity(indigo, 0.68),
          withOpacity(adaptiveForegroundColor(scheme), 0.92)};
}

HermesProviderInstallSheet::HermesProviderInstallSheet(
    core::AppViewModel& viewModel, ModalPresentationState& modalState,
    core::HermesProviderInstallDraft& draft, bool isInstalling, QList<core::TTSModelOption> models,
    QList<core::ModelLibraryEntry> sttModels, Actions actions, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      modal_(modalState),
      draft_(draft),
      models_(std::move(models)),
      sttModels_(std::move(sttModels)),
      actions_(std::move(actions)),
      isInstalling_(isInstalling) {
  setFixedWidth(kSheetWidth);
  // Shown in a window of its own: it takes the application's look instead of inheriting it.
  applyLook(*this, AppearanceContext::shared().theme(),
            AppearanceContext::shared().appearanceMode());
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(kSheetWidth, 720, this);
  outer->addWidget(card);
  auto* content = new QWidget;
  // The cast is not checked at run time, so the card's layout has to be a QVBoxLayout.
  static_cast<QVBoxLayout*>(card->layout())->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(22, 22, 22, 18);
  header->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(6);
  auto* title = new QLabel(localizedString(QStringLiteral("agent_api.plugin.configure.title")));
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  subtitle_ = overlay::secondaryLabel(
      localizedString(QStringLiteral("agent_api.plugin.configure.subtitle")), 13, nullptr);
  titles->addWidget(title);
  titles->addWidget(subtitle_);
  header->addLayout(titles, 1);
  // The gap of at least 20 with the row's spacing on both of its sides (a spacer item takes none).
  header->addSpacing(header->spacing() + 20);
  header->addWidget(new AppModalDismissControl([this] { actions_.onCancel(); }), 0, Qt::AlignTop);
  column->addLayout(header);

  auto* scroll = new SheetBodyScrollArea;
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(22, 0, 22, 22);
  bodyColumn->setSpacing(20);
  SpeechSelectionBindings bindings{draft_.ttsModelID, draft_.ttsVariantRef, draft_.language,
                                   draft_.voiceValue};
  bodyColumn->addWidget(new SpeechModelVoiceSelectionBindingAdapter(
      viewModel_, modalState, bindings,
      [this](const SpeechSelectionBindings& chosen) {
        // The comparison must come before the assignments overwrite the old id. Only another model
        // calls draftChanged(); a new voice, language or variant does not concern the
        // transcription row.
        const bool modelChanged = chosen.modelID != draft_.ttsModelID;
        draft_.ttsModelID = chosen.modelID;
        draft_.ttsVariantRef = chosen.variantRef;
        draft_.language = chosen.language;
        draft_.voiceValue = chosen.voiceValue;
        if (modelChanged) draftChanged();
      },
      // The sheet closes before a new-voice workflow opens over the window.
      [this] { actions_.onCancel(); }));
  auto* section =
      new SpeechSectionCard(QStringLiteral("shippingbox"),
                            localizedString(QStringLiteral("shell.module.transcribe.title")));
  // This host and the row host below stay for the sheet's lifetime while their contents are
  // replaced, so the language control keeps its place in the section's header and the engine row
  // its place in the body.
  auto* languageHost = new QWidget;
  languageHost_ = new QHBoxLayout(languageHost);
  languageHost_->setContentsMargins(0, 0, 0, 0);
  section->setHeaderAction(languageHost);
  auto* rowHost = new QWidget;
  engineRow_ = new QVBoxLayout(rowHost);
  engineRow_->setContentsMargins(0, 0, 0, 0);
  section->body().addWidget(rowHost);
  bodyColumn->addWidget(section);
  tips_ = overlay::secondaryLabel(localizedString(QStringLiteral("agent_api.plugin.tips")), 12,
                                  nullptr);
  bodyColumn->addSpacing(4);
  bodyColumn->addWidget(tips_);
  bodyColumn->addStretch(1);
  scroll->setWidget(body);
  // On the card's own fill (setWidget would fill the body with the window colour).
  configureScrollChrome(*scroll, true);
  column->addWidget(scroll, 1);

  rule_ = hairlineRule();
  column->addWidget(rule_);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(22, 18, 22, 18);
  footer->setSpacing(10);
  footer->addStretch(1);
  footer->addWidget(
      new AppModalActionButton(localizedString(QStringLiteral("speech.action.cancel")),
                               ModalActionRole::secondary, [this] { actions_.onCancel(); }));
  install_ =
      new AppModalActionButton(localizedString(QStringLiteral("agent_api.plugin.action.install")),
                               ModalActionRole::primary, [this] { actions_.onInstall(); });
  // Gives the button its starting state; later changes of the model lists come through
  // setOfferedModels().
  applyInstallState();
  footer->addWidget(install_);
  column->addLayout(footer);

  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { applyAppearance(); });
  // Comes last because it fills the two hosts created above, which are empty until now. It also
  // corrects a draft that arrives with a variant or language its model does not have.
  draftChanged();
}

void HermesProviderInstallSheet::applyAppearance() {
  applyLook(*this, AppearanceContext::shared().theme(),
            AppearanceContext::shared().appearanceMode());
  // These labels and the rule were given fixed colours when they were made, so a new look has to
  // be written into them again.
  setTextColor(*subtitle_, overlay::secondaryColor());
  setTextColor(*tips_, overlay::secondaryColor());
  rule_->setStyleSheet(QStringLiteral("QFrame { background: %1; border: none; }")
                           .arg(styleSheetColor(tones::hairline(currentColorScheme()))));
  // The engine row's surface, symbols and texts are made for one appearance.
  shownRow_.reset();
  rebuildTranscriptionRow();
}

// Sets the button's enabled state and its dimming together, so a disabled button is also seen as
// one.
void HermesProviderInstallSheet::applyInstallState() {
  const bool enabled =
      hermes_sheet::isInstallEnabled(!models_.isEmpty(), !sttModels_.isEmpty(), isInstalling_);
  install_->setEnabled(enabled);
  if (enabled) {
    // Passing null deletes the effect, which brings back full opacity.
    install_->setGraphicsEffect(nullptr);
    return;
  }
  auto* opacity = new QGraphicsOpacityEffect(install_);
  opacity->setOpacity(0.55);
  // The button takes ownership of the effect and deletes the one it had, so repeated calls do not
  // pile them up.
  install_->setGraphicsEffect(opacity);
}

// From here on the lists follow the view model instead of staying as the constructor got them; an
// empty function leaves them as they are. Call it once per sheet, since each call adds another
// connection.
void HermesProviderInstallSheet::followOfferedModels(std::function<OfferedModels()> offered) {
  offered_ = std::move(offered);
  if (!offered_) return;
  connect(&core::viewModelPart<core::AppViewModelBase>(viewModel_),
          &core::AppViewModelBase::stateChanged, this, [this] { setOfferedModels(offered_()); });
  // Read once right away, so the sheet does not show older lists until the next state change.
  setOfferedModels(offered_());
}

void HermesProviderInstallSheet::setOfferedModels(OfferedModels offered) {
  // The button's present state is compared with what the new lists call for, so its opacity effect
  // is not replaced on every state change. The draft is left untouched: a model that drops out of
  // the list and returns is still the chosen one.
  const bool installWas = install_->isEnabled();
  models_ = std::move(offered.models);
  sttModels_ = std::move(offered.sttModels);
  if (hermes_sheet::isInstallEnabled(!models_.isEmpty(), !sttModels_.isEmpty(), isInstalling_) !=
      installWas)
    applyInstallState();
  // Progress of an unrelated download republishes the lists: the row (and an open language
  // list) stays unless what it shows changed.
  if (!shownRow_ || rowToShow() != *shownRow_) rebuildTranscriptionRow();
}

// No normalising is needed, as the code is either empty for automatic or one of the options made
// from the model's own languages. The whole row is rebuilt because the language also appears among
// the card's tags.
void HermesProviderInstallSheet::chooseTranscriptionLanguage(const QString& code) {
  draft_.sttLanguage = code;
  rebuildTranscriptionRow();
}

// Normalising has to come before the rebuild, which reads the draft. If the draft says "de" and
// the new model declares only "en", the language is cleared and the control shows the automatic
// choice.
void HermesProviderInstallSheet::draftChanged() {
  hermes_sheet::normalizeSTTVariant(draft_, sttModels_);
  hermes_sheet::normalizeSTTLanguage(draft_, sttModels_);
  rebuildTranscriptionRow();
}

// Makes a new control each time instead of updating the old one, because options, selection and
// callbacks are handed over at construction.
void HermesProviderInstallSheet::rebuildLanguageControl() {
  const auto options = hermes_sheet::transcriptionLanguageOptions(
      hermes_sheet::selectedSTTModel(draft_, sttModels_));
  const auto chosen = hermes_sheet::selectedTranscriptionLanguage(draft_, options);
  SpeechLanguageControlSource source;
  for (const auto& option : options) source.options.append({option.code});
  // The automatic choice has an empty code; leaving the selection unset stands for it.
  if (!chosen.code.isEmpty()) source.selectedLanguage = chosen.code;
  source.allowsAutoSelection = true;
  source.selectAuto = [this] { chooseTranscriptionLanguage(QString()); };
  source.selectLanguage = [this](const QString& code) { chooseTranscriptionLanguage(code); };
  auto* control = new SpeechSelectorLanguageControl(std::move(source));
  control->setObjectName(QStringLiteral("hermes.sttLanguage"));
  if (language_) {
    // The old control may be running the choice that replaces it.
    language_->hide();
    // Deletion waits for the event loop, and hiding the control first keeps the old and new one
    // from appearing side by side until then.
    language_->deleteLater();
  }
  language_ = control;
  languageHost_->addWidget(control);
}

// Both references may point into data held by the chooser, so they are copied into the draft
// before it is closed. An empty variant is allowed: draftChanged() fills in the model's preferred
// one if there is any.
void HermesProviderInstallSheet::chooseTranscriptionModel(const QString& modelID,
                                                          const QString& variantRef) {
  draft_.sttModelID = modelID;
  draft_.sttVariantRef = variantRef;
  closeTranscriptionModelChooser();
  draftChanged();
}

void HermesProviderInstallSheet::showTranscriptionModelChooser() {
  // One chooser at a time; a second request while it is open does nothing.
  if (chooser_) return;
  ModelChooserSheetInputs inputs;
  inputs.title = localizedString(QStringLiteral("transcribe.model.title"));
  inputs.allowsVariantSelection = true;
  setViewModelLibraryActions(inputs, viewModel_);
  // The chooser is closed before the library is presented, so the two are not open together.
  inputs.openModelLibrary = [this] {
    closeTranscriptionModelChooser();
    modal_.presentModelLibrary(std::nullopt, core::ModelLibraryTask::transcription);
  };
  // Choosing a model as a whole takes its preferred variant, whereas the callback below keeps the
  // exact variant that was picked.
  inputs.primarySelection = [this](const core::ModelLibraryEntry& entry) {
    chooseTranscriptionModel(entry.modelID,
                             hermes_sheet::preferredVariantRef(entry).value_or(QString()));
  };
  inputs.variantSelection = [this](const core::ModelLibraryEntry& entry,
                                   const core::ModelVariant& variant) {
    chooseTranscriptionModel(entry.modelID, variant.modelRef);
  };
  auto* chooser = new ModelChooserSheet(std::move(inputs), this);
  // Supplies the parts that can change while the chooser is open: the entries from the workspace
  // model and the current choice from the draft.
  chooser->followHost(viewModel_, [this](ModelChooserSheetInputs& shown) {
    shown.models = core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel_)
                       .transcriptionModelLibraryEntries();
    shown.currentModelID = draft_.sttModelID;
    shown.currentVariantRef = trimmedNonEmpty(draft_.sttVariantRef);
    // A draft without a variant marks the model's preferred one as current, so the chooser agrees
    // with the label on the card.
    if (!shown.currentVariantRef) {
      if (const auto selected = hermes_sheet::selectedSTTModel(draft_, sttModels_))
        shown.currentVariantRef = hermes_sheet::preferredVariantRef(*selected);
    }
  });
  chooser->setObjectName(QStringLiteral("hermes.sttModelChooser"));
  chooser->setFixedSize(760, 620);
  chooser->setWindowModality(Qt::WindowModal);
  // QDialog emits this when the user presses Escape or closes the window, so those ways out also
  // clear chooser_ and delete the dialog.
  connect(chooser, &QDialog::rejected, this, [this] { closeTranscriptionModelChooser(); });
  chooser_ = chooser;
  chooser->show();
}

ModelChooserSheet* HermesProviderInstallSheet::transcriptionModelChooser() const {
  return chooser_.data();
}

void HermesProviderInstallSheet::closeTranscriptionModelChooser() {
  if (!chooser_) return;
  ModelChooserSheet* closing = chooser_;
  // Cleared before the dialog is hidden, so a further call in the meantime finds nothing to close.
  // The dialog is deleted later because this often runs inside one of its own callbacks.
  chooser_.clear();
  closing->hide();
  closing->deleteLater();
}

// Gathers everything the row and the language control show as a plain value, which
// setOfferedModels() can compare with the last one. The languages belong to it so that a changed
// list also refreshes the control.
HermesProviderInstallSheet::ShownRow HermesProviderInstallSheet::rowToShow() const {
  ShownRow row;
  row.noModels = sttModels_.isEmpty();
  const auto selected = hermes_sheet::selectedSTTModel(draft_, sttModels_);
  row.languages = hermes_sheet::transcriptionLanguageOptions(selected);
  row.language = hermes_sheet::selectedTranscriptionLanguage(draft_, row.languages).code;
  // The card needs a chosen model that is in the list. With an empty list the row shows the hint
  // instead.
  if (row.noModels || !selected) return row;
  SpeechEngineInfoCardContent content;
  content.primaryValue = selected->displayName;
  content.variantLabel = hermes_sheet::sttVariantLabel(draft_, selected);
  content.summaryTags = hermes_sheet::sttSummaryTags(draft_, sttModels_);
  content.buttonTitle = localizedString(QStringLiteral("speech.inspector.engine.change"));
  row.card = std::move(content);
  return row;
}

void HermesProviderInstallSheet::rebuildTranscriptionRow() {
  ShownRow row = rowToShow();
  rebuildLanguageControl();
  // takeAt() gives up the item without deleting it or its widget, so both are deleted here. This
  // can happen at once, unlike for the language control: the card's callback only opens the
  // chooser and does not rebuild the row.
  while (QLayoutItem* item = engineRow_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (row.noModels) {
    engineRow_->addWidget(noTranscriptionModelRow());
  } else if (row.card) {
    engineRow_->addWidget(new SpeechEngineInfoCard(
        *row.card, [this] { showTranscriptionModelChooser(); }, new TranscriptionAvatar));
  }
  // Recorded only after building, as the state that the next published lists are compared with.
  shownRow_ = std::move(row);
}

}  // namespace ondara::app
