#include "app/voice_library/voice_library_cards.hpp"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/voice_avatar_view.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_library/logic/voice_card_rules.hpp"

namespace ondara::app {
namespace {

// A text of at most `maxLines` lines, ending with "…" when it needs more, in the ink `color`
// gives for the current look.
ElidingLabel* voiceCardLabel(const QString& text, double points, QFont::Weight weight,
                             std::function<QColor()> color, QWidget* parent, int maxLines = 1) {
  auto* label = new ElidingLabel(text, parent);
  label->setFont(kitFont(label->font(), points, weight));
  setLookTextColor(*label, std::move(color));
  if (maxLines > 1) {
    label->setMaximumLineCount(maxLines);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  return label;
}

// The platform's yellow of the favourite star.
QColor favoriteYellow() {
  return currentSchemeIsLight() ? QColor(255, 204, 0) : QColor(255, 214, 10);
}

// The platform's green of the selection check mark.
QColor selectionGreen() {
  return currentSchemeIsLight() ? QColor(52, 199, 89) : QColor(48, 209, 88);
}

// The platform's secondary label colour (the secondary style).
QColor secondaryInk() { return tones::secondaryText(currentColorScheme()); }

// A chip of a row wider than its room shortens its text, with "…".
ElidingLabel* tagChip(const QString& title, FlowTagLayout::ChipSize size, QWidget* parent) {
  auto* chip = new ElidingLabel(title, parent);
  chip->setObjectName(QStringLiteral("tagChip"));
  chip->setFont(
      kitFont(chip->font(), size == FlowTagLayout::ChipSize::regular ? 11 : 10, QFont::Bold));
  chip->setContentsMargins(8, 4, 8, 4);
  // On the current accent, read again at each change of appearance or theme.
  setLookTextColor(*chip, [] { return withOpacity(currentAccentColor(), 0.95); });
  setContinuousSurface(*chip, 8, [](const QWidget&) {
    return SurfaceColors{withOpacity(currentAccentColor(), 0.12), Qt::transparent};
  });
  chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return chip;
}

// Fades `widget` in over 0.15 s, ease-in-out; the effect goes when the fade ends.
void fadeIn(QWidget& widget) {
  auto* effect = new QGraphicsOpacityEffect(&widget);
  effect->setOpacity(0);
  widget.setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setDuration(150);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  QPointer<QWidget> target(&widget);
  QObject::connect(fade, &QPropertyAnimation::finished, &widget, [target, effect] {
    if (target && target->graphicsEffect() == effect) target->setGraphicsEffect(nullptr);
  });
  fade->start();
}

// Fades `widget` out over 0.15 s, ease-in-out, and hides it at the end; the effect goes then.
// A hover that comes back during the fade (the widget shown again) keeps it shown.
void fadeOut(QWidget& widget) {
  auto* effect = new QGraphicsOpacityEffect(&widget);
  effect->setOpacity(1);
  widget.setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setDuration(150);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  QPointer<QWidget> target(&widget);
  QObject::connect(fade, &QPropertyAnimation::finished, &widget, [target, effect] {
    if (!target || target->graphicsEffect() != effect) return;
    if (!target->property("fadingOut").toBool()) return;
    target->setProperty("fadingOut", false);
    target->hide();
    target->setGraphicsEffect(nullptr);
  });
  widget.setProperty("fadingOut", true);
  fade->start();
}

}  // namespace

FlowTagLayout::FlowTagLayout(const QList<QString>& tags, ChipSize size, double spacing,
                             QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(static_cast<int>(spacing));
  for (const QString& tag : tags) row->addWidget(tagChip(tag, size, this));
  row->addStretch(1);
}

VoiceLibraryCard::VoiceLibraryCard(Kind kind, VoiceCardFacts facts, VoiceCardActions actions,
                                   core::Clock& clock, QWidget* parent)
    : QFrame(parent),
      kind_(kind),
      facts_(std::move(facts)),
      actions_(std::move(actions)),
      clock_(clock),
      hoverState_(clock) {
  setObjectName(kind == Kind::full ? QStringLiteral("FullVoiceLibraryCard")
                                   : QStringLiteral("CompactVoiceLibraryCard"));
  setAttribute(Qt::WA_Hover);
  if (kind == Kind::compact) setCursor(Qt::PointingHandCursor);
  if (kind == Kind::full) {
    // The full card is a shell panel: the panel's shadow, radius 24, 14 down.
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 14);
    const auto tint = [shadow] { shadow->setColor(tones::shadow(currentColorScheme())); };
    tint();
    setGraphicsEffect(shadow);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, shadow, tint);
  }
  connect(&hoverState_, &DeferredHoverState::activeChanged, this, [this] { followHover(); });
  build();
  // A new look restyles the card in place: its controls, and a pointer on them, stay.
  repaintOnLookChange(*this);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { restyleCluster(); });
}

