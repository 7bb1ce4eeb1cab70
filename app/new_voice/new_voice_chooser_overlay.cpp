/*
 * Offers the ways to make a new voice as clickable cards on a fixed-size panel, leaving out a way
 * whose action is not set. The panel takes its callbacks at construction; a click on a card first
 * calls the close callback and then the card's own action. Colours are not fixed when the widgets
 * are made: the panel and its cards each have a paint function that runs once at construction and
 * again whenever the shared appearance changes.
 */
#include "app/new_voice/new_voice_chooser_overlay.hpp"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

// An invalid colour leaves the label's colour to a later call, here the panel's paint function.
// The label lets the mouse through to what lies beneath it.
QLabel* chooserLabel(const QString& value, double points, QFont::Weight weight, const QColor& color,
                     QWidget* parent, bool wraps = false) {
  auto* label = plainTextLabel(value, parent, wraps);
  label->setFont(kitFont(label->font(), points, weight));
  if (color.isValid()) setTextColor(*label, color);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// A card's label: its text over at most `lines` lines, cut with an ellipsis where the card is too
// narrow; it keeps its colour under the hover effect's style sheet.
ElidingLabel* cardLabel(const QString& value, double points, QFont::Weight weight,
                        const QColor& color, QWidget* parent, int lines = 1) {
  auto* label = kitElidingLabel(value, points, weight, color, parent);
  label->setMaximumLineCount(lines);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The colour is set twice because a style sheet from a parent overrides a plain palette colour,
// while the label's own style sheet takes precedence over the parent's.
void paintCardLabel(ElidingLabel& label, const QColor& color) {
  setTextColor(label, color);
  label.setStyleSheet(
      QStringLiteral("QLabel { color: %1; background: transparent; }").arg(styleSheetColor(color)));
}

// One method card: the symbol tile and title, the description, and the open line at the foot.
class MethodCard final : public QAbstractButton {
 public:
  // Labels are made with an invalid colour and get their real one from the paint function below,
  // so the colours are stated in one place.
  MethodCard(const QString& symbol, const QString& titleKey, const QString& descriptionKey,
             QWidget* parent)
      : QAbstractButton(parent) {
    setMinimumHeight(164);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto* head = new QHBoxLayout();
    head->setSpacing(10);
    auto* tile = new QLabel(this);
    tile->setFixedSize(28, 28);
    tile->setAlignment(Qt::AlignCenter);
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    head->addWidget(tile);
    auto* title = cardLabel(localizedString(titleKey), 15, QFont::Bold, QColor(), this);
    title->setObjectName(QStringLiteral("cardTitle"));
    head->addWidget(title, 1);
    column->addLayout(head);
    auto* description =
        cardLabel(localizedString(descriptionKey), 12, QFont::Medium, QColor(), this, 4);
    description->setObjectName(QStringLiteral("cardDescription"));
    column->addWidget(description);
    // Takes the spare height, which keeps the open line at the foot however many lines the
    // description fills.
    column->addStretch(1);
    auto* open = new QHBoxLayout();
    open->setSpacing(6);
    auto* openText = cardLabel(localizedString(QStringLiteral("new_voice_chooser.action.open")), 12,
                               QFont::Bold, QColor(), this);
    open->addWidget(openText);
    auto* arrow = new QLabel(this);
    arrow->setAttribute(Qt::WA_TransparentForMouseEvents);
    open->addWidget(arrow);
    open->addStretch(1);
    column->addLayout(open);
    // The tile, texts and accent follow the appearance and theme.
    const auto paint = [this, symbol, tile, title, description, openText, arrow] {
      // The symbol name is captured by value, as the constructor's reference argument may be gone
      // when a later change of appearance runs this.
      const ColorScheme scheme = currentColorScheme();
      const QColor accent = currentAccentColor();
      // The pixmap has the accent drawn into it, so a new accent needs a new pixmap; the arrow
      // below is treated alike.
      tile->setPixmap(symbolPixmap(symbol, 15, accent, QFont::Bold));
      setContinuousSurface(*tile, 8,
                           withOpacity(accent, scheme == ColorScheme::dark ? 0.18 : 0.12),
                           Qt::transparent);
      paintCardLabel(*title, adaptiveForegroundColor(scheme));
      paintCardLabel(*description, tones::secondaryText(scheme));
      paintCardLabel(*openText, accent);
      arrow->setPixmap(symbolPixmap(QStringLiteral("arrow.right"), 11, accent, QFont::Bold));
      // The card's own surface takes its ink from the scheme in paintEvent and needs a repaint as
      // well.
      update();
    };
    // Called once by hand, because the signal only reports later changes. The connection has the
    // card as its context and ends with it.
    paint();
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paint);
    // The radius of 14 appears again in hitButton and paintEvent; all three must agree, or the
    // highlight, the pressable area and the drawn shape would part.
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(14), 0.04, 0.12, 1.0, 0.12});
    pointingCursor(*this);
  }

 protected:
  // The labels let the pointer through to the card, so the card offers what they cut short.
  bool event(QEvent* event) override {
    // Gathers the full text of the labels that are cut at present. If the title fits and the
    // description does not, the tooltip holds the description alone.
    QStringList cut;
    for (const ElidingLabel* label : findChildren<ElidingLabel*>()) {
      if (label->isElided()) cut << label->text();
    }
    // The tooltip helper is asked first; when it answers the event, the button's own handling is
    // skipped.
    return answerElidedToolTip(*this, event, !cut.isEmpty(), cut.join(QLatin1Char('\n'))) ||
           QAbstractButton::event(event);
  }

  // Only the rounded card takes presses, not its corners.
  bool hitButton(const QPoint& pos) const override {
    // A press at (0, 0) lies outside the curve and does not count as a click.
    return insideContinuousRoundedRect(QRectF(rect()), 14, pos);
  }

  // Draws the surface only; the tile and labels are child widgets that paint themselves over it.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = adaptiveForegroundColor(currentColorScheme());
    paintRoundedSurface(painter, QRectF(rect()), 14, withOpacity(ink, 0.03),
                        withOpacity(ink, 0.08));
  }
};

}  // namespace

