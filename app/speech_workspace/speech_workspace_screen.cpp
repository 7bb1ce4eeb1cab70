#include "app/speech_workspace/speech_workspace_screen.hpp"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>

#include "app/shell/modal_state.hpp"
#include "app/speech_workspace/processed_preview.hpp"
#include "app/speech_workspace/segment_progress.hpp"
#include "app/speech_workspace/segments_sheet.hpp"
#include "app/speech_workspace/speech_flow_layout.hpp"
#include "app/speech_workspace/speech_script_panel.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/workspaces/workspaces.hpp"
#include "core/viewmodel/app_view_model.hpp"

namespace ondara::app {
namespace {

// The largest text file the composer imports.
constexpr qint64 kMaximumImportBytes = 4 * 1024 * 1024;

// A kit pill titled with the text of `key` (a text that is no key shows as it is).
PillButton* pill(PillStyle style, const QString& key, const QString& symbol, const QString& name,
                 QWidget* parent) {
  auto* result = new PillButton(style, key, symbol, parent);
  result->setObjectName(name);
  return result;
}

QFont pixelFont(int size, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(size);
  font.setWeight(weight);
  return font;
}

// The text of a file, when it is UTF-8 of at most the import limit.
std::optional<QString> readImportedText(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || file.size() > kMaximumImportBytes) return std::nullopt;
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.read(kMaximumImportBytes + 1);
  if (bytes.size() > kMaximumImportBytes) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString decoded = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return decoded;
}

}  // namespace

SpeechWorkspaceScreen::SpeechWorkspaceScreen(core::AppViewModel& viewModel,
                                             ModalPresentationState& modalState,
                                             WorkspaceActions actions,
                                             SpeechWorkspaceServices services, QWidget* parent)
    : QWidget(parent),
      viewModel_(viewModel),
      modalState_(modalState),
      actions_(std::move(actions)),
      services_(std::move(services)) {
  setObjectName(QStringLiteral("SpeechWorkspaceScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 10);
  layout->setSpacing(16);
  buildModeBar(*layout);

  content_ = new QStackedWidget(this);
  singlePage_ = buildSinglePage();
  scriptPanel_ = new SpeechScriptPanel(*this, content_);
  audiobookPage_ =
      new DurableAudiobookView(viewModel_.audiobookWorkspaceModel(), viewModel_, content_);
  content_->addWidget(singlePage_);
  content_->addWidget(scriptPanel_);
  content_->addWidget(audiobookPage_);
  layout->addWidget(content_, 1);

  segmentsSheet_ = new SegmentsSheet(*this, this);

  metaTimer_ = new QTimer(this);
  metaTimer_->setInterval(250);
  connect(metaTimer_, &QTimer::timeout, this, [this] { renderLiveFace(); });
  capsuleTimer_ = new QTimer(this);
  capsuleTimer_->setInterval(900);
  connect(capsuleTimer_, &QTimer::timeout, this, [this] { renderLiveFace(); });

  connect(&viewModel_, &core::AppViewModel::stateChanged, this, [this] { refresh(); });
  // Play and pause labels follow the shared player.
  connect(&viewModel_.playbackSession(), &core::PlaybackSessionModel::changed, this,
          [this] { refresh(); });
  connect(&viewModel_.speechProgressDisplay(), &core::SpeechProgressDisplayModel::progressChanged,
          this, [this] { refresh(); });
  connect(&modalState_, &ModalPresentationState::showingSpeechSegmentsChanged, this,
          [this] { refresh(); });
  connect(&modalState_, &ModalPresentationState::speechSegmentsPresentationChanged, this,
          [this] { refresh(); });

  composerInputText_ = displayState().inputText;
  last_ = watched();
  render();
}

SpeechWorkspaceScreen::~SpeechWorkspaceScreen() = default;

const core::SidecarDisplayState& SpeechWorkspaceScreen::displayState() const {
  return viewModel_.state();
}

// -- Mode ---------------------------------------------------------------------------------------

SpeechMode SpeechWorkspaceScreen::effectiveSpeechMode() const {
  return app::effectiveSpeechMode(modeOverride_, displayState().speechScriptIsMultiBlockMode);
}

void SpeechWorkspaceScreen::selectSpeechMode(SpeechMode mode) {
  modeOverride_ = mode;
  if (actions_.speechModeDidChange) actions_.speechModeDidChange(mode);
  viewModel_.setSpeechScriptMultiBlockMode(mode == SpeechMode::script);
  refresh();
}

void SpeechWorkspaceScreen::setSelectedSpeechModeOverride(std::optional<SpeechMode> mode) {
  if (modeOverride_ == mode) return;
  modeOverride_ = mode;
  refresh();
}

void SpeechWorkspaceScreen::setAudiobookSettingsInspectorCollapsed(bool collapsed) {
  audiobookInspectorCollapsed_ = collapsed;
  renderModeBar();
}

void SpeechWorkspaceScreen::buildModeBar(QVBoxLayout& layout) {
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  modeControl_ = new SegmentedModeControl(this);
  modeControl_->setObjectName(QStringLiteral("speechModeControl"));
  const struct {
    SpeechMode mode;
    const char* symbol;
    const char* key;
    const char* name;
  } modes[] = {
      {SpeechMode::single, "waveform", "speech.mode.normal", "speechMode.single"},
      {SpeechMode::script, "person.2.wave.2", "speech.mode.multi_role", "speechMode.script"},
      {SpeechMode::audiobook, "book.pages", "speech.mode.audiobook", "speechMode.audiobook"}};
  for (const auto& entry : modes) {
    modeControl_->addSegment(QString::fromLatin1(entry.key), QString::fromLatin1(entry.symbol),
                             QString::fromLatin1(entry.name));
  }
  connect(modeControl_, &SegmentedModeControl::segmentClicked, this,
          [this](int index) { selectSpeechMode(static_cast<SpeechMode>(index)); });
  row->addWidget(modeControl_);
  row->addStretch(1);
  audiobookToggle_ = pill(PillStyle::secondary, QStringLiteral("speech.audiobook.settings"),
                          QStringLiteral("sidebar.right"),
                          QStringLiteral("speechAudiobookSettingsToggle"), this);
  connect(audiobookToggle_, &QAbstractButton::clicked, this, [this] {
    if (actions_.toggleAudiobookSettingsInspector) actions_.toggleAudiobookSettingsInspector();
  });
  row->addWidget(audiobookToggle_);
  layout.addLayout(row);
}

void SpeechWorkspaceScreen::renderModeBar() {
  const SpeechMode mode = effectiveSpeechMode();
  modeControl_->setSelectedIndex(static_cast<int>(mode));
  audiobookToggle_->setVisible(mode == SpeechMode::audiobook);
  audiobookToggle_->setSelected(audiobookInspectorCollapsed_);
}

// -- Single mode --------------------------------------------------------------------------------

QWidget* SpeechWorkspaceScreen::buildSinglePage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("speechSinglePage"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);
  layout->addWidget(buildComposerPanel());
  layout->addWidget(buildResultsSection());
  layout->addStretch(1);
  // The shortcut answers only while the single page shows.
  generateShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), page);
  generateShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(generateShortcut_, &QShortcut::activated, this, [this] {
    if (canGenerate()) submitComposerText();
  });
  return page;
}

