/*
 * Builds the voice design page and keeps its widgets in step with the shared view model. The
 * constructor lays out the lasting controls once, plus empty hosts that rebuild() fills by handing
 * each a key and a builder. Edits go from a widget to a view model setter; the stateChanged signal
 * leads to stateDidChange(), which settles origin model, template language and sampling before it
 * refreshes fields and sections. While the page is hidden, a state change syncs only the fields,
 * and appear() catches up on the next show. Sheets follow a few flags that syncSheets() turns into
 * one wanted dialog.
 */
#include "app/voice_design/voice_design_workspace_view.hpp"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_common/more_languages_sheet.hpp"
#include "app/voice_design/voice_design_parts.hpp"
#include "app/voice_library/voice_sheets.hpp"
#include "app/voice_common/name_field_look.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/model_library/model_library_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"
#include "core/viewmodel/voice_design/voice_design_workspace_model.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"

namespace ondara::app {

namespace {

// The editor's text as typed: toPlainText() would turn no-break spaces into spaces and line
// separators into line breaks; only the block separators become "\n".
QString typedEditorText(const QPlainTextEdit& editor) {
  QString text = editor.document()->toRawText();
  // Two typed lines arrive as one string with U+2029 between them and leave with "\n" there.
  // syncFields() compares this result with the model's text, so a lossy reading would make the two
  // differ and reset the editor while the user types.
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

// The values are matched by position, so their order here has to follow that of SamplingCopies.
VoiceDesignWorkspaceView::SamplingCopies samplingOf(const core::SidecarDisplayState& state) {
  return {state.voiceDesignTemperature, state.voiceDesignTopP, state.voiceDesignRepetitionPenalty,
          state.voiceDesignSteps, state.voiceDesignCFGScale};
}

// The custom seed field: its surface gives the faint fill; the accent outline, 1.2 wide, is
// drawn over the field's own painting.
class SeedField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr double kWidth = 1.2;
    // A stroke is centred on its path, so the path is pulled in by half the width, 0.6, to keep
    // the outline inside the widget. The radius shrinks by the same amount, from 14 to 13.4, so
    // that the outline's outer edge follows the surface's corner.
    painter.strokePath(
        continuousRoundedRect(QRectF(rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2,
                                                      -kWidth / 2),
                              14 - kWidth / 2),
        QPen(withOpacity(currentAccentColor(), 0.8), kWidth));
  }
};

// A section that is not shown takes no room (nor spacing) in its column.
QWidget* emptySection(QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setVisible(false);
  return widget;
}

// The name box's shuffle button: 32 points, a bold 13-point symbol.
SymbolButtonLook shuffleLook(bool busy) {
  // The namespace qualifier matters: without it this function would call itself without end.
  SymbolButtonLook look = voice_clone_parts::shuffleLook(busy);
  look.fixedSide = 32;
  look.symbolPoints = 13;
  look.symbolWeight = QFont::Bold;
  return look;
}

// Appends an empty column that marks a fixed place among its siblings, so a section can be
// replaced later without changing the order of the card. The parent layout owns it, and its zero
// margins and spacing add nothing around the section.
QVBoxLayout* hostIn(QBoxLayout& parent) {
  auto* layout = new QVBoxLayout();
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  parent.addLayout(layout);
  return layout;
}

}  // namespace

