/*
 * Builds a card that shows the transcript as searchable text, with find, collapse and copy
 * buttons, and lays a progress card over the text while a transcription runs. The constructor
 * creates the widgets once; refresh() then derives visibility, enabled state, match count and text
 * from the display state, the draft store and the card's own search and collapse values. Find,
 * collapse and match steps change those values first, call refresh() and then emit
 * searchStateChanged. Draft changes reach refresh() by signal, but none is connected for the
 * display state, so a change there shows at the next refresh(). A new appearance takes the shorter
 * path through refreshLook().
 */
#include "app/transcribe/transcript_card.hpp"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "app/transcribe/logic/transcript_card_rules.hpp"
#include "app/transcribe/rounded_press.hpp"
#include "app/transcribe/transcribe_controls.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/formatters.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/text/unicode.hpp"

namespace ondara::app {
namespace {

// The symbol and its size are kept as dynamic properties on the button, so drawCardSymbol() can
// draw the icon again in new colours without knowing which button it has.
const char* const kSymbolProperty = "cardSymbol";
const char* const kSymbolSizeProperty = "cardSymbolSize";
// The symbol's weight: semibold unless the button says bold.
const char* const kSymbolBoldProperty = "cardSymbolBold";

// A flat button with the symbol, when given, in a square of `side` points, and the app hover
// effect rounded by `hoverRadius`. Its symbol is drawn by drawCardSymbol().
QToolButton* cardIconButton(const QString& symbol, const QString& tooltipKey, QWidget* parent,
                            int side, int symbolSize, double hoverRadius) {
  auto* button = new SurfaceToolButton(parent);
  // Without a symbol the side and the symbol size go unused and the button gets no fixed size,
  // which lets a layout inside it decide, as for the collapse button.
  if (!symbol.isEmpty()) {
    button->setProperty(kSymbolProperty, symbol);
    button->setProperty(kSymbolSizeProperty, symbolSize);
    button->setIconSize(QSize(symbolSize, symbolSize));
    button->setFixedSize(side, side);
  }
  if (!tooltipKey.isEmpty()) button->setToolTip(localizedString(tooltipKey));
  button->setAutoRaise(true);
  OndaraHoverEffect::apply(*button,
                           {OndaraHoverShape::rounded(hoverRadius), 0.035, 0.1, 1.0, 0.12});
  pointingCursor(*button);
  return button;
}

// The button's symbol in the secondary tone of the appearance shown now.
void drawCardSymbol(QToolButton& button) {
  // The property is unset on a button made without a symbol and then reads as an empty string, so
  // that button's icon is left alone.
  const QString symbol = button.property(kSymbolProperty).toString();
  if (symbol.isEmpty()) return;
  button.setIcon(QIcon(
      symbolPixmap(symbol, button.property(kSymbolSizeProperty).toInt(),
                   tones::secondaryText(currentColorScheme()),
                   button.property(kSymbolBoldProperty).toBool() ? QFont::Bold : QFont::DemiBold)));
}

// Setting a style sheet makes Qt style the widget again, even for the same text. refreshLook()
// runs with each refresh(), thus with each typed character, so an unchanged sheet is skipped.
void setStyleSheetIfChanged(QWidget& widget, const QString& sheet) {
  if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
}

// A faint ink fill in a rounded rectangle of `radius`, for the card's buttons.
void setInkButtonLook(QToolButton& button, double opacity, int radius) {
  // The native border is removed because the rounded surface below draws the shape of the button.
  setStyleSheetIfChanged(button, QStringLiteral("QToolButton { border: none; }"));
  setContinuousSurface(button, radius, currentInk(opacity), Qt::transparent);
}

}  // namespace

// The widgets are built from top to bottom, then the signals are connected, and refresh() comes
// last because it touches nearly all of them. A new widget that refresh() or refreshLook() uses
// must be created before that call.
TranscriptCard::TranscriptCard(const core::SidecarDisplayState& state,
                               TranscribeWorkspaceDraftStore& store,
                               std::function<void(const QString&)> showCopiedNotice,
                               QWidget* parent)
    : QFrame(parent), state_(state), store_(store), showCopiedNotice_(std::move(showCopiedNotice)) {
  setObjectName(QStringLiteral("TranscriptCard"));
  // The card draws no surface of its own: its panel does.
  setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* title = new QLabel(localizedString(QStringLiteral("transcribe.transcript.title")), this);
  title->setTextFormat(Qt::PlainText);
  // No rounded face ships with the application: the system font stands for the rounded design.
  title->setFont(kitFont(title->font(), 18, QFont::Bold));
  header->addWidget(title);
  header->addStretch();
  findButton_ = cardIconButton(QStringLiteral("magnifyingglass"),
                               QStringLiteral("transcribe.transcript.find"), this, 28, 12, 8);
  // Made without symbol and tooltip: its chevron and text are labels of their own, filled in by
  // refreshLook() and refresh().
  collapseButton_ = cardIconButton(QString(), QString(), this, 28, 10, 8);
  // The chevron and the text in a row of their own: a tool button keeps 4 px between its icon
  // and its text. Its minimum size is the row's.
  auto* collapseRow = new QHBoxLayout(collapseButton_);
  collapseRow->setContentsMargins(10, 6, 10, 6);
  collapseRow->setSpacing(6);
  collapseSymbol_ = new QLabel(collapseButton_);
  collapseText_ = plainTextLabel(QString(), collapseButton_, false);
  collapseText_->setFont(kitFont(collapseText_->font(), 11, QFont::DemiBold));
  for (QLabel* label : {collapseSymbol_, collapseText_}) {
    // The labels cover most of the button, so they must let the mouse through, or clicks on the
    // text would not reach the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    collapseRow->addWidget(label, 0, Qt::AlignVCenter);
  }
  copyButton_ = cardIconButton(QStringLiteral("doc.on.doc"), QString(), this, 28, 12, 8);
  header->addWidget(findButton_);
  header->addWidget(collapseButton_);
  header->addWidget(copyButton_);
  layout->addLayout(header);

  searchBar_ = new QFrame(this);
  searchBar_->setObjectName(QStringLiteral("transcribe.transcript.searchBar"));
  auto* bar = new QHBoxLayout(searchBar_);
  bar->setContentsMargins(10, 8, 10, 8);
  bar->setSpacing(8);
  // The magnifier, then a plain field on the bar's own surface.
  searchSymbol_ = new QLabel(searchBar_);
  searchField_ = new QLineEdit(searchBar_);
  searchField_->setObjectName(QStringLiteral("transcribe.transcript.searchField"));
  searchField_->setPlaceholderText(localizedString(QStringLiteral("transcribe.transcript.find")));
  searchField_->setFrame(false);
  searchField_->setFont(kitFont(searchField_->font(), 12, QFont::Medium));
  // Digits in equal cells, so the count does not shift as it changes.
  counter_ = new TabularDigitsLabel(searchBar_);
  counter_->setMinimumWidth(58);
  counter_->setFont(kitFont(counter_->font(), 11, QFont::DemiBold));
  counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  previousButton_ =
      cardIconButton(QStringLiteral("chevron.up"),
                     QStringLiteral("transcribe.search.find_previous"), searchBar_, 22, 10, 6);
  nextButton_ =
      cardIconButton(QStringLiteral("chevron.down"), QStringLiteral("transcribe.search.find_next"),
                     searchBar_, 22, 10, 6);
  closeButton_ = cardIconButton(QStringLiteral("xmark"), QStringLiteral("transcribe.search.close"),
                                searchBar_, 22, 10, 6);
  // Set before the refresh() at the end of the constructor, since drawCardSymbol() reads the
  // weight when it draws.
  for (QToolButton* button : {previousButton_, nextButton_, closeButton_})
    button->setProperty(kSymbolBoldProperty, true);
  auto* closeButton = closeButton_;
  bar->addWidget(searchSymbol_);
  bar->addWidget(searchField_, 1);
  bar->addWidget(counter_);
  bar->addWidget(previousButton_);
  bar->addWidget(nextButton_);
  bar->addWidget(closeButton);
  // The body: the search bar and the text area, a column of the default spacing of 8 below the
  // header's 14.
  auto* body = new QVBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(8);
  layout->addLayout(body);
  body->addWidget(searchBar_);

  // The text area: the empty state or the text, and the transcribing card over them.
  textContent_ = new QWidget(this);
  auto* content = new QVBoxLayout(textContent_);
  content->setContentsMargins(0, 0, 0, 0);
  emptyState_ = new QWidget(textContent_);
  emptyState_->setObjectName(QStringLiteral("transcribe.transcript.emptyState"));
  auto* empty = new QVBoxLayout(emptyState_);
  empty->setContentsMargins(0, 0, 0, 0);
  empty->setSpacing(16);
  // A spacer of at least 8 in a column of spacing 16: Qt adds no spacing beside a spacer item,
  // so the spacer itself keeps the 24.
  const auto endSpacer = [] {
    // A new item for each call: the layout owns the spacers it is given, so one item cannot be
    // added at both ends.
    return new QSpacerItem(0, 24, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
  };
  empty->addItem(endSpacer());
  empty->addWidget(new TranscriptTokenIllustration(emptyState_), 0, Qt::AlignHCenter);
  auto* emptyTitle =
      new QLabel(localizedString(QStringLiteral("transcribe.transcript.empty_title")), emptyState_);
  emptyTitle->setTextFormat(Qt::PlainText);
  // The system font stands for the rounded design (no rounded face ships).
  emptyTitle->setFont(kitFont(emptyTitle->font(), 20, QFont::Bold));
  empty->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  auto* emptyHint =
      new QLabel(localizedString(QStringLiteral("transcribe.transcript.empty_hint")), emptyState_);
  emptyHint->setTextFormat(Qt::PlainText);
  // Wrapping makes the height of the hint depend on its width, which is why fixAreaHeight() asks
  // the empty state for its height at a given width.
  emptyHint->setWordWrap(true);
  emptyHint->setAlignment(Qt::AlignHCenter);
  emptyHint->setMaximumWidth(320);
  emptyHint->setFont(kitFont(emptyHint->font(), 13, QFont::Medium));
  emptyHint_ = emptyHint;
  // Centred by stretches: with a layout alignment the wrapped lines would not get the height
  // their width needs.
  auto* hintRow = new QHBoxLayout();
  hintRow->addStretch();
  hintRow->addWidget(emptyHint, 1);
  hintRow->addStretch();
  empty->addLayout(hintRow);
  empty->addItem(endSpacer());
  // The text on a faint rounded surface, padded by 12.
  textSurface_ = new QFrame(textContent_);
  textSurface_->setObjectName(QStringLiteral("transcribe.transcript.textSurface"));
  auto* surface = new QVBoxLayout(textSurface_);
  surface->setContentsMargins(12, 12, 12, 12);
  // Starts with empty values; refresh() passes the real text, query and selection through apply().
  textView_ = new SearchableTranscriptTextView({}, textSurface_);
  surface->addWidget(textView_);
  content->addWidget(emptyState_);
  content->addWidget(textSurface_);
  body->addWidget(textContent_);

  // A child of the card and in no layout, so it can float over the text area. As a sibling of
  // textContent_ it also keeps full strength while refresh() dims that widget to 0.28.
  transcribingCard_ = new QFrame(this);
  transcribingCard_->setObjectName(QStringLiteral("transcribe.transcript.transcribingCard"));
  auto* card = new QVBoxLayout(transcribingCard_);
  card->setContentsMargins(24, 22, 24, 22);
  indicator_ = new TranscribingIndicator(transcribingCard_);
  card->addWidget(indicator_);
  // The widget owns the effect. Its colour, blur and offset are set in refreshLook(), because the
  // shadow differs between light and dark.
  transcribingCard_->setGraphicsEffect(new QGraphicsDropShadowEffect(transcribingCard_));
  transcribingCard_->hide();
  // No layout moves the transcribing card, so the text area is watched and the card follows its
  // moves and size changes.
  textContent_->installEventFilter(this);

  connect(findButton_, &QToolButton::clicked, this, &TranscriptCard::openTranscriptSearch);
  connect(collapseButton_, &QToolButton::clicked, this, [this] {
    isCollapsed_ = !isCollapsed_;
    refresh();
    Q_EMIT searchStateChanged();
  });
  connect(copyButton_, &QToolButton::clicked, this, &TranscriptCard::copyTranscriptText);
  connect(searchField_, &QLineEdit::textEdited, this, [this] {
    // The old index counted the matches of the old query, so typing starts again at the first
    // match.
    selectionIndex_ = 0;
    refresh();
    Q_EMIT searchStateChanged();
  });
  // Return in the search field steps forward like the next button.
  connect(searchField_, &QLineEdit::returnPressed, this,
          &TranscriptCard::selectNextTranscriptMatch);
  connect(previousButton_, &QToolButton::clicked, this,
          &TranscriptCard::selectPreviousTranscriptMatch);
  connect(nextButton_, &QToolButton::clicked, this, &TranscriptCard::selectNextTranscriptMatch);
  connect(closeButton, &QToolButton::clicked, this, &TranscriptCard::closeTranscriptSearch);
  findShortcut_ = new QShortcut(QKeySequence::Find, this);
  // The shortcut works while the focus is on the card or inside it, and not in the whole window as
  // it would by default.
  findShortcut_->setContext(Qt::WidgetWithChildrenShortcut);
  connect(findShortcut_, &QShortcut::activated, this, &TranscriptCard::openTranscriptSearch);
  connect(&store_, &TranscribeWorkspaceDraftStore::changed, this, &TranscriptCard::refresh);
  // A new appearance changes colours but no text or visibility, so the search is not run again.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          &TranscriptCard::refreshLook);
  refresh();
}

// The query is trimmed before the search, so " cat " finds the same ranges as "cat". refresh() and
// both step methods go through here, so they agree on the number of matches.
QList<TextMatchRange> TranscriptCard::matches(const QString& text) const {
  return searchMatchRanges(text, core::text::trimmedWhitespaceAndNewlines(searchField_->text()),
                           interfaceLocale());
}

// Sets each widget from the current values and keeps no record of what changed, so it may be
// called after any change, in any order with other changes. The search runs again each time, over
// the whole text.
void TranscriptCard::refresh() {
  const bool hasTranscript = state_.lastTranscript.has_value();
  // The text includes the drafts of the store, and a missing text is treated as an empty one.
  const QString text =
      transcriptDisplayText(state_.lastTranscript, store_.draftSnapshot()).value_or(QString());
  const auto found = matches(text);
  findButton_->setVisible(hasTranscript);
  copyButton_->setVisible(hasTranscript);
  findButton_->setEnabled(!state_.isTranscribing);
  copyButton_->setEnabled(!state_.isTranscribing);
  // With a media preview the body is shown even if isCollapsed_ is set, so the button would have
  // no effect and is hidden.
  collapseButton_->setVisible(hasTranscript && !hasMediaPreview_);
  collapseText_->setText(localizedString(isCollapsed_
                                             ? QStringLiteral("transcribe.expand_transcript")
                                             : QStringLiteral("transcribe.collapse_transcript")));
  // Needed here as well as on a new appearance, because the direction of the chevron depends on
  // isCollapsed_.
  refreshLook();
  // A collapsed card without a preview hides its body; the same card with a preview shows it.
  const bool bodyShown = hasMediaPreview_ || !isCollapsed_;
  searchBar_->setVisible(bodyShown && isSearchVisible_);
  counter_->setText(
      transcriptSearchCounterText(searchField_->text(), found.size(), selectionIndex_));
  previousButton_->setEnabled(!found.isEmpty());
  nextButton_->setEnabled(!found.isEmpty());
  // The opacity follows the enabled state set above. Change the two conditions together, or a
  // button would look different from how it behaves.
  setDrawnOpacity(*findButton_, state_.isTranscribing ? 0.5 : 1);
  setDrawnOpacity(*copyButton_, state_.isTranscribing ? 0.5 : 1);
  setDrawnOpacity(*previousButton_, found.isEmpty() ? 0.4 : 1);
  setDrawnOpacity(*nextButton_, found.isEmpty() ? 0.4 : 1);
  // The empty state and the text are never shown together.
  textContent_->setVisible(bodyShown);
  emptyState_->setVisible(!hasTranscript);
  textSurface_->setVisible(hasTranscript);
  setDrawnOpacity(*textContent_, state_.isTranscribing ? 0.28 : 1);
  transcribingCard_->setVisible(bodyShown && state_.isTranscribing);
  // isVisible() is false until the parents are shown too, so nothing is placed during
  // construction. The event filter places the card when the text area gets its size.
  if (transcribingCard_->isVisible()) placeTranscribingCard();
  fixAreaHeight();
  // An edit in the drafts can leave fewer matches than before, such as two when the stored index
  // is 4. The view therefore gets a clamped index, while selectionIndex_ keeps its value.
  textView_->apply({text, searchField_->text(), clampedSelection(selectionIndex_, found.size()),
                    isSearchVisible_, interfaceLocale()});
}

// Applies colours and symbols for the appearance shown now. It is called by refresh() and directly
// by the appearance signal, so it must not rely on values computed in refresh().
void TranscriptCard::refreshLook() {
  const QColor secondary = tones::secondaryText(currentColorScheme());
  for (QToolButton* button : {findButton_, copyButton_}) setInkButtonLook(*button, 0.04, 8);
  setInkButtonLook(*collapseButton_, 0.04, 8);
  collapseSymbol_->setPixmap(
      symbolPixmap(isCollapsed_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"), 10,
                   secondary, QFont::DemiBold));
  setTextColor(*collapseText_, secondary);
  // A symbol is a finished pixmap with its colour in it, so it has to be drawn again whenever the
  // tone changes.
  for (QToolButton* button : {findButton_, copyButton_, previousButton_, nextButton_, closeButton_})
    drawCardSymbol(*button);
  searchSymbol_->setPixmap(
      symbolPixmap(QStringLiteral("magnifyingglass"), 12, secondary, QFont::DemiBold));
  setStyleSheetIfChanged(*searchField_,
                         QStringLiteral("QLineEdit { background: transparent; border: none; "
                                        "padding: 0px; color: %1; }")
                             .arg(styleSheetColor(currentInk(0.92))));
  setTextColor(*emptyHint_, secondary);
  const bool dark = currentColorScheme() == ColorScheme::dark;
  // Widgets have no blurred material: the window colour at 0.92 stands for the ultra-thin one.
  setContinuousSurface(*transcribingCard_, 18, withOpacity(palette().color(QPalette::Window), 0.92),
                       currentInk(0.08));
  if (auto* shadow =
          qobject_cast<QGraphicsDropShadowEffect*>(transcribingCard_->graphicsEffect())) {
    // The opacity becomes an alpha value from 0 to 255: 0.22 gives 56.1 and is rounded to 56 in
    // the dark, 0.08 gives 20.4 and becomes 20 in the light.
    shadow->setColor(QColor(0, 0, 0, int(std::lround((dark ? 0.22 : 0.08) * 255))));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 10);
  }
  for (QToolButton* button : {previousButton_, nextButton_, closeButton_})
    setInkButtonLook(*button, 0.035, 6);
  setContinuousSurface(*searchBar_, 12, currentInk(0.035), currentInk(0.07));
  setTextColor(*counter_, secondary);
  setContinuousSurface(*textSurface_, 12, currentInk(0.02), currentInk(0.05));
}

// Does nothing without a transcript. The card is expanded as well, since refresh() shows the
// search bar just while the body is shown.
void TranscriptCard::openTranscriptSearch() {
  if (!state_.lastTranscript) return;
  isCollapsed_ = false;
  isSearchVisible_ = true;
  refresh();
  Q_EMIT searchStateChanged();
  // The focus is set on the next turn of the event loop, after the click or shortcut that opened
  // the bar has been handled. With the field as context, the call is dropped if the field is
  // destroyed before then.
  QTimer::singleShot(0, searchField_, [field = searchField_] { field->setFocus(); });
}

void TranscriptCard::closeTranscriptSearch() {
  isSearchVisible_ = false;
  // clear() does not emit textEdited, so the handler of the field does not run and the index is
  // reset here by hand.
  searchField_->clear();
  selectionIndex_ = 0;
  // Done before refresh() hides the bar, because Qt moves the focus on to another widget when the
  // one that has it is hidden.
  searchField_->clearFocus();
  refresh();
  Q_EMIT searchStateChanged();
}

void TranscriptCard::selectNextTranscriptMatch() {
  const auto text = transcriptDisplayText(state_.lastTranscript, store_.draftSnapshot());
  // The matches are counted anew, so the step fits the text as it is now. Return can lead here
  // with no match at all, so nextMatchIndex() also has to take a count of 0.
  selectionIndex_ = nextMatchIndex(selectionIndex_, matches(text.value_or(QString())).size());
  refresh();
  Q_EMIT searchStateChanged();
}

void TranscriptCard::selectPreviousTranscriptMatch() {
  const auto text = transcriptDisplayText(state_.lastTranscript, store_.draftSnapshot());
  selectionIndex_ = previousMatchIndex(selectionIndex_, matches(text.value_or(QString())).size());
  refresh();
  Q_EMIT searchStateChanged();
}

// Copies the same text the card shows, drafts included. Without a text the clipboard keeps its
// content and no notice appears; the notice callback itself may be empty.
void TranscriptCard::copyTranscriptText() {
  const auto text = transcriptDisplayText(state_.lastTranscript, store_.draftSnapshot());
  if (!text) return;
  QGuiApplication::clipboard()->setText(*text);
  if (showCopiedNotice_) showCopiedNotice_(localizedString(QStringLiteral("status.shell.copied")));
}

// Affects the keyboard shortcut alone; the find button follows refresh().
void TranscriptCard::setFindShortcutEnabled(bool enabled) { findShortcut_->setEnabled(enabled); }

// Outside a running transcription the percentage is replaced by nullopt, so a value that arrives
// late does not reach the indicator.
void TranscriptCard::setTranscribingPercent(std::optional<int> percent) {
  indicator_->setPercent(state_.isTranscribing ? percent : std::nullopt);
}

// Setting the height below can cause another resize event. This settles, because the height is
// worked out from the width of the card and not from the old height, and setting an equal height
// changes nothing.
bool TranscriptCard::eventFilter(QObject* watched, QEvent* event) {
  if (watched == textContent_ &&
      (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    fixAreaHeight();
    placeTranscribingCard();
  }
  // The event is passed on and not consumed, so the text area still handles its own resize.
  return QFrame::eventFilter(watched, event);
}

// The area is 168 high without a media preview. With one it is 196, or 150 while the search is
// open, which leaves 46 for the search bar above it.
void TranscriptCard::fixAreaHeight() {
  const int fixed = !hasMediaPreview_ ? 168 : (isSearchVisible_ ? 150 : 196);
  // The empty state's stack is taller than the fixed frame; a stack that stands out of its frame
  // cannot be shown by Qt widgets, which clip their children, without cutting the hint, so the
  // area grows to the empty state's own height instead.
  const int empty = state_.lastTranscript ? 0 : emptyState_->heightForWidth(width());
  // The larger value wins: without preview and transcript, an empty state of 230 makes the area
  // 230 high and not 168. With a transcript the second value is 0 and the fixed height stands.
  textContent_->setFixedHeight(std::max(fixed, empty));
}

void TranscriptCard::placeTranscribingCard() {
  // Centred over the text area, never larger than it.
  const QSize wanted = transcribingCard_->sizeHint();
  // Both widgets are children of this card, so this geometry can be used for the transcribing card
  // without mapping it.
  const QRect area = textContent_->geometry();
  const QSize size(std::min(wanted.width(), std::max(area.width(), 0)),
                   std::min(wanted.height(), std::max(area.height(), wanted.height())));
  // The rectangle starts at the origin and is moved by the centre less half the size. For an area
  // 400 by 168 at (0, 50) the centre is (199, 133), so a card of 240 by 90 lands at (79, 88).
  transcribingCard_->setGeometry(
      QRect(QPoint(0, 0), size)
          .translated(area.center() - QPoint(size.width() / 2, size.height() / 2)));
  // Keeps the card above its sibling, the text area, whose place it shares.
  transcribingCard_->raise();
}

// Changes the fixed height, the collapse button and whether the body is shown, all through
// refresh(). isCollapsed_ is left alone, so a collapsed card is collapsed again once the preview
// goes.
void TranscriptCard::setHasMediaPreview(bool hasPreview) {
  hasMediaPreview_ = hasPreview;
  refresh();
}

}  // namespace ondara::app