QWidget* SpeechWorkspaceScreen::buildComposerPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("speechComposerPanel"));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(16);

  editorStack_ = new QWidget(panel);
  auto* stack = new QVBoxLayout(editorStack_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  editorArea_ = new QWidget(editorStack_);
  auto* area = new QVBoxLayout(editorArea_);
  area->setContentsMargins(0, 0, 0, 0);
  OndaraStableTextEditor::Bindings bindings;
  bindings.text = {[this] { return composerInputText_; },
                   [this](const QString& value) { editComposerText(value); }};
  bindings.selection = OndaraStableTextEditor::SelectionBinding{
      [this] { return composerInputSelection_; },
      [this](TextRange range) { composerInputSelection_ = range; }};
  bindings.onEditingChanged = [this](bool editing) { composerInputIsEditing_ = editing; };
  bindings.onSelectionChanged = [this](TextRange range) { composerInputSelection_ = range; };
  editor_ = new OndaraStableTextEditor(std::move(bindings), pixelFont(15), editorArea_);
  editor_->setObjectName(QStringLiteral("speechComposerEditor"));
  area->addWidget(editor_, 1);
  placeholder_ =
      plainTextLabel(localizedString("speech.composer.placeholder"), editor_->viewport(), false);
  placeholder_->setObjectName(QStringLiteral("speechComposerPlaceholder"));
  placeholder_->setEnabled(false);
  placeholder_->move(6, 6);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // The processed preview lies over the editor's bottom edge, outside the area's layout.
  previewPill_ = new ProcessedPreviewPill(editorArea_);
  previewPill_->setObjectName(QStringLiteral("speechProcessedPreviewPill"));
  connect(previewPill_, &QAbstractButton::clicked, this,
          [this] { setProcessedTextPreviewShown(true); });
  previewPill_->hide();
  auto* previewPanel = new ProcessedPreviewPanel(editorArea_);
  previewPanel_ = previewPanel;
  previewPanel_->setObjectName(QStringLiteral("speechProcessedPreviewPanel"));
  previewPanel_->hide();
  QHBoxLayout* previewHeader = previewPanel->header();
  auto* closePreview = new QToolButton(previewPanel_);
  closePreview->setObjectName(QStringLiteral("speechProcessedPreviewClose"));
  closePreview->setAutoRaise(true);
  closePreview->setFixedSize(20, 20);
  closePreview->setProperty("symbol", QStringLiteral("xmark"));
  closePreview->setIcon(QIcon(symbolPixmap(QStringLiteral("xmark"), 12, currentMutedText())));
  pointingCursor(*closePreview);
  nameSymbolButton(*closePreview, localizedString("speech.action.close"));
  connect(closePreview, &QAbstractButton::clicked, this,
          [this] { setProcessedTextPreviewShown(false); });
  previewHeader->addWidget(closePreview);
  previewText_ = previewPanel->textLabel();
  previewPlacement_ = new ProcessedPreviewPlacement(*editor_, *previewPill_, *previewPanel_);
  stack->addWidget(editorArea_, 1);

  instructionsPanel_ = buildInstructionsPanel();
  stack->addWidget(instructionsPanel_);
  layout->addWidget(editorStack_);

  auto* actionRow = new QHBoxLayout();
  actionRow->setSpacing(10);
  importButton_ = new AppModalPanelControl(QStringLiteral("speech.action.import_text"),
                                           [this] { importTextFile(); }, panel);
  importButton_->setObjectName(QStringLiteral("speechImportButton"));
  importButton_->setFont(pixelFont(13, QFont::DemiBold));  // the row's pixel type sizes
  actionRow->addWidget(importButton_);
  actionRow->addStretch(1);
  counter_ = plainTextLabel(QString(), panel, false);
  counter_->setObjectName(QStringLiteral("speechComposerCounter"));
  actionRow->addWidget(counter_);
  instructionsToggle_ = pill(PillStyle::secondary, QStringLiteral("speech.composer.instructions.show"),
                             QStringLiteral("slider.horizontal.3"),
                             QStringLiteral("speechInstructionsToggle"), panel);
  connect(instructionsToggle_, &QAbstractButton::clicked, this,
          [this] { toggleSpeechInstructionsComposer(); });
  actionRow->addWidget(instructionsToggle_);
  generateButton_ = pill(PillStyle::primary, QStringLiteral("speech.action.generate"),
                         QStringLiteral("waveform"), QStringLiteral("speechGenerateButton"), panel);
  generateButton_->setMinimumPillWidth(116);
  connect(generateButton_, &QAbstractButton::clicked, this, [this] { submitComposerText(); });
  actionRow->addWidget(generateButton_);
  layout->addLayout(actionRow);
  return panel;
}

