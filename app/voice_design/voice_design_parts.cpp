/*
 * Draws the voice design screen's cards, editor box, seed menu, advanced toggle, template cards,
 * tip icon and bubble. The builder functions create a widget under the given parent, which owns
 * it, and return a plain Qt pointer. Seed mode and expansion stay with the caller: the widgets
 * read them through callbacks and report presses through others, so a caller must update its own
 * state before the widget reads it again. Colours are looked up from the current appearance rather
 * than stored, so a change of appearance needs just a repaint, or a new pixmap where a symbol was
 * already drawn.
 */
#include "app/voice_design/voice_design_parts.hpp"

#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app::voice_design_parts {

namespace {

// A rounded surface whose fill and outline are taken from the appearance shown when it paints.
class RoundedFrame : public QFrame {
 public:
  // Both colour callbacks run at each paint, so neither may be empty: calling an empty
  // std::function throws.
  RoundedFrame(double radius, std::function<QColor()> fill, std::function<QColor()> stroke,
               QWidget* parent)
      : QFrame(parent), radius_(radius), fill_(std::move(fill)), stroke_(std::move(stroke)) {
    // With this as the context object, the connection ends with the frame, although the shared
    // appearance object lives on.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), radius_, fill_(), stroke_());
  }

  double radius_;
  std::function<QColor()> fill_;
  std::function<QColor()> stroke_;
};

// The editor box: a press outside the text still focuses the editor.
class EditorBox final : public RoundedFrame {
 public:
  explicit EditorBox(QWidget* parent)
      : RoundedFrame(
            18,
            [] {
              return currentSchemeIsLight() ? withOpacity(Qt::black, 0.026)
                                            : QColor::fromRgbF(0.09, 0.09, 0.10);
            },
            [] {
              return currentSchemeIsLight() ? QColor(Qt::transparent)
                                            : withOpacity(currentInk(), 0.08);
            },
            parent) {
    setCursor(Qt::IBeamCursor);
  }
  void setPressed(std::function<void()> pressed) { pressed_ = std::move(pressed); }

 protected:
  // A press on the rounded box focuses the editor; one in a cut-off corner misses the box.
  void mousePressEvent(QMouseEvent* event) override {
    if (!continuousRoundedRect(QRectF(rect()), radius_).contains(event->position())) {
      // An ignored press goes on to the parent widget, as if the corner were not part of the box.
      return event->ignore();
    }
    // The editor is a child widget and takes presses on the text itself, so this handles presses
    // in the margins around it.
    if (pressed_) pressed_();
    event->accept();
  }

 private:
  std::function<void()> pressed_;
};

// A text button with a chevron at its right edge. It keeps no copy of the expanded state but asks
// for it at each paint, so a change shows at the next repaint.
class AdvancedToggle final : public QAbstractButton {
 public:
  AdvancedToggle(std::function<bool()> expanded, QWidget* parent)
      : QAbstractButton(parent), expanded_(std::move(expanded)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(localizedString(QStringLiteral("voice_design.settings.advanced")));
    setFont(kitFont(font(), 14, QFont::DemiBold));
    repaintOnLookChange(*this);
  }
  QSize sizeHint() const override {
    // The extra 60 leaves room for the chevron, which starts 14 from the right edge, and for a
    // widget placed after the text.
    return {fontMetrics().horizontalAdvance(text()) + 60, fontMetrics().height() + 8};
  }
  // The widgets laid out after the text, inside the toggle (its tip's icon).
  void addAfterText(QWidget* widget) {
    auto* row = qobject_cast<QHBoxLayout*>(layout());
    // The row is built at the first call; before that layout() is null and the cast gives null
    // too.
    if (!row) {
      row = new QHBoxLayout(this);
      // The toggle paints its own text, so the row starts 6 past the text's end. The width is
      // measured here once, which means text and font must be set before the first widget is
      // added, as the constructor does.
      row->setContentsMargins(fontMetrics().horizontalAdvance(text()) + 6, 0, 0, 0);
      row->setSpacing(6);
      row->addStretch(1);
    }
    widget->setParent(this);
    // Inserting before the closing stretch keeps the widgets packed to the left in call order: the
    // first goes to index 0, the second to index 1, and the stretch stays last.
    row->insertWidget(row->count() - 1, widget, 0, Qt::AlignVCenter);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(currentInk());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    // The chevron takes the weight of the toggle's semibold text.
    const QPixmap chevron =
        symbolPixmap(expanded_() ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                     12, currentMutedText(), QFont::DemiBold);
    // The explicit 12 by 12 target fixes the size in logical units whatever the pixmap's pixel
    // size. The chevron ends 2 short of the right edge; in a toggle 26 high it starts at 7.
    painter.drawPixmap(width() - 14, (height() - 12) / 2, 12, 12, chevron);
  }