void VoiceLibraryCard::build() {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);
  setMinimumHeight(kind_ == Kind::full ? 172 : 112);
  buildBody();
  buildCluster();
  followHover();
}

void VoiceLibraryCard::buildBody() {
  const bool full = kind_ == Kind::full;
  // The old body goes at once: it holds only texts, never a sender.
  delete body_;
  favoriteStar_ = nullptr;
  checkmark_ = nullptr;
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("cardBody"));
  layout()->addWidget(body_);
  QWidget* const parent = body_;
  auto* column = new QVBoxLayout(body_);
  column->setSpacing(full ? 14 : 10);
  if (full) {
    column->setContentsMargins(16, 16, 16, 16);
  } else {
    column->setContentsMargins(15, 12, 15, 12);
  }
  auto* header = new QHBoxLayout();
  header->setSpacing(full ? 12 : 14);
  header->addWidget(new VoiceAvatarView(facts_.voice, full ? 44 : 42, 14,
                                        VoiceAvatarView::BadgePlacement::corner, parent),
                    0, Qt::AlignTop);
  auto* names = new QVBoxLayout();
  names->setSpacing(full ? 6 : 5);
  auto* nameRow = new QHBoxLayout();
  nameRow->setSpacing(6);
  // The platform has no rounded design of the system font: the name keeps the system design.
  auto* name = voiceCardLabel(
      facts_.voice.displayName(), full ? 16 : 18, QFont::Bold, [] { return currentInk(); }, parent);
  name->setObjectName(QStringLiteral("voiceName"));
  name->setMinimumWidth(40);
  // The compact card's name shrinks to 90 % before it is cut.
  if (!full) name->setMinimumScale(0.9);
  nameRow->addWidget(name);
  if (full) {
    favoriteStar_ = new QLabel(parent);
    favoriteStar_->setObjectName(QStringLiteral("favoriteStar"));
    followLook(*favoriteStar_, [star = favoriteStar_] {
      star->setPixmap(
          symbolPixmap(QStringLiteral("star.fill"), 12, favoriteYellow(), QFont::Normal));
    });
    favoriteStar_->setVisible(facts_.isFavorite);
    nameRow->addWidget(favoriteStar_);
  }
  // The star follows the name; the room left is after both.
  nameRow->addStretch(1);
  names->addLayout(nameRow);
  const QString second = full ? facts_.language : facts_.subtitle;
  auto* secondLine = voiceCardLabel(second, 12, QFont::DemiBold, secondaryInk, parent);
  secondLine->setObjectName(QStringLiteral("voiceSubtitle"));
  // A long line is cut by the card's width rather than widening the card.
  secondLine->setMinimumWidth(40);
  names->addWidget(secondLine);
  header->addLayout(names, 1);
  if (!full) {
    checkmark_ = new QLabel(parent);
    followLook(*checkmark_, [mark = checkmark_] {
      mark->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), designPixelSize(18),
                                   selectionGreen(), QFont::Bold));
    });
    header->addWidget(checkmark_, 0, Qt::AlignTop);
  }
  column->addLayout(header);
  if (full && facts_.summary) {
    auto* summary = voiceCardLabel(*facts_.summary, 12, QFont::Normal,
                                   [] { return withOpacity(currentInk(), 0.9); }, parent, 2);
    summary->setObjectName(QStringLiteral("voiceSummary"));
    column->addWidget(summary);
  }
  if (full && facts_.detail) {
    auto* detail = voiceCardLabel(*facts_.detail, 11, QFont::Normal, secondaryInk, parent, 2);
    detail->setObjectName(QStringLiteral("voiceDetail"));
    column->addWidget(detail);
  }
  if (!facts_.tags.isEmpty()) {
    column->addWidget(new FlowTagLayout(
        facts_.tags, full ? FlowTagLayout::ChipSize::regular : FlowTagLayout::ChipSize::small,
        full ? 8 : 6, parent));
  }
  // A card taller than its content (its minimum, or a taller neighbour in the grid row) centres
  // the content vertically.
  column->insertStretch(0, 1);
  column->addStretch(1);
  if (checkmark_) checkmark_->setVisible(facts_.isSelected && !hoverState_.isActive());
  // The cluster stays over the new body.
  if (cluster_) cluster_->raise();
}