QWidget* SpeechWorkspaceScreen::buildInstructionsPanel() {
  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("speechInstructionsPanel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);

  instructionsField_ = new QWidget(panel);
  auto* field = new QVBoxLayout(instructionsField_);
  field->setContentsMargins(0, 0, 0, 0);
  field->setSpacing(6);
  OndaraStableTextEditor::Bindings bindings;
  bindings.text = {[this] { return displayState().speechInstructions; },
                   [this](const QString& value) { services_.setSpeechInstructions(value); }};
  instructionsEditor_ = new OndaraStableTextEditor(std::move(bindings), pixelFont(13), panel);
  instructionsEditor_->setObjectName(QStringLiteral("speechInstructionsEditor"));
  instructionsEditor_->setPlaceholderText(localizedString("speech.composer.instructions.hint"));
  instructionsEditor_->setFixedHeight(52);
  field->addWidget(instructionsEditor_);
  auto* presets = new QScrollArea(panel);
  presets->setWidgetResizable(true);
  presets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presets->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presets->setFrameShape(QFrame::NoFrame);
  auto* presetRow = new QWidget(presets);
  auto* presetLayout = new QHBoxLayout(presetRow);
  presetLayout->setContentsMargins(0, 0, 0, 0);
  presetLayout->setSpacing(8);
  for (const QString& key : speechInstructionsPresetKeys()) {
    auto* chip = pill(PillStyle::secondary, key, QString(), QStringLiteral("speechPreset"),
                      presetRow);
    connect(chip, &QAbstractButton::clicked, this,
            [this, key] { applySpeechInstructionsPreset(localizedString(key)); });
    presetLayout->addWidget(chip);
    presetChips_.append(chip);
  }
  presetLayout->addStretch(1);
  presets->setWidget(presetRow);
  presets->setFixedHeight(presetRow->sizeHint().height() + 2);
  field->addWidget(presets);
  layout->addWidget(instructionsField_);

  const auto tagPalette = [this, panel](const QList<QString>& tags, const QString& name) {
    auto* palette = new QWidget(panel);
    palette->setObjectName(name);
    auto* flow = new SpeechFlowLayout(8, 8, palette);
    for (const QString& tag : tags) {
      auto* chip = pill(PillStyle::secondary, tag, QString(), QStringLiteral("speechInlineTag"),
                        palette);
      connect(chip, &QAbstractButton::clicked, this, [this, tag] { insertInlineTag(tag); });
      flow->addWidget(chip);
    }
    return palette;
  };
  omnivoiceTags_ = tagPalette(omnivoiceInlineTags(), QStringLiteral("speechOmniVoiceTags"));
  layout->addWidget(omnivoiceTags_);
  voxcpmTags_ = new QWidget(panel);
  auto* vox = new QVBoxLayout(voxcpmTags_);
  vox->setContentsMargins(0, 0, 0, 0);
  vox->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->addWidget(
      plainTextLabel(localizedString("speech.composer.inline_tags.title"), voxcpmTags_, false));
  header->addWidget(
      plainTextLabel(localizedString("speech.composer.inline_tags.hint"), voxcpmTags_, false));
  header->addStretch(1);
  vox->addLayout(header);
  vox->addWidget(tagPalette(voxcpmInlineTags(), QStringLiteral("speechVoxCPMTags")));
  layout->addWidget(voxcpmTags_);
  layout->addStretch(1);
  return panel;
}

QWidget* SpeechWorkspaceScreen::buildResultsSection() {
  auto* section = new QWidget(this);
  auto* layout = new QVBoxLayout(section);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->addWidget(
      plainTextLabel(localizedString("speech.composer.recent_generations"), section, false));
  header->addStretch(1);
  auto* jobs = pill(PillStyle::secondary, QStringLiteral("speech.composer.open_jobs"),
                    QStringLiteral("list.bullet"), QStringLiteral("speechOpenJobsButton"), section);
  connect(jobs, &QAbstractButton::clicked, this, [this] {
    if (actions_.openJobsAndProgress) actions_.openJobsAndProgress();
  });
  header->addWidget(jobs);
  layout->addLayout(header);

  card_ = new QStackedWidget(section);
  card_->setObjectName(QStringLiteral("speechGenerationCard"));
  card_->setMinimumHeight(96);

  liveFace_ = new QFrame(card_);
  liveFace_->setObjectName(QStringLiteral("speechLiveFace"));
  auto* live = new QVBoxLayout(liveFace_);
  live->setSpacing(12);
  auto* liveHeader = new QHBoxLayout();
  liveHeader->setSpacing(14);
  auto* titleBlock = new QVBoxLayout();
  titleBlock->setSpacing(8);
  auto* liveTitle =
      plainTextLabel(localizedString("speech.generation.generating_speech"), liveFace_, false);
  liveTitle->setFont(pixelFont(14, QFont::Bold));
  titleBlock->addWidget(liveTitle);
  auto* tags = new QHBoxLayout();
  liveCapsule_ = plainTextLabel(QString(), liveFace_, false);
  liveCapsule_->setObjectName(QStringLiteral("speechLiveCapsule"));
  liveMeta_ = plainTextLabel(QString(), liveFace_, false);
  liveMeta_->setObjectName(QStringLiteral("speechLiveMeta"));
  tags->addWidget(liveCapsule_);
  tags->addWidget(liveMeta_);
  tags->addStretch(1);
  titleBlock->addLayout(tags);
  liveHeader->addLayout(titleBlock, 1);
  auto* cancel = pill(PillStyle::secondary, QStringLiteral("speech.action.cancel"),
                      QStringLiteral("xmark"), QStringLiteral("speechCancelGeneration"), liveFace_);
  connect(cancel, &QAbstractButton::clicked, this, [this] { cancelGeneration(); });
  liveHeader->addWidget(cancel);
  live->addLayout(liveHeader);
  liveBar_ = new QProgressBar(liveFace_);
  liveBar_->setObjectName(QStringLiteral("speechLiveBar"));
  liveBar_->setTextVisible(false);
  live->addWidget(liveBar_);
  card_->addWidget(liveFace_);

  resultFace_ = new QFrame(card_);
  resultFace_->setObjectName(QStringLiteral("speechResultFace"));
  auto* result = new QVBoxLayout(resultFace_);
  auto* resultHeader = new QHBoxLayout();
  resultHeader->setSpacing(10);
  resultIcon_ = new QLabel(resultFace_);
  resultTitle_ = plainTextLabel(QString(), resultFace_, false);
  resultTitle_->setObjectName(QStringLiteral("speechResultTitle"));
  resultDuration_ = plainTextLabel(QString(), resultFace_, false);
  resultDuration_->setObjectName(QStringLiteral("speechResultDuration"));
  resultHeader->addWidget(resultIcon_);
  resultHeader->addWidget(resultTitle_, 1);
  resultHeader->addWidget(resultDuration_);
  result->addLayout(resultHeader);
  resultNotice_ = plainTextLabel(QString(), resultFace_, false);
  resultNotice_->setObjectName(QStringLiteral("speechResultNotice"));
  result->addWidget(resultNotice_);
  auto* actionsRow = new QHBoxLayout();
  actionsRow->setSpacing(10);
  playButton_ = pill(PillStyle::primary, QStringLiteral("speech.action.play"),
                     QStringLiteral("play.fill"), QStringLiteral("speechPlayButton"), resultFace_);
  playButton_->setFillsWidth(true);
  connect(playButton_, &QAbstractButton::clicked, this, [this] {
    const auto speech = completedSpeechForCard();
    if (!speech) return;
    if (services_.isPlayingSpeechGeneration(*speech)) {
      services_.pausePlayback();
    } else {
      services_.playSpeechGeneration(*speech);
    }
    refresh();
  });
  actionsRow->addWidget(playButton_, 1);
  auto* exportButton = pill(PillStyle::secondary, QStringLiteral("speech.action.export"),
                            QStringLiteral("square.and.arrow.up"),
                            QStringLiteral("speechExportButton"), resultFace_);
  exportButton->setFillsWidth(true);
  connect(exportButton, &QAbstractButton::clicked, this, [this] { services_.exportCurrentAudio(); });
  actionsRow->addWidget(exportButton, 1);
  viewSegmentsButton_ = pill(PillStyle::secondary, QStringLiteral("speech.generation.view_segments"),
                             QStringLiteral("list.bullet.rectangle"),
                             QStringLiteral("speechViewSegmentsButton"), resultFace_);
  viewSegmentsButton_->setFillsWidth(true);
  connect(viewSegmentsButton_, &QAbstractButton::clicked, this, [this] {
    if (const auto segments = displayedSpeechSegments()) presentGeneratedSegments(*segments);
  });
  actionsRow->addWidget(viewSegmentsButton_, 1);
  auto* dismiss = pill(PillStyle::secondary, QStringLiteral("speech.action.dismiss"),
                       QStringLiteral("xmark"), QStringLiteral("speechDismissButton"), resultFace_);
  dismiss->setFillsWidth(true);
  connect(dismiss, &QAbstractButton::clicked, this, [this] { services_.clearCurrentSpeech(); });
  actionsRow->addWidget(dismiss, 1);
  result->addLayout(actionsRow);
  card_->addWidget(resultFace_);

  idleHint_ = plainTextLabel(localizedString("speech.composer.click_generate_hint"), card_, false);
  idleHint_->setObjectName(QStringLiteral("speechIdleHint"));
  idleHint_->setAlignment(Qt::AlignCenter);
  idleHint_->setEnabled(false);
  card_->addWidget(idleHint_);
  layout->addWidget(card_);
  return section;
}

void SpeechWorkspaceScreen::editComposerText(const QString& value) {
  composerInputText_ = value;
  services_.setInputText(value);
}

bool SpeechWorkspaceScreen::canGenerate() const {
  return canGenerateComposerText(composerInputText_, displayState(),
                                 services_.selectedModelIsAvailable());
}

void SpeechWorkspaceScreen::submitComposerText() {
  if (!canGenerate()) return;
  services_.setInputText(composerInputText_);
  services_.submitCurrentSpeechGenerationToQueue();
  if (displayState().inputText.isEmpty()) composerInputText_.clear();
  refresh();
}

void SpeechWorkspaceScreen::importTextFile() {
  const QString path = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                    QStringLiteral("Text (*.txt *.text)"));
  if (!path.isEmpty()) importTextFileAt(path);
}

