/*
 * Paints the composer's instructions toggle and its chips, and builds the panel with the text
 * editor, the preset chips and the two tag palettes. The panel keeps no text of its own: the
 * editor reads and writes through the hooks, and a click on a chip goes out through a hook too.
 * The constructor builds every part once, and render then only shows, hides and enables them.
 * Toggle and chip each draw themselves, so the insets and radii in their sizeHint, hitButton,
 * hover shape and paintEvent have to change together.
 */
#include "app/speech_workspace/speech_instructions_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "app/speech_workspace/speech_flow_layout.hpp"
#include "app/speech_workspace/speech_pill.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/stable_text_editor.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// Rounds up because a fractional advance cut to an integer would leave the button narrower than
// its title: 80.3 becomes 81.
int roundedUpWidth(const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

}  // namespace

SpeechInstructionsToggle::SpeechInstructionsToggle(QWidget* parent) : HoverTrackingButton(parent) {
  setFont(systemFont(13, QFont::Bold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(14), 0.04, 0, 1.0, 0});
  // Gives the button a title before the screen's first call; until then it shows the dimmed state
  // that offers nothing.
  render(false, false, true);
}

void SpeechInstructionsToggle::render(bool panelOpen, bool accepts, bool offersNothing) {
  panelOpen_ = panelOpen;
  accepts_ = accepts;
  offersNothing_ = offersNothing;
  const QString title = localizedString(panelOpen_ ? "speech.composer.instructions.hide"
                                                   : "speech.composer.instructions.show");
  // The size policy is fixed, so the width comes from sizeHint; a new title needs updateGeometry
  // or the layout would keep the old width. An unchanged title skips this.
  if (title != text()) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
  }
  // The empty string takes the tool tip away again once the model offers something.
  setToolTip(offersNothing_ ? localizedString("speech.composer.instructions.unsupported")
                            : QString());
  // The flags can change the colours while the title stays the same, so the repaint is asked for
  // on every call.
  update();
}

QColor SpeechInstructionsToggle::inkColor() const {
  const ColorScheme scheme = currentColorScheme();
  const QColor neutral = tones::mutedText(scheme);
  // The tests run in order of precedence, and fillColor uses the same order. With all three flags
  // true the ink is the neutral at 0.55, not white; if the orders differed, white ink could land
  // on the faint fill.
  if (offersNothing_) return withOpacity(neutral, 0.55);
  if (accepts_) return Qt::white;
  return panelOpen_ ? currentAccentColor() : neutral;
}

QColor SpeechInstructionsToggle::fillColor() const {
  const QColor accent = currentAccentColor();
  const QColor faint = tones::hoverFill(currentColorScheme());
  if (offersNothing_) return faint;
  // A closed panel still gets a strong accent here, since the ink is white in both states; opening
  // only raises the opacity from 0.88 to 1.
  if (accepts_) return panelOpen_ ? accent : withOpacity(accent, 0.88);
  return panelOpen_ ? withOpacity(accent, 0.12) : faint;
}

QSize SpeechInstructionsToggle::sizeHint() const {
  // Across: inset 12, symbol 12, gap 7, title, inset 12. A title 80.3 wide gives 12 + 12 + 7 + 81
  // + 12 = 124. Down: a font height of 16 gives 9 + 16 + 9 = 34; the symbol's 12 counts only if
  // the font is lower than that.
  return {12 + 12 + 7 + roundedUpWidth(font(), text()) + 12,
          9 + std::max(QFontMetrics(font()).height(), 12) + 9};
}

bool SpeechInstructionsToggle::hitButton(const QPoint& pos) const {
  // The corners cut off by the rounding take no click; 14 is the radius that paintEvent fills.
  return insideRoundedShape(*this, pos, 14);
}