QList<QString> VoiceLibraryCard::clusterButtonNames() const {
  QList<QString> names;
  if (facts_.canPreviewVoice) names.push_back(QStringLiteral("preview"));
  if (kind_ == Kind::full && facts_.canUseVoice) names.push_back(QStringLiteral("use"));
  names.push_back(QStringLiteral("favorite"));
  if (isEditableVoice(facts_.voice)) {
    names.push_back(QStringLiteral("edit"));
    names.push_back(QStringLiteral("delete"));
  }
  return names;
}

SymbolButtonLook VoiceLibraryCard::clusterLook(const QString& name) const {
  const QColor wash = withOpacity(currentInk(), 0.08);
  // Every circle button's symbol is small and bold.
  constexpr QFont::Weight bold = QFont::Bold;
  if (name == QLatin1String("preview")) {
    return circleSymbolLook(facts_.previewIcon, bold, currentAccentColor(), wash);
  }
  if (name == QLatin1String("use")) {
    return circleSymbolLook(QStringLiteral("waveform"), bold, Qt::white,
                            withOpacity(currentAccentColor(), 0.85));
  }
  if (name == QLatin1String("favorite")) {
    return facts_.isFavorite
               ? circleSymbolLook(QStringLiteral("star.fill"), bold, favoriteYellow(), wash)
               : circleSymbolLook(QStringLiteral("star"), bold, withOpacity(currentInk(), 0.9),
                                  wash);
  }
  return circleSymbolLook(
      name == QLatin1String("edit") ? QStringLiteral("pencil") : QStringLiteral("trash"), bold,
      currentAccentColor(), wash);
}

void VoiceLibraryCard::buildCluster() {
  // The old cluster goes on a later turn: one of its buttons may be the sender.
  if (cluster_) {
    cluster_->hide();
    for (QObject* child : cluster_->findChildren<QObject*>()) child->setObjectName(QString());
    cluster_->deleteLater();
  }
  cluster_ = new QWidget(this);
  cluster_->setObjectName(QStringLiteral("hoverCluster"));
  clusterNames_ = clusterButtonNames();
  auto* rows = new QVBoxLayout(cluster_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  const auto actionOf = [this](const QString& name) -> const std::function<void()>& {
    if (name == QLatin1String("preview")) return actions_.onPreview;
    if (name == QLatin1String("use")) return actions_.onSelect;
    if (name == QLatin1String("favorite")) return actions_.onToggleFavorite;
    if (name == QLatin1String("edit")) return actions_.onEdit;
    return actions_.onDelete;
  };
  // Each row is centred over the others: preview, use and favourite, then edit and delete.
  QHBoxLayout* row = nullptr;
  for (const QString& name : clusterNames_) {
    const bool secondRow = name == QLatin1String("edit") || name == QLatin1String("delete");
    if (!row || (secondRow && name == QLatin1String("edit"))) {
      if (row) {
        row->addStretch(1);
        rows->addLayout(row);
      }
      row = new QHBoxLayout();
      row->setSpacing(8);
      row->addStretch(1);
    }
    SymbolButtonLook look = clusterLook(name);
    const int side = look.fixedSide;
    auto* button = new SymbolButton(std::move(look), actionOf(name), cluster_, circleHover());
    button->setObjectName(name);
    // A circle, never stretched by its row.
    button->setFixedSize(side, side);
    row->addWidget(button);
  }
  row->addStretch(1);
  rows->addLayout(row);
  cluster_->adjustSize();
  placeCluster();
}

void VoiceLibraryCard::restyleCluster() {
  for (const QString& name : clusterNames_) {
    if (SymbolButton* button = clusterButton(name)) button->setLook(clusterLook(name));
  }
}

void VoiceLibraryCard::placeCluster() {
  if (!cluster_) return;
  cluster_->adjustSize();
  // 12 in from the drawn edge: the compact card draws its background 1 in.
  const int inset = kind_ == Kind::compact ? 13 : 12;
  // At the trailing corner, which is the left one under right-to-left.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  cluster_->move(rtl ? inset : width() - cluster_->width() - inset, 12);
  cluster_->raise();
}

void VoiceLibraryCard::followHover() {
  const bool active = hoverState_.isActive();
  if (cluster_) {
    // The cluster fades in when the hover turns active and out when it ends, not when it is
    // rebuilt while shown.
    if (active) {
      cluster_->setProperty("fadingOut", false);
      cluster_->setVisible(true);
      if (!clusterShown_) fadeIn(*cluster_);
    } else if (clusterShown_ && cluster_->isVisible()) {
      fadeOut(*cluster_);
    } else if (!cluster_->property("fadingOut").toBool()) {
      cluster_->setVisible(false);
    }
  }
  clusterShown_ = active;
  if (checkmark_) {
    const bool shown = facts_.isSelected && !active;
    const bool fading = checkmark_->property("fadingOut").toBool();
    // The check mark fades with the hover, in and out, as the cluster does; a change of the
    // selection alone shows or hides it at once.
    if (shown && (checkmark_->isHidden() || fading)) {
      checkmark_->setProperty("fadingOut", false);
      checkmark_->setVisible(true);
      fadeIn(*checkmark_);
    } else if (!shown && !checkmark_->isHidden() && !fading) {
      if (active) {
        fadeOut(*checkmark_);
      } else {
        checkmark_->setVisible(false);
      }
    }
  }
  // The compact card's hover fill and border ease in and out.
  const double target = active ? 1.0 : 0.0;
  if (kind_ == Kind::compact && hoverAmount_ != target && !animationsEnabled()) {
    hoverAmount_ = target;
  } else if (kind_ == Kind::compact && hoverAmount_ != target) {
    if (!hoverEase_) {
      hoverEase_ = new ::QVariantAnimation(this);
      hoverEase_->setDuration(150);
      hoverEase_->setEasingCurve(QEasingCurve::InOutQuad);
      connect(hoverEase_, &::QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        hoverAmount_ = value.toDouble();
        update();
      });
    }
    hoverEase_->stop();
    hoverEase_->setStartValue(hoverAmount_);
    hoverEase_->setEndValue(target);
    hoverEase_->start();
  }
  update();
}