void SpeechWorkspaceScreen::importTextFileAt(const QString& path) {
  auto* watcher = new QFutureWatcher<std::optional<QString>>(this);
  connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher] {
    const std::optional<QString> imported = watcher->result();
    watcher->deleteLater();
    if (!imported) return;
    composerInputText_ = *imported;
    services_.setInputText(*imported);
    refresh();
  });
  watcher->setFuture(QtConcurrent::run([path] { return readImportedText(path); }));
}

double SpeechWorkspaceScreen::composerPanelHeight(double containerHeight, double width) const {
  const double textHeight =
      composerTextHeight(composerInputText_, width, isShowingProcessedPreview_);
  std::optional<double> instructions;
  if (instructionsComposerIsShown()) {
    instructions = speechInstructionsPanelHeight(displayState().selectedModelID, width);
  }
  return app::composerPanelHeight(containerHeight, textHeight, instructions);
}

void SpeechWorkspaceScreen::renderComposer() {
  editor_->updateView();
  placeholder_->setVisible(composerInputText_.trimmed().isEmpty());
  placeholder_->adjustSize();
  counter_->setText(QStringLiteral("%1 / 10000").arg(perceivedCharacterCount(composerInputText_)));
  const auto& state = displayState();
  const bool busy = state.isGenerating || state.isGeneratingSpeechSegments;
  generateButton_->setEnabled(canGenerate());
  generateButton_->setTitleKey(busy ? QStringLiteral("speech.action.generating")
                                    : QStringLiteral("speech.action.generate"));
  generateButton_->setLoading(busy);
  const auto preview = processedPreviewText(state, composerInputText_);
  const int fade = animationDuration(motion::stateChange);
  setVisibleFading(*previewPill_, preview && !isShowingProcessedPreview_, fade);
  setVisibleFading(*previewPanel_, preview && isShowingProcessedPreview_, fade);
  if (preview) previewText_->setText(*preview);
  editor_->setBottomInset(preview && isShowingProcessedPreview_ ? kProcessedPreviewPanelRoom : 0);
  previewPlacement_->place();

  const double width = std::max(1, this->width());
  const double height = std::max(1, this->height());
  const double panel = composerPanelHeight(height, width);
  std::optional<double> instructions;
  if (instructionsComposerIsShown()) {
    instructions = speechInstructionsPanelHeight(state.selectedModelID, width);
  }
  editorStack_->setFixedHeight(static_cast<int>(std::round(panel)));
  editorArea_->setFixedHeight(
      static_cast<int>(std::round(composerEditorHeight(panel, instructions))));
}