 private:
  std::function<bool()> expanded_;
};

}  // namespace

// The card comes with an empty vertical layout, which callers fill through layout().
QFrame* formCard(QWidget* parent) {
  auto* frame = new RoundedFrame(
      20,
      [] {
        return currentSchemeIsLight() ? withOpacity(Qt::white, 0.62)
                                      : withOpacity(currentInk(), 0.035);
      },
      [] { return QColor(Qt::transparent); }, parent);
  frame->setObjectName(QStringLiteral("designFormCard"));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(20);
  return frame;
}

// The name becomes the object name, so several side cards can be told apart. Unlike the form card,
// this one sets no spacing between rows and leaves that to the style or the caller.
QFrame* sideCard(QWidget* parent, const QString& name) {
  auto* frame = new RoundedFrame(
      20,
      [] {
        return currentSchemeIsLight() ? withOpacity(Qt::white, 0.54)
                                      : withOpacity(currentInk(), 0.025);
      },
      [] {
        return currentSchemeIsLight() ? withOpacity(Qt::black, 0.055)
                                      : withOpacity(currentInk(), 0.08);
      },
      parent);
  frame->setObjectName(name);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(20, 20, 20, 20);
  return frame;
}

QLabel* inkSymbolLabel(const QString& symbol, int points, QWidget* parent) {
  auto* label = new QLabel(parent);
  // The ink colour is baked into the pixmap, so a change of appearance has to build a new one; a
  // plain update() would show the old colour again.
  const auto paint = [label, symbol, points] {
    label->setPixmap(symbolPixmap(symbol, points, currentInk(), QFont::DemiBold));
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, label, paint);
  return label;
}

QLabel* followingTextLabel(const QString& text, double points, QFont::Weight weight,
                           std::function<QColor()> ink, QWidget* parent, bool wraps) {
  return voice_clone_parts::lookTextLabel(text, points, weight, std::move(ink), parent, wraps);
}

// The editor and counter are handed back through the two reference parameters. The returned box
// owns both, so those pointers are valid just as long as the box lives.
QFrame* editorBox(VoiceDesignField field, QPlainTextEdit*& editor, QLabel*& counter,
                  std::function<void(VoiceDesignField)> focused, QWidget* parent) {
  auto* box = new EditorBox(parent);
  // With margins of 12 above and below, the editor gets 134 - 24 = 110 of this height.
  box->setFixedHeight(134);
  // One cell: the editor padded 12 leading, above and below and 2 trailing, and over it the
  // counter 16 from the trailing edge and 12 from the bottom.
  auto* stack = new QGridLayout(box);
  stack->setContentsMargins(12, 12, 2, 12);
  stack->setSpacing(0);
  auto* text = new QPlainTextEdit(box);
  // No scroll bars, no inset between the text and the editor's edge.
  configureTextEditorChrome(*text);
  // The transparent background lets the box's own fill show behind the text.
  text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; %1 }")
                          .arg(QLatin1String(kStyleSheetTextColor)));
  text->setFont(kitFont(text->font(), 14, QFont::Medium));
  stack->addWidget(text, 0, 0);
  auto* count =
      followingTextLabel(QString(), 12, QFont::Bold, voice_clone_parts::secondaryInk, box);
  count->setObjectName(field == VoiceDesignField::instructions
                           ? QStringLiteral("descriptionCounter")
                           : QStringLiteral("scriptCounter"));
  // These 14 and the grid's trailing margin of 2 make up the counter's 16 from the box's edge.
  count->setContentsMargins(0, 0, 14, 0);
  // The counter lies over the editor, so without this a click on it would not reach the text
  // below.
  count->setAttribute(Qt::WA_TransparentForMouseEvents);
  stack->addWidget(count, 0, 0, Qt::AlignRight | Qt::AlignBottom);
  // Giving the editor focus need not move its cursor, so the field is reported here directly
  // instead of relying on the cursor signal below.
  box->setPressed([text, field, focused] {
    text->setFocus(Qt::MouseFocusReason);
    focused(field);
  });
  QObject::connect(text, &QPlainTextEdit::cursorPositionChanged, box, [field, focused, text] {
    // Text set from code can move the cursor too; the focus check keeps that from reporting a
    // field the user is not in. The callback runs again at each cursor move, so it must accept
    // repeats of the same field.
    if (text->hasFocus()) focused(field);
  });
  editor = text;
  counter = count;
  return box;
}

