/*
 * Paints and runs the two kinds of timeline row: a transcript segment and a silence. Each paints
 * its frame, number or mark, time range and text by hand, and keeps child widgets for the action
 * menu and, in a segment row, for tokens and the editor. A new value enters through setValue,
 * which skips an equal one and otherwise updates the children and asks for a repaint; clicks,
 * edits and selections leave through the callbacks in `actions_`. The static height functions
 * measure a value without a row, using the helpers that painting uses, so a change to one side has
 * to be made on the other too. Hover flags of the trigger and the menu decide together whether the
 * menu is open.
 */
#include "app/transcribe/transcript_timeline_row.hpp"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QToolTip>
#include <QVariantAnimation>

#include "app/transcribe/logic/fixed_text.hpp"
#include "app/transcribe/logic/suggestion_reason.hpp"
#include "app/transcribe/review_widgets.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/transcribe/transcript_timeline_row_menu.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

constexpr int kInsetX = 12;
constexpr int kInsetY = 10;
// Fixed rather than taken from the badge's font, so a row's height can be worked out from whether
// there is a badge, without its text.
constexpr int kBadgeHeight = 14;

// What is left after both insets, the three fixed columns and the three gaps between the four
// columns. The floor of 40 keeps a row that has no real width yet from laying text out at zero or
// a negative width.
int textColumnWidth(int width) {
  return std::max(40, width - 2 * kInsetX - TimelineColumns::index - TimelineColumns::range -
                          TimelineColumns::actions - 3 * TimelineColumns::spacing);
}

// The done button is wider than the actions column; the editor ends clear of it rather than
// running under it.
int editorWidth(int width) {
  // The static height functions have no row to ask, so a throwaway button gives the size. Its
  // title and symbol have to stay the same as those of `doneButton_`, or the measured editor width
  // drifts from the one on screen.
  InlineCapsuleActionButton::Options options;
  options.title = QStringLiteral("transcribe.action.done");
  options.systemImage = QStringLiteral("checkmark");
  const int done = InlineCapsuleActionButton(std::move(options), {}).sizeHint().width();
  // Only the part of the button that sticks out of the actions column is taken from the text: a
  // button of 70 beside a column of 60 costs 10, one of 50 costs nothing.
  return std::max(40, textColumnWidth(width) - std::max(0, done - TimelineColumns::actions));
}

// The row's runs as plain text; removed runs (or the whole removed row) struck and dimmed.
// Removed text is struck through in `secondary`.
void fillDocument(QTextDocument& document, const TimelineRowValue& value, const QFont& font,
                  const QColor& secondary) {
  // The same document is filled again and again, both for new values and while a cut is being
  // searched for, so old text has to go first.
  document.clear();
  document.setDefaultFont(font);
  // Without a margin the document's height is the text's height and its origin is the first line's
  // corner, which textRect() and the painting count on.
  document.setDocumentMargin(0);
  QTextCursor cursor(&document);
  // One removed run is enough to make the runs decide the striking; the row's own flag is then not
  // looked at. With no removed run, the whole text is inserted at once and `value.isRemoved`
  // strikes all of it or nothing.
  const bool anyRunRemoved = std::any_of(value.textRuns.begin(), value.textRuns.end(),
                                         [](const auto& run) { return run.isRemoved; });
  const auto struck = [&secondary] {
    QTextCharFormat format;
    format.setFontStrikeOut(true);
    format.setForeground(secondary);
    return format;
  };
  if (anyRunRemoved) {
    for (const auto& run : value.textRuns) {
      // The empty format is passed on purpose: without it, text after a removed run would go on in
      // the struck format the cursor carries.
      cursor.insertText(run.text, run.isRemoved ? struck() : QTextCharFormat());
    }
  } else {
    cursor.insertText(value.text, value.isRemoved ? struck() : QTextCharFormat());
  }
}

constexpr int kMaxTextLines = 3;

// Counts lines as wrapped, not paragraphs: one paragraph that fits and one that wraps once give 3.
// The count means something only after the document has been laid out at its width, which is why
// callers ask for size() first.
int documentLineCount(const QTextDocument& document) {
  int lines = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (const QTextLayout* layout = block.layout()) lines += layout->lineCount();
  }
  return lines;
}

// Lays the text out at `width`, at most three lines: a longer text ends in "…" on the third.
void layOutDocument(QTextDocument& document, const TimelineRowValue& value, const QFont& font,
                    int width, const QColor& secondary = {}) {
  // Callers that only measure leave `secondary` out, since a colour does not move a line break.
  fillDocument(document, value, font, secondary);
  document.setTextWidth(width);
  document.size();  // lays it out
  if (documentLineCount(document) <= kMaxTextLines) return;
  // Walks the wrapped lines across paragraphs until three are counted; `end` is then the position
  // just past the third line, the longest cut worth trying.
  int end = 0;
  int lines = 0;
  for (QTextBlock block = document.begin(); block.isValid() && lines < kMaxTextLines;
       block = block.next()) {
    const QTextLayout* layout = block.layout();
    for (int i = 0; i < layout->lineCount() && lines < kMaxTextLines; ++i, ++lines) {
      const QTextLine line = layout->lineAt(i);
      // A line's start counts from its own paragraph, so the paragraph's position is added: a
      // paragraph at 40 with a line starting at 25 and 30 long ends at 95.
      end = block.position() + line.textStart() + line.textLength();
    }
  }
  // The character count includes the closing paragraph separator, which a cursor cannot pass; the
  // last valid position is one less.
  const int total = document.characterCount() - 1;
  // Back from the third line's end until the text and the ellipsis fit; never between the two
  // halves of a surrogate pair, never after a space.
  for (int keep = end; keep > 0; --keep) {
    // For "abc def" a cut at 4 would leave "abc " with its space, so it is skipped; the cut at 3
    // follows the c and gives "abc…".
    if (document.characterAt(keep).isLowSurrogate() || document.characterAt(keep - 1).isSpace())
      continue;
    QTextCursor cursor(&document);
    cursor.setPosition(keep);
    cursor.setPosition(total, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(QStringLiteral("\u2026"));
    // Asking for the size forces the layout of the shortened text, so that the line count below
    // does not describe the old one.
    document.size();
    if (documentLineCount(document) <= kMaxTextLines) return;
    // The failed attempt has destroyed the tail, while `keep` and `total` are positions in the
    // whole text, so everything is put back before a shorter cut is tried. If no cut fits, the
    // loop ends with the full text in place.
    fillDocument(document, value, font, secondary);
    document.setTextWidth(width);
  }
}

// The range in the time column, its digits in equal cells, broken at spaces into at most two
// lines; the second takes all that does not fit on the first.
QStringList rangeLines(const QString& range, const QFont& font) {
  // Splitting gives at least one entry, even for an empty range, so the result has one or two
  // lines and rangeHeight() can subtract one without going below zero. For "A - B", where "A -"
  // fits the column and the whole does not, the lines are "A -" and "B".
  QStringList lines;
  for (const QString& word : range.split(QLatin1Char(' '))) {
    if (lines.isEmpty()) {
      // The first word is taken without measuring; one that is wider than the column stays whole
      // on its line.
      lines.append(word);
      continue;
    }
    const QString joined = lines.last() + QLatin1Char(' ') + word;
    // With two lines begun the width no longer matters, and every further word joins the second.
    if (lines.size() == 2 || tabularDigitsWidth(joined, font) <= TimelineColumns::range) {
      lines.last() = joined;
    } else {
      lines.append(word);
    }
  }
  return lines;
}

int rangeHeight(const QString& range, const QFont& font) {
  const QFontMetrics metrics(font);
  // The first line counts its bare height and the second a full line step, the same step
  // drawRange() moves its baseline by. A height of 15 and a spacing of 17 give 32 for two lines.
  return metrics.height() + (int(rangeLines(range, font).size()) - 1) * metrics.lineSpacing();
}

// Draws the range's lines from the top left of `area` in the painter's font.
void drawRange(QPainter& painter, const QRect& area, const QString& range) {
  // The breaks depend on the painter's font, so it has to be set before the call and be the one
  // the height was measured with; otherwise the lines may break elsewhere.
  const QFontMetrics metrics(painter.font());
  // Text is drawn from its baseline, so the ascent brings the top of the first line to the top of
  // the area.
  int baseline = area.top() + metrics.ascent();
  for (const QString& line : rangeLines(range, painter.font())) {
    drawTabularDigitsText(painter, QPointF(area.left(), baseline), line);
    baseline += metrics.lineSpacing();
  }
}

// The time column: the range with the badge, when there is one, 3 below it.
int timeColumnHeight(const QString& range, bool hasBadge, const QFont& font) {
  // The gap of 3 is used again where the badge is painted. A range of 32 with a badge makes a
  // column of 32 + 3 + 14 = 49.
  return rangeHeight(range, font) + (hasBadge ? 3 + kBadgeHeight : 0);
}

}  // namespace