// -- Instructions ---------------------------------------------------------------------------------

SpeechInstructionsComposerKind SpeechWorkspaceScreen::instructionsComposerKind() const {
  return speechInstructionsComposerKind(displayState().selectedModelID,
                                        services_.selectedModelSupportsInstructions(),
                                        displayState().speechInstructions);
}

bool SpeechWorkspaceScreen::shouldShowSpeechInstructionsComposer() const {
  return instructionsComposerKind() != SpeechInstructionsComposerKind::none;
}

bool SpeechWorkspaceScreen::instructionsComposerIsShown() const {
  return isShowingInstructions_ && shouldShowSpeechInstructionsComposer();
}

void SpeechWorkspaceScreen::toggleSpeechInstructionsComposer() {
  if (instructionsComposerKind() == SpeechInstructionsComposerKind::none) {
    pendingNotice_ = NoticePayload{localizedString("speech.composer.instructions.unsupported"),
                                   OndaraAppNotice::Style::info, 2.2};
  } else {
    isShowingInstructions_ = !isShowingInstructions_;
  }
  refresh();
}

void SpeechWorkspaceScreen::applySpeechInstructionsPreset(const QString& preset) {
  if (const auto updated = instructionsWithPreset(displayState().speechInstructions, preset,
                                                  services_.selectedModelSupportsInstructions())) {
    services_.setSpeechInstructions(*updated);
  }
}

void SpeechWorkspaceScreen::insertInlineTag(const QString& tag) {
  const auto insertion = app::insertInlineTag(composerInputText_, composerInputSelection_, tag);
  composerInputSelection_ = insertion.selection;
  composerInputText_ = insertion.text;
  services_.setInputText(insertion.text);
  refresh();
}

void SpeechWorkspaceScreen::setProcessedTextPreviewShown(bool shown) {
  isShowingProcessedPreview_ = shown;
  refresh();
}

void SpeechWorkspaceScreen::renderInstructions() {
  const auto kind = instructionsComposerKind();
  const bool supports = services_.selectedModelSupportsInstructions();
  setVisibleFading(*instructionsPanel_, instructionsComposerIsShown(),
                   animationDuration(motion::stateChange));
  instructionsField_->setVisible(kind == SpeechInstructionsComposerKind::instructions ||
                                 kind == SpeechInstructionsComposerKind::voxcpmInstructionsAndTags);
  omnivoiceTags_->setVisible(kind == SpeechInstructionsComposerKind::omnivoiceTags);
  voxcpmTags_->setVisible(kind == SpeechInstructionsComposerKind::voxcpmInstructionsAndTags);
  instructionsEditor_->setEnabled(supports);
  instructionsEditor_->updateView();
  for (auto* chip : presetChips_) chip->setEnabled(supports);
  instructionsToggle_->setTitleKey(isShowingInstructions_
                                       ? QStringLiteral("speech.composer.instructions.hide")
                                       : QStringLiteral("speech.composer.instructions.show"));
  instructionsToggle_->setSelected(instructionsComposerIsShown());
  instructionsToggle_->setToolTip(kind == SpeechInstructionsComposerKind::none
                                      ? localizedString("speech.composer.instructions.unsupported")
                                      : QString());
  instructionsToggle_->setVisible(effectiveSpeechMode() == SpeechMode::single);
}

// -- Generation card
// --------------------------------------------------------------------------------

GenerationCardFacts SpeechWorkspaceScreen::cardFacts() const {
  return generationCardFacts(displayState(), viewModel_.speechProgressDisplay().progress());
}

std::optional<core::SpeechResult> SpeechWorkspaceScreen::completedSpeechForCard() const {
  const auto& state = displayState();
  if (core::AppViewModel::speechSegmentsAreScriptBlocks(state.lastSpeechSegments)) {
    return std::nullopt;
  }
  return state.lastSpeechGeneration;
}

std::optional<core::SpeechSegmentResult> SpeechWorkspaceScreen::displayedSpeechSegments() const {
  return app::displayedSpeechSegments(displayState(), completedSpeechForCard());
}

bool SpeechWorkspaceScreen::isShowingGenerationProgress() const {
  return app::isShowingGenerationProgress(displayState(), cardFacts(), generatingScriptBlockID_,
                                          &core::AppViewModel::speechSegmentsAreScriptBlocks);
}

void SpeechWorkspaceScreen::presentGeneratedSegments(const core::SpeechSegmentResult& segments) {
  modalState_.setSpeechSegmentsPresentation(segments);
  modalState_.setShowingSpeechSegments(true);
}

void SpeechWorkspaceScreen::cancelGeneration() {
  // The choice is made when the task runs, not at the press.
  QPointer<SpeechWorkspaceScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    if (self->displayState().isGeneratingSpeechSegments) {
      QCoro::connect(self->services_.cancelSpeechSegmentsGeneration(), self.data(), [] {});
    } else {
      QCoro::connect(self->services_.cancelSpeechGeneration(), self.data(), [] {});
    }
  });
}