QWidget* seedMenu(std::function<VoiceDesignSeedMode()> current,
                  std::function<void(VoiceDesignSeedMode)> choose, QWidget* parent) {
  using SeedMode = VoiceDesignSeedMode;
  const auto title = [](SeedMode mode) {
    return localizedString(mode == SeedMode::random ? QStringLiteral("voice_design.seed.random")
                                                    : QStringLiteral("voice_design.seed.custom"));
  };
  // Asks for the mode each time it is called. It already runs while the button is built, so the
  // current callback must be usable by then.
  const auto look = [current, title] {
    // On its faint rounded background, without an outline.
    SymbolButtonLook look = voice_clone_parts::menuLook(title(current()), currentMutedText());
    // The mode's name is bold, and the chevron with it.
    look.weight = QFont::Bold;
    look.symbolWeight = QFont::Bold;
    look.outline = Qt::transparent;
    return look;
  };
  auto* button = new SymbolButton(look(), {}, parent);
  voice_clone_parts::followButtonLook(*button, look);
  button->setObjectName(QStringLiteral("seedMenu"));
  auto* menu = new QMenu(button);
  menu->setObjectName(QStringLiteral("seedMenu.menu"));
  for (const SeedMode mode : {SeedMode::random, SeedMode::custom}) {
    QAction* action = menu->addAction(title(mode));
    action->setObjectName(mode == SeedMode::random ? QStringLiteral("seed:Random")
                                                   : QStringLiteral("seed:Custom"));
    QObject::connect(action, &QAction::triggered, button, [=] {
      choose(mode);
      // The title is read back through the current callback, not taken from the chosen mode, so
      // choose must have stored the mode by the time it returns or the button keeps the former
      // name.
      button->setLook(look());
    });
  }
  QObject::connect(button, &QAbstractButton::clicked, button, [button, menu] {
    // Opens the menu at the button's lower left corner. popup() returns at once, and the choice
    // arrives later through the action's signal.
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  });
  return button;
}

void addToAdvancedToggle(QAbstractButton& toggle, QWidget* widget) {
  // Callers hold the toggle as a QAbstractButton because its class is local to this source. That
  // class has no Q_OBJECT, hence dynamic_cast rather than qobject_cast. For another kind of button
  // nothing happens and the widget keeps its parent.
  if (auto* own = dynamic_cast<AdvancedToggle*>(&toggle)) own->addAfterText(widget);
}