VoiceDesignWorkspaceView::VoiceDesignWorkspaceView(core::AppViewModel& viewModel,
                                                   VoiceWorkspaceHostActions host,
                                                   VoiceScreenEnvironment environment,
                                                   QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      viewModel_(core::viewModelPart<core::VoiceDesignWorkspaceModel>(viewModel)),
      voiceLibrary_(core::viewModelPart<core::VoiceLibraryWorkspaceModel>(viewModel)),
      modelLibrary_(core::viewModelPart<core::ModelLibraryWorkspaceModel>(viewModel)),
      playback_(core::viewModelPart<core::PlaybackWorkspaceModel>(viewModel)),
      host_(std::move(host)),
      environment_(environment) {
  setObjectName(QStringLiteral("VoiceDesignWorkspaceView"));
  const core::SidecarDisplayState& state = viewModel_.state();
  // The seen values start from the current state, so stateDidChange() reacts only to what changes
  // from here on.
  seenOrigin_ = state.voiceDesignOriginModelID;
  seenLanguage_ = state.voiceDesignLanguage;
  seenSampling_ = samplingOf(state);

  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  body().addLayout(row, 1);

  // Form column.
  auto* formScroll = new QScrollArea(this);
  formScroll->setWidgetResizable(true);
  formScroll->setFrameShape(QFrame::NoFrame);
  auto* formPage = new QWidget(formScroll);
  auto* formOuter = new QVBoxLayout(formPage);
  formOuter->setContentsMargins(0, 2, 0, 12);
  auto* form = voice_design_parts::formCard(formPage);
  // The card has to carry a QVBoxLayout; with another layout the cast gives null, and the next
  // line already uses the result.
  auto* column = qobject_cast<QVBoxLayout*>(form->layout());
  notice_.setHost(hostIn(*column));
  // The description and script sections are columns of their own, closer than the card's.
  auto* descriptionSection = new QVBoxLayout();
  descriptionSection->setSpacing(12);
  column->addLayout(descriptionSection);
  descriptionTemplates_.setHost(hostIn(*descriptionSection));
  // This call takes description_ and descriptionCounter_ to set them up, so it has to come before
  // the first use of either.
  descriptionBox_ = voice_design_parts::editorBox(
      Field::instructions, description_, descriptionCounter_,
      [this](Field field) { focusedField_ = field; }, form);
  description_->setObjectName(QStringLiteral("descriptionEditor"));
  descriptionSection->addWidget(descriptionBox_);
  scriptTemplates_.setHost(hostIn(*column));
  auto* scriptSection = new QVBoxLayout();
  scriptSection->setSpacing(12);
  column->addLayout(scriptSection);
  auto* scriptHeader = new QHBoxLayout();
  scriptHeader->setSpacing(6);
  scriptHeader->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.field.script")), 17, QFont::Bold,
      [] { return currentInk(); }, form));
  scriptHeader->addWidget(tipIcon(Tip::script, QStringLiteral("voice_design.script.tip"),
                                  QFont::DemiBold, voice_clone_parts::secondaryInk, form));
  scriptHeader->addStretch(1);
  scriptSection->addLayout(scriptHeader);
  scriptSection->addWidget(voice_design_parts::editorBox(
      Field::sampleText, script_, scriptCounter_, [this](Field field) { focusedField_ = field; },
      form));
  script_->setObjectName(QStringLiteral("scriptEditor"));
  guidance_.setHost(hostIn(*scriptSection));
  omni_.setHost(hostIn(*column));
  column->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.hint.best_results")), 13, QFont::Medium,
      voice_clone_parts::secondaryInk, form, true));

  // The seed controls stay; the generate button beside them is rebuilt.
  auto* seedRow = new QHBoxLayout();
  seedRow->setSpacing(12);
  auto* seedControls = new QHBoxLayout();
  seedControls->setSpacing(8);
  seedControls->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.seed.label")), 13, QFont::Bold,
      voice_clone_parts::secondaryInk, form));
  seedControls->addWidget(tipIcon(Tip::seed, QStringLiteral("voice_design.seed.tip"), QFont::Normal,
                                  voice_clone_parts::secondaryInk, form));
  seedControls->addWidget(voice_design_parts::seedMenu(
      [this] { return seedMode_; }, [this](SeedMode mode) { setSeedMode(mode); }, form));
  seedField_ = new SeedField(customSeed_, form);
  seedField_->setObjectName(QStringLiteral("customSeed"));
  seedField_->setPlaceholderText(localizedString(QStringLiteral("voice_design.seed.placeholder")));
  seedField_->setFixedWidth(148);
  seedField_->setFont(kitFont(QFont(QStringLiteral("monospace")), 14, QFont::Bold));
  // The rounded fill comes from this surface and not from the style sheet below, which keeps
  // background and border transparent so that the fill and the painted outline are what shows.
  setContinuousSurface(*seedField_, 14, [](const QWidget&) {
    return SurfaceColors{withOpacity(currentInk(), 0.04), Qt::transparent};
  });
  setLookStyleSheet(*seedField_, [] {
    return QStringLiteral(
               "QLineEdit { background: transparent; border: 1px solid transparent; "
               "padding: 6px 10px; %1 }")
        .arg(QLatin1String(kStyleSheetTextColor));
  });
  // setSeedMode() shows the field when the mode becomes custom and hides it for other modes.
  seedField_->setVisible(false);
  // textEdited fires for user input but not for setText(), so setSeedMode() can put the stored
  // text back without coming through here. The text is kept just as typed.
  connect(seedField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { customSeed_ = text; });
  seedControls->addWidget(seedField_);
  seedRow->addLayout(seedControls);
  seedRow->addStretch(1);
  auto* seedHost = new QVBoxLayout();
  seedHost->setContentsMargins(0, 0, 0, 0);
  seedRow->addLayout(seedHost);
  seed_.setHost(seedHost);
  column->addLayout(seedRow);
  tags_.setHost(hostIn(*column));
  column->addStretch(1);
  formOuter->addWidget(form, 1);
  formScroll->setWidget(formPage);
  row->addWidget(formScroll, 1);

  // Side column.
  auto* sideScroll = new QScrollArea(this);
  sideScroll->setWidgetResizable(true);
  sideScroll->setFrameShape(QFrame::NoFrame);
  // The width is fixed and the horizontal bar is off, so a card wider than the column would get no
  // bar to reach its hidden part.
  sideScroll->setFixedWidth(380);
  sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* side = new QWidget(sideScroll);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 2, 0, 12);
  sideColumn->setSpacing(18);

  auto* settings = voice_design_parts::sideCard(side, QStringLiteral("settingsCard"));
  auto* settingsColumn = qobject_cast<QVBoxLayout*>(settings->layout());
  settingsColumn->setSpacing(18);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  header->addWidget(
      voice_design_parts::inkSymbolLabel(QStringLiteral("slider.horizontal.3"), 15, settings));
  header->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.settings.title")), 15, QFont::DemiBold,
      [] { return currentInk(); }, settings));
  header->addStretch(1);
  settingsColumn->addLayout(header);
  settingsColumn->addWidget(settingsRows(settings));
  settingsColumn->addWidget(hairlineRule(settings));
  auto* toggleRow = new QHBoxLayout();
  toggleRow->setSpacing(6);
  // The toggle asks for the open state through a callback and holds no copy, which is why
  // setSettingsExpanded() has to request a repaint itself. The button is later cast to
  // QAbstractButton without a check, so what is stored here must be one.
  advancedToggle_ = voice_design_parts::advancedToggle(
      [this] { return settingsExpanded_; }, [this] { setSettingsExpanded(!settingsExpanded_); },
      settings);
  toggleRow->addWidget(advancedToggle_, 1);
  // The tip's icon is part of the toggle's label, before the spacer and the chevron.
  voice_design_parts::addToAdvancedToggle(
      *static_cast<QAbstractButton*>(advancedToggle_),
      tipIcon(Tip::settings, QStringLiteral("voice_design.settings.advanced_tip"), QFont::DemiBold,
              currentMutedText, settings));
  settingsColumn->addLayout(toggleRow);
  // This is a bare layout because rebuildAdvanced() keeps the key for this section itself, and
  // setSettingsExpanded() needs to reach the section's widget to animate it.
  advancedHost_ = hostIn(*settingsColumn);
  sideColumn->addWidget(settings);

  auto* save = voice_design_parts::sideCard(side, QStringLiteral("saveCard"));
  auto* saveColumn = qobject_cast<QVBoxLayout*>(save->layout());
  saveColumn->setSpacing(14);
  auto* saveHeader = new QHBoxLayout();
  saveHeader->setSpacing(8);
  saveHeader->addWidget(
      voice_design_parts::inkSymbolLabel(QStringLiteral("square.and.arrow.down"), 15, save));
  saveHeader->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.save.card_title")), 15, QFont::DemiBold,
      [] { return currentInk(); }, save));
  saveHeader->addStretch(1);
  saveColumn->addLayout(saveHeader);
  saveColumn->addWidget(voice_design_parts::followingTextLabel(
      localizedString(QStringLiteral("voice_design.save.subtitle")), 13, QFont::Medium,
      voice_clone_parts::secondaryInk, save, true));
  preview_.setHost(hostIn(*saveColumn));
  auto* nameBox = new QWidget(save);
  auto* nameStack = new QGridLayout(nameBox);
  nameStack->setContentsMargins(0, 0, 0, 0);
  nameField_ = new QLineEdit(save);
  nameField_->setObjectName(QStringLiteral("designNameField"));
  nameField_->setPlaceholderText(localizedString(QStringLiteral("voice_design.field.voice_name")));
  // The right margin keeps text clear of the shuffle button: the button's 32 points and its inset
  // of 6 take 38 of the 48, which leaves a gap of 10.
  nameField_->setTextMargins(14, 12, 48, 12);
  nameField_->setFont(kitFont(nameField_->font(), 14, QFont::Medium));
  useNameFieldLook(*nameField_, 14);
  // Field and button share cell 0,0 and so overlap. Adding the field here moves it under nameBox
  // before randomHolder is created, so the button is the later sibling and stacks above the field,
  // where it can take clicks.
  nameStack->addWidget(nameField_, 0, 0);
  // The shuffle button sits 6 points in from the box's trailing edge.
  auto* randomHolder = new QWidget(nameBox);
  auto* randomInset = new QHBoxLayout(randomHolder);
  randomInset->setContentsMargins(0, 0, 6, 0);
  auto* random = new SymbolButton(
      shuffleLook(false), [this] { randomizeName(); }, randomHolder,
      HoverEffectStyle{OndaraHoverShape::rounded(8), 0.05, 0.1, 1.0, 0.12});
  random->setObjectName(QStringLiteral("randomName"));
  random->setToolTip(localizedString(QStringLiteral("voice_design.help.random_name")));
  randomName_ = random;
  randomInset->addWidget(random);
  nameStack->addWidget(randomHolder, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
  // As textEdited ignores setText(), a name written by syncFields() is not sent back to the view
  // model, and no guard flag is needed.
  connect(nameField_, &QLineEdit::textEdited, this,
          [this](const QString& text) { viewModel_.setVoiceDesignName(text); });
  saveColumn->addWidget(nameBox);
  save_.setHost(hostIn(*saveColumn));
  sideColumn->addWidget(save);
  voices_.setHost(hostIn(*sideColumn));
  sideColumn->addStretch(1);
  sideScroll->setWidget(side);
  row->addWidget(sideScroll);

  // QPlainTextEdit emits textChanged for setPlainText() as well as for typing, so settingTexts_
  // marks the writes made by syncFields(). Without the test, text coming from the model would be
  // written straight back to it.
  connect(description_, &QPlainTextEdit::textChanged, this, [this] {
    if (settingTexts_) return;
    viewModel_.setVoiceDesignInstructions(typedEditorText(*description_));
  });
  connect(script_, &QPlainTextEdit::textChanged, this, [this] {
    if (settingTexts_) return;
    viewModel_.setVoiceDesignInputText(typedEditorText(*script_));
  });
  connect(&viewModel_, &core::AppViewModelBase::stateChanged, this, [this] { stateDidChange(); });
  // The sections follow a new look in place; the controls styled by state take it again here.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    syncFields();
    syncSettingsRows();
  });
  // Playback is followed because the preview button depends on whether the preview is playing. A
  // hidden page skips the work, since appear() ends in a rebuild() anyway.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::playbackStateChanged, this,
          [this] {
            if (isVisible()) rebuild();
          });
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::currentPlaybackSourceChanged,
          this, [this] {
            if (isVisible()) rebuild();
          });
  // This runs before rebuild() so that copies_ already holds the model's values when the settings
  // are first built from it.
  syncSamplingControls();
  rebuild();
}