void SpeechInstructionsToggle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(continuousRoundedRect(QRectF(rect()), 14), fillColor());
  const QColor ink = inkColor();
  // Centres the symbol by height: in a button 34 high it starts at (34 - 12) / 2 = 11.
  painter.drawPixmap(12, (height() - 12) / 2,
                     symbolPixmap(QStringLiteral("slider.horizontal.3"), 12, ink, QFont::DemiBold));
  painter.setPen(ink);
  const int left = 12 + 12 + 7;
  // The title starts at 31 and leaves 12 at the end, so a button narrower than 43 would give a
  // negative width; the lower bound makes it 0.
  painter.drawText(QRect(left, 0, std::max(0, width() - left - 12), height()),
                   Qt::AlignVCenter | Qt::AlignLeft, text());
}

SpeechInstructionChip::SpeechInstructionChip(const QString& title, Shape shape, QWidget* parent)
    : HoverTrackingButton(parent), shape_(shape) {
  setText(title);
  setAccessibleName(title);
  setFont(systemFont(12, QFont::DemiBold));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  pointingCursor(*this);
  OndaraHoverEffect::apply(
      *this, {shape == Shape::capsule ? OndaraHoverShape::capsule() : OndaraHoverShape::rounded(12),
              0.03, 0, 1.0, 0});
}

// Uses the same 10 point side insets as the text rectangle in paintEvent: a title 50.4 wide gives
// 10 + 51 + 10 = 71.
QSize SpeechInstructionChip::sizeHint() const {
  return {10 + roundedUpWidth(font(), text()) + 10, 7 + QFontMetrics(font()).height() + 7};
}

bool SpeechInstructionChip::hitButton(const QPoint& pos) const {
  return shape_ == Shape::capsule ? insideCapsuleShape(*this, pos)
                                  : insideRoundedShape(*this, pos, 12);
}

void SpeechInstructionChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor accent = currentAccentColor();
  // Read at each paint, so no stored colour has to be refreshed when the panel's render enables or
  // disables the presets.
  const bool enabled = isEnabled();
  const QRectF area(rect());
  painter.fillPath(shape_ == Shape::capsule ? capsulePath(area) : continuousRoundedRect(area, 12),
                   enabled ? withOpacity(accent, 0.1) : currentInk(0.03));
  painter.setPen(enabled ? accent : currentSecondaryText());
  painter.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
}