// Measuring and painting both take the range text from here, so that they break it into the same
// lines.
QString timelineRangeText(double start, double end) {
  return formatSecondsWithTenths(start) + QStringLiteral(" - ") + formatSecondsWithTenths(end);
}

// Returns an empty key for "no badge". An absent origin equals none of the names, so it ends as
// unknown, as does a name not listed here. In a row with mutation actions the unknown badge is
// left out, while estimated and mixed timing are marked in any row.
QString timelineTimingBadgeKey(const std::optional<QString>& origin, bool showsMutationActions) {
  if (origin == QLatin1String("estimated")) return QStringLiteral("transcribe.timing.estimated");
  if (origin == QLatin1String("mixed")) return QStringLiteral("transcribe.timing.mixed");
  if (origin == QLatin1String("model") || showsMutationActions) return {};
  return QStringLiteral("transcribe.timing.unknown");
}

// Unlike the badge, the help has a text for every origin: a row timed by the model shows no badge
// but still explains its times on hover. Mixed timing shares the text of estimated timing.
QString timelineTimingHelpKey(const std::optional<QString>& origin) {
  if (origin == QLatin1String("estimated") || origin == QLatin1String("mixed")) {
    return QStringLiteral("transcribe.timing.estimated_help");
  }
  if (origin == QLatin1String("model")) return QStringLiteral("transcribe.timing.model_help");
  return QStringLiteral("transcribe.timing.unknown_help");
}

// The font of the plain text and the editor, in measuring as in drawing; a change here moves line
// breaks and row heights together.
QFont timelineTokenFont(const QFont& base) { return kitFont(base, 12, QFont::Medium); }

// An empty text takes away a tooltip still showing from a neighbouring spot that had one.
void showTimelineHelp(QWidget& widget, const QHelpEvent& help, const QString& text) {
  if (text.isEmpty()) {
    QToolTip::hideText();
  } else {
    QToolTip::showText(help.globalPos(), text, &widget);
  }
}

// --- Segment row ---------------------------------------------------------------------------