VoiceDesignWorkspaceView::~VoiceDesignWorkspaceView() {
  // Changing the number makes a library opening that is still waiting end without acting.
  ++libraryOpenGeneration_;
  sheets_.discard();
  // tipPopover_ is a QPointer, so it reads as null if the popover has already been destroyed, and
  // nothing is deleted twice.
  if (tipPopover_) delete tipPopover_.data();
}

// -- Lifecycle --

void VoiceDesignWorkspaceView::showEvent(QShowEvent* event) {
  WorkspacePage::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimized window is
  // restored, and do not begin a new visit.
  if (!event->spontaneous()) appear();
}

void VoiceDesignWorkspaceView::hideEvent(QHideEvent* event) {
  WorkspacePage::hideEvent(event);
  // Minimizing the window also keeps the visit going, so a waiting library opening and the active
  // tip survive it.
  if (event->spontaneous()) return;
  // A pending library opening belongs to this visit.
  ++libraryOpenGeneration_;
  // The flag has to be lowered here, because the outdated coroutine returns before it reaches its
  // own line for this.
  pendingLibraryOpen_ = false;
  activeTip_.reset();
  if (tipPopover_) tipPopover_->hide();
}

// Begins a visit by catching up on what stateDidChange() passed over while the page was hidden.
// The seen values are recorded before the alignment, so that a change the alignment makes still
// differs from them and is handled as a change.
void VoiceDesignWorkspaceView::appear() {
  const core::SidecarDisplayState& state = viewModel_.state();
  seenOrigin_ = state.voiceDesignOriginModelID;
  seenLanguage_ = state.voiceDesignLanguage;
  seenSampling_ = samplingOf(state);
  alignOriginModelWithLanguage();
  syncSamplingControls();
  // The state is read again after the alignment, which may have changed the language.
  relocalizeMatchedTemplate(viewModel_.state().voiceDesignLanguage);
  syncFields();
  rebuild();
}