NewVoiceChooserOverlay::NewVoiceChooserOverlay(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("NewVoiceChooserOverlay"));
  setFixedSize(560, 320);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  auto* header = new QHBoxLayout();
  header->setSpacing(10);
  // The platform has no rounded design of the system font: the title keeps the system design.
  auto* title = chooserLabel(localizedString(QStringLiteral("new_voice_chooser.title")), 21,
                             QFont::Bold, QColor(), this);
  title->setObjectName(QStringLiteral("chooserTitle"));
  // On the first baseline: the control has no text, so its bottom is its baseline; both sit at
  // the row's bottom, the control raised by the title's descent.
  header->addWidget(title, 0, Qt::AlignBottom);
  header->addSpacing(20);
  header->addStretch(1);
  auto* close = new AppModalDismissControl(
      [this] {
        if (actions_.close) actions_.close();
      },
      this);
  close->setObjectName(QStringLiteral("chooserClose"));
  close_ = close;
  auto* closeColumn = new QVBoxLayout();
  // The descent comes from the title's own font, so a title of another size moves the control
  // along with it.
  closeColumn->setContentsMargins(0, 0, 0, QFontMetrics(title->font()).descent());
  closeColumn->addWidget(close);
  header->addLayout(closeColumn);
  header->setAlignment(closeColumn, Qt::AlignBottom);
  column->addLayout(header);
  auto* subtitle = chooserLabel(localizedString(QStringLiteral("new_voice_chooser.subtitle")), 13,
                                QFont::Medium, QColor(), this, true);
  subtitle->setObjectName(QStringLiteral("chooserSubtitle"));
  column->addWidget(subtitle);
  const auto paint = [this, title, subtitle] {
    setTextColor(*title, adaptiveForegroundColor(currentColorScheme()));
    setTextColor(*subtitle, tones::secondaryText(currentColorScheme()));
    update();
  };
  paint();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paint);
  auto* cards = new QHBoxLayout();
  cards->setSpacing(12);
  const auto addCard = [this, cards](const char* name, const QString& symbol, const char* titleKey,
                                     const char* descriptionKey,
                                     const std::function<void()>& action) {
    // A missing action leaves its card out, and a card that remains alone gets the full width. It
    // also means the click handler below can call its action without a test.
    if (!action) return;
    auto* card = new MethodCard(symbol, QString::fromLatin1(titleKey),
                                QString::fromLatin1(descriptionKey), this);
    card->setObjectName(QString::fromLatin1(name));
    // The chooser closes first, then the chosen workflow opens.
    connect(card, &QAbstractButton::clicked, this, [this, action] {
      // Both functions are copied to locals before the first call, because closing may destroy
      // this panel and its members; nothing of the panel is used after that.
      const std::function<void()> close = actions_.close;
      const std::function<void()> chosen = action;
      if (close) close();
      chosen();
    });
    // Equal stretch shares the width as far as the cards' minimum widths allow: 560 less two
    // margins of 20 and a gap of 12 leaves 508, so 254 for each of two cards.
    cards->addWidget(card, 1);
  };
  addCard("designCard", QStringLiteral("sparkles"), "voices.new_voice.method.design_title",
          "voices.new_voice.method.design_description", actions_.openVoiceDesign);
  addCard("cloneCard", QStringLiteral("waveform.badge.plus"), "voices.new_voice.method.clone_title",
          "voices.new_voice.method.clone_description", actions_.openVoiceClone);
  column->addLayout(cards, 1);
}

void NewVoiceChooserOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Fills only the rounded shape, so the corners outside it are left unpainted.
  painter.fillPath(continuousRoundedRect(QRectF(rect()), 20),
                   AppModalCard::cardFill(AppearanceContext::shared().scheme()));
}

// Finds a card by the object name given in addCard, such as cloneCard; the result is null when
// that card was left out.
QAbstractButton* NewVoiceChooserOverlay::card(const QString& name) const {
  return findChild<QAbstractButton*>(name);
}

}  // namespace ondara::app