void SpeechWorkspaceScreen::setGeneratingScriptBlockID(std::optional<QString> id) {
  generatingScriptBlockID_ = std::move(id);
  refresh();
}

void SpeechWorkspaceScreen::resetSegmentProgressSmoothing() {
  const auto facts = cardFacts();
  app::resetSegmentProgressSmoothing(smoothing_, facts.expectedSegmentCount,
                                     facts.progressSegments ? &*facts.progressSegments : nullptr,
                                     QDateTime::currentDateTimeUtc());
}

void SpeechWorkspaceScreen::updateSegmentProgressSmoothing(double observedProgress) {
  const auto facts = cardFacts();
  app::updateSegmentProgressSmoothing(smoothing_, facts.expectedSegmentCount,
                                      facts.progressSegments ? &*facts.progressSegments : nullptr,
                                      observedProgress, QDateTime::currentDateTimeUtc());
}

void SpeechWorkspaceScreen::renderCard() {
  const bool live = isShowingGenerationProgress();
  const auto speech = completedSpeechForCard();
  QWidget* face = live ? liveFace_ : speech ? resultFace_ : static_cast<QWidget*>(idleHint_);
  if (card_->currentWidget() != face) {
    card_->setCurrentWidget(face);
    // A new face fades in where the old one was.
    if (isVisible()) fadeInAgain(*face, animationDuration(motion::stateChange));
  }
  if (live) {
    renderLiveFace();
  } else if (speech) {
    renderResultFace();
  }
  // The schedules run only while the live face shows.
  const bool runTimers = live && isVisible();
  if (runTimers && !metaTimer_->isActive()) {
    metaTimer_->start();
    capsuleTimer_->start();
  } else if (!runTimers) {
    metaTimer_->stop();
    capsuleTimer_->stop();
  }
}

void SpeechWorkspaceScreen::renderLiveFace() {
  const auto facts = cardFacts();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const bool streaming =
      facts.activeItem &&
      facts.activeItem->status == core::SpeechGenerationQueueStatus::streamingPreview;
  liveCapsule_->setText(streaming ? localizedString("speech.generation.live")
                                  : localizedString("speech.action.generating"));
  const auto& started = displayState().speechGenerationStartedAt;
  QStringList meta = {started ? formatDuration(std::max<qint64>(0, started->secsTo(now)))
                              : QStringLiteral("00:00")};
  const auto* segments = facts.progressSegments ? &*facts.progressSegments : nullptr;
  if (facts.showsSegmentProgress) {
    const double shown = displayedSegmentProgress(smoothing_, facts.expectedSegmentCount, segments,
                                                  facts.currentJobProgress, now);
    meta.append(localizedCountFormat(QStringLiteral("speech.generation.num_segments"),
                                     facts.expectedSegmentCount));
    meta.append(percentText(shown));
    liveBar_->setRange(0, 1000);
    liveBar_->setValue(static_cast<int>(std::round(shown * 10)));
  } else if (facts.singleGenerationProgress) {
    meta.append(percentText(*facts.singleGenerationProgress));
    liveBar_->setRange(0, 1000);
    liveBar_->setValue(static_cast<int>(std::round(*facts.singleGenerationProgress * 10)));
  } else {
    liveBar_->setRange(0, 0);
  }
  liveMeta_->setText(meta.join(QStringLiteral("  ")));
}

void SpeechWorkspaceScreen::renderResultFace() {
  const auto speech = completedSpeechForCard();
  if (!speech) return;
  const auto segments = displayedSpeechSegments();
  const auto title = resultCardTitle(segments);
  resultTitle_->setText(title.title);
  resultIcon_->setPixmap(title.warns ? symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                    18, system_colors::orange())
                                     : symbolPixmap(QStringLiteral("checkmark.circle.fill"), 18,
                                                    system_colors::green()));
  resultNotice_->setVisible(title.warns);
  resultNotice_->setText(localizedCountFormat("speech.generation.num_failed", title.failedCount));
  resultDuration_->setText(speech->artifact.durationSeconds
                               ? formatOptionalDuration(speech->artifact.durationSeconds)
                               : QStringLiteral("00:00"));
  const bool playing = services_.isPlayingSpeechGeneration(*speech);
  playButton_->setTitleKey(playing ? QStringLiteral("speech.action.pause")
                                   : QStringLiteral("speech.action.play"));
  playButton_->setSystemImage(playing ? QStringLiteral("pause.fill")
                                      : QStringLiteral("play.fill"));
  viewSegmentsButton_->setVisible(segments.has_value());
}

// -- Segments sheet
// ---------------------------------------------------------------------------------

std::optional<core::SpeechSegmentResult> SpeechWorkspaceScreen::segmentsSheetResult() const {
  if (modalState_.speechSegmentsPresentation()) return modalState_.speechSegmentsPresentation();
  return displayState().lastSpeechSegments;
}

void SpeechWorkspaceScreen::toggleSegmentExpansion(const QString& segmentID) {
  if (!expandedSegmentIDs_.remove(segmentID)) expandedSegmentIDs_.insert(segmentID);
  refresh();
}

void SpeechWorkspaceScreen::copySegmentScript(const core::SpeechSegmentResultItem& item) {
  if (!actions_.copyToPasteboard) return;
  actions_.copyToPasteboard(item.request ? item.request->input.value_or(QString()) : QString());
}

void SpeechWorkspaceScreen::closeGeneratedSegments() {
  modalState_.setShowingSpeechSegments(false);
  modalState_.setSpeechSegmentsPresentation(std::nullopt);
}

void SpeechWorkspaceScreen::prepareSegmentRegeneration(const core::SpeechSegmentResultItem& item,
                                                       qsizetype position) {
  if (regenerated_) removeTemporarySpeechAudio(*regenerated_);
  regenerated_.reset();
  regeneratedRequest_.reset();
  regenerationError_.reset();
  isRegeneratingSegment_ = false;
  advancedExpanded_ = false;
  cancelSegmentRegeneration();
  auto draft = makeSegmentRegenerationDraft(item, position, displayState(),
                                            QUuid::createUuid().toString(QUuid::WithoutBraces));
  normalizeSegmentRegenerationDraft(draft, displayState(), viewModelVoiceReadiness());
  draft_ = draft;
  refresh();
}