void VoiceDesignWorkspaceView::stateDidChange() {
  // A hidden page leaves the seen values as they are and does no alignment, translation or
  // rebuilding; appear() does all of that later.
  if (!isVisible()) {
    syncFields();
    return;
  }
  if (viewModel_.state().voiceDesignOriginModelID != seenOrigin_) {
    // The new value is stored before the handler runs, because the handler may write to the view
    // model and bring this method in again. The nested run then reacts only to a further change
    // and does not repeat this one.
    seenOrigin_ = viewModel_.state().voiceDesignOriginModelID;
    alignOriginModelWithLanguage();
  }
  // Checked after the origin model and against freshly read state, so a language changed by the
  // alignment above is dealt with in the same pass.
  if (viewModel_.state().voiceDesignLanguage != seenLanguage_) {
    seenLanguage_ = viewModel_.state().voiceDesignLanguage;
    relocalizeMatchedTemplate(seenLanguage_);
  }
  const SamplingCopies sampling = samplingOf(viewModel_.state());
  // The comparison keeps edits to other state, such as the texts or the tags, from reloading
  // copies_.
  if (sampling != seenSampling_) {
    seenSampling_ = sampling;
    syncSamplingControls();
  }
  syncFields();
  rebuild();
}

void VoiceDesignWorkspaceView::notify(const QString& message, OndaraAppNotice::Style style,
                                      double seconds) const {
  // Called without a test, unlike the library actions of the host, so the host has to supply it.
  host_.notify(message, style, seconds);
}

// -- Origin model, language --

std::optional<core::ModelLibraryEntry> VoiceDesignWorkspaceView::originEntry() const {
  return originModelEntry(modelLibrary_.voiceDesignModelLibraryEntries(),
                          viewModel_.state().voiceDesignOriginModelID);
}

bool VoiceDesignWorkspaceView::isOriginModelReady() const {
  // The qualified name selects the free function. Unqualified, the lookup would stop at this
  // member, which takes no argument.
  return ondara::app::isOriginModelReady(originEntry());
}

// Makes at most one correction per call, as decided by originAlignment(): prepare the language or
// move to another origin model. It runs when the page appears and when the origin model changes; a
// change of language alone does not lead here from stateDidChange().
void VoiceDesignWorkspaceView::alignOriginModelWithLanguage() {
  const core::SidecarDisplayState& state = viewModel_.state();
  switch (originAlignment(state.voiceDesignLanguage, state.voiceDesignOriginModelID)) {
    case OriginAlignment::none:
      return;
    case OriginAlignment::prepareLanguage:
      viewModel_.prepareVoiceDesignForTargetLanguage(std::nullopt);
      return;
    case OriginAlignment::switchToVoxCPM:
      viewModel_.setVoiceDesignOriginModelID(kVoxCPMModelID);
      return;
    case OriginAlignment::switchToOmniVoice:
      viewModel_.setVoiceDesignOriginModelID(kOmniVoiceModelID);
      return;
  }
}

void VoiceDesignWorkspaceView::selectOriginModel(const QString& modelID) {
  const auto entry = originModelEntry(modelLibrary_.voiceDesignModelLibraryEntries(), modelID);
  // Only a known entry with no ready variant is refused: with a count of 0 the current origin
  // model stays selected and the notice appears, with 1 the choice goes through. An id without an
  // entry also passes.
  if (entry && entry->readyVariantCount() <= 0) {
    handleUnavailableOriginModel(*entry);
    return;
  }
  viewModel_.setVoiceDesignOriginModelID(modelID);
}

void VoiceDesignWorkspaceView::handleUnavailableOriginModel(const core::ModelLibraryEntry& entry) {
  // The notice is given 1.2 s and the library opens after 1.35 s, so the user has time to read why
  // the page is about to change.
  notify(unavailableModelNoticeText(entry), OndaraAppNotice::Style::warning, 1.2);
  // A newer choice replaces the waiting one.
  const std::uint64_t generation = ++libraryOpenGeneration_;
  pendingLibraryOpen_ = true;
  QPointer<VoiceDesignWorkspaceView> self(this);
  // The lambda captures nothing and takes all it needs as parameters. A coroutine keeps its
  // parameters in its own frame, while captures would vanish with this temporary lambda at the
  // first suspension. The clock is passed by reference and so has to outlive the wait.
  [](QPointer<VoiceDesignWorkspaceView> view, core::Clock& clock,
     std::uint64_t number) -> QCoro::Task<void> {
    co_await clock.sleep(std::chrono::milliseconds(1350));
    // After the wait the view may be gone, or a newer choice, a hide or the destructor may have
    // moved the number on. If this call holds 5 and a second choice made it 6, the first ends here
    // and leaves pendingLibraryOpen_ alone, since the flag now belongs to the second.
    if (!view || view->libraryOpenGeneration_ != number) co_return;
    view->pendingLibraryOpen_ = false;
    view->openVoiceDesignModelLibrary();
  }(self, *environment_.clock, generation);
}