TranscriptTimelineRow::TranscriptTimelineRow(int number, QWidget* parent)
    : QWidget(parent), number_(number), frameTransition_(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("TranscriptTimelineRow"));
  prepareStateTransition(*frameTransition_, QStringLiteral("row.frameTransition"));
  flow_ = new TranscriptTokenFlow(this);
  // Hidden until a value brings tokens; showsPlainText() reads this visibility to decide who draws
  // the text.
  flow_->hide();
  trigger_ = timeline_row_menu::makeTrigger(this);
  menu_ = timeline_row_menu::makePanel(this);
  menu_->hide();
  // Holds a pointer to the member, not a copy of the callback, so a click runs what `actions_`
  // contains at that moment. Buttons built here keep working after setActions() has replaced the
  // set.
  const auto call = [this](std::function<void()> Actions::*member) {
    return [this, member] { callAction(actions_.*member); };
  };
  // Restore and delete run the same callback. showMenuItems() offers restore in a removed row and
  // delete only in one that is not, so the two do not appear together.
  restoreButton_ = timeline_row_menu::makeMenuButton(
      menu_, QStringLiteral("row.restore"), QStringLiteral("transcribe.action.restore"),
      QStringLiteral("arrow.uturn.backward"), call(&Actions::onToggleRemoved));
  playButton_ = timeline_row_menu::makeMenuButton(menu_, QStringLiteral("row.play"),
                               QStringLiteral("transcribe.timeline.original_media"),
                               QStringLiteral("play.circle"), call(&Actions::onPlay));
  previewButton_ = timeline_row_menu::makeMenuButton(
      menu_, QStringLiteral("row.preview"), QStringLiteral("transcribe.timeline.preview_result"),
      QStringLiteral("play.circle.fill"), call(&Actions::onPreviewModification));
  modifyButton_ = timeline_row_menu::makeMenuButton(menu_, QStringLiteral("row.modify"),
                                 QStringLiteral("transcribe.timeline.advanced_modify"),
                                 QStringLiteral("slider.horizontal.3"), call(&Actions::onModify));
  clearButton_ = timeline_row_menu::makeMenuButton(menu_, QStringLiteral("row.clear"),
                                QStringLiteral("transcribe.timeline.restore_original"),
                                QStringLiteral("xmark"), call(&Actions::onClear));
  deleteButton_ = timeline_row_menu::makeMenuButton(menu_, QStringLiteral("row.delete"),
                                 QStringLiteral("transcribe.action.delete"),
                                 QStringLiteral("trash"), call(&Actions::onToggleRemoved));
  statusLabel_ = new QLabel(menu_);
  statusLabel_->setObjectName(QStringLiteral("row.status"));
  statusLabel_->setTextFormat(Qt::PlainText);
  menu_->layout()->addWidget(statusLabel_);
  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("row.editor"));
  editor_->setPlaceholderText(QString());
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  editor_->document()->setDocumentMargin(0);
  editor_->viewport()->setAutoFillBackground(false);
  // Mouse presses on the text reach the editor's viewport, not the editor itself, so the filter
  // has to sit there.
  editor_->viewport()->installEventFilter(this);
  editor_->hide();
  // The signal also fires when showEditor() fills the field. The flag keeps that text from being
  // written back as if the user had typed it.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    if (!fillingEditor_) callAction(actions_.writeText, editor_->toPlainText());
  });
  InlineCapsuleActionButton::Options done;
  done.title = QStringLiteral("transcribe.action.done");
  done.systemImage = QStringLiteral("checkmark");
  done.isEmphasized = true;
  // Done runs the same callback as the menu's modify button; the receiver is not told which of the
  // two was pressed.
  doneButton_ = new InlineCapsuleActionButton(std::move(done), call(&Actions::onModify), this);
  doneButton_->setObjectName(QStringLiteral("row.done"));
  doneButton_->hide();
  styleEditor();
  // The pin is kept apart from the hover flags, so leaving the trigger or the menu does not undo a
  // click. A second click, or a value that puts the row in edit mode, takes it back.
  connect(trigger_, &QAbstractButton::clicked, this, [this] {
    menuPinned_ = !menuPinned_;
    followMenu();
  });
  // Both widgets are watched because the pointer may rest on either while the menu is open;
  // eventFilter() keeps one flag for each.
  trigger_->installEventFilter(this);
  menu_->installEventFilter(this);
  // Tracks the pointer to show the text cursor over the plain text.
  setMouseTracking(true);
  // The struck text and the status take the inks of a new appearance.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // These colours are stored in the style sheet, the document's formats and the label, so a
    // repaint alone would show the old ones. Before the first value there is only the editor to
    // restyle.
    styleEditor();
    if (!hasValue_) return;
    rebuildDocument();
    showStatus();
    update();
  });
}

QAbstractButton* TranscriptTimelineRow::doneButton() const { return doneButton_; }

// The editor: plain, 12 medium, insets 10 and 8, on the contrast colour at 0.03, radius 8.
void TranscriptTimelineRow::styleEditor() {
  // The padding of 8 and 10 set below is counted again in editorHeight(), as 16 for the height and
  // 20 for the width; change them together.
  editor_->setFont(timelineTokenFont(font()));
  editor_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: transparent; color: %1; border: none;"
                     " padding: 8px 10px; }")
          .arg(styleSheetColor(review_look::primaryText())));
  setContinuousSurface(*editor_, 8, currentInk(0.03), Qt::transparent);
}

// While editing, the text field shows the binding's text and the done button stands in for the
// trigger; a text typed into the field is not set again over itself.
void TranscriptTimelineRow::showEditor() {
  const bool editing = value_.isEditing;
  editor_->setVisible(editing);
  doneButton_->setVisible(editing);
  trigger_->setVisible(!editing);
  if (!editing) return;
  // The callback has the current text when there is one; the row's value is the fallback.
  const QString text = actions_.readText ? actions_.readText() : value_.text;
  // Setting the text, even the same text, would send the cursor to the start and drop the undo
  // history, which would disturb typing whenever a new value arrives.
  if (editor_->toPlainText() != text) {
    fillingEditor_ = true;
    editor_->setPlainText(text);
    fillingEditor_ = false;
  }
}

void TranscriptTimelineRow::setActions(Actions actions) {
  actions_ = std::move(actions);
  // The token flow gets its own copies of these three callbacks, so they have to be handed on each
  // time the set changes.
  flow_->setActions({actions_.onSelect, actions_.onToggleToken, actions_.onApplyTokenSelection});
  // Which buttons appear and what the editor shows depend on which callbacks are present, so both
  // are worked out again. Without a value there is nothing to show yet; setValue() will do it.
  if (hasValue_) {
    showMenuItems();
    showEditor();
    placeChildren();
  }
}

// Returns whether anything changed. The first value goes through even if it equals the default
// one, because `hasValue_` is still false.
bool TranscriptTimelineRow::setValue(const TimelineRowValue& value, int number) {
  if (hasValue_ && value == value_ && number == number_) return false;
  // Only removal and highlight alter the frame's colours, so other changes do not animate; nor
  // does the first value, which has no earlier look to start from.
  const bool frameChanges = hasValue_ && (value.isRemoved != value_.isRemoved ||
                                          value.isHighlighted != value_.isHighlighted);
  // Has to be read before `value_` is replaced, because the target colours come from it. During a
  // running transition this is the blend now on screen, so a quick change back starts from there
  // without a jump.
  if (frameChanges) transitionFrom_ = drawnFrame();
  hasValue_ = true;
  value_ = value;
  if (frameChanges) {
    // Starting an animation that is already running does nothing, so it is stopped first to count
    // from the beginning again.
    frameTransition_->stop();
    frameTransition_->start();
  }
  number_ = number;
  // The selection is kept as positions in the drawn text. It survives a new value that leaves this
  // text alone, such as a highlight, and is dropped when the text, including its cut, comes out
  // different.
  const QString shownText = document_.toPlainText();
  rebuildDocument();
  if (document_.toPlainText() != shownText) clearTextSelection();
  // The text area has one of three contents: the editor while editing, the tokens when there are
  // any, or else the plain document painted by the row.
  const bool showsTokens = !value_.isEditing && !value_.unitTokens.isEmpty();
  flow_->setVisible(showsTokens);
  if (showsTokens) {
    flow_->setTokens(value_.unitTokens, value_.selectedUnitIDs, value_.selectedTextTokenIDs,
                     value_.isRemoved, value_.areMutationsDisabled);
  }
  showMenuItems();
  // Entering edit mode closes a pinned menu (the trigger it was opened from goes).
  if (value_.isEditing) menuPinned_ = triggerHovered_ = menuHovered_ = false;
  showEditor();
  // Runs after the pin and hover flags are cleared, so a row entering edit mode closes its menu
  // here.
  followMenu();
  const QString badgeKey =
      timelineTimingBadgeKey(value_.segment.timingOrigin, value_.showsMutationActions);
  // The painting goes by this text and the height by the key; both come from
  // timelineTimingBadgeKey() with the same inputs.
  badge_ = badgeKey.isEmpty() ? QString() : localizedString(badgeKey);
  placeChildren();
  update();
  return true;
}