void SpeechWorkspaceScreen::setSegmentRegenerationDraft(
    std::optional<SegmentRegenerationDraft> draft) {
  // Edits apply only to an open draft.
  if (draft && !draft_) return;
  draft_ = std::move(draft);
  refresh();
}

void SpeechWorkspaceScreen::toggleSegmentRegenerationAdvanced() {
  advancedExpanded_ = !advancedExpanded_;
  refresh();
}

void SpeechWorkspaceScreen::cancelSegmentRegeneration() {
  regenerationTask_.cancel();
  isRegeneratingSegment_ = false;
}

void SpeechWorkspaceScreen::regenerateSegment(SegmentRegenerationDraft draft) {
  const auto& state = displayState();
  const core::SpeechGenerationRequestSnapshot request = segmentRegenerationRequest(draft, state);
  std::optional<core::VoiceAsset> asset;
  for (const auto& candidate : state.voiceAssets) {
    if (candidate.id == draft.voiceAssetID) asset = candidate;
  }
  isRegeneratingSegment_ = true;
  regenerated_.reset();
  regeneratedRequest_.reset();
  regenerationError_.reset();
  core::SpeechTextCleanupBody cleanup{state.preprocessNormalizeSpacing,
                                      state.preprocessFixAbbreviations,
                                      state.preprocessStripReferenceNumbers};
  const bool preferDirect =
      services_.shouldUseDirectSpeechGeneration(request.modelID, request.modelRef);
  QPointer<SpeechWorkspaceScreen> self(this);
  regenerationTask_.start(
      [self, request, cleanup, preferDirect, asset](core::CancelToken token) -> QCoro::Task<void> {
        if (!self) co_return;
        std::optional<core::SpeechResult> result;
        QString failure;
        try {
          auto generation =
              self->services_.generateSegmentRegeneration(request, cleanup, preferDirect, token);
          result = co_await generation;
        } catch (const core::SidecarUserError& error) {
          failure = error.message;
        } catch (const std::exception& error) {
          failure = QString::fromUtf8(error.what());
        }
        // A cancelled run drops its outcome, whatever it was.
        if (!self || token.isCancelled()) co_return;
        if (result) {
          self->regenerated_ = result;
          self->regeneratedRequest_ =
              regeneratedItemRequest(request, asset ? &*asset : nullptr, self->displayState());
        } else {
          self->regenerationError_ = failure;
        }
        self->isRegeneratingSegment_ = false;
        self->refresh();
      });
  refresh();
}

void SpeechWorkspaceScreen::confirmSegmentRegeneration() {
  if (isConfirming_ || !draft_ || !regenerated_ || !regeneratedRequest_) return;
  isConfirming_ = true;
  refresh();
  const SegmentRegenerationDraft draft = *draft_;
  const core::SpeechResult result = *regenerated_;
  const core::SpeechSegmentItemRequestSnapshot request = *regeneratedRequest_;
  const auto segments = segmentsSheetResult();
  QPointer<SpeechWorkspaceScreen> self(this);
  auto replace = services_.replaceSpeechSegment(segments, draft.segmentID, result, request);
  QCoro::connect(std::move(replace), this,
                 [self, draft, result](std::optional<core::SpeechSegmentResult> updated) {
                   if (!self) return;
                   self->isConfirming_ = false;
                   if (!updated) {
                     // Nothing was replaced: the sheet and its result stay for another try.
                     self->regenerationError_ =
                         localizedString("speech.regeneration.replace_failed");
                     self->refresh();
                     return;
                   }
                   self->modalState_.setSpeechSegmentsPresentation(updated);
                   removeTemporarySpeechAudio(result);
                   self->expandedSegmentIDs_.insert(draft.segmentID);
                   self->draft_.reset();
                   self->regenerated_.reset();
                   self->regeneratedRequest_.reset();
                   self->regenerationError_.reset();
                   self->refresh();
                   QCoro::connect(self->services_.persistSpeechSegmentReplacement(*updated),
                                  self.data(),
                                  [self](std::optional<core::SpeechSegmentResult> persisted) {
                                    if (self && persisted) {
                                      self->modalState_.setSpeechSegmentsPresentation(persisted);
                                    }
                                  });
                 });
}

void SpeechWorkspaceScreen::dismissSegmentRegeneration() {
  cancelSegmentRegeneration();
  draft_.reset();
  refresh();
}

void SpeechWorkspaceScreen::resetSegmentRegenerationState() {
  expandedSegmentIDs_.clear();
  cancelSegmentRegeneration();
  draft_.reset();
  if (regenerated_) removeTemporarySpeechAudio(*regenerated_);
  regenerated_.reset();
  regeneratedRequest_.reset();
  regenerationError_.reset();
  advancedExpanded_ = false;
}

void SpeechWorkspaceScreen::openOrCloseSegmentsSheet() {
  if (modalState_.showingSpeechSegments()) {
    segmentsSheet_->showFor(segmentsSheetResult(), modalState_.speechSegmentsAllowsRegeneration());
  } else {
    segmentsSheet_->hideSheet();
  }
}

// -- Script
// ------------------------------------------------------------------------------------------