void VoiceDesignWorkspaceView::openVoiceDesignModelLibrary() {
  // The focused library is preferred and the shell's library is the fallback. If the host supplies
  // neither, nothing happens.
  if (host_.openFocusedModelLibrary) {
    host_.openFocusedModelLibrary(core::ModelLibraryTask::voiceDesign);
  } else if (host_.presentShellModelLibrary) {
    host_.presentShellModelLibrary(std::nullopt, core::ModelLibraryTask::voiceDesign);
  }
}

QString VoiceDesignWorkspaceView::displayedLanguage() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  return displayedDesignLanguage(state.voiceDesignLanguage, state.voiceDesignOriginModelID,
                                 OmniVoiceLanguages::shared().commonLanguages());
}

QList<QString> VoiceDesignWorkspaceView::languageOptions() const {
  const core::SidecarDisplayState& state = viewModel_.state();
  return designLanguageOptions(state.voiceDesignLanguage, state.voiceDesignOriginModelID,
                               OmniVoiceLanguages::shared().commonLanguages());
}

// Records the wish and leaves the decision to syncSheets(). If a delete confirmation is pending,
// the picker waits until that is settled.
void VoiceDesignWorkspaceView::setShowingMoreLanguagePicker(bool showing) {
  showingMoreLanguagePicker_ = showing;
  syncSheets();
}

// -- Sampling --

void VoiceDesignWorkspaceView::syncSamplingControls() {
  copies_.temperature = viewModel_.state().voiceDesignTemperature;
  copies_.topP = viewModel_.state().voiceDesignTopP;
  copies_.repetitionPenalty = viewModel_.state().voiceDesignRepetitionPenalty;
  copies_.steps = viewModel_.state().voiceDesignSteps;
  copies_.cfgScale = viewModel_.state().voiceDesignCFGScale;
  // The sliders come last because they are positioned from copies_, not from the state.
  syncSliders();
}

void VoiceDesignWorkspaceView::setSettingsExpanded(bool expanded) {
  settingsExpanded_ = expanded;
  if (advancedToggle_) advancedToggle_->update();
  // The section closes by shrinking to nothing over 0.2 s, ease in and out, then goes.
  QWidget* shown = advancedHost_->isEmpty()
                       ? nullptr
                       : advancedHost_->itemAt(advancedHost_->count() - 1)->widget();
  if (shown) {
    // A toggle during a running open or close ends it where it is.
    for (auto* running : shown->findChildren<QPropertyAnimation*>(Qt::FindDirectChildrenOnly)) {
      // Stopping midway does not emit finished, so an interrupted close does not go on to remove
      // the section. DeleteWhenStopped frees the animation through deleteLater(), so the list
      // being walked stays valid.
      running->stop();
    }
    // A stopped run leaves its last height as the cap. Without this, a section stopped at 80 would
    // stay cut off at 80.
    shown->setMaximumHeight(QWIDGETSIZE_MAX);
  }
  // An invisible section, including the empty placeholder, has nothing to shrink and goes straight
  // to the rebuild below.
  if (!expanded && animationsEnabled() && shown && shown->isVisible()) {
    // The animation is a child of the section, so if a rebuild destroys the section during the
    // close, the animation goes with it.
    auto* shrink = new QPropertyAnimation(shown, "maximumHeight", shown);
    shrink->setDuration(200);
    shrink->setEasingCurve(QEasingCurve::InOutQuad);
    // The layout pass that follows lifting the cap is deferred, so height() is still the height on
    // screen. A close that interrupts an opening at 80 shrinks from 80.
    shrink->setStartValue(shown->height());
    shrink->setEndValue(0);
    // The section is kept until the shrinking ends, and is then removed only if the settings are
    // still closed.
    connect(shrink, &QPropertyAnimation::finished, this, [this] {
      if (!settingsExpanded_) rebuildAdvanced();
    });
    shrink->start(QAbstractAnimation::DeleteWhenStopped);
    return;
  }
  // The rebuild comes before the measuring below, so there is a section to measure. When an
  // opening interrupts a close, advancedKey_ still matches, so the same section and its sliders
  // stay and growth restarts from 0.
  rebuildAdvanced();
  // The section opens by growing from nothing over 0.2 s, ease in and out.
  if (!expanded || !animationsEnabled() || advancedHost_->isEmpty()) return;
  QWidget* section = advancedHost_->itemAt(advancedHost_->count() - 1)->widget();
  if (!section) return;
  auto* grow = new QPropertyAnimation(section, "maximumHeight", section);
  grow->setDuration(200);
  grow->setEasingCurve(QEasingCurve::InOutQuad);
  grow->setStartValue(0);
  // The lower bound keeps the target valid when the size hint is empty or negative, as it is for a
  // widget without a layout.
  grow->setEndValue(std::max(1, section->sizeHint().height()));
  // The cap is lifted at the end so that the section can later grow with its content. The section
  // is also the connection's context, so the call is dropped if the section is destroyed first.
  connect(grow, &QPropertyAnimation::finished, section,
          [section] { section->setMaximumHeight(QWIDGETSIZE_MAX); });
  grow->start(QAbstractAnimation::DeleteWhenStopped);
}

