/*
 * Builds the script panel: a scrolling list of block rows with an analysing card laid over it, and
 * a bar below with a summary, a status chip and the analyse, clear and generate buttons. The
 * constructor creates and wires these widgets; presses go to the host's view model, and render()
 * reads the view model's state back into the widgets. Rows are synced only when the blocks or
 * speakers change in structure, while texts, titles and enabled states are set in place on each
 * render(). Starting an analysis first asks for confirmation when there is existing work.
 */
#include "app/speech_workspace/speech_script_panel.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>

#include "app/speech_workspace/speech_pill.hpp"
#include "app/speech_workspace/speech_screen_rules.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"

namespace ondara::app {
namespace {

// A neutral rounded pill: the symbol in the caption size semibold, then the title, 8 apart, in
// 13-point medium on the faint fill of a continuous rectangle of radius 12 with a 1-point
// outline; only that shape takes presses.
class SecondaryPillLabel final : public QPushButton {
 public:
  // Takes the localization key, not the title, so that the text can be looked up again later.
  SecondaryPillLabel(const QString& key, const QString& symbol, QWidget* parent)
      : QPushButton(parent), key_(key), symbol_(symbol) {
    setFlat(true);
    setFont(systemFont(13, QFont::Medium));
    setText(localizedString(key_));
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(kRadius), 0.025, 0, 1.0, 0});
    // The looked-up text may have another width, so the layout is told to ask for sizeHint() again
    // before the repaint. With this as the context object, the connection ends with the button.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
      setText(localizedString(key_));
      updateGeometry();
      update();
    });
  }

  // The width is the text plus 44 (13 + 8 + 10 + 13), so a 60-wide title gives 104. The height is
  // 20 plus the taller of the font and the symbol. paintEvent() lays out with the same constants;
  // change them together.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {kPaddingX + metrics.horizontalAdvance(text()) + kSpacing + kSymbolSize + kPaddingX,
            kPaddingY + std::max(metrics.height(), kSymbolSize) + kPaddingY};
  }
  // The same as the hint, so a layout does not squeeze the title below its full width.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // A press in a corner of the rectangle, outside the curve, does not count as one on the button.
  bool hitButton(const QPoint& pos) const override {
    return insideContinuousRoundedRect(QRectF(rect()), kRadius, pos);
  }

  // Draws the whole button without the base class, so the surface, symbol and title all come from
  // here, with colours read from the scheme at each paint.
  void paintEvent(QPaintEvent*) override {
    const ColorScheme scheme = currentColorScheme();
    const QColor label = tones::labelText(scheme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), kRadius, tones::ink(scheme, 0.045, 0.04),
                        tones::hairline(scheme));
    const QFontMetrics metrics(font());
    const int contentWidth = metrics.horizontalAdvance(text()) + kSpacing + kSymbolSize;
    // Centres symbol and title together, never closer than 13 to the left edge. With a 60-wide
    // title the content is 78: at width 120 it starts at 21 and the title at 39; at the hinted
    // width 104 it starts at 13.
    int x = std::max(kPaddingX, (width() - contentWidth) / 2);
    painter.drawPixmap(x, (height() - kSymbolSize) / 2,
                       symbolPixmap(symbol_, kSymbolSize, label, QFont::DemiBold));
    x += kSymbolSize + kSpacing;
    painter.setPen(label);
    painter.drawText(QRect(x, 0, metrics.horizontalAdvance(text()), height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
  }

 private:
  static constexpr double kRadius = 12;
  static constexpr int kPaddingX = 13;
  static constexpr int kPaddingY = 10;
  static constexpr int kSpacing = 8;
  // The platform's caption size.
  static constexpr int kSymbolSize = 10;
  QString key_;
  QString symbol_;
};

