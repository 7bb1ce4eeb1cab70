#include "app/speech_workspace/speech_composer.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/speech_workspace/processed_preview.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {

namespace {

// Radius 20, the default fill, stroke 0.08, a shadow 16 wide and 8 down.
PanelStyle composerPanelStyle() {
  return PanelStyle{.cornerRadius = 20,
                    .fill = std::nullopt,
                    .strokeOpacity = 0.08,
                    .shadowOpacity = currentSchemeIsLight() ? 0.045 : 0.22,
                    .shadowRadius = 16,
                    .shadowYOffset = 8};
}

// The editor stack's place in the panel's column: it asks for the panel height. Where the results
// take more than the 302 points the height formula keeps free, a frame held at that height would
// push the results partly below the screen's edge, where the user cannot reach them: the frame
// gives way instead, down to the least panel height.
class EditorFrame final : public QWidget {
 public:
  using QWidget::QWidget;
  void setWantedHeight(int height) {
    if (height == wanted_) return;
    wanted_ = height;
    setMaximumHeight(height);
    updateGeometry();
  }
  QSize sizeHint() const override { return {0, wanted_}; }
  QSize minimumSizeHint() const override {
    return {0, std::min(wanted_, static_cast<int>(kLeastComposerPanelHeight))};
  }

 private:
  int wanted_ = 0;
};

}  // namespace

