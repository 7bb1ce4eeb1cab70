/*
 * Shows one edit suggestion as a clickable rounded card whose child widgets are built from a
 * single value. setValue drops an equal value, otherwise stores it and calls rebuild, which lays
 * out the header, context, possible matches, reason and buttons by suggestion kind and display
 * state. The row paints its own background, stroke and side bar from drawnColors, which blends old
 * and new colours while a state transition runs. User input leaves through the callbacks in
 * actions_, and hovering restyles the buttons without a rebuild.
 */
#include "app/transcribe/transcript_edit_suggestion_row.hpp"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/suggestion_reason.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/wrap_layout.hpp"

namespace ondara::app {
namespace {

namespace sh = suggestion_highlight;
using State = TranscriptEditSuggestionDisplayState;

QString timeRange(double start, double end) {
  return formatSecondsWithTenths(start) + QStringLiteral(" - ") + formatSecondsWithTenths(end);
}

// A capsule chip: optional symbol, one line of text.
class Chip final : public QWidget {
 public:
  Chip(QString text, QString systemImage, QColor foreground, QColor background, QWidget* parent)
      : QWidget(parent),
        text_(std::move(text)),
        systemImage_(std::move(systemImage)),
        foreground_(std::move(foreground)),
        background_(std::move(background)) {
    setObjectName(QStringLiteral("suggestion.chip"));
    // The text is painted rather than held by a label, so this property is how it can be read from
    // outside.
    setProperty("chipText", text_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    // Must agree with paintEvent: 8 of padding on each side, a 9 wide symbol with a gap of 4, and
    // the same font. A different font here would clip the text or leave a gap, since the size
    // policy is fixed.
    const QFontMetrics metrics(review_look::textFont(10, QFont::Bold));
    const int symbol = systemImage_.isEmpty() ? 0 : 9 + 4;
    return {16 + symbol + metrics.horizontalAdvance(text_), 8 + metrics.height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(capsulePath(QRectF(rect())), background_);
    double x = 8;
    if (!systemImage_.isEmpty()) {
      const QPixmap pixmap = symbolPixmap(systemImage_, 9, foreground_, QFont::Bold);
      if (!pixmap.isNull()) {
        painter.drawPixmap(QRectF(x, (height() - 9) / 2.0, 9, 9), pixmap, QRectF(pixmap.rect()));
      }
      // Advances even when the pixmap is null, because sizeHint has already reserved these 13 for
      // any named symbol.
      x += 13;
    }
    painter.setFont(review_look::textFont(10, QFont::Bold));
    painter.setPen(foreground_);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
  }

 private:
  QString text_;
  QString systemImage_;
  QColor foreground_;
  QColor background_;
};

// The silence context: neighbouring lines around the pause marker (accent, 11 pt semibold).
void fillSilenceContextLine(QTextDocument& document, const SuggestionRowValue& value) {
  // Builds the line from up to two neighbouring texts and the marker: none gives the marker alone,
  // one gives text then marker, two or more give the first text, the marker and the second text.
  // Any further texts are not shown.
  document.clear();
  document.setDocumentMargin(0);
  document.setDefaultFont(review_look::textFont(12, QFont::Medium));
  QTextCursor cursor(&document);
  QTextCharFormat line;
  line.setForeground(currentInk(0.92));
  QTextCharFormat marker;
  marker.setForeground(currentAccentColor());
  marker.setFont(review_look::textFont(11, QFont::DemiBold));
  const auto& suggestion = value.suggestion;
  const auto insertMarker = [&] {
    cursor.insertText(QStringLiteral("  "), marker);
    const QPixmap pause =
        symbolPixmap(QStringLiteral("pause.fill"), 11, currentAccentColor(), QFont::DemiBold);
    if (!pause.isNull()) {
      const QUrl name(QStringLiteral("symbol://pause.fill"));
      // The image is stored under this URL first because the image format refers to it only by
      // name; the document looks the picture up when it draws.
      document.addResource(QTextDocument::ImageResource, name, pause);
      QTextImageFormat image;
      image.setName(name.toString());
      image.setWidth(11);
      image.setHeight(11);
      cursor.insertImage(image);
    }
    cursor.insertText(
        QStringLiteral(" ") + sh::silenceLabel(suggestion.text) + QStringLiteral(" (") +
            silenceDurationText(suggestion.start, suggestion.end) + QStringLiteral(")  "),
        marker);
  };
  const QStringList lines = value.silenceContextSegments.value_or(QStringList{});
  if (lines.isEmpty()) {
    insertMarker();
  } else if (lines.size() == 1) {
    cursor.insertText(lines[0], line);
    insertMarker();
  } else {
    cursor.insertText(lines[0], line);
    insertMarker();
    cursor.insertText(lines[1], line);
  }
}

// Object name of the fading picture of the old content; contentPicture uses it to leave that
// picture out.
constexpr char kPreviousContent[] = "suggestion.previousContent";

}  // namespace

TranscriptEditSuggestionRow::TranscriptEditSuggestionRow(QWidget* parent)
    : QFrame(parent), stateTransition_(new QVariantAnimation(this)) {
  prepareStateTransition(*stateTransition_, QStringLiteral("suggestion.stateTransition"));
  setObjectName(QStringLiteral("TranscriptEditSuggestionRow"));
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(18, 12, 12, 12);
  layout_->setSpacing(8);
  // Child widgets take their colours when they are built, so a repaint would not be enough after a
  // change of appearance.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { rebuild(); });
}

bool TranscriptEditSuggestionRow::isSilence() const {
  return value_.suggestion.kind == QLatin1String("silence");
}

// Returns whether anything changed. The old picture and colours must be taken before value_ is
// overwritten, and the cross-fade must come after rebuild, since it fades in the widgets that the
// layout holds at that moment. The first value appears without a transition because hasValue_ is
// still false.
bool TranscriptEditSuggestionRow::setValue(const SuggestionRowValue& value) {
  if (hasValue_ && value == value_) return false;
  // A new display state eases in: the card's colours blend, the old content fades out over the
  // new.
  const bool stateChanged = hasValue_ && value.displayState != value_.displayState;
  const int fade = stateChanged ? animationDuration(motion::stateChange) : 0;
  QPixmap previous;
  if (fade > 0 && isVisible()) previous = contentPicture();
  // Takes the colours on screen, not the old target, so a second state change in the middle of a
  // transition goes on from the current blend without a jump. This has to happen before the
  // animation is stopped.
  if (stateChanged) transitionFrom_ = drawnColors();
  value_ = value;
  if (stateChanged) {
    // Starting an animation that is already running does nothing in Qt, so it is stopped first to
    // begin again from zero.
    stateTransition_->stop();
    stateTransition_->start();
  }
  hasValue_ = true;
  rebuild();
  if (!previous.isNull()) crossFadeFrom(previous, fade);
  return true;
}

// Renders the direct children into a transparent picture without the card's own background, which
// is blended separately. At a pixel ratio of 2 a 300 × 100 card gives 600 × 200 pixels, still
// addressed in 300 × 100 coordinates.
QPixmap TranscriptEditSuggestionRow::contentPicture() const {
  const qreal ratio = devicePixelRatioF();
  QPixmap picture(size() * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  for (auto* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // A picture left from an earlier fade is skipped, otherwise content from two states back would
    // be carried into the new one.
    if (child->isVisible() && child->objectName() != QLatin1String(kPreviousContent)) {
      child->render(&picture, child->pos(), QRegion(), QWidget::DrawChildren);
    }
  }
  return picture;
}

void TranscriptEditSuggestionRow::crossFadeFrom(const QPixmap& previous, int milliseconds) {
  for (int i = 0; i < layout_->count(); ++i) {
    if (auto* widget = layout_->itemAt(i)->widget()) fadeInAgain(*widget, milliseconds);
  }
  // The picture of the old content lies outside the layout, so it takes no room and is placed by
  // hand in logical pixels. It is raised above the new widgets and goes away once its fade ends.
  auto* ghost = new QLabel(this);
  ghost->setObjectName(QLatin1String(kPreviousContent));
  // Lets clicks through to the new buttons under the picture during the fade.
  ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
  ghost->setPixmap(previous);
  ghost->setGeometry(QRect(QPoint(0, 0), previous.deviceIndependentSize().toSize()));
  ghost->show();
  ghost->raise();
  fadeWidget(*ghost, 0.0, milliseconds, FadeEnd::deleteLater);
}

// No tint means the idle state, and callers rely on that: an idle card has neither a state chip
// nor a visible side bar. Marked gives the accent for a silence and green for other kinds; a
// manual override leaves the switch and gets blue.
std::optional<QColor> TranscriptEditSuggestionRow::stateTint() const {
  switch (value_.displayState) {
    case State::idle:
      return std::nullopt;
    case State::marked:
      return isSilence() ? currentAccentColor() : suggestionGreen();
    case State::manualOverride:
      break;
  }
  return suggestionBlue();
}

// Here the state tint comes before selection, while in cardStroke selection comes before the tint.
// A marked and selected card thus keeps its tinted fill at 0.12 and gets the accent outline at
// 0.45.
QColor TranscriptEditSuggestionRow::cardBackground() const {
  if (const auto tint = stateTint()) {
    return withOpacity(*tint, hovered_ || value_.isSelected ? 0.12 : 0.08);
  }
  if (value_.isSelected) return currentInk(0.04);
  return currentInk(hovered_ ? 0.03 : 0.018);
}

QColor TranscriptEditSuggestionRow::cardStroke() const {
  if (value_.isSelected) {
    return withOpacity(platformAccentColor(), 0.45);
  }
  if (const auto tint = stateTint()) return withOpacity(*tint, 0.36);
  return currentInk(0.05);
}

TranscriptEditSuggestionRow::CardColors TranscriptEditSuggestionRow::targetColors() const {
  const auto tint = stateTint();
  // A missing bar is a fully transparent colour rather than an absent value, so the bar can blend
  // in and out like the other two colours.
  return {cardBackground(), cardStroke(),
          tint ? withOpacity(*tint, 0.72) : QColor(Qt::transparent)};
}

TranscriptEditSuggestionRow::CardColors TranscriptEditSuggestionRow::drawnColors() const {
  // The target is worked out anew on each call, so a hover or selection change during a transition
  // shows at once in the blend.
  const CardColors target = targetColors();
  if (stateTransition_->state() != QAbstractAnimation::Running) return target;
  const double progress = stateTransition_->currentValue().toDouble();
  return {blendedColor(transitionFrom_.background, target.background, progress),
          blendedColor(transitionFrom_.stroke, target.stroke, progress),
          blendedColor(transitionFrom_.bar, target.bar, progress)};
}

QColor TranscriptEditSuggestionRow::drawnBackground() const { return drawnColors().background; }

// Null when the last rebuild made no document block, for example when the suggested edit is a
// plain label because there is no preview text.
const QTextDocument* TranscriptEditSuggestionRow::contextDocument() const {
  return context_ != nullptr ? &context_->document() : nullptr;
}

void TranscriptEditSuggestionRow::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  // The buttons keep their own looks and are restyled here; the card's fill follows from hovered_
  // at the next paint.
  restyleButtons();
  update();
}

void TranscriptEditSuggestionRow::addSection(const QString& headerKey, QWidget* content) {
  auto* section = new QWidget(this);
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(review_look::textLabel(localizedString(headerKey), 10, QFont::Bold,
                                           review_look::secondaryText(), section));
  content->setParent(section);
  column->addWidget(content);
  layout_->addWidget(section);
}

QWidget* TranscriptEditSuggestionRow::headerRow() {
  auto* header = new QWidget(this);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  const auto& suggestion = value_.suggestion;
  auto* range = review_look::textLabel(timeRange(suggestion.start, suggestion.end), 11,
                                       QFont::DemiBold, review_look::secondaryText(), header);
  range->setObjectName(QStringLiteral("suggestion.timeRange"));
  QFont mono = range->font();
  mono.setStyleHint(QFont::Monospace);
  mono.setFamily(QStringLiteral("monospace"));
  range->setFont(mono);
  // The time range keeps its full width on one line, and the chips get the remaining width and
  // wrap inside it.
  range->setWordWrap(false);
  range->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  row->addWidget(range, 0, Qt::AlignTop);
  auto* chipBox = new QWidget(header);
  auto* chips = new WrapLayout(6, chipBox);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->addWidget(
      new Chip(value_.localizedKindLabel, {}, currentInk(0.9), currentInk(0.06), header));
  if (const auto tint = stateTint()) {
    // A tint exists only for the marked and manual override states, so one flag is enough to pick
    // the chip's text and symbol.
    const bool marked = value_.displayState == State::marked;
    chips->addWidget(new Chip(
        localizedString(marked ? QStringLiteral("transcribe.suggestion.adopted")
                               : QStringLiteral("transcribe.suggestion.manual_edits")),
        marked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("pencil.circle.fill"),
        withOpacity(*tint, 0.95), withOpacity(*tint, 0.14), header));
  }
  if (suggestion.ambiguousMatch) {
    chips->addWidget(
        new Chip(localizedString(QStringLiteral("transcribe.suggestion.ambiguous_match")), {},
                 review_look::secondaryText(), currentInk(0.03), header));
  }
  row->addWidget(chipBox, 1);
  return header;
}

PaintedButton* TranscriptEditSuggestionRow::actionButton(const QString& name,
                                                         const QString& systemImage,
                                                         const QString& titleKey,
                                                         std::optional<QColor> tint, bool isEnabled,
                                                         std::function<void()> action) {
  // Sets only the symbol and the title behaviour. Colours, scale and opacity come from
  // restyleButtons, which has to run after the buttons are made.
  PaintedButton::Look look;
  look.systemImage = systemImage;
  look.titleShrinks = true;
  auto* button = new PaintedButton(localizedString(titleKey), look, this);
  // In a narrow card the titles are cut short rather than the row.
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  button->setObjectName(name);
  button->setProperty("titleKey", titleKey);
  button->setProperty("systemImage", systemImage);
  button->setEnabled(isEnabled);
  if (!isEnabled) button->setCursor(Qt::ArrowCursor);
  connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  // The two lists run in parallel: restyleButtons reads the state at the same index as the button,
  // so they must be filled and cleared together.
  buttons_.append(button);
  buttonStates_.append({tint, isEnabled});
  return button;
}

void TranscriptEditSuggestionRow::restyleButtons() {
  for (qsizetype i = 0; i < buttons_.size(); ++i) {
    const auto& [tint, enabled] = buttonStates_[i];
    // Starts from the button's present look so that the symbol and the shrinking title survive;
    // only the fields set below change.
    PaintedButton::Look look = buttons_[i]->look();
    // A disabled button never lifts. For a tinted one the fill is 0.84 at rest, 0.94 while the
    // card is hovered and 0.28 when disabled.
    const bool lifted = enabled && hovered_;
    if (tint) {
      look.foreground = withOpacity(Qt::white, enabled ? 0.98 : 0.72);
      look.fill = withOpacity(*tint, !enabled ? 0.28 : lifted ? 0.94 : 0.84);
      look.stroke = withOpacity(Qt::white, enabled ? 0.10 : 0.04);
    } else {
      look.foreground = currentInk(enabled ? 0.92 : 0.5);
      look.fill = currentInk(!enabled ? 0.02 : lifted ? 0.08 : 0.05);
      look.stroke = currentInk(!enabled ? 0.05 : lifted ? 0.18 : 0.10);
    }
    // The whole card's hover lifts the buttons that react.
    look.brightness = lifted ? 0.03 : 0.0;
    look.scale = lifted ? 1.01 : 1.0;
    look.opacity = enabled ? 1.0 : 0.58;
    look.symbolWeight = QFont::DemiBold;
    buttons_[i]->setLook(look);
  }
}

// Play is present in every state and context playback when a context preview exists. A card edited
// by hand gets nothing more. Other cards get at most one of clear, adopt or mark, depending on the
// shown deletion candidate and the display state. The callbacks are read from actions_ at the
// click, not when the button is made.
QWidget* TranscriptEditSuggestionRow::actionRow() {
  auto* actions = new QWidget(this);
  auto* row = new QHBoxLayout(actions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const auto& suggestion = value_.suggestion;
  const auto add = [&](PaintedButton* button) {
    button->setParent(actions);
    row->addWidget(button);
  };
  add(actionButton(QStringLiteral("suggestion.play"), QStringLiteral("play.fill"),
                   isSilence() ? QStringLiteral("transcribe.suggestion.play_silence")
                               : QStringLiteral("transcribe_preview.action.play"),
                   std::nullopt, true, [this] { callAction(actions_.onPlayPreview); }));
  if (value_.hasContextPreview) {
    add(actionButton(QStringLiteral("suggestion.playContext"), QStringLiteral("text.quote"),
                     QStringLiteral("transcribe.suggestion.play_context"), std::nullopt, true,
                     [this] { callAction(actions_.onPlayContextPreview); }));
  }
  const auto clearButton = [&] {
    add(actionButton(QStringLiteral("suggestion.clear"), QStringLiteral("arrow.uturn.backward"),
                     QStringLiteral("transcribe.action.clear"), std::nullopt, true,
                     [this] { callAction(actions_.onClear); }));
  };
  if (value_.displayState != State::manualOverride) {
    if (const auto shown = sh::shownDeletionCandidate(value_)) {
      // With a shown candidate the choice rests on which candidate is applied, not on the display
      // state: if a different one is applied, adopt is still offered.
      if (value_.appliedDeletionCandidate == shown) {
        clearButton();
      } else {
        add(actionButton(QStringLiteral("suggestion.adopt"),
                         QStringLiteral("checkmark.circle.fill"),
                         QStringLiteral("transcribe.action.adopt"), currentAccentColor(), true,
                         [this, candidate = *shown] {
                           // Nothing for a card edited by hand or the candidate already applied.
                           if (value_.displayState == State::manualOverride ||
                               value_.appliedDeletionCandidate == candidate) {
                             return;
                           }
                           callAction(actions_.onApplyDeletionCandidate, candidate);
                         }));
      }
    } else if (isSilence() || suggestion.deletionCandidates.isEmpty()) {
      if (value_.displayState == State::marked) {
        clearButton();
      } else {
        // Without one clear place in the transcript there is nothing definite to mark, so the
        // button is disabled, untinted and asks for a review of the match. A silence with one span
        // and no ambiguity gets the enabled scissors button instead.
        const bool unresolved = suggestion.ambiguousMatch || suggestion.candidateSpans.isEmpty();
        const QString symbol = unresolved    ? QStringLiteral("questionmark.circle")
                               : isSilence() ? QStringLiteral("scissors")
                                             : QStringLiteral("checkmark.circle");
        add(actionButton(QStringLiteral("suggestion.mark"), symbol,
                         unresolved ? QStringLiteral("transcribe.suggestion.review_match")
                                    : QStringLiteral("transcribe.action.adopt"),
                         unresolved ? std::nullopt : std::optional<QColor>(currentAccentColor()),
                         !unresolved, [this] { callAction(actions_.onMarkRemove); }));
      }
    }
  }
  // The buttons sit at the leading side.
  row->addStretch(1);
  return actions;
}

void TranscriptEditSuggestionRow::rebuild() {
  discardLayoutItems(*layout_);
  // The lists and context_ point at widgets that were just discarded. They are reset before
  // anything else runs, so that restyleButtons and contextDocument cannot reach the old ones.
  buttons_.clear();
  buttonStates_.clear();
  context_ = nullptr;
  const auto& suggestion = value_.suggestion;
  const auto shown = sh::shownDeletionCandidate(value_);
  const auto& preview = value_.sourceContextPreview;
  const bool hasPreviewText = preview && !preview->text.isEmpty();

  layout_->addWidget(headerRow());

  // Used at most once per rebuild: the suggested edit needs a shown candidate and the original
  // context needs none. context_ therefore refers to the only document block on the card.
  const auto struckPreview = [&] {
    auto* block = new DocumentBlock(this);
    fillStruckDocument(block->document(), preview->text,
                       sh::highlightedContextRanges(value_, *preview),
                       review_look::textFont(12, QFont::Medium), currentInk(0.92));
    block->contentChanged();
    context_ = block;
    return block;
  };
  // Suggested edit.
  if (!isSilence() && shown) {
    if (hasPreviewText) {
      addSection(QStringLiteral("transcribe.suggestion.suggested_edit"), struckPreview());
    } else {
      // Without preview text the part to delete is shown by itself.
      addSection(QStringLiteral("transcribe.suggestion.suggested_edit"),
                 review_look::textLabel(sh::silenceLabel(shown->deleteText), 13, QFont::DemiBold,
                                        currentInk(0.92), this, true));
    }
  }
  // Original context.
  if (isSilence() && value_.silenceContextSegments && !value_.silenceContextSegments->isEmpty()) {
    auto* block = new DocumentBlock(this);
    block->setObjectName(QStringLiteral("suggestion.silenceContext"));
    fillSilenceContextLine(block->document(), value_);
    block->contentChanged();
    context_ = block;
    addSection(QStringLiteral("transcribe.suggestion.original_context"), block);
  } else if (!shown && hasPreviewText) {
    // A silence also comes here when it has no neighbouring lines but does have preview text and
    // no shown candidate.
    addSection(QStringLiteral("transcribe.suggestion.original_context"), struckPreview());
  }
  // Possible matches.
  if (suggestion.ambiguousMatch && !suggestion.candidateSpans.isEmpty()) {
    auto* lines = new QWidget(this);
    auto* column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const auto count = std::min<qsizetype>(3, suggestion.candidateSpans.size());
    for (qsizetype i = 0; i < count; ++i) {
      const auto& span = suggestion.candidateSpans[i];
      auto* line = review_look::textLabel(
          formatText(QStringLiteral("%lld"), {static_cast<long long>(i + 1)}) +
              QStringLiteral(". ") + timeRange(span.start, span.end) + QStringLiteral("  ") +
              sh::silenceLabel(span.text),
          11, QFont::Medium, review_look::secondaryText(), lines, true);
      line->setObjectName(QStringLiteral("suggestion.possibleMatch"));
      column->addWidget(line);
    }
    addSection(QStringLiteral("transcribe.suggestion.possible_matches"), lines);
  }
  // Reason.
  if (!isSilence()) {
    auto* reason = review_look::textLabel(localizedSuggestionReason(suggestion.reason), 12,
                                          QFont::Medium, review_look::secondaryText(), this);
    reason->setObjectName(QStringLiteral("suggestion.reason"));
    addSection(QStringLiteral("transcribe.suggestion.reason"), reason);
  }
  layout_->addWidget(actionRow());
  // Has to follow actionRow, which fills the button lists, and gives new buttons the lifted look
  // at once if the pointer is already over the card.
  restyleButtons();

  // Enabling the row again does not enable a button that was disabled on its own, so an unresolved
  // mark button stays off.
  setEnabled(!value_.isDisabled);
  // The opacity effect exists only while the row is dimmed: it is reused between dimmed values,
  // and Qt deletes it when null is set at full opacity.
  if (value_.opacity < 1.0) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (effect == nullptr) {
      effect = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(effect);
    }
    effect->setOpacity(value_.opacity);
  } else if (graphicsEffect() != nullptr) {
    setGraphicsEffect(nullptr);
  }
  update();
}

void TranscriptEditSuggestionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double strokeWidth = value_.isSelected ? 1.2 : 1.0;
  // Moved in by half the stroke, 0.6 for a selected card and 0.5 otherwise, so the outer half of
  // the outline is not cut off at the widget's edge.
  const QRectF box =
      QRectF(rect()).adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
  const CardColors colors = drawnColors();
  const QPainterPath card = continuousRoundedRect(box, 10);
  painter.fillPath(card, colors.background);
  painter.setPen(QPen(colors.stroke, strokeWidth));
  painter.drawPath(card);
  if (colors.bar.alpha() > 0) {
    // The bar leaves 10 free at the top and bottom, so a card 90 high gets a bar of 70; below 20
    // its height stays at 0 instead of turning negative.
    painter.fillPath(continuousRoundedRect(QRectF(1, 10, 3, std::max(0.0, height() - 20.0)), 2),
                     colors.bar);
  }
}

void TranscriptEditSuggestionRow::mousePressEvent(QMouseEvent* event) {
  // Only the rounded card takes presses; taken, so that the release comes here too.
  if (!pressInsideRounded(*this, 10, event->position().toPoint())) return event->ignore();
  event->accept();
}

void TranscriptEditSuggestionRow::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // The position is tested again at the release, so dragging off the card before letting go
  // selects nothing.
  if (event->button() == Qt::LeftButton &&
      pressInsideRounded(*this, 10, event->position().toPoint())) {
    callAction(actions_.onSelect);
  }
}

void TranscriptEditSuggestionRow::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  // Moving from the card onto one of its buttons sends the card no leave event, so the hover look
  // holds over the whole card.
  setHovered(true);
}

void TranscriptEditSuggestionRow::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  setHovered(false);
}

}  // namespace ondara::app