// The menu's buttons for the row's inputs; a button whose action is absent is left out.
void TranscriptTimelineRow::showMenuItems() {
  // A removed row offers restore alone. Otherwise play is there even without mutation actions.
  // With them, an untouched row has play, modify and delete, and one with `showsClearAction` gets
  // clear in place of delete, or neither if it has no clear callback.
  const bool removed = value_.isRemoved;
  const bool mutations = value_.showsMutationActions && !removed;
  restoreButton_->setVisible(removed);
  playButton_->setVisible(!removed);
  previewButton_->setVisible(mutations && value_.preview != TimelineRowPreview::none &&
                             bool(actions_.onPreviewModification));
  modifyButton_->setVisible(mutations);
  clearButton_->setVisible(mutations && value_.showsClearAction && bool(actions_.onClear));
  deleteButton_->setVisible(mutations && !value_.showsClearAction);
  showStatus();
}

// The status text at the menu's end, in the inks of the appearance shown.
void TranscriptTimelineRow::showStatus() {
  // Removal comes first, so a removed row with a modification title shows only the removal.
  if (value_.isRemoved) {
    statusLabel_->setText(localizedString(QStringLiteral("transcribe.timeline.marked_removed")));
    statusLabel_->setFont(kitFont(font(), 10, QFont::Bold));
    statusLabel_->setContentsMargins(0, 0, 0, 0);
    setTextColor(*statusLabel_, review_look::secondaryText());
  } else if (value_.modificationStatusTitle && value_.showsMutationActions) {
    statusLabel_->setText(localizedString(*value_.modificationStatusTitle));
    statusLabel_->setFont(kitFont(font(), 10, QFont::DemiBold));
    statusLabel_->setContentsMargins(2, 0, 1, 0);
    setTextColor(*statusLabel_, currentInk(currentSchemeIsLight() ? 0.72 : 0.78));
  } else {
    statusLabel_->clear();
  }
  // An empty label is hidden, so that it takes no room or spacing at the end of the menu.
  statusLabel_->setVisible(!statusLabel_->text().isEmpty());
}

QString TranscriptTimelineRow::statusText() const { return statusLabel_->text(); }

void TranscriptTimelineRow::followMenu() {
  // Brings the trigger, the buttons and the menu in line with one answer. It runs after every
  // change of a hover flag, the pin or the value.
  const bool active = isMenuActive();
  timeline_row_menu::setTriggerActive(*trigger_, active);
  const bool mutationsEnabled = !value_.areMutationsDisabled;
  // Changes two fields of the button's present options and sets them again, so that its title,
  // symbol and the rest are kept.
  const auto follow = [active](InlineCapsuleActionButton* button, bool enabled) {
    auto options = button->options();
    options.isEnabled = enabled;
    options.isEmphasized = active;
    button->setOptions(std::move(options));
  };
  follow(restoreButton_, mutationsEnabled);
  // Play and preview do not go by the mutation lock, so they stay usable while changes are
  // disabled.
  follow(playButton_, true);
  follow(previewButton_, true);
  follow(modifyButton_, mutationsEnabled);
  follow(clearButton_, mutationsEnabled);
  follow(deleteButton_, mutationsEnabled);
  timeline_row_menu::showActionMenu(*menu_, active);
  placeChildren();
}