SpeechComposerPanel::SpeechComposerPanel(Hooks hooks,
                                         SpeechInstructionsPanel::Hooks instructionsHooks,
                                         QWidget* parent)
    : AppShellPanel(
          [] {
            // The surface behind the panel draws the panel and casts its shadow.
            PanelStyle style = composerPanelStyle();
            style.shadowOpacity = 0;
            return style;
          },
          parent),
      hooks_(std::move(hooks)) {
  // A drop shadow on the panel itself would render and blur the whole panel again at every
  // repaint of the editor inside it, that is at every keystroke.
  surface_ = new PanelSurfaceBacking(*this, composerPanelStyle);
  auto* panel = this;
  panel->setObjectName(QStringLiteral("speechComposerPanel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(16);

  // The stack keeps the frame's place in the column and is laid over it centred, so a stack
  // taller than its frame spills evenly over both edges instead of being squeezed.
  editorFrame_ = new EditorFrame(panel);
  editorFrame_->setAttribute(Qt::WA_TransparentForMouseEvents);
  editorFrame_->installEventFilter(this);
  editorStack_ = new QWidget(panel);
  auto* stack = new QVBoxLayout(editorStack_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(12);

  // Behind the editor a faint rounded field (radius 14) that takes no clicks of its own.
  editorArea_ = new AppShellPanel(
      [] {
        PanelStyle style{.cornerRadius = 14,
                         .fill = withOpacity(Qt::black, currentSchemeIsLight() ? 0.026 : 0.08),
                         .strokeOpacity = 0,
                         .shadowOpacity = 0,
                         .shadowRadius = 0,
                         .shadowYOffset = 0};
        return style;
      },
      editorStack_);
  auto* area = new QVBoxLayout(editorArea_);
  // The editor's padding: 12 leading, 12 top, 2 trailing; the preview's room is its bottom inset.
  area->setContentsMargins(12, 12, 2, 0);
  OndaraStableTextEditor::Bindings bindings;
  bindings.text = {[this] { return hooks_.text(); },
                   [this](const QString& value) { hooks_.editText(value); }};
  bindings.selection = OndaraStableTextEditor::SelectionBinding{
      [this] { return hooks_.selection(); },
      [this](TextRange range) { hooks_.setSelection(range); }};
  bindings.onEditingChanged = [this](bool editing) { hooks_.setEditing(editing); };
  bindings.onSelectionChanged = [this](TextRange range) { hooks_.setSelection(range); };
  editor_ = new OndaraStableTextEditor(std::move(bindings), systemFont(15), editorArea_);
  editor_->setObjectName(QStringLiteral("speechComposerEditor"));
  area->addWidget(editor_, 1);
  placeholder_ = plainTextLabel(localizedString("speech.composer.placeholder"), editorArea_, false);
  placeholder_->setObjectName(QStringLiteral("speechComposerPlaceholder"));
  // 15 points, the secondary colour at 70 %, 18 in from the top and the leading edge.
  placeholder_->setFont(systemFont(15));
  followTextColor(*placeholder_, [] { return withOpacity(currentSecondaryText(), 0.7); });
  placeholder_->adjustSize();
  placeholder_->move(18, 18);
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->raise();

  // The processed preview lies over the editor's bottom edge, outside the area's layout.
  previewPill_ = new ProcessedPreviewPill(editorArea_);
  previewPill_->setObjectName(QStringLiteral("speechProcessedPreviewPill"));
  connect(previewPill_, &QAbstractButton::clicked, this,
          [this] { hooks_.showProcessedPreview(true); });
  previewPill_->hide();
  auto* previewPanel = new ProcessedPreviewPanel(editorArea_);
  previewPanel_ = previewPanel;
  previewPanel_->setObjectName(QStringLiteral("speechProcessedPreviewPanel"));
  previewPanel_->hide();
  QHBoxLayout* previewHeader = previewPanel->header();
  auto* closePreview = new QToolButton(previewPanel_);
  closePreview->setObjectName(QStringLiteral("speechProcessedPreviewClose"));
  closePreview->setAutoRaise(true);
  // A plain button: the symbol alone, no bevel on hover or press.
  closePreview->setStyleSheet(
      QStringLiteral("QToolButton { border: none; background: transparent; }"));
  closePreview->setFixedSize(20, 20);
  closePreview->setProperty("symbol", QStringLiteral("xmark"));
  app::followAppearance(*closePreview, [closePreview] {
    closePreview->setIcon(
        QIcon(symbolPixmap(QStringLiteral("xmark"), 12, currentSecondaryText(), QFont::Normal)));
  });
  pointingCursor(*closePreview);
  nameSymbolButton(*closePreview, localizedString("speech.action.close"));
  connect(closePreview, &QAbstractButton::clicked, this,
          [this] { hooks_.showProcessedPreview(false); });
  previewHeader->addWidget(closePreview);
  previewText_ = previewPanel->textLabel();
  previewPlacement_ = new ProcessedPreviewPlacement(*editorArea_, *previewPill_, *previewPanel_);
  stack->addWidget(editorArea_, 1);

  instructionsPanel_ = new SpeechInstructionsPanel(std::move(instructionsHooks), this);
  stack->addWidget(instructionsPanel_);
  layout->addWidget(editorFrame_);

  auto* actionRow = new QHBoxLayout();
  actionRow->setSpacing(10);
  importButton_ = new AppModalPanelControl(
      QStringLiteral("speech.action.import_text"), [this] { hooks_.importText(); }, panel);
  importButton_->setObjectName(QStringLiteral("speechImportButton"));
  importButton_->setFont(systemFont(13, QFont::DemiBold));  // the row's pixel type sizes
  actionRow->addWidget(importButton_);
  actionRow->addStretch(1);
  counter_ = followingTextLabel(QString(), 13, QFont::Medium, currentSecondaryText, panel);
  counter_->setObjectName(QStringLiteral("speechComposerCounter"));
  actionRow->addWidget(counter_);
  instructionsToggle_ = new SpeechInstructionsToggle(panel);
  instructionsToggle_->setObjectName(QStringLiteral("speechInstructionsToggle"));
  connect(instructionsToggle_, &QAbstractButton::clicked, this,
          [this] { hooks_.toggleInstructions(); });
  actionRow->addWidget(instructionsToggle_);
  // No rounded face ships with the application: the system font stands for the rounded design.
  generateButton_ = new PillButton(PillStyle::primary, generatePillLook(),
                                   QStringLiteral("speech.action.generate"),
                                   QStringLiteral("waveform"), panel);
  generateButton_->setObjectName(QStringLiteral("speechGenerateButton"));
  clickOnlyInsideShape(*generateButton_);
  generateButton_->setMinimumPillWidth(116);
  connect(generateButton_, &QAbstractButton::clicked, this, [this] { hooks_.submit(); });
  actionRow->addWidget(generateButton_);
  layout->addLayout(actionRow);
}

SpeechComposerPanel::~SpeechComposerPanel() = default;

void SpeechComposerPanel::render(const View& view) {
  editor_->updateView();
  placeholder_->setVisible(view.text.trimmed().isEmpty());
  placeholder_->adjustSize();
  // The format is its own key: without a table entry it shows as written.
  counter_->setText(
      localizedFormat(QStringLiteral("%lld / 10000"), perceivedCharacterCount(view.text)));
  generateButton_->setEnabled(view.canGenerate);
  generateButton_->setTitleKey(view.busy ? QStringLiteral("speech.action.generating")
                                         : QStringLiteral("speech.action.generate"));
  generateButton_->setLoading(view.busy);
  const auto& preview = view.processedPreview;
  const int fade = animationDuration(motion::stateChange);
  setVisibleFading(*previewPill_, preview && !view.showingProcessedPreview, fade);
  setVisibleFading(*previewPanel_, preview && view.showingProcessedPreview, fade);
  if (preview) previewText_->setText(*preview);
  editor_->setBottomInset(preview ? static_cast<int>(std::round(view.processedPreviewRoom)) : 0);
  previewPlacement_->place();
  // The instructions panel is its content's height padded 12 above and below, so the open stack
  // (editor, 12, panel) is 24 taller than its frame and spills 12 over each edge of it, into the
  // panel's top padding and the gap above the action row; more where the editor keeps its least
  // height of 112. The action row, laid later, stays above the spill; above the panel's own top
  // edge the spill is clipped, Qt clipping a child to its parent.
  instructionsHeight_ = view.instructionsHeight;
  instructionsRoom_ = view.instructionsRoom;
  panelHeight_ = static_cast<int>(std::round(view.panelHeight));
  editorHeight_ = static_cast<int>(std::round(view.editorHeight));
  if (instructionsHeight_) {
    instructionsPanel_->setFixedHeight(static_cast<int>(std::round(*instructionsHeight_)) + 24);
  }
  static_cast<EditorFrame*>(editorFrame_)->setWantedHeight(panelHeight_);
  // The frame's new height reaches the column and the page holding it now, so the frame takes it
  // (or what the page leaves) and the results below follow in the same pass.
  layout()->activate();
  if (QWidget* page = parentWidget(); page && page->layout()) page->layout()->activate();
  placeEditorStack();
}

void SpeechComposerPanel::placeEditorStack() {
  // On a page too short for the panel and the results below it the frame gives way, so that the
  // results stay on the screen within the user's reach; the editor shrinks with it, down to its
  // least height with the instructions shown, and its text scrolls inside it.
  const int frame = editorFrame_->height();
  const int given = std::max(panelHeight_ - frame, 0);
  int editor = editorHeight_ - given;
  int spill = 0;
  if (instructionsHeight_) {
    editor = std::max(editor, std::min(editorHeight_,
                                       static_cast<int>(kLeastComposerEditorHeight)));
    spill = static_cast<int>(
        std::round((editor - frame + instructionsRoom_ * (*instructionsHeight_ + 36)) / 2));
    spill = std::max(spill, 0);
  }
  editorArea_->setFixedHeight(std::max(editor, 0));
  editorStack_->setGeometry(editorFrame_->geometry().adjusted(0, -spill, 0, spill));
}

bool SpeechComposerPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editorFrame_ &&
      (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    placeEditorStack();
  }
  return AppShellPanel::eventFilter(watched, event);
}

void SpeechComposerPanel::renderInstructionsToggle(bool panelOpen, bool accepts, bool offersNothing,
                                                   bool visible) {
  instructionsToggle_->render(panelOpen, accepts, offersNothing);
  instructionsToggle_->setVisible(visible);
}

}  // namespace ondara::app