SymbolButton* VoiceLibraryCard::clusterButton(const QString& name) const {
  return cluster_ ? cluster_->findChild<SymbolButton*>(name) : nullptr;
}

bool VoiceLibraryCard::isClusterVisible() const {
  return cluster_ && !cluster_->isHidden() && !cluster_->property("fadingOut").toBool();
}

bool VoiceLibraryCard::isCheckmarkVisible() const {
  return checkmark_ && !checkmark_->isHidden() && !checkmark_->property("fadingOut").toBool();
}

void VoiceLibraryCard::setFacts(VoiceCardFacts facts) {
  const bool sameBody = facts.voice == facts_.voice && facts.tags == facts_.tags &&
                        facts.language == facts_.language && facts.subtitle == facts_.subtitle &&
                        facts.summary == facts_.summary && facts.detail == facts_.detail;
  facts_ = std::move(facts);
  // New texts build the body anew; the card, its hover state and its cluster stay.
  if (!sameBody) buildBody();
  if (favoriteStar_) favoriteStar_->setVisible(facts_.isFavorite);
  // The same buttons take their new looks in place; another set is built anew.
  if (clusterButtonNames() == clusterNames_) {
    restyleCluster();
  } else {
    buildCluster();
  }
  followHover();
}

void VoiceLibraryCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF area = QRectF(rect()).adjusted(kind_ == Kind::compact ? 1 : 0, 0,
                                              kind_ == Kind::compact ? -1 : 0, 0);
  const bool light = currentColorScheme() == ColorScheme::light;
  QColor fill;
  QColor stroke;
  if (kind_ == Kind::full) {
    if (facts_.isSelected) {
      fill = withOpacity(currentAccentColor(), 0.10);
      stroke = withOpacity(currentInk(), 0.28);
    } else {
      fill = light ? withOpacity(Qt::white, 0.46) : withOpacity(currentInk(), 0.03);
      stroke = withOpacity(currentInk(), 0.07);
    }
    paintRoundedSurface(painter, area, 18, fill, stroke);
    return;
  }
  if (facts_.isSelected) {
    fill = withOpacity(currentAccentColor(), 0.06);
    stroke = withOpacity(currentAccentColor(), 0.75);
  } else if (hoverAmount_ > 0) {
    fill = withOpacity(currentInk(), 0.035 * hoverAmount_);
    stroke = withOpacity(currentInk(), 0.14 * hoverAmount_);
  } else {
    return;
  }
  paintRoundedSurface(painter, area, 14, fill, stroke);
}

void VoiceLibraryCard::enterEvent(QEnterEvent* event) {
  QFrame::enterEvent(event);
  hoverState_.updateHover(true, voiceLibraryHoverActivationDelay(clock_));
}

void VoiceLibraryCard::leaveEvent(QEvent* event) {
  QFrame::leaveEvent(event);
  hoverState_.updateHover(false, 0);
}

void VoiceLibraryCard::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  hoverState_.cancel();
}

void VoiceLibraryCard::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  // The compact card's rounded rectangle is its hit shape: a click outside its corners misses.
  const QRectF drawn = QRectF(rect()).adjusted(1, 0, -1, 0);
  if (kind_ == Kind::compact && event->button() == Qt::LeftButton &&
      continuousRoundedRect(drawn, 14).contains(event->position()) && actions_.onSelect) {
    actions_.onSelect();
  }
}

void VoiceLibraryCard::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeCluster();
}

}  // namespace ondara::app