SpeechInstructionsPanel::SpeechInstructionsPanel(Hooks hooks, QWidget* parent)
    : AppShellPanel(
          [] {
            // A faint fill clipped to a rounded rectangle of radius 14, no outline or shadow.
            PanelStyle style{.cornerRadius = 14,
                             .fill = tones::hoverFill(currentColorScheme()),
                             .strokeOpacity = 0,
                             .shadowOpacity = 0,
                             .shadowRadius = 0,
                             .shadowYOffset = 0};
            return style;
          },
          parent),
      hooks_(std::move(hooks)) {
  auto* panel = this;
  panel->setObjectName(QStringLiteral("speechInstructionsPanel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(6);

  field_ = new QWidget(panel);
  auto* field = new QVBoxLayout(field_);
  field->setContentsMargins(0, 0, 0, 0);
  field->setSpacing(6);
  OndaraStableTextEditor::Bindings bindings;
  // Both functions go through hooks_, which is filled before this body runs; the parameter has
  // been moved from by now. The hooks are called without a check, so each must be set: an empty
  // std::function throws when called.
  bindings.text = {[this] { return hooks_.instructions(); },
                   [this](const QString& value) { hooks_.setInstructions(value); }};
  editor_ = new OndaraStableTextEditor(std::move(bindings), systemFont(13), panel);
  editor_->setObjectName(QStringLiteral("speechInstructionsEditor"));
  editor_->setFixedHeight(52);
  // The hint shows while the trimmed instructions are empty: 13 points, the secondary colour at
  // 72 %, 12 in from the top and the leading edge.
  placeholder_ = kitTextLabel(localizedString("speech.composer.instructions.hint"), 13,
                              QFont::Normal, currentSecondaryText(), editor_, false);
  placeholder_->setObjectName(QStringLiteral("speechInstructionsPlaceholder"));
  // Replaces the plain secondary colour given above at once, and again at each appearance change.
  followTextColor(*placeholder_, [] { return withOpacity(currentSecondaryText(), 0.72); });
  // The hint lies over the editor; letting the mouse through means a click on it still reaches the
  // text below.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // No layout manages the hint, so it needs its size and place set by hand, relative to the
  // editor.
  placeholder_->adjustSize();
  placeholder_->move(12, 12);
  connect(editor_, &QPlainTextEdit::textChanged, placeholder_,
          [this] { placeholder_->setVisible(editor_->toPlainText().trimmed().isEmpty()); });
  // A faint rounded field with a faint outline; the text 8 points in from the field's edge (the
  // padding counts from inside the 1-point outline), 2 more at the end.
  editor_->setFrameShape(QFrame::NoFrame);
  app::followAppearance(*editor_, [editor = editor_] {
    editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; border: 1px "
                       "solid transparent; padding: 7px 9px 7px 7px; }"));
  });
  setContinuousSurface(*editor_, 8, [](const QWidget&) {
    return SurfaceColors{currentInk(0.04), currentInk(0.08)};
  });
  field->addWidget(editor_);
  auto* presets = new QScrollArea(panel);
  // The row grows with the panel, and its closing stretch takes the spare width, so the chips stay
  // at the leading edge. When the panel is narrower than the chips, the row keeps its width and
  // scrolls without showing bars.
  presets->setWidgetResizable(true);
  presets->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presets->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  presets->setFrameShape(QFrame::NoFrame);
  // The chips lie on the panel's own fill.
  presets->setAutoFillBackground(false);
  presets->viewport()->setAutoFillBackground(false);
  auto* presetRow = new QWidget(presets);
  auto* presetLayout = new QHBoxLayout(presetRow);
  presetLayout->setContentsMargins(0, 0, 0, 0);
  presetLayout->setSpacing(8);
  for (const QString& key : speechInstructionsPresetKeys()) {
    auto* chip = new SpeechInstructionChip(localizedString(key),
                                           SpeechInstructionChip::Shape::capsule, presetRow);
    chip->setObjectName(QStringLiteral("speechPreset"));
    // The key is captured by value because the handler outlives the loop; the hook receives the
    // localized text, not the key.
    connect(chip, &QAbstractButton::clicked, this,
            [this, key] { hooks_.applyPreset(localizedString(key)); });
    presetLayout->addWidget(chip);
    // Only pointers for render to enable or disable; the chips belong to the preset row.
    presetChips_.append(chip);
  }
  presetLayout->addStretch(1);
  presets->setWidget(presetRow);
  presetRow->setAutoFillBackground(false);  // set after setWidget, which turns it on
  // Read once, so it must come after the chips are added. With a font height of 15 the row is 7 +
  // 15 + 7 = 29 high; otherwise the scroll area would ask for a height of its own.
  presets->setFixedHeight(presetRow->sizeHint().height());
  field->addWidget(presets);
  layout->addWidget(field_);

  // Builds one palette: a chip for each tag, wrapping onto more lines as the width shrinks, and
  // each sending its own text to insertInlineTag. These chips are not added to presetChips_, so
  // render never disables them for a model without instructions.
  const auto tagPalette = [this, panel](const QList<QString>& tags, const QString& name) {
    auto* palette = new QWidget(panel);
    palette->setObjectName(name);
    auto* flow = new SpeechFlowLayout(8, 8, palette);
    for (const QString& tag : tags) {
      auto* chip = new SpeechInstructionChip(tag, SpeechInstructionChip::Shape::rounded, palette);
      chip->setObjectName(QStringLiteral("speechInlineTag"));
      connect(chip, &QAbstractButton::clicked, this, [this, tag] { hooks_.insertInlineTag(tag); });
      flow->addWidget(chip);
    }
    return palette;
  };
  omnivoiceTags_ = tagPalette(omnivoiceInlineTags(), QStringLiteral("speechOmniVoiceTags"));
  layout->addWidget(omnivoiceTags_);
  voxcpmTags_ = new QWidget(panel);
  auto* vox = new QVBoxLayout(voxcpmTags_);
  // 12 points from the instructions (the panel's rows are 6 apart), a 1-point rule padded 2
  // above and below, 12 to the tags.
  vox->setContentsMargins(0, 12 - 6 + 2, 0, 0);
  vox->setSpacing(0);
  auto* divider = new QFrame(voxcpmTags_);
  divider->setObjectName(QStringLiteral("speechInstructionsDivider"));
  divider->setFixedHeight(1);
  app::followAppearance(*divider, [divider] {
    // Computed inside the callback so that a change of scheme redraws the rule: the ink is at 0.08
    // × 0.65 = 0.052 in light and 0.08 × 0.85 = 0.068 in dark.
    const double strength = currentSchemeIsLight() ? 0.65 : 0.85;
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                               .arg(styleSheetColor(currentInk(0.08 * strength))));
  });
  vox->addWidget(divider);
  // The layout's spacing is 0, so these 14 points are the whole gap below the rule.
  vox->addSpacing(2 + 12);
  auto* tags = new QVBoxLayout();
  tags->setSpacing(8);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  QLabel* tagsTitle = followingTextLabel(localizedString("speech.composer.inline_tags.title"), 12,
                                         QFont::Bold, currentStrongText, voxcpmTags_);
  // The title is 12 points and the hint 11, so they are aligned by baseline rather than by their
  // boxes.
  header->addWidget(tagsTitle, 0, Qt::AlignBaseline);
  QLabel* tagsHint = followingTextLabel(localizedString("speech.composer.inline_tags.hint"), 11,
                                        QFont::Medium, currentSecondaryText, voxcpmTags_);
  header->addWidget(tagsHint, 0, Qt::AlignBaseline);
  header->addStretch(1);
  tags->addLayout(header);
  // The palette is created as a child of the panel and moves under voxcpmTags_ when this layout is
  // added to it, so hiding that one widget hides rule, heading and chips together.
  tags->addWidget(tagPalette(voxcpmInlineTags(), QStringLiteral("speechVoxCPMTags")));
  vox->addLayout(tags);
  layout->addWidget(voxcpmTags_);
  // Takes any spare height, which keeps the parts at the top of the panel.
  layout->addStretch(1);
}