// Radius 20; the outline 0.045 in light, 0.22 in dark; a shadow 0.08, 16 wide, 8 down.
PanelStyle scriptPanelStyle() {
  // The outline depends on the scheme at the moment of the call, so this is passed on as a
  // function rather than as a finished style.
  return PanelStyle{.cornerRadius = 20,
                    .fill = std::nullopt,
                    .strokeOpacity = currentSchemeIsLight() ? 0.045 : 0.22,
                    .shadowOpacity = 0.08,
                    .shadowRadius = 16,
                    .shadowYOffset = 8};
}

}  // namespace

// Creates the widgets once and leaves the model's values to render(). Block rows are not created
// here.
SpeechScriptPanel::SpeechScriptPanel(SpeechScriptPanelHost host, QWidget* parent)
    : AppShellPanel(
          [] {
            // The surface behind the panel draws the panel and casts its shadow.
            PanelStyle style = scriptPanelStyle();
            // Only the shadow is dropped; radius and outline stay those of the surface behind, so
            // the two shapes coincide.
            style.shadowOpacity = 0;
            return style;
          },
          parent),
      host_(std::move(host)) {
  // Behind the panel, so that a keystroke in a block editor renders no shadow again.
  new PanelSurfaceBacking(*this, scriptPanelStyle);
  setObjectName(QStringLiteral("speechScriptPanel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(14);
  auto* scroll = new QScrollArea(this);
  scroll_ = scroll;
  scroll->setFrameShape(QFrame::NoFrame);
  // The list follows the viewport's width instead of keeping its own size.
  scroll->setWidgetResizable(true);
  list_ = new QWidget(scroll);
  rows_ = new QVBoxLayout(list_);
  rows_->setSpacing(6);
  rows_->setContentsMargins(0, 0, 4, 0);
  scroll->setWidget(list_);
  // Rows are built as they come into view.
  connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { buildVisibleRows(); });
  // The scroll bar's signal reports a changed value only, not a resize that leaves the value as it
  // was. The filters let the panel see the events of the viewport and the list themselves.
  scroll->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  // The list lies on the panel's own fill.
  scroll->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  // Must come after setWidget(), which turns this property on for the widget it is given.
  list_->setAutoFillBackground(false);
  // The analysing card lies over the list, centred in it.
  auto* listArea = new QWidget(this);
  auto* stack = new QGridLayout(listArea);
  stack->setContentsMargins(0, 0, 0, 0);
  // The scroll area and the card share this one grid cell. Adding the scroll area here also makes
  // it a child of listArea before the card is created, which is what puts the card above it.
  stack->addWidget(scroll, 0, 0);
  // Radius 14 with a 1-point outline on the panel fill; a shadow 18 wide, 10 down.
  analysisOverlay_ = new AppShellPanel(
      [] {
        // Built inside the function, so fill and shadow follow the scheme current at each call.
        PanelStyle style{.cornerRadius = 14,
                         .fill = regularMaterialFill(),
                         .strokeOpacity = 0.08,
                         .shadowOpacity = currentSchemeIsLight() ? 0.08 : 0.24,
                         .shadowRadius = 18,
                         .shadowYOffset = 10};
        return style;
      },
      listArea);
  analysisOverlay_->setObjectName(QStringLiteral("speechScriptAnalysisOverlay"));
  auto* card = new QVBoxLayout(analysisOverlay_);
  card->setContentsMargins(22, 22, 22, 22);
  card->setSpacing(14);
  auto* glyph = new OndaraAnimatedWaveformGlyph({currentAccentColor(), 22, 22, 5, 3, 3, 5.2},
                                                analysisOverlay_);
  // The glyph is constructed with a fixed colour, so a changed accent has to be handed to it
  // again.
  app::followAppearance(*glyph, [glyph] { glyph->setTint(currentAccentColor()); });
  card->addWidget(glyph, 0, Qt::AlignHCenter);
  auto* analyzing = new QLabel(localizedString("speech.script.analyzing"), analysisOverlay_);
  // Keeps markup-like characters in a translation from being read as rich text.
  analyzing->setTextFormat(Qt::PlainText);
  QFont bold = analyzing->font();
  bold.setPixelSize(15);
  bold.setBold(true);
  analyzing->setFont(bold);
  card->addWidget(analyzing, 0, Qt::AlignHCenter);
  // The button belongs to the card, not to the list, so it stays enabled and undimmed while
  // render() disables the list and fades the scroll area.
  auto* cancelAnalysis = new SecondaryPillLabel(QStringLiteral("speech.action.cancel_analysis"),
                                                QStringLiteral("xmark"), analysisOverlay_);
  cancelAnalysis->setObjectName(QStringLiteral("speechScriptCancelAnalysis"));
  connect(cancelAnalysis, &QAbstractButton::clicked, this,
          [this] { host_.viewModel.cancelSpeechScriptAnalysis(); });
  card->addWidget(cancelAnalysis, 0, Qt::AlignHCenter);
  stack->addWidget(analysisOverlay_, 0, 0, Qt::AlignCenter);
  analysisOverlay_->hide();
  // The list area is the only stretching item, so it takes the height the bar leaves.
  layout->addWidget(listArea, 1);

  auto* bar = new QHBoxLayout();
  bar->setSpacing(12);
  summary_ = followingTextLabel(QString(), 12, QFont::Medium, currentSecondaryText, this);
  summary_->setObjectName(QStringLiteral("speechScriptSummary"));
  bar->addWidget(summary_);
  // The status chip: its symbol and text in one colour on the same colour's faint capsule.
  status_ = new QFrame(this);
  status_->setObjectName(QStringLiteral("speechScriptStatus"));
  auto* chip = new QHBoxLayout(status_);
  chip->setContentsMargins(9, 5, 9, 5);
  chip->setSpacing(5);
  statusIcon_ = new QLabel(status_);
  statusIcon_->setObjectName(QStringLiteral("speechScriptStatusIcon"));
  chip->addWidget(statusIcon_);
  statusText_ = new QLabel(status_);
  statusText_->setTextFormat(Qt::PlainText);
  statusText_->setObjectName(QStringLiteral("speechScriptStatusText"));
  statusText_->setFont(systemFont(11, QFont::Bold));
  chip->addWidget(statusText_);
  bar->addWidget(status_);
  // The icon is a finished pixmap and the chip's colours are fixed when set, so a new appearance
  // needs the whole chip rendered again.
  app::followAppearance(*status_, [this] { renderStatus(); });
  // Keeps the summary and chip at the left and pushes the buttons to the right.
  bar->addStretch(1);
  analyze_ = new PillButton(
      PillStyle::accentTint,
      scriptBarPillLook(PillStyle::accentTint,
                        {PillTone::ofAccent(), PillTone::ofAccent(0.12, 0.12), PillTone::none()}),
      QStringLiteral("speech.action.analyze_script"), QStringLiteral("brain"), this);
  analyze_->setObjectName(QStringLiteral("speechScriptAnalyze"));
  clickOnlyInsideShape(*analyze_);
  analyze_->setToolTip(localizedString("speech.script.analyze_help"));
  connect(analyze_, &QAbstractButton::clicked, this, [this] { analyze(); });
  bar->addWidget(analyze_);
  clear_ = new PillButton(
      PillStyle::secondary,
      scriptBarPillLook(PillStyle::secondary,
                        {PillTone::ink(0.7, 0.66), PillTone::ink(0.045, 0.04), PillTone::none()}),
      QStringLiteral("speech.action.clear_script"), QStringLiteral("trash"), this);
  clear_->setObjectName(QStringLiteral("speechScriptClear"));
  clickOnlyInsideShape(*clear_);
  connect(clear_, &QAbstractButton::clicked, this, [this] {
    // The blocks and the remembered carets go first, so the refresh that follows finds neither.
    host_.viewModel.clearSpeechScriptBlocks();
    // No block keeps a caret from before.
    cursorLocations_.clear();
    host_.refresh();
  });
  bar->addWidget(clear_);
  // No rounded face ships with the application: the system font stands for the rounded design.
  generate_ = new PillButton(PillStyle::primary, generatePillLook(),
                             QStringLiteral("speech.action.generate"), QStringLiteral("waveform"),
                             this);
  generate_->setObjectName(QStringLiteral("speechScriptGenerate"));
  clickOnlyInsideShape(*generate_);
  generate_->setMinimumPillWidth(116);
  // This button's generating glyph is white, not the composer's white at 0.9.
  generate_->loadingGlyph()->setTint(Qt::white);
  // Checks again at the press: the enabled state dates from the last render(), and the model or
  // the selected model's availability may have changed since.
  connect(generate_, &QAbstractButton::clicked, this, [this] {
    if (canGenerateScript(host_.viewModel, host_.services.selectedModelIsAvailable())) {
      host_.viewModel.generateAllSpeechScriptBlocks();
    }
  });
  bar->addWidget(generate_);
  layout->addLayout(bar);

  // Window-wide while the panel shows; Qt leaves a hidden widget's shortcut silent.
  shortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  shortcut_->setContext(Qt::WindowShortcut);
  // Goes through the button's own click, so the shortcut passes the same check as a press and does
  // nothing while the button is disabled.
  connect(shortcut_, &QShortcut::activated, generate_, [this] {
    if (generate_->isEnabled()) generate_->click();
  });
}

// Starts the analysis at once only for a script with nothing to lose: at most one block and one
// speaker, no last segments and no playable block. One block with playable audio already asks
// first; then nothing is started here.
void SpeechScriptPanel::analyze() {
  const auto& vm = host_.viewModel;
  const auto& state = vm.state();
  bool playable = false;
  for (const auto& block : state.speechScriptBlocks) {
    // Once one block is playable, the short circuit skips the lookup for the rest.
    playable = playable || vm.playableSpeechScriptSegment(block.id).has_value();
  }
  const bool needsConfirmation = state.speechScriptBlocks.size() >= 2 ||
                                 state.speechScriptSpeakers.size() >= 2 ||
                                 state.lastSpeechSegments.has_value() || playable;
  if (needsConfirmation) {
    host_.setShowingScriptAnalysisConfirmation(true);
    return;
  }
  host_.viewModel.startSpeechScriptAnalysisWithTextAI();
}

// Takes no arguments and reads the model itself, because an appearance change calls it as well as
// render().
void SpeechScriptPanel::renderStatus() {
  const std::optional<QString> status = scriptStatusKey(host_.viewModel);
  status_->setVisible(status.has_value());
  // Without a status the hidden chip keeps its old text and icon; they are set anew before it
  // matters again.
  if (!status) return;
  const bool generating = host_.viewModel.state().isGeneratingSpeechSegments;
  // This one colour serves text, icon and fill: the accent while generating, the muted text colour
  // for another status.
  const QColor tint = generating ? currentAccentColor() : tones::mutedText(currentColorScheme());
  statusText_->setText(localizedString(*status));
  setTextColor(*statusText_, tint);
  const QString symbol = generating ? QStringLiteral("pencil.and.outline")
                                    : QStringLiteral("waveform.badge.exclamationmark");
  // A pixmap does not tell which symbol it shows, so the name is kept on the label as a property.
  statusIcon_->setProperty("symbol", symbol);
  statusIcon_->setPixmap(symbolPixmap(symbol, 10, tint, QFont::Bold));
  const QColor fill = withOpacity(tint, currentSchemeIsLight() ? 0.10 : 0.16);
  setContinuousSurface(*status_, kCapsuleRadius, fill, Qt::transparent);
}

// Can run at any time and repeatedly, since it sets values on existing widgets. The order at the
// end matters: rows are synced first, then editors take their texts, then row controls are filled
// in.
void SpeechScriptPanel::render() {
  auto& vm = host_.viewModel;
  const auto& state = vm.state();
  const bool available = host_.services.selectedModelIsAvailable();
  // Only the speakers some block uses count.
  QSet<QString> usedSpeakers;
  // A set counts a speaker once: blocks spoken by A, B and A give two speakers and three blocks,
  // and a listed speaker without a block adds nothing.
  for (const auto& block : state.speechScriptBlocks) usedSpeakers.insert(block.speakerID);
  setTextColor(*summary_, currentSecondaryText());
  summary_->setText(localizedFormat(QStringLiteral("speech.script.format.speakers_blocks"),
                                    static_cast<long long>(usedSpeakers.size()),
                                    static_cast<long long>(state.speechScriptBlocks.size())));
  renderStatus();
  analyze_->setEnabled(canAnalyzeScript(state));
  analyze_->setTitleKey(state.isAnalyzingSpeechScript
                            ? QStringLiteral("speech.action.analyzing")
                            : QStringLiteral("speech.action.analyze_script"));
  // While analysing a small turning arc stands in for the brain.
  setLoadingWithArc(*analyze_, state.isAnalyzingSpeechScript, 12);
  clear_->setVisible(scriptHasContent(state));
  // Clearing waits until neither a generation nor an analysis is running.
  clear_->setEnabled(!state.isGeneratingSpeechSegments && !state.isAnalyzingSpeechScript);
  generate_->setEnabled(canGenerateScript(vm, available));
  generate_->setTitleKey(state.isGeneratingSpeechSegments
                             ? QStringLiteral("speech.action.generating")
                             : QStringLiteral("speech.action.generate"));
  generate_->setLoading(state.isGeneratingSpeechSegments);
  // Disabling the list disables its child widgets too, so blocks cannot be edited during an
  // analysis.
  list_->setEnabled(!state.isAnalyzingSpeechScript);
  // Dimmed while analysing; the effect is there only then.
  const bool dimmed = scroll_->graphicsEffect() != nullptr;
  // The presence of an effect serves as the dimmed flag, so repeated renders during one analysis
  // do not create a new effect each time. This relies on no other effect being set on the scroll
  // area.
  if (state.isAnalyzingSpeechScript && !dimmed) {
    auto* effect = new QGraphicsOpacityEffect(scroll_);
    effect->setOpacity(0.45);
    scroll_->setGraphicsEffect(effect);
  } else if (!state.isAnalyzingSpeechScript && dimmed) {
    // The widget owns its effect, so removing it here also deletes it.
    scroll_->setGraphicsEffect(nullptr);
  }
  analysisOverlay_->setVisible(state.isAnalyzingSpeechScript);

  QStringList structure;
  for (const auto& block : state.speechScriptBlocks) {
    // Block b1 of speaker s1 gives "b1:s1". The text is left out on purpose of the key's use:
    // typing leaves the key equal and the rows in place, while adding, removing, reordering or
    // reassigning a block changes it.
    structure.append(block.id + QLatin1Char(':') + block.speakerID);
  }
  for (const auto& speaker : state.speechScriptSpeakers) {
    // The shown name is read off the stored name and the role.
    structure.append(speaker.id + QLatin1Char('=') + speaker.roleKind + QLatin1Char(':') +
                     speaker.displayName);
  }
  // What a row shows of the model and of a running generation is set in place below.
  const QString key = structure.join(QLatin1Char(','));
  // Syncing rows on each render would disturb the editors in use, so it happens only for a changed
  // key.
  if (key != structure_) {
    structure_ = key;
    syncRows();
  }
  // A kept editor takes its block's new text after a split or a merge too.
  for (auto* editor : std::as_const(editors_)) editor->updateView();
  for (const auto& block : state.speechScriptBlocks) {
    // Rows are built as they come into view, so a block may have no controls yet; it is passed
    // over here.
    const auto found = rowControls_.constFind(block.id);
    if (found != rowControls_.cend()) renderRow(block, *found);
  }
}

}  // namespace ondara::app