void VoiceDesignWorkspaceView::resetSamplingDefaults() {
  const SamplingReset reset = samplingReset(viewModel_.state().voiceDesignOriginModelID);
  // Each default is written only when the reset carries one for the current origin model.
  if (reset.steps) viewModel_.setVoiceDesignSteps(*reset.steps);
  if (reset.cfgScale) viewModel_.setVoiceDesignCFGScale(*reset.cfgScale);
  // The three values are handed over together, and the presence of the temperature stands for the
  // whole group.
  if (reset.temperature) {
    viewModel_.setVoiceDesignSampling(reset.temperature, reset.topP, reset.repetitionPenalty);
  }
  // Called directly so that the sliders return to the stored values even when no change of state
  // brings stateDidChange() in.
  syncSamplingControls();
}

void VoiceDesignWorkspaceView::sliderDidChange(SamplingSlider which, double value) {
  switch (which) {
    case SamplingSlider::temperature:
      // In each case the copy is written before the setter. The setter may lead to
      // stateDidChange() and from there to syncSliders(), which would push the slider back if the
      // copy were still old.
      copies_.temperature = value;
      viewModel_.setVoiceDesignSampling(value, std::nullopt, std::nullopt);
      break;
    case SamplingSlider::topP:
      copies_.topP = value;
      viewModel_.setVoiceDesignSampling(std::nullopt, value, std::nullopt);
      break;
    case SamplingSlider::repetitionPenalty:
      copies_.repetitionPenalty = value;
      viewModel_.setVoiceDesignSampling(std::nullopt, std::nullopt, value);
      break;
    case SamplingSlider::steps: {
      // The copy keeps the whole number, so the syncSliders() call at the end moves the handle
      // onto the step that was stored.
      const qint64 steps = stepsFromSliderValue(value);
      copies_.steps = steps;
      viewModel_.setVoiceDesignSteps(steps);
      break;
    }
    case SamplingSlider::cfgScale:
      copies_.cfgScale = value;
      viewModel_.setVoiceDesignCFGScale(value);
      break;
  }
  syncSliders();
}

// The three slider lists run in parallel, so an index found in one is valid in the others. With
// the advanced section closed they have been cleared, and the result is null.
QSlider* VoiceDesignWorkspaceView::slider(SamplingSlider which) const {
  for (int i = 0; i < sliderKinds_.size(); ++i) {
    if (sliderKinds_[i] == which) return sliders_[i];
  }
  return nullptr;
}

void VoiceDesignWorkspaceView::syncSliders() {
  // QSlider::setValue() emits valueChanged just as dragging does; the flag marks the writes in
  // this loop as coming from the page itself.
  settingSliders_ = true;
  for (int i = 0; i < sliders_.size(); ++i) {
    double value = 0;
    switch (sliderKinds_[i]) {
      case SamplingSlider::temperature:
        value = copies_.temperature;
        break;
      case SamplingSlider::topP:
        value = copies_.topP;
        break;
      case SamplingSlider::repetitionPenalty:
        value = copies_.repetitionPenalty;
        break;
      case SamplingSlider::steps:
        value = static_cast<double>(copies_.steps);
        break;
      case SamplingSlider::cfgScale:
        value = copies_.cfgScale;
        break;
    }
    sliders_[i]->setValue(sliderPosition(value));
    // The text is worked out from the position the slider actually took, so label and handle agree
    // even when the range or the whole-number positions alter the value. Steps get two decimals
    // like the rest.
    sliderValues_[i]->setText(QString::asprintf("%.2f", sliderValue(sliders_[i]->value())));
  }
  settingSliders_ = false;
}

void VoiceDesignWorkspaceView::setSeedMode(SeedMode mode) {
  seedMode_ = mode;
  seedField_->setVisible(mode == SeedMode::custom);
  // The typed seed lives in customSeed_ and survives a switch to another mode and back. Equal text
  // is not set again, which would move the cursor.
  if (seedField_->text() != customSeed_) seedField_->setText(customSeed_);
  rebuild();
}

// -- Fields --

void VoiceDesignWorkspaceView::syncFields() {
  const core::SidecarDisplayState& state = viewModel_.state();
  settingTexts_ = true;
  // The text is written only when it differs. setPlainText() resets the cursor and the undo
  // history, so writing back the user's own input would throw the cursor to the start at each key.
  if (typedEditorText(*description_) != state.voiceDesignInstructions) {
    description_->setPlainText(state.voiceDesignInstructions);
  }
  if (typedEditorText(*script_) != state.voiceDesignInputText) {
    script_->setPlainText(state.voiceDesignInputText);
  }
  settingTexts_ = false;
  const QString unit = localizedString(QStringLiteral("voice_design.unit.chars"));
  // The 350 is shown next to the count; this method does not shorten a longer text.
  descriptionCounter_->setText(localizedFormat(QStringLiteral("voice_design.counter"),
                                               editorCharacterCount(state.voiceDesignInstructions),
                                               350, unit));
  scriptCounter_->setText(localizedFormat(QStringLiteral("voice_design.counter"),
                                          editorCharacterCount(state.voiceDesignInputText), 350,
                                          unit));
  // Only the box is hidden for this origin model. The description stays in the state and is there
  // again when another model is chosen.
  descriptionBox_->setVisible(state.voiceDesignOriginModelID != kOmniVoiceModelID);
  if (nameField_->text() != state.voiceDesignName) nameField_->setText(state.voiceDesignName);
  // While a name is being randomized, both the field and the button are disabled, so neither
  // typing nor a second request can collide with the arriving name.
  nameField_->setEnabled(!state.isRandomizingVoiceDesignName);
  // The cast is unchecked and relies on the constructor having stored a SymbolButton in
  // randomName_.
  static_cast<SymbolButton*>(randomName_)
      ->setLook(shuffleLook(state.isRandomizingVoiceDesignName));
  randomName_->setEnabled(!state.isRandomizingVoiceDesignName);
}