// The button is not checkable and holds no state: the toggle callback must flip the very value
// that expanded reads, or the chevron will not turn.
QAbstractButton* advancedToggle(std::function<bool()> expanded, std::function<void()> toggle,
                                QWidget* parent) {
  auto* button = new AdvancedToggle(std::move(expanded), parent);
  button->setObjectName(QStringLiteral("advancedToggle"));
  OndaraHoverEffect::apply(*button,
                           HoverEffectStyle{OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  QObject::connect(button, &QAbstractButton::clicked, button, [toggle] { toggle(); });
  return button;
}

TemplateCard::TemplateCard(QString id, QString title, QString summary, bool selected, bool library,
                           std::function<bool()> hovered, std::function<void(bool)> hover,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      title_(std::move(title)),
      summary_(std::move(summary)),
      selected_(selected),
      library_(library),
      hovered_(std::move(hovered)),
      hover_(std::move(hover)) {
  setObjectName(QStringLiteral("templateCard:") + id);
  setCursor(Qt::PointingHandCursor);
  setCheckable(true);
  // Painting goes by selected_, not by the checked state, so the check that Qt flips on a click
  // does not recolour the card.
  setChecked(selected);
  setAccessibleName(title_);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Makes layouts ask heightForWidth(), so that a narrower card can grow for a title that wraps
  // onto more lines.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  repaintOnLookChange(*this);
  connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

QFont TemplateCard::titleFont() const { return kitFont(font(), library_ ? 15 : 14, QFont::Bold); }

QFont TemplateCard::summaryFont() const { return kitFont(font(), 12, QFont::Medium); }

// Measures two lines whatever the summary holds, so a short or empty summary does not make a card
// lower than its neighbours.
int TemplateCard::summaryHeight() const {
  // Two lines as the painter lays them out.
  return QFontMetrics(summaryFont())
      .boundingRect(QRect(0, 0, 4000, 4000), Qt::TextWordWrap, QStringLiteral("M\nM"))
      .height();
}

// heightForWidth() repeats these insets as numbers (28 is 14 on both sides), so change them
// together.
QRect TemplateCard::textArea() const { return rect().adjusted(14, 10, -14, -10); }

int TemplateCard::titleHeight(int textWidth) const {
  // The width is held to at least 1 because a card narrower than its insets would give zero or
  // less; the great height lets the title wrap without limit.
  return QFontMetrics(titleFont())
      .boundingRect(QRect(0, 0, std::max(1, textWidth), 100000), Qt::TextWordWrap, title_)
      .height();
}

int TemplateCard::heightForWidth(int width) const {
  // The wrapped title, gap and two summary lines inside the card's insets.
  const int height = 10 + titleHeight(width - 28) + 8 + summaryHeight() + 10;
  // With a title 18 high and a summary of 30 the sum is 10 + 18 + 8 + 30 + 10 = 76, so a library
  // card is raised to 86 and another card stays at 76.
  return std::max(library_ ? 86 : 60, height);
}

QSize TemplateCard::sizeHint() const {
  // The height is worked out for the present width, with 160 in place of a zero width, while the
  // width asked for stays 160 however wide the card has become.
  const int width = this->width() > 0 ? this->width() : 160;
  return {160, heightForWidth(width)};
}

QString TemplateCard::shownTitle() const { return title_; }

QString TemplateCard::shownSummary() const {
  // Cuts the summary to the two lines that summaryHeight() reserves. The title needs no such cut
  // because the card grows with it.
  return textLimitedToLines(summary_, summaryFont(), std::max(1, textArea().width()), 2);
}

// A text counts as cut when its shown form differs from the full one. The result is empty when
// both are shown whole, and event() then offers no tooltip of its own.
QString TemplateCard::cutTextsToolTip() const {
  QStringList cut;
  if (shownTitle() != title_) cut << title_;
  if (shownSummary() != summary_) cut << summary_;
  return cut.join(QLatin1Char('\n'));
}

bool TemplateCard::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const QString cut = cutTextsToolTip();
    if (answerElidedToolTip(*this, event, !cut.isEmpty(), cut)) return true;
  }
  return QAbstractButton::event(event);
}

void TemplateCard::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  // The wrapped title's height follows the width: the layout asks for the card's height again.
  if (event->size().width() != event->oldSize().width()) updateGeometry();
}

// No least width of its own: the grid's columns give the least width of 10.
QSize TemplateCard::minimumSizeHint() const { return {10, sizeHint().height()}; }

bool TemplateCard::hitButton(const QPoint& pos) const {
  // Half a pixel is added to test the pixel's centre: the top left pixel is tested at (0.5, 0.5),
  // which the rounded corner leaves out, so a click there does not press the card.
  return continuousRoundedRect(QRectF(rect()), 14).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void TemplateCard::enterEvent(QEnterEvent* event) {
  QAbstractButton::enterEvent(event);
  if (hover_) hover_(true);
  easeHover(true);
}

void TemplateCard::leaveEvent(QEvent* event) {
  QAbstractButton::leaveEvent(event);
  if (hover_) hover_(false);
  easeHover(false);
}

void TemplateCard::easeHover(bool in) {
  easeHoverAmount(*this, hoverEase_, hoverAmount_, in);
}

void TemplateCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The hover colours ease in and out; a card hovered before it was built starts hovered.
  const double hover =
      hoverEase_ ? hoverAmount_ : ((hovered_ && hovered_()) ? 1.0 : 0.0);
  // Blends each channel, alpha included, in a straight line. Halfway through the ease an
  // unselected fill has alpha 0.03 + 0.025 × 0.5 = 0.0425.
  const auto mix = [hover](const QColor& rest, const QColor& hovered) {
    const auto at = [hover](float a, float b) { return a + (b - a) * static_cast<float>(hover); };
    return QColor::fromRgbF(at(rest.redF(), hovered.redF()), at(rest.greenF(), hovered.greenF()),
                            at(rest.blueF(), hovered.blueF()), at(rest.alphaF(), hovered.alphaF()));
  };
  QColor fill, border, titleColor, summaryColor;
  if (!selected_) {
    fill = mix(withOpacity(currentInk(), 0.03), withOpacity(currentInk(), 0.055));
    border = mix(withOpacity(currentInk(), 0.08), withOpacity(currentInk(), 0.16));
    titleColor = withOpacity(currentInk(), 0.94);
    summaryColor = voice_clone_parts::secondaryInk();
  } else if (currentSchemeIsLight()) {
    fill = mix(withOpacity(currentAccentColor(), 0.12), withOpacity(currentAccentColor(), 0.18));
    border = mix(currentAccentColor(), withOpacity(currentAccentColor(), 0.95));
    titleColor = withOpacity(Qt::black, 0.86);
    summaryColor = withOpacity(Qt::black, 0.70);
  } else {
    fill = mix(QColor::fromRgbF(0.09, 0.16, 0.34), QColor::fromRgbF(0.11, 0.19, 0.39));
    border = mix(currentAccentColor(), withOpacity(currentAccentColor(), 0.95));
    titleColor = Qt::white;
    summaryColor = withOpacity(Qt::white, 0.78);
  }
  // The inset of 0.6 is half the 1.2 pen, so the whole outline falls inside the widget; on the
  // bare edge its outer half would be clipped.
  const QPainterPath shape =
      continuousRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 14);
  painter.fillPath(shape, fill);
  painter.strokePath(shape, QPen(border, 1.2));
  const QRect inner = textArea();
  painter.setPen(titleColor);
  painter.setFont(titleFont());
  const int titleHeight = this->titleHeight(inner.width());
  painter.drawText(QRect(inner.left(), inner.top(), inner.width(), titleHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, shownTitle());
  painter.setPen(summaryColor);
  painter.setFont(summaryFont());
  // Follows the sums of heightForWidth(): for a title 40 high the summary starts at 10 + 40 + 8 =
  // 58, and with 30 for its two lines it ends at 88 in a card of 98, leaving the lower inset of
  // 10.
  const QRect summaryRect(inner.left(), inner.top() + titleHeight + 8, inner.width(),
                          summaryHeight());
  painter.drawText(summaryRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shownSummary());
}

// The ink is passed as a function and called again at each change of appearance, so it should look
// up the current colour rather than return a fixed one. The hover callback may be empty.
TipIcon::TipIcon(std::function<void(bool)> hover, QFont::Weight weight, QColor (*ink)(),
                 QWidget* parent)
    : QLabel(parent), hover_(std::move(hover)) {
  const auto paint = [this, weight, ink] {
    setPixmap(symbolPixmap(QStringLiteral("info.circle"), 13, ink(), weight));
  };
  paint();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paint);
}

void TipIcon::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  if (hover_) hover_(true);
}

void TipIcon::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (hover_) hover_(false);
}

// The window flags make the bubble a window of its own, which can reach beyond its parent's edges,
// while the parent still owns and deletes it.
TipBubble::TipBubble(QWidget* parent) : QLabel(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
  // A clear window paints no style-sheet background, so the bubble is drawn here.
  setAttribute(Qt::WA_TranslucentBackground);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

void TipBubble::paintEvent(QPaintEvent* event) {
  {
    // The inner block ends this painter before QLabel opens its own on the same widget, as Qt
    // allows one active painter per device. The fill comes first so that the label's text lands on
    // top of it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 14),
                     currentSchemeIsLight() ? QColor(Qt::white) : QColor(0x2A, 0x2A, 0x2E));
  }
  QLabel::paintEvent(event);
}

}  // namespace ondara::app::voice_design_parts