void SpeechWorkspaceScreen::setShowingScriptAnalysisConfirmation(bool shown) {
  isShowingAnalysisConfirmation_ = shown;
  if (shown && !analysisConfirmation_) {
    QDialog* dialog = makeSheetDialog(this, QStringLiteral("speechScriptAnalysisConfirmation"));
    dialog->setFixedWidth(420);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(18);
    layout->addWidget(plainTextLabel(localizedString("speech.script.reanalyze"), dialog, false));
    auto* warning =
        plainTextLabel(localizedString("speech.script.reanalyze_warning"), dialog, false);
    warning->setWordWrap(true);
    layout->addWidget(warning);
    auto* row = new QHBoxLayout();
    auto* cancel = pill(PillStyle::secondary, QStringLiteral("speech.action.cancel"), QString(),
                        QStringLiteral("speechAnalysisCancel"), dialog);
    auto* replace = pill(PillStyle::primary, QStringLiteral("speech.action.analyze_replace"),
                         QString(), QStringLiteral("speechAnalysisReplace"), dialog);
    row->addWidget(cancel);
    row->addWidget(replace);
    layout->addLayout(row);
    connect(cancel, &QAbstractButton::clicked, this,
            [this] { setShowingScriptAnalysisConfirmation(false); });
    connect(dialog, &QDialog::rejected, this,
            [this] { setShowingScriptAnalysisConfirmation(false); });
    connect(replace, &QAbstractButton::clicked, this, [this] {
      setShowingScriptAnalysisConfirmation(false);
      viewModel_.startSpeechScriptAnalysisWithTextAI();
    });
    analysisConfirmation_ = dialog;
    dialog->show();
  } else if (!shown && analysisConfirmation_) {
    analysisConfirmation_->hide();
    analysisConfirmation_->deleteLater();
  }
  refresh();
}

// -- Reactions
// ------------------------------------------------------------------------------------------

SpeechWorkspaceScreen::Watched SpeechWorkspaceScreen::watched() const {
  const auto& state = displayState();
  const auto facts = cardFacts();
  Watched w;
  w.showingSegments = modalState_.showingSpeechSegments();
  w.segmentsSignature = segmentsSheetSignature(segmentsSheetResult());
  w.generatingSegments = state.isGeneratingSpeechSegments;
  w.activeItemID = facts.activeItem ? facts.activeItem->id : QString();
  w.expectedSegments = state.speechSegmentsExpectedItemCount.value_or(0);
  w.jobProgress = facts.currentJobProgress;
  w.mode = effectiveSpeechMode();
  w.inputText = state.inputText;
  w.selectedModelID = state.selectedModelID;
  w.instructions = state.speechInstructions;
  w.processedPreview = processedPreviewText(state, composerInputText_).value_or(QString());
  w.pendingNotice = pendingNotice_ ? pendingNotice_->message : QString();
  return w;
}

void SpeechWorkspaceScreen::react(const Watched& before, const Watched& now) {
  const auto& state = displayState();
  if (now.showingSegments != before.showingSegments) {
    if (!now.showingSegments) {
      modalState_.setSpeechSegmentsPresentation(std::nullopt);
      modalState_.setSpeechSegmentsAllowsRegeneration(true);
    }
    resetSegmentRegenerationState();
  }
  if (now.segmentsSignature != before.segmentsSignature && modalState_.showingSpeechSegments()) {
    resetSegmentRegenerationState();
  }
  if (now.generatingSegments != before.generatingSegments && now.generatingSegments) {
    resetSegmentProgressSmoothing();
  }
  if (now.activeItemID != before.activeItemID && !now.activeItemID.isEmpty() &&
      (cardFacts().showsSegmentProgress || state.isGeneratingSpeechSegments)) {
    resetSegmentProgressSmoothing();
  }
  if (now.expectedSegments != before.expectedSegments && now.expectedSegments >= 2 &&
      state.isGenerating) {
    resetSegmentProgressSmoothing();
  }
  if (now.jobProgress != before.jobProgress) updateSegmentProgressSmoothing(now.jobProgress);
  if (now.mode != before.mode && actions_.speechModeDidChange)
    actions_.speechModeDidChange(now.mode);
  if (now.inputText != before.inputText &&
      composerAdoptsInputText(now.inputText, composerInputText_, composerInputIsEditing_, state)) {
    composerInputText_ = now.inputText;
  }
  if (now.selectedModelID != before.selectedModelID) {
    isShowingInstructions_ = shouldShowSpeechInstructionsComposer();
  }
  if (now.instructions != before.instructions && !now.instructions.trimmed().isEmpty()) {
    isShowingInstructions_ = true;
  }
  if (now.processedPreview != before.processedPreview && now.processedPreview.isEmpty()) {
    isShowingProcessedPreview_ = false;
  }
  if (now.pendingNotice != before.pendingNotice && pendingNotice_) {
    const NoticePayload notice = *pendingNotice_;
    if (actions_.presentNotice)
      actions_.presentNotice(notice.message, notice.style, notice.duration);
    pendingNotice_.reset();
  }
}

void SpeechWorkspaceScreen::refresh() {
  if (isRefreshing_) {
    refreshPending_ = true;
    return;
  }
  isRefreshing_ = true;
  do {
    refreshPending_ = false;
    const Watched now = watched();
    const Watched before = last_;
    last_ = now;
    if (hasAppeared_) react(before, now);
    // Reactions may change what is watched; those changes are seen without reacting twice.
    last_ = watched();
  } while (refreshPending_);
  render();
  isRefreshing_ = false;
  Q_EMIT viewStateChanged();
}

void SpeechWorkspaceScreen::render() {
  renderModeBar();
  const SpeechMode mode = effectiveSpeechMode();
  content_->setCurrentIndex(static_cast<int>(mode));
  if (mode == SpeechMode::single) {
    renderComposer();
    renderInstructions();
  } else if (mode == SpeechMode::script) {
    scriptPanel_->render();
  }
  renderCard();
  openOrCloseSegmentsSheet();
}

void SpeechWorkspaceScreen::onAppear() {
  composerInputText_ = displayState().inputText;
  isShowingInstructions_ = shouldShowSpeechInstructionsComposer();
  if (actions_.speechModeDidChange) actions_.speechModeDidChange(effectiveSpeechMode());
  last_ = watched();
  render();
}

void SpeechWorkspaceScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!hasAppeared_) {
    hasAppeared_ = true;
    onAppear();
  } else {
    renderCard();
  }
}

void SpeechWorkspaceScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (effectiveSpeechMode() == SpeechMode::single) renderComposer();
}

void SpeechWorkspaceScreen::notifyViewState() { refresh(); }

}  // namespace ondara::app