// Offers each section a key made of the values it is drawn from, together with a function that
// builds it. When a builder starts to use a further value, that value has to join the key, or the
// section can go on showing the old one.
void VoiceDesignWorkspaceView::rebuild() {
  syncFields();
  const core::SidecarDisplayState& state = viewModel_.state();
  const QString& model = state.voiceDesignOriginModelID;
  const bool omni = model == kOmniVoiceModelID;
  const auto entry = originEntry();
  const bool ready = ondara::app::isOriginModelReady(entry);
  // Once the model is ready the keys are left empty, so later changes to its entry do not disturb
  // the section.
  notice_.update(std::make_tuple(ready,
                                 ready ? AvailabilityNoticeKeys{} : availabilityNoticeKeys(entry)),
                 [&] { return availabilityNotice(this); });
  QList<QString> rowIDs;
  // Inside this loop, entry is a voice template and hides the model entry of the same name
  // declared above.
  for (const VoiceTemplate& entry : rowTemplates()) rowIDs.append(entry.id);
  const std::optional<QString> matched = matchedTemplateID();
  // One of the two template rows is real and the other is a placeholder: with OmniVoice the row
  // stands above the script, otherwise above the description.
  descriptionTemplates_.update(std::make_tuple(omni, rowIDs, matched), [&] {
    return omni ? emptySection(this) : templateRow(this, false);
  });
  scriptTemplates_.update(std::make_tuple(omni, rowIDs, matched), [&] {
    return omni ? templateRow(this, true) : emptySection(this);
  });
  guidance_.update(std::make_tuple(state.voiceDesignLanguage, state.voiceDesignInputText),
                   [&] { return scriptGuidance(this); });
  // For other origin models the tags enter the key as an empty set, so a change to them does not
  // rebuild a section that does not show them.
  omni_.update(std::make_tuple(model, state.voiceDesignLanguage,
                               omni ? state.voiceDesignOmniVoiceTags : QSet<QString>()),
               [&] { return omni ? omniVoicePanel(this) : emptySection(this); });
  seed_.update(std::make_tuple(state.isGeneratingVoiceDesignDraft, canGenerate()),
               [&] { return seedAndGenerateRow(this); });
  tags_.update(std::make_tuple(state.voiceDesignStyleTags),
               [&] { return styleTagPicker(this); });
  syncSettingsRows();
  const core::PlaybackSessionModel& session = viewModel_.playbackSession();
  // The source is tested before it is read, as nothing may be loaded. Playing counts only for a
  // design preview, so another sound in the same session leaves this button as it is.
  const bool previewLoaded =
      session.currentPlaybackSource() &&
      session.currentPlaybackSource()->kind == core::PlaybackSource::Kind::voiceDesignPreview;
  preview_.update(std::make_tuple(canPreview(),
                                  previewLoaded && session.playbackState().isPlaying()),
                  [&] { return previewButton(this); });
  save_.update(std::make_tuple(state.isSavingVoiceDesign, canSave()),
               [&] { return saveButton(this); });
  voices_.update(std::make_tuple(designedVoices()),
                 [&] { return designedVoiceList(this); });
  rebuildAdvanced();
  syncSheets();
}

void VoiceDesignWorkspaceView::rebuildAdvanced() {
  const QString model = viewModel_.state().voiceDesignOriginModelID;
  // Closed settings give an empty key, a model with steps and CFG gives its own id, and the rest
  // share one key. Moving between models that share a key therefore keeps the sliders.
  const QString key =
      settingsExpanded_ ? (usesStepsAndCFG(model) ? model : QStringLiteral("qwen3")) : QString();
  // With the same key the widgets stay and only their positions are refreshed, so a slider is not
  // destroyed during a drag. The test for an empty host matters on the first run, when a closed
  // section's empty key could equal the initial one before a placeholder exists.
  if (key == advancedKey_ && !advancedHost_->isEmpty()) {
    syncSliders();
    return;
  }
  advancedKey_ = key;
  // The lists point into the section about to be replaced, so they are emptied before the new one
  // is built.
  sliders_.clear();
  sliderValues_.clear();
  sliderKinds_.clear();
  voice_clone_parts::replaceSection(*advancedHost_,
                                    settingsExpanded_ ? advancedSection(this) : emptySection(this));
  syncSliders();
}

// -- Tips --

void VoiceDesignWorkspaceView::hoverTip(Tip tip, bool entered) {
  // Leaving clears the tip only if it is still the active one. If the pointer enters the seed icon
  // before the script icon reports its leave, the late report finds the seed tip active and
  // changes nothing.
  if (entered) {
    activeTip_ = tip;
  } else if (activeTip_ == tip) {
    activeTip_.reset();
  }
  showTipPopover();
}

// -- Templates --

std::optional<QString> VoiceDesignWorkspaceView::matchedTemplateID() {
  const core::SidecarDisplayState& state = viewModel_.state();
  // No id of an applied template is stored; the match is worked out from the current texts each
  // time.
  return matcher_.matchedTemplateID(state.voiceDesignInstructions, state.voiceDesignInputText);
}

// Recorded after the template's texts are written; the template row then shows it at once.
void VoiceDesignWorkspaceView::recordRecent(const QString& id) {
  recentTemplateIDs_ = recordedRecentTemplates(recentTemplateIDs_, id);
  // The recent ids belong to the view and not to the view model, so no stateChanged signal
  // announces them and the rebuild has to be asked for here.
  if (isVisible()) rebuild();
}

void VoiceDesignWorkspaceView::applyTemplate(const VoiceTemplate& voiceTemplate) {
  const TemplateContent content =
      matcher_.content(voiceTemplate, viewModel_.state().voiceDesignLanguage);
  viewModel_.setVoiceDesignInstructions(content.prompt);
  viewModel_.setVoiceDesignInputText(content.script);
  // The tags are stored as one string, so a list of "warm" and "calm" becomes "warm, calm".
  viewModel_.setVoiceDesignStyleTags(voiceTemplate.styleTags.join(QStringLiteral(", ")));
  recordRecent(voiceTemplate.id);
}