// The slide comes before the parts change: when the panel leaves, a picture of it is grabbed, and
// that must still show the parts that were in view. With `voxcpmInstructionsAndTags` both the
// field and the VoxCPM tags show; a kind not tested here shows none of the three parts.
void SpeechInstructionsPanel::render(SpeechInstructionsComposerKind kind, bool shown,
                                     bool supportsInstructions) {
  // It enters and leaves moving from the bottom edge as it fades.
  setVisibleSliding(*this, shown, animationDuration(motion::stateChange), SlideEdge::bottom);
  field_->setVisible(kind == SpeechInstructionsComposerKind::instructions ||
                     kind == SpeechInstructionsComposerKind::voxcpmInstructionsAndTags);
  omnivoiceTags_->setVisible(kind == SpeechInstructionsComposerKind::omnivoiceTags);
  voxcpmTags_->setVisible(kind == SpeechInstructionsComposerKind::voxcpmInstructionsAndTags);
  editor_->setEnabled(supportsInstructions);
  // Runs before the placeholder is set, so that the hint is judged by the text the editor holds
  // after its update.
  editor_->updateView();
  placeholder_->setVisible(editor_->toPlainText().trimmed().isEmpty());
  for (auto* chip : presetChips_) chip->setEnabled(supportsInstructions);
}

}  // namespace ondara::app