bool TranscriptTimelineRow::eventFilter(QObject* watched, QEvent* event) {
  // Only reports the press; the event is not consumed and still places the editor's cursor.
  if (watched == editor_->viewport() && event->type() == QEvent::MouseButtonPress) {
    callAction(actions_.onFocus);
  }
  if ((watched == trigger_ || watched == menu_) &&
      (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    const bool inside = event->type() == QEvent::Enter;
    (watched == trigger_ ? triggerHovered_ : menuHovered_) = inside;
    // Passing from the trigger to the menu leaves one before it enters the other: decide once
    // both events are in.
    QMetaObject::invokeMethod(
        this, [this] { followMenu(); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

QStringList TranscriptTimelineRow::visibleActionNames() const {
  QStringList names;
  for (auto* button :
       {playButton_, previewButton_, modifyButton_, clearButton_, deleteButton_, restoreButton_}) {
    // Asks for the button's own hidden flag, because isVisible() would be false for every button
    // while the menu around them is closed.
    if (!button->isHidden()) names.append(button->objectName());
  }
  return names;
}

// The document holds wrapped and possibly cut text with its colours baked in, so it has to be
// built anew after a change of value, width or ink.
void TranscriptTimelineRow::rebuildDocument() {
  layOutDocument(document_, value_, timelineTokenFont(font()), textColumnWidth(width()),
                 review_look::secondaryText());
}

// For a text of 45, a time column of 49 and a lower menu, the content is 49 and the row 49 + 20 =
// 69.
int TranscriptTimelineRow::heightFor(const TimelineRowValue& value, int width, const QFont& font) {
  return contentHeight(value, width, font) + 2 * kInsetY;
}

int TranscriptTimelineRow::textHeight(const TimelineRowValue& value, int width, const QFont& font) {
  int text = 0;
  // The same order of cases as in setValue() and textRect(): editor, then tokens, then plain text.
  // A different order here would give a row the height of something it does not show.
  if (value.isEditing) {
    text = editorHeight(value, width, font);
  } else if (!value.unitTokens.isEmpty()) {
    text = int(
        std::ceil(TranscriptTokenWrapLayout{}
                      .sizeThatFits(timelineTokenSizes(value.unitTokens, font), textColumnWidth(width))
                      .height()));
  } else {
    // A scratch document goes through the same layout as the drawn one, including the cut after
    // three lines, so a long text adds no more height than its shortened form.
    QTextDocument document;
    layOutDocument(document, value, timelineTokenFont(font), textColumnWidth(width));
    text = int(std::ceil(document.size().height()));
  }
  return text;
}

// The editor grows with its text from 4 to 8 lines (a longer text scrolls in it).
int TranscriptTimelineRow::editorHeight(const TimelineRowValue& value, int width,
                                        const QFont& font) {
  const QFont text = timelineTokenFont(font);
  QTextDocument document;
  document.setDefaultFont(text);
  document.setDocumentMargin(0);
  document.setPlainText(value.text);
  // Takes off the padding of 10 on each side, since the text wraps inside it.
  document.setTextWidth(std::max(1, editorWidth(width) - 20));
  document.size();
  // Two lines are given the room of 4 and twelve that of 8. With a line spacing of 15 the editor
  // is between 4 × 15 + 16 = 76 and 8 × 15 + 16 = 136 high.
  const int lines = std::clamp(documentLineCount(document), 4, 8);
  return lines * QFontMetrics(text).lineSpacing() + 16;
}

// The columns stand side by side, each centred on the row's middle: the tallest of the text, the
// time column and the actions column sets the height.
int TranscriptTimelineRow::contentHeight(const TimelineRowValue& value, int width,
                                         const QFont& font) {
  // paintEvent() draws the time column in this same size and weight; the range's line breaks
  // depend on it.
  const QFont columns = kitFont(font, 12, QFont::Medium);
  const bool hasBadge =
      !timelineTimingBadgeKey(value.segment.timingOrigin, value.showsMutationActions).isEmpty();
  return std::max({timeline_row_menu::kMenuHeight, textHeight(value, width, font),
                   timeColumnHeight(timelineRangeText(value.segment.start, value.segment.end),
                                    hasBadge, columns)});
}

QString TranscriptTimelineRow::helpText(QPoint point) const {
  // The whole height of the time column answers, not just the range's lines. Elsewhere the text is
  // empty, which makes the caller hide the tooltip.
  const QRect time(kInsetX + TimelineColumns::index + TimelineColumns::spacing, 0,
                   TimelineColumns::range, height());
  if (!time.contains(point)) return {};
  return localizedString(timelineTimingHelpKey(value_.segment.timingOrigin));
}

bool TranscriptTimelineRow::event(QEvent* event) {
  // Ctrl+C reaches the row before an application-wide copy shortcut while text is selected.
  if (event->type() == QEvent::ShortcutOverride &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
    // Accepting this event tells Qt to deliver the keys as an ordinary key press instead of a
    // shortcut; keyPressEvent() then does the copying.
    event->accept();
    return true;
  }
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  showTimelineHelp(*this, *help, helpText(help->pos()));
  return true;
}

QRect TranscriptTimelineRow::textRect() const {
  // The one place that says where the text is. The editor, the token flow, the painting and the
  // hit test all use it, so they cannot drift apart.
  const int left =
      kInsetX + TimelineColumns::index + TimelineColumns::range + 2 * TimelineColumns::spacing;
  if (value_.isEditing) {
    const int text = editorHeight(value_, width(), font());
    // Centred, but not above the top inset: a text of 60 in a row of 40 would start at -10 and is
    // moved to 10.
    return QRect(left, std::max(kInsetY, (height() - text) / 2), editorWidth(width()), text);
  }
  const bool tokens = !value_.unitTokens.isEmpty();
  const int text = tokens ? flow_->heightForWidth(textColumnWidth(width()))
                          : int(std::ceil(document_.size().height()));
  // A row given less than its text needs keeps the text's first line.
  return QRect(left, std::max(kInsetY, (height() - text) / 2), textColumnWidth(width()), text);
}

void TranscriptTimelineRow::placeChildren() {
  if (value_.isEditing) {
    editor_->setGeometry(textRect());
    const QSize done = doneButton_->sizeHint();
    // Ends at the right inset and is centred on the row's middle; editorWidth() has already kept
    // this room free.
    doneButton_->setGeometry(width() - kInsetX - done.width(), (height() - done.height()) / 2,
                             done.width(), done.height());
  } else {
    flow_->setGeometry(textRect());
  }
  timeline_row_menu::placeActionMenu(*trigger_, *menu_, width(), height(), kInsetX);
}

void TranscriptTimelineRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The text wraps differently at a new width, and textRect() reads the document's height, so the
  // document comes before the placing.
  rebuildDocument();
  placeChildren();
}

void TranscriptTimelineRow::enterEvent(QEnterEvent* event) {
  flow_->setRowHovered(true);
  QWidget::enterEvent(event);
}

void TranscriptTimelineRow::leaveEvent(QEvent* event) {
  flow_->setRowHovered(false);
  QWidget::leaveEvent(event);
}

TranscriptTimelineRow::FrameColors TranscriptTimelineRow::targetFrame() const {
  // A highlight outranks removal: a row that is both gets the highlight's fill and the accent
  // outline.
  return {currentInk(value_.isHighlighted ? 0.05
                     : value_.isRemoved   ? 0.024
                                          : 0.015),
          value_.isHighlighted ? withAlpha(platformAccentColor(), 0.45) : currentInk(0.05)};
}

TranscriptTimelineRow::FrameColors TranscriptTimelineRow::drawnFrame() const {
  const FrameColors target = targetFrame();
  // Blends towards the present target rather than a stored one, so a change of appearance during
  // the transition still ends in the right colours. Once the animation stops, the target is the
  // answer.
  if (frameTransition_->state() != QAbstractAnimation::Running) return target;
  const double progress = frameTransition_->currentValue().toDouble();
  return {blendedColor(transitionFrom_.fill, target.fill, progress),
          blendedColor(transitionFrom_.stroke, target.stroke, progress)};
}

QColor TranscriptTimelineRow::drawnFill() const { return drawnFrame().fill; }

QColor TranscriptTimelineRow::drawnStroke() const { return drawnFrame().stroke; }

void TranscriptTimelineRow::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel in on every side, so that a line one pixel wide covers whole pixels instead of
  // straddling two and is not clipped at the edge. A row of 100 by 50 gets a frame of 99 by 49.
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const FrameColors colors = drawnFrame();
  painter.setBrush(colors.fill);
  painter.setPen(QPen(colors.stroke, value_.isHighlighted ? 1.2 : 1.0));
  painter.drawPath(continuousRoundedRect(frame, 8));
  const QFont font = kitFont(painter.font(), 12, QFont::Medium);
  painter.setFont(font);
  painter.setPen(review_look::primaryText());
  const int line = QFontMetrics(font).height();
  // Segment ids count from zero and readers from one, so id 0 is shown as 1. The number comes from
  // the segment, not from `number_`.
  painter.drawText(QRect(kInsetX, (height() - line) / 2, TimelineColumns::index, line),
                   Qt::AlignLeft | Qt::AlignTop, QString::number(value_.segment.id + 1));
  const QString rangeText = timelineRangeText(value_.segment.start, value_.segment.end);
  // Range and badge are centred as one column: 49 high in a row of 69, it starts at 10.
  const int column = timeColumnHeight(rangeText, !badge_.isEmpty(), font);
  // As high as the range's lines alone, so that the badge can be placed 3 below its end.
  const QRect range(kInsetX + TimelineColumns::index + TimelineColumns::spacing,
                    (height() - column) / 2, TimelineColumns::range, rangeHeight(rangeText, font));
  drawRange(painter, range, rangeText);
  if (!badge_.isEmpty()) {
    painter.setFont(kitFont(font, 10, QFont::Normal));
    // The platform's orange of the appearance shown.
    const QColor orange = currentSchemeIsLight() ? QColor(255, 149, 0) : QColor(255, 159, 10);
    // Orange is kept for segments that contain estimated times; any other badge stays in the
    // secondary colour.
    painter.setPen(value_.segment.containsEstimatedTiming() ? orange
                                                            : review_look::secondaryText());
    painter.drawText(QRect(range.left(), range.top() + range.height() + 3, range.width(),
                           kBadgeHeight),
                     Qt::AlignLeft | Qt::AlignTop, badge_);
  }
  // Tokens and the editor are child widgets and paint themselves; drawing the document as well
  // would put the text there twice.
  if (!showsPlainText()) return;
  painter.save();
  // The document draws from its own origin, so the painter is moved to the text's corner and put
  // back afterwards.
  painter.translate(textRect().topLeft());
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // Runs that are not removed in the label colour.
  context.palette.setColor(QPalette::Text, review_look::primaryText());
  // No text widget is involved in the plain text, so the selection has to be handed to the layout
  // with its colours.
  if (const QTextCursor selected = selectionCursor(); selected.hasSelection()) {
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = selected;
    selection.format.setBackground(palette().brush(QPalette::Highlight));
    selection.format.setForeground(palette().brush(QPalette::HighlightedText));
    context.selections.append(selection);
  }
  document_.documentLayout()->draw(&painter, context);
  painter.restore();
}

// Guards everything that works on the painted document: drawing, hit tests, selecting and copying.
// Tokens and the editor handle their own input.
bool TranscriptTimelineRow::showsPlainText() const {
  return !flow_->isVisible() && !value_.isEditing;
}

int TranscriptTimelineRow::textPositionAt(QPoint point) const {
  const QRect text = textRect();
  // Beyond the text's edges the nearest position on its first or last line.
  const QPoint inText(std::clamp(point.x() - text.left(), 0, std::max(0, text.width() - 1)),
                      std::clamp(point.y() - text.top(), 0, std::max(0, text.height() - 1)));
  // The hit test reports a miss as -1; that becomes the start of the text, so the result can be
  // used as a position.
  return std::max(0, document_.documentLayout()->hitTest(inText, Qt::FuzzyHit));
}

QTextCursor TranscriptTimelineRow::selectionCursor() const {
  // A cursor can only be made on a non-const document. This one is used to mark and read a range,
  // not to edit.
  QTextCursor cursor(const_cast<QTextDocument*>(&document_));
  const int last = std::max(0, document_.characterCount() - 1);
  // The document may have become shorter since the positions were taken, for instance when a
  // narrower row cuts its text earlier. A selection from 3 to 80 in a text ending at 50 becomes 3
  // to 50; a position past the end would be refused.
  cursor.setPosition(std::min(selectionAnchor_, last));
  cursor.setPosition(std::min(selectionEnd_, last), QTextCursor::KeepAnchor);
  return cursor;
}

QString TranscriptTimelineRow::selectedText() const {
  if (!showsPlainText()) return {};
  const QTextCursor cursor = selectionCursor();
  // Going through a fragment turns paragraph ends into ordinary line breaks, where the cursor's
  // own selected text would contain Unicode separators. In a shortened row this is the text as
  // drawn, ellipsis included.
  return cursor.hasSelection() ? QTextDocumentFragment(cursor).toPlainText() : QString();
}

void TranscriptTimelineRow::clearTextSelection() {
  // Equal ends mean nothing is selected, so there is nothing to repaint.
  if (selectionAnchor_ == selectionEnd_) return;
  selectionAnchor_ = selectionEnd_ = 0;
  update();
}

void TranscriptTimelineRow::mousePressEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // Only the rounded frame takes presses.
  if (!pressInsideRounded(*this, 8, point)) return event->ignore();
  // Only a left press on the plain text starts a selection. Another button on the same spot
  // selects the row like a press beside the text.
  const bool inText =
      event->button() == Qt::LeftButton && showsPlainText() && textRect().contains(point);
  // The old selection goes with every press in the frame, wherever it lands.
  clearTextSelection();
  // The plain text takes its own click: it focuses the row without selecting it.
  if (!inText) callAction(actions_.onSelect);
  if (inText) {
    callAction(actions_.onFocus);
    // A press starts a text selection.
    textPress_ = point;
    textDragging_ = false;
    // Both ends on the same position make an empty selection, so a click without a drag marks
    // nothing.
    selectionAnchor_ = selectionEnd_ = textPositionAt(point);
    // With the focus the row receives Ctrl+C, and losing it later clears the selection.
    setFocus(Qt::MouseFocusReason);
  }
  QWidget::mousePressEvent(event);
}

void TranscriptTimelineRow::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  // Without a press held on the text a move only sets the pointer's shape.
  if (!textPress_) {
    if (showsPlainText() && textRect().contains(point)) {
      setCursor(Qt::IBeamCursor);
    } else {
      unsetCursor();
    }
    return QWidget::mouseMoveEvent(event);
  }
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint delta = point - *textPress_;
  // Small jitters during a click are not a drag: 3 across and 4 down count as a distance of 5.
  // Once begun, the drag goes on even if the pointer comes back near its start, so the selection
  // can shrink again.
  if (!textDragging_ && std::hypot(delta.x(), delta.y()) < kTimelineDragMinimum) return;
  textDragging_ = true;
  const int end = textPositionAt(point);
  // Moves within the same character change nothing and cost no repaint.
  if (end == selectionEnd_) return;
  selectionEnd_ = end;
  update();
}

void TranscriptTimelineRow::mouseReleaseEvent(QMouseEvent* event) {
  // A release is handled here only if its press began on the plain text.
  if (!textPress_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  // A click on the plain text only focuses the row (the press did).
  textPress_.reset();
  // Only the drag ends; the selected range stays marked so that it can be copied.
  textDragging_ = false;
}

void TranscriptTimelineRow::keyPressEvent(QKeyEvent* event) {
  // With nothing selected the key goes on to the base class, leaving copy to whatever else handles
  // it.
  if (event->matches(QKeySequence::Copy) && !selectedText().isEmpty()) {
    QGuiApplication::clipboard()->setText(selectedText());
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TranscriptTimelineRow::changeEvent(QEvent* event) {
  // A new palette restrikes removed text in its secondary colour.
  if (event->type() == QEvent::PaletteChange && hasValue_) {
    // Like a change of appearance: the old colours sit in the document and the label, so both are
    // filled again before the repaint.
    rebuildDocument();
    showStatus();
    update();
  }
  QWidget::changeEvent(event);
}

void TranscriptTimelineRow::focusOutEvent(QFocusEvent* event) {
  // A menu opened over the row keeps the selection; anywhere else the focus goes clears it.
  if (event->reason() != Qt::PopupFocusReason) clearTextSelection();
  QWidget::focusOutEvent(event);
}

// --- Silence row ---------------------------------------------------------------------------

TranscriptTimelineSilenceRow::TranscriptTimelineSilenceRow(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TranscriptTimelineSilenceRow"));
  trigger_ = timeline_row_menu::makeTrigger(this);
  menu_ = timeline_row_menu::makePanel(this);
  menu_->hide();
  playButton_ = timeline_row_menu::makeMenuButton(
      menu_, QStringLiteral("silence.play"), QStringLiteral("transcribe.timeline.original_media"),
      QStringLiteral("play.circle"), [this] { callAction(actions_.onPlayOriginal); });
  previewButton_ = timeline_row_menu::makeMenuButton(menu_, QStringLiteral("silence.preview"),
                                  QStringLiteral("transcribe.timeline.preview_result"),
                                  QStringLiteral("play.circle.fill"),
                                  [this] { callAction(actions_.onPreviewCut); });
  toggleButton_ = timeline_row_menu::makeMenuButton(
      menu_, QStringLiteral("silence.toggle"), QStringLiteral("transcribe.action.adopt"),
      QStringLiteral("checkmark.circle"), [this] { callAction(actions_.onToggleMarked); });
  trigger_->installEventFilter(this);
  menu_->installEventFilter(this);
  // setValue() returns early on an equal value, so the stored state is made to differ first. The
  // empty value then counts as a change and gives the buttons their first options.
  value_.displayState = TranscriptEditSuggestionDisplayState::marked;
  setValue({});
}

QAbstractButton* TranscriptTimelineSilenceRow::toggleButton() const { return toggleButton_; }

// Returns whether anything changed. The texts and chips are worked out from the value at each
// paint, so storing it and bringing the menu in line is enough.
bool TranscriptTimelineSilenceRow::setValue(const TimelineSilenceRowValue& value) {
  if (value == value_) return false;
  value_ = value;
  followMenu();
  update();
  return true;
}

void TranscriptTimelineSilenceRow::followMenu() {
  // There is no pin here: the menu is open only while the pointer is on the trigger or on the
  // menu.
  const bool active = triggerHovered_ || menuHovered_;
  timeline_row_menu::setTriggerActive(*trigger_, active);
  const bool marked = value_.displayState == TranscriptEditSuggestionDisplayState::marked;
  for (auto* button : {playButton_, previewButton_}) {
    auto options = button->options();
    options.isEmphasized = active;
    button->setOptions(std::move(options));
  }
  // The adopt button explains itself; the clear button has no tooltip of its own.
  InlineCapsuleActionButton::Options toggle;
  // Built from fresh options instead of the button's present ones, so that the adopt tooltip does
  // not linger when the button turns into clear. One callback serves both directions.
  toggle.title = marked ? QStringLiteral("transcribe.action.clear")
                        : QStringLiteral("transcribe.action.adopt");
  toggle.systemImage =
      marked ? QStringLiteral("arrow.uturn.backward") : QStringLiteral("checkmark.circle");
  toggle.isEmphasized = true;
  if (!marked) toggle.tooltipText = QStringLiteral("transcribe.silence.adopt_tooltip");
  toggleButton_->setOptions(std::move(toggle));
  timeline_row_menu::showActionMenu(*menu_, active);
  placeButtons();
}

bool TranscriptTimelineSilenceRow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == trigger_ || watched == menu_) &&
      (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    (watched == trigger_ ? triggerHovered_ : menuHovered_) = event->type() == QEvent::Enter;
    // Queued as in the segment row: on the way from trigger to menu both flags are briefly false,
    // and deciding at once would close the menu under the pointer.
    QMetaObject::invokeMethod(
        this, [this] { followMenu(); }, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

QString silenceReasonText(const TimelineSilenceRowValue& value) {
  // A silence tied to two or more segments lies between them and is described that way; with one
  // or none the suggestion's own reason is shown.
  if (value.suggestion.segmentIDs.size() >= 2) {
    return localizedString(QStringLiteral("transcribe.timeline.gap_between_segments"));
  }
  return localizedSuggestionReason(value.suggestion.reason);
}

// The same columns as in a segment row but without a lower limit, so a very narrow row gives a
// negative width. The two functions below raise it to at least 1 before they measure.
int silenceTextWidth(int width) {
  return width - kInsetX - TimelineColumns::index - TimelineColumns::spacing -
         TimelineColumns::range - TimelineColumns::spacing - TimelineColumns::actions -
         TimelineColumns::spacing - kInsetX;
}

// The reason under the chips as drawn: as many lines as it needs, two at most, a cut second
// line ending in "…".
QString silenceShownReason(const QString& reason, int textWidth, const QFont& reasonFont) {
  return textLimitedToLines(reason, reasonFont, std::max(1, textWidth), 2);
}

int silenceReasonHeight(const QString& shown, int textWidth, const QFont& reasonFont) {
  const QFontMetrics metrics(reasonFont);
  // The area is only a frame to wrap in, and the result is held to two lines: with a spacing of
  // 14, a reason measured at 42 counts as 28.
  return std::min(metrics
                      .boundingRect(QRect(0, 0, std::max(1, textWidth), 10 * metrics.lineSpacing()),
                                    Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown)
                      .height(),
                  2 * metrics.lineSpacing());
}

// The letters' height with 4 above and 4 below, so a font 12 high makes a chip of 20.
int silenceChipHeight(const QFont& font) {
  return QFontMetrics(kitFont(font, 10, QFont::Bold)).height() + 8;
}

}  // namespace

QString TranscriptTimelineSilenceRow::reasonText() const { return silenceReasonText(value_); }

QString TranscriptTimelineSilenceRow::shownReasonText() const {
  // The font is derived in the same two steps as in heightFor() and paintEvent(), so that the text
  // is cut where it is measured and drawn.
  return silenceShownReason(reasonText(), silenceTextWidth(width()),
                            kitFont(kitFont(font(), 12, QFont::Medium), 11, QFont::Normal));
}

int TranscriptTimelineSilenceRow::heightFor(const TimelineSilenceRowValue& value, int width,
                                            const QFont& font) {
  const QFont columns = kitFont(font, 12, QFont::Medium);
  const QFont reasonFont = kitFont(columns, 11, QFont::Normal);
  const int textWidth = silenceTextWidth(width);
  // Chips, a gap of 5 and the reason form one block, which paintEvent() adds up in the same way.
  // Chips of 20 and a reason of 28 make 53.
  const int block =
      silenceChipHeight(columns) + 5 +
      silenceReasonHeight(silenceShownReason(silenceReasonText(value), textWidth, reasonFont),
                          textWidth, reasonFont);
  const int range =
      rangeHeight(timelineRangeText(value.suggestion.start, value.suggestion.end), columns);
  // The tallest of block, range and menu decides: with a block of 53 on top the row is 53 + 20 =
  // 73.
  return std::max({block, range, timeline_row_menu::kMenuHeight}) + 2 * kInsetY;
}

QStringList TranscriptTimelineSilenceRow::chipTexts() const {
  QStringList chips{localizedString(QStringLiteral("transcribe.silence")),
                    silenceDurationText(value_.suggestion.start, value_.suggestion.end)};
  // chipColors() adds its third entry under this same condition, because the painting takes the
  // colours by the chip's index. A chip added here needs a colour pair there, in the same place.
  if (value_.displayState == TranscriptEditSuggestionDisplayState::marked) {
    chips.append(localizedString(QStringLiteral("transcribe.suggestion.adopted")));
  }
  return chips;
}

QList<std::pair<QColor, QColor>> TranscriptTimelineSilenceRow::chipColors() const {
  QList<std::pair<QColor, QColor>> colors{{currentInk(0.9), currentInk(0.06)},
                                          {review_look::secondaryText(), currentInk(0.03)}};
  if (value_.displayState == TranscriptEditSuggestionDisplayState::marked) {
    const QColor accent = currentAccentColor();
    colors.append({withAlpha(accent, 0.95), withAlpha(accent, 0.14)});
  }
  return colors;
}

void TranscriptTimelineSilenceRow::placeButtons() {
  timeline_row_menu::placeActionMenu(*trigger_, *menu_, width(), height(), kInsetX);
}

void TranscriptTimelineSilenceRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeButtons();
}

void TranscriptTimelineSilenceRow::enterEvent(QEnterEvent* event) {
  // Only tints the frame; the menu goes by the trigger's and its own hover flags.
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void TranscriptTimelineSilenceRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

void TranscriptTimelineSilenceRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool marked = value_.displayState == TranscriptEditSuggestionDisplayState::marked;
  const QColor tint = currentAccentColor();
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // Selection outranks the adopted look and does not react to hover. Otherwise the adopted and the
  // plain frame each have a slightly stronger fill under the pointer.
  if (value_.isSelected) {
    painter.setBrush(withAlpha(tint, 0.08));
    painter.setPen(QPen(withAlpha(tint, 0.45), 1.2));
  } else if (marked) {
    painter.setBrush(withAlpha(tint, hovered_ ? 0.055 : 0.035));
    painter.setPen(QPen(withAlpha(tint, 0.18), 1));
  } else {
    painter.setBrush(withAlpha(tint, hovered_ ? 0.05 : 0.03));
    painter.setPen(QPen(withAlpha(tint, currentSchemeIsLight() ? 0.1 : 0.14), 1));
  }
  painter.drawPath(continuousRoundedRect(frame, 8));
  // The bar at the left edge shows an adopted silence even when the selection has taken over the
  // frame. It keeps 8 clear at the top and bottom, so in a row of 73 it is 57 long.
  if (marked) {
    painter.fillPath(continuousRoundedRect(QRectF(1, 8, 3, height() - 16), 1.5),
                     withAlpha(tint, 0.72));
  }
  const QFont font = kitFont(painter.font(), 12, QFont::Medium);
  painter.setFont(font);
  painter.setPen(review_look::primaryText());
  const int line = QFontMetrics(font).height();
  // A silence has no segment number, so a sign stands in that column.
  painter.drawText(QRect(kInsetX, (height() - line) / 2, TimelineColumns::index, line),
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("~"));
  const int rangeLeft = kInsetX + TimelineColumns::index + TimelineColumns::spacing;
  const QString rangeText = timelineRangeText(value_.suggestion.start, value_.suggestion.end);
  const int range = rangeHeight(rangeText, font);
  // There is no timing badge here, so the range is centred by itself.
  drawRange(painter, QRect(rangeLeft, (height() - range) / 2, TimelineColumns::range, range),
            rangeText);

  // The header chips, then the reason line (at most two), centred as one block.
  const int textLeft = rangeLeft + TimelineColumns::range + TimelineColumns::spacing;
  const int textWidth = silenceTextWidth(width());
  const QFont reasonFont = kitFont(font, 11, QFont::Normal);
  const QString reason = silenceShownReason(reasonText(), textWidth, reasonFont);
  const int reasonHeight = silenceReasonHeight(reason, textWidth, reasonFont);
  int x = textLeft;
  const QFont chipFont = kitFont(font, 10, QFont::Bold);
  painter.setFont(chipFont);
  const QFontMetrics metrics(chipFont);
  const int chipHeight = silenceChipHeight(font);
  // The same sum as in heightFor(): a block of 53 in a row of 73 starts at 10.
  const int top = (height() - (chipHeight + 5 + reasonHeight)) / 2;
  const QStringList chips = chipTexts();
  const auto colors = chipColors();
  for (int i = 0; i < chips.size(); ++i) {
    // 8 of padding on each side of the text, which is centred in the chip.
    const QRect chip(x, top, metrics.horizontalAdvance(chips[i]) + 16, chipHeight);
    const auto& [text, background] = colors[i];
    painter.fillPath(capsulePath(QRectF(chip)), background);
    painter.setPen(text);
    painter.drawText(chip, Qt::AlignCenter, chips[i]);
    // right() is the last pixel inside the rectangle, so 9 leaves a gap of 8: a chip at 100 that
    // is 50 wide has its right at 149, ends before 150, and the next starts at 158.
    x = chip.right() + 9;
  }
  painter.setFont(reasonFont);
  painter.setPen(review_look::secondaryText());
  // The reason has already been cut to two lines for this width, so wrapping it again here fills
  // just the height measured for it.
  painter.drawText(QRect(textLeft, top + chipHeight + 5, textWidth, reasonHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, reason);
}

void TranscriptTimelineSilenceRow::mousePressEvent(QMouseEvent* event) {
  // Only the rounded frame takes presses.
  if (!pressInsideRounded(*this, 8, event->position().toPoint())) return event->ignore();
  // Any mouse button selects the row; unlike in a segment row, the painted text does not take
  // presses of its own.
  callAction(actions_.onSelect);
  QWidget::mousePressEvent(event);
}

}  // namespace ondara::app