// Unlike applyTemplate(), this leaves the description untouched and replaces the script and the
// style tags.
void VoiceDesignWorkspaceView::applyTemplateScript(const VoiceTemplate& voiceTemplate) {
  const TemplateContent content =
      matcher_.content(voiceTemplate, viewModel_.state().voiceDesignLanguage);
  viewModel_.setVoiceDesignInputText(content.script);
  viewModel_.setVoiceDesignStyleTags(voiceTemplate.styleTags.join(QStringLiteral(", ")));
  recordRecent(voiceTemplate.id);
}

void VoiceDesignWorkspaceView::relocalizeMatchedTemplate(const QString& language) {
  const core::SidecarDisplayState& state = viewModel_.state();
  // Both texts are worked out before either is written, because the first setter changes the state
  // from which the second is derived. A text that comes back empty as an optional is left alone.
  const TemplateRelocalization texts =
      relocalizedTemplateTexts(matcher_, state.voiceDesignInstructions, state.voiceDesignInputText,
                               language, state.voiceDesignOriginModelID);
  if (texts.instructions) viewModel_.setVoiceDesignInstructions(*texts.instructions);
  if (texts.inputText) viewModel_.setVoiceDesignInputText(*texts.inputText);
}

// As with the tips, a late leave from one card must not clear the hover of the next.
void VoiceDesignWorkspaceView::hoverTemplate(const QString& id, bool entered) {
  if (entered) {
    hoveredTemplateID_ = id;
  } else if (hoveredTemplateID_ == id) {
    hoveredTemplateID_.reset();
  }
  // Cards are found by object name, so all cards for this id below the view are covered. They are
  // repainted and not rebuilt, which keeps the card under the pointer alive.
  for (QWidget* card : findChildren<QWidget*>(QStringLiteral("templateCard:") + id)) card->update();
  if (QDialog* sheet = sheets_.sheet()) sheet->update();
  update();
}

void VoiceDesignWorkspaceView::setShowingTemplateLibrary(bool showing) {
  showingTemplateLibrary_ = showing;
  syncSheets();
}

// -- Saved voices and sheets --

QList<core::VoiceAsset> VoiceDesignWorkspaceView::designedVoices() const {
  return designedVoicesForSidebar(viewModel_.state().voiceAssets);
}

void VoiceDesignWorkspaceView::requestDelete(const core::VoiceAsset& voice) {
  // The voice is copied, so the confirmation does not depend on the caller's object. Nothing is
  // deleted until confirmDelete().
  pendingDelete_ = voice;
  syncSheets();
}

void VoiceDesignWorkspaceView::cancelDelete() {
  pendingDelete_.reset();
  syncSheets();
}

void VoiceDesignWorkspaceView::confirmDelete() {
  if (!pendingDelete_) return;
  // The id is taken out before the reset destroys the stored voice. Clearing the request first
  // closes the sheet and makes a second confirmation return at the top.
  const QString id = pendingDelete_->id();
  pendingDelete_.reset();
  syncSheets();
  startDetached(voiceLibrary_.deleteVoiceAsset(id));
}

// Turns the flags into at most one wanted sheet, with deletion ahead of the templates and those
// ahead of the languages. If a deletion is requested with the template library open, "delete"
// wins; after a cancel the library's flag is still set, so "templates" is wanted again.
void VoiceDesignWorkspaceView::syncSheets() {
  QString wanted;
  if (pendingDelete_) {
    wanted = QStringLiteral("delete");
  } else if (showingTemplateLibrary_) {
    wanted = QStringLiteral("templates");
  } else if (showingMoreLanguagePicker_) {
    wanted = QStringLiteral("languages");
  }
  sheets_.sync(wanted, [this](const QString& kind) {
    QDialog* sheet = nullptr;
    if (kind == QLatin1String("delete")) {
      // The dereference relies on this kind being requested only while pendingDelete_ is set.
      const core::VoiceAsset voice = *pendingDelete_;
      sheet = new VoiceConfirmationSheet(
          localizedString(QStringLiteral("voice_design.delete.title")),
          localizedFormat(QStringLiteral("voice_design.delete.message"), voice.displayName()),
          localizedString(QStringLiteral("voice_design.action.cancel")),
          localizedString(QStringLiteral("voice_design.action.delete")), ModalActionRole::danger,
          [this] { cancelDelete(); }, [this] { confirmDelete(); }, this);
    } else if (kind == QLatin1String("templates")) {
      sheet = qobject_cast<QDialog*>(templateLibrary());
      // A dialog can be dismissed without the page's doing, for instance with Escape. The flag has
      // to follow, or the next syncSheets() would still want the library.
      connect(sheet, &QDialog::rejected, this, [this] {
        showingTemplateLibrary_ = false;
        syncSheets();
      });
    } else {
      MoreLanguagesSheetInputs inputs;
      inputs.title = localizedString(QStringLiteral("voice_design.field.language"));
      inputs.selectedLanguage = displayedLanguage();
      inputs.sectionTitle =
          localizedString(QStringLiteral("omnivoice.language_picker.other_languages"));
      inputs.automaticSelectionValue = QStringLiteral("Auto");
      // Choosing a language only stores it; lowering the flag is left to the close callback below.
      inputs.onSelect = [this](const QString& language) {
        viewModel_.setVoiceDesignLanguage(language);
      };
      inputs.close = [this] { setShowingMoreLanguagePicker(false); };
      sheet = makeMoreLanguagesSheet(std::move(inputs), this);
    }
    return sheet;
  });
}

}  // namespace ondara::app
