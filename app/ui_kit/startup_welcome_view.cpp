/*
 * Draws the start-up screen and keeps it in step with the model computed from its inputs. The
 * constructor builds the lasting parts once: emblem, texts, and a card with a status line and an
 * empty body. Both setInputs and a change of appearance lead to rebuild, which computes a new
 * model, stops if nothing visible differs, and otherwise refreshes the labels and replaces the
 * card's body. Body widgets take their colours when they are created, so an appearance change
 * discards the remembered model to force new ones. Button clicks leave through the callbacks in
 * actions_.
 */
#include "app/ui_kit/startup_welcome_view.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/ui_kit/brand.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {
namespace {

AppearanceContext& look() { return AppearanceContext::shared(); }

// The parent owns the label. The colour is fixed at this call, so lasting labels are recoloured in
// followAppearance and the others are created again by rebuild.
QLabel* welcomeLabel(const QString& text, QWidget* parent, const QFont& font, const QColor& color) {
  auto* label = plainTextLabel(text, parent);
  label->setFont(font);
  setTextColor(*label, color);
  return label;
}

QColor dotColor(StartupStatusDot dot) {
  switch (dot) {
    case StartupStatusDot::amber:
      return QColor::fromRgbF(0.93, 0.58, 0.16);
    case StartupStatusDot::orange:
      return system_colors::orange();
    case StartupStatusDot::green:
      return system_colors::green();
    case StartupStatusDot::red:
      // Red is returned after the switch so that every path yields a colour.
      break;
  }
  return system_colors::red();
}

// A row holding `widget` centred, as wide as the row offers up to the widget's maximum width: the
// widget takes the room first, the spacers on both sides share what it leaves.
QHBoxLayout* centredUpToMaximum(QWidget* widget) {
  // Created without a parent, so the caller must add it to a layout, which then owns it. With 700
  // points on offer and a maximum of 520, the widget gets 520 and each side 90.
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(0);
  row->addWidget(widget, 1);
  row->addStretch(0);
  return row;
}

// The emblem: a tinted disc, a thin ring and the application icon.
class Emblem final : public QWidget {
 public:
  explicit Emblem(QWidget* parent) : QWidget(parent) {
    setFixedSize(116, 116);
    auto* icon = new OndaraBrandIcon(this);
    // The 72-point icon with 22 on each side fills the 116 frame exactly, which puts it at the
    // centre of the disc and ring.
    icon->setGeometry(22, 22, 72, 72);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Goes through QRectF because the integer QRect::center() would give 57 for a 116-wide frame
    // instead of 58, shifting the circles off the icon.
    const QPointF center = QRectF(rect()).center();
    const auto circle = [&center](double radius) {
      return circlePath(QRectF(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius)));
    };
    painter.fillPath(circle(49),
                     withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.14 : 0.18));
    // A widget paints only inside its rectangle (platform limit): the ring's outer half-point
    // is drawn inside the 116 frame.
    painter.strokePath(circle(57.5), QPen(withOpacity(currentAccentColor(), 0.24), 1));
  }
};

// One step: a tile with a check mark, title and detail, and the badge at the top edge.
QWidget* stepRow(const StartupStepRow& step, QWidget* parent) {
  // Each row gets the same check mark whatever its state; only the detail and the badge tell a
  // finished step from a pending one. Accent and scheme colours are read here once, so a row is
  // replaced rather than recoloured.
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("startupStep"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* tile = new QLabel(row);
  tile->setFixedSize(30, 30);
  tile->setAlignment(Qt::AlignCenter);
  tile->setPixmap(
      symbolPixmap(QStringLiteral("checkmark"), 12, currentAccentColor(), QFont::Bold));
  setContinuousSurface(
      *tile, 7, withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.12 : 0.18),
      Qt::transparent);
  layout->addWidget(tile, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* title = welcomeLabel(localizedString(step.titleKey), row,
                             kitFont(row->font(), 12, QFont::DemiBold), currentStrongText());
  title->setObjectName(QStringLiteral("title"));
  auto* detail = welcomeLabel(localizedString(step.detail), row,
                              kitFont(row->font(), 12, QFont::Medium), currentMutedText());
  detail->setObjectName(QStringLiteral("detail"));
  texts->addWidget(title);
  texts->addWidget(detail);
  layout->addLayout(texts, 1);
  const QColor tint = currentAccentColor();
  // The badge may be a key, a count or a percentage, and all three go through the lookup.
  auto* badge = welcomeLabel(localizedString(step.badge), row,
                             kitFont(row->font(), 11, QFont::DemiBold), tint);
  badge->setObjectName(QStringLiteral("badge"));
  badge->setWordWrap(false);
  // The padding has to be set before the height is taken from sizeHint below, or the fixed height
  // would leave it out and squeeze the text.
  badge->setStyleSheet(QStringLiteral("background: transparent; padding: 5px 9px;"));
  badge->setFixedHeight(badge->sizeHint().height());
  setContinuousSurface(*badge, kCapsuleRadius,
                       withOpacity(tint, currentSchemeIsLight() ? 0.10 : 0.14), Qt::transparent);
  layout->addWidget(badge, 0, Qt::AlignTop);
  return row;
}

}  // namespace

StartupWelcomeButton::StartupWelcomeButton(const QString& title, const QString& systemImage,
                                           std::function<void()> action, int minimumWidth,
                                           QWidget* parent)
    : QAbstractButton(parent),
      titleKey_(title),
      systemImage_(systemImage),
      minimumWidth_(minimumWidth) {
  // The text is looked up once, here. Size and painting both use text(), so the measured width
  // matches what is drawn.
  setText(localizedString(titleKey_));
  setFont(kitFont(font(), 13, QFont::DemiBold));
  pointingCursor(*this);
  OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(10), 0.03, 0.1, 1.0, 0.12});
  // The callback is moved into the connection, which lives as long as the button. An empty
  // std::function is checked for, because calling one throws.
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

QSize StartupWelcomeButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // Side padding 14, icon 13, gap 6, text, side padding 14. A text 80 wide gives 127, so a minimum
  // of 150 would decide the width instead. The icon and gap must agree with those in paintEvent.
  const int width = 14 + 13 + 6 + metrics.horizontalAdvance(text()) + 14;
  return {std::max(width, minimumWidth_), metrics.height() + 20};
}

bool StartupWelcomeButton::hitButton(const QPoint& pos) const {
  // Clicks in the cut-off corners do not count, since the shape tested has the same radius of 10
  // as the painted surface. Adding 0.5 tests the centre of the pixel rather than its top-left
  // corner.
  return continuousRoundedRect(QRectF(rect()), 10).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// Paints the surface, then the icon and text as one centred group. The colours come from fill(),
// outline() and foreground(), so the variants share this painting and differ only in those.
void StartupWelcomeButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintRoundedSurface(painter, rect(), 10, fill(), outline());
  const QFontMetrics metrics(font());
  const int contentWidth = 13 + 6 + metrics.horizontalAdvance(text());
  // Centres icon, gap and text together. With a width of 150 and a text of 80 the content is 99,
  // so the icon starts at 25 and the text, 19 further on, at 44.
  int x = (width() - contentWidth) / 2;
  painter.drawPixmap(x, (height() - 13) / 2,
                     symbolPixmap(systemImage_, 13, foreground(), QFont::DemiBold));
  x += 19;
  painter.setPen(foreground());
  painter.setFont(font());
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// The colours are handed in and stored, so this button keeps them for life; a change of accent
// reaches the screen when rebuild creates a new one.
StartupWelcomePrimaryButton::StartupWelcomePrimaryButton(const QString& title,
                                                         const QString& systemImage, QColor fill,
                                                         QColor foreground,
                                                         std::function<void()> action,
                                                         QWidget* parent)
    : StartupWelcomeButton(title, systemImage, std::move(action), 150, parent),
      fill_(fill),
      foreground_(foreground) {
  setObjectName(QStringLiteral("StartupWelcomePrimaryButton"));
}

StartupWelcomeSecondaryButton::StartupWelcomeSecondaryButton(const QString& title,
                                                             const QString& systemImage,
                                                             std::function<void()> action,
                                                             QWidget* parent)
    : StartupWelcomeButton(title, systemImage, std::move(action), 0, parent) {
  setObjectName(QStringLiteral("StartupWelcomeSecondaryButton"));
}

// These three read the current scheme at each call, so a repaint is enough to pick up a new
// appearance.
QColor StartupWelcomeSecondaryButton::fill() const { return tones::hoverFill(look().scheme()); }
QColor StartupWelcomeSecondaryButton::outline() const { return tones::hairline(look().scheme()); }
QColor StartupWelcomeSecondaryButton::foreground() const { return currentStrongText(); }

// Builds everything that outlives a change of inputs. The equal stretches at the top and bottom of
// the outer layout keep header and card vertically centred.
StartupWelcomeView::StartupWelcomeView(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("StartupWelcomeView"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(32, 40, 32, 40);
  outer->setSpacing(28);
  outer->addStretch(1);

  auto* header = new QVBoxLayout();
  header->setSpacing(14);
  header->addWidget(new Emblem(this), 0, Qt::AlignHCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  // No rounded face ships with the application: the system font stands for the rounded design.
  title_ = welcomeLabel(localizedString(QStringLiteral("startup.title")), this,
                        kitFont(font(), 30, QFont::Bold), currentStrongText());
  title_->setAlignment(Qt::AlignCenter);
  // Starts empty, like the detail, pill and address labels; the rebuild at the end of the
  // constructor fills them.
  headline_ = welcomeLabel({}, this, kitFont(font(), 16, QFont::DemiBold), currentAccentColor());
  headline_->setAlignment(Qt::AlignCenter);
  detail_ = welcomeLabel({}, this, kitFont(font(), 14, QFont::Medium), currentMutedText());
  detail_->setObjectName(QStringLiteral("startupDetail"));
  detail_->setAlignment(Qt::AlignCenter);
  // At most 520 wide, centred; as tall as its lines at the width it gets.
  detail_->setMaximumWidth(520);
  detail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  texts->addWidget(title_, 0, Qt::AlignHCenter);
  texts->addWidget(headline_);
  texts->addLayout(centredUpToMaximum(detail_));
  header->addLayout(texts);
  outer->addLayout(header);

  // The fill is left open here because it depends on the scheme; followAppearance sets it.
  PanelStyle cardStyle{.cornerRadius = 20,
                       .fill = std::nullopt,
                       .strokeOpacity = 0.1,
                       .shadowOpacity = std::nullopt,
                       .shadowRadius = 30,
                       .shadowYOffset = 18};
  card_ = new AppShellPanel(cardStyle, this);
  card_->setObjectName(QStringLiteral("startupCard"));
  // At most 620 wide: the whole of it while the window has room, less in a narrower one.
  card_->setMaximumWidth(620);
  card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* cardLayout = new QVBoxLayout(card_);
  cardLayout->setContentsMargins(24, 24, 24, 24);
  cardLayout->setSpacing(16);
  auto* status = new QHBoxLayout();
  status->setSpacing(10);
  // The invalid colour is a placeholder until rebuild sets the one for the current phase.
  dot_ = new ColorDot(QColor(), 10, card_);
  status->addWidget(dot_);
  pill_ = welcomeLabel({}, card_, kitFont(font(), 12, QFont::DemiBold), currentStrongText());
  pill_->setWordWrap(false);
  status->addWidget(pill_);
  status->addStretch(1);
  QFont mono = kitFont(font(), 11, QFont::Medium);
  mono.setFamily(QStringLiteral("monospace"));
  // The style hint lets Qt choose another fixed-width font if the named family is not found.
  mono.setStyleHint(QFont::Monospace);
  address_ = welcomeLabel({}, card_, mono, currentMutedText());
  address_->setWordWrap(false);
  // Lets the user select the address and copy it, by mouse or keyboard.
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status->addWidget(address_);
  cardLayout->addLayout(status);
  // The section and the action row, 16 apart as the card's rows are.
  body_ = new QVBoxLayout();
  body_->setSpacing(16);
  cardLayout->addLayout(body_);
  outer->addLayout(centredUpToMaximum(card_));
  outer->addStretch(1);

  // Passing `this` as the context ends the connection when the view is destroyed.
  connect(&look(), &AppearanceContext::changed, this, [this] { followAppearance(); });
  // Has to come last: it recolours the labels and card and fills the body, so all of them must
  // exist by now.
  followAppearance();
}

void StartupWelcomeView::followAppearance() {
  setTextColor(*title_, currentStrongText());
  setTextColor(*headline_, currentAccentColor());
  setTextColor(*detail_, currentMutedText());
  setTextColor(*pill_, currentStrongText());
  setTextColor(*address_, withOpacity(currentSchemeIsLight() ? QColor(Qt::black) : currentInk(),
                                      currentSchemeIsLight() ? 0.5 : 0.48));
  // Starts from the card's present style so that radius, stroke and shadow survive and only the
  // fill changes.
  PanelStyle style = card_->style();
  style.fill =
      currentSchemeIsLight() ? withOpacity(Qt::white, 0.82) : withOpacity(currentInk(), 0.03);
  card_->setPanelStyle(style);
  // An appearance change leaves the model equal, so without this rebuild would return early and
  // the body would keep its old colours.
  hasModel_ = false;
  rebuild();
  update();
}

void StartupWelcomeView::setInputs(const Inputs& inputs) {
  // The whole set of inputs is replaced, not merged. Repeating the same values is harmless, as
  // rebuild then finds an equal model and leaves the widgets alone.
  inputs_ = inputs;
  rebuild();
}

void StartupWelcomeView::clearBody() {
  // Cleared first because the label it points to is about to be deleted; rebuild sets it again
  // only if there is a message.
  failureMessage_ = nullptr;
  while (QLayoutItem* item = body_->takeAt(0)) {
    // Deletion waits for the event loop, so a button whose own click led here can finish its
    // handler. The layout item belongs to the caller after takeAt and does not delete its widget,
    // hence the two separate deletions.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
}

void StartupWelcomeView::rebuild() {
  StartupWelcomeModel next = startupWelcomeModel(inputs_);
  // Compares the models rather than the inputs, so an input change with no visible effect costs no
  // widgets. StartupWelcomeModel has no equality operator: a field added to it must be added here
  // too, or a change in that field alone would not reach the screen.
  const bool same = hasModel_ && next.headlineKey == model_.headlineKey &&
                    next.detailText == model_.detailText &&
                    next.statusPillKey == model_.statusPillKey && next.dot == model_.dot &&
                    next.baseURLText == model_.baseURLText && next.steps == model_.steps &&
                    next.installProgress == model_.installProgress &&
                    next.failureMessage == model_.failureMessage &&
                    next.failureSuggestion == model_.failureSuggestion &&
                    next.showsFailureSection == model_.showsFailureSection &&
                    next.showsActionRow == model_.showsActionRow;
  if (same) return;
  model_ = std::move(next);
  hasModel_ = true;

  headline_->setText(localizedString(model_.headlineKey));
  detail_->setText(localizedString(model_.detailText));
  // The cast holds because the constructor creates dot_ as a ColorDot.
  static_cast<ColorDot*>(dot_)->setColor(dotColor(model_.dot));
  pill_->setText(localizedString(model_.statusPillKey));
  address_->setText(model_.baseURLText);

  // The old body goes before the new one is added, since body_ would otherwise show both. The
  // section is then added ahead of the action row, which fixes their order.
  clearBody();
  auto* section = new QWidget(card_);
  section->setObjectName(QStringLiteral("startupSection"));
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  if (model_.showsFailureSection) {
    column->setSpacing(10);
    if (model_.failureMessage) {
      // Message and suggestion are shown as they stand, without a lookup, unlike the headline and
      // detail.
      failureMessage_ = welcomeLabel(*model_.failureMessage, section,
                                     kitFont(font(), 13, QFont::DemiBold), currentStrongText());
      column->addWidget(failureMessage_);
    }
    if (model_.failureSuggestion) {
      column->addWidget(welcomeLabel(*model_.failureSuggestion, section,
                                     kitFont(font(), 12, QFont::Medium), currentMutedText()));
    }
  } else {
    column->setSpacing(12);
    // Mirrors the condition under which startupWelcomeModel puts the install row first. Only then
    // is index 0 the install step, and the progress block belongs directly below it.
    const bool hasInstallRow =
        inputs_.bootstrapStatus.mode == core::LocalEngineDistributionMode::bootstrapDownload;
    for (std::size_t i = 0; i < model_.steps.size(); ++i) {
      column->addWidget(stepRow(model_.steps[i], section));
      if (i == 0 && hasInstallRow && model_.installProgress) {
        auto* block = new QWidget(section);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 4, 0, 0);
        blockLayout->setSpacing(10);
        auto* bar = new QProgressBar(block);
        bar->setObjectName(QStringLiteral("installProgress"));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        if (model_.installProgress->fraction) {
          // A bar takes whole numbers, so the fraction is scaled to thousandths: 0.5 becomes 500.
          // The model has already limited it to 0...1, which keeps the value in range.
          bar->setRange(0, 1000);
          bar->setValue(static_cast<int>(*model_.installProgress->fraction * 1000));
        } else {
          // Qt shows a bar whose minimum and maximum are both 0 as a busy indicator, which suits
          // an unknown progress.
          bar->setRange(0, 0);
        }
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, currentAccentColor());
        bar->setPalette(palette);
        blockLayout->addWidget(bar);
        if (model_.installProgress->activity) {
          blockLayout->addWidget(welcomeLabel(*model_.installProgress->activity, block,
                                              kitFont(font(), 12, QFont::DemiBold),
                                              currentStrongText()));
        }
        column->addWidget(block);
      }
    }
  }
  body_->addWidget(section);
  if (model_.showsActionRow) {
    auto* actions = new QWidget(card_);
    actions->setObjectName(QStringLiteral("startupActions"));
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The callbacks are read from actions_ at the moment of the click, and one that was not
    // supplied makes the button do nothing.
    row->addWidget(new StartupWelcomePrimaryButton(
        QStringLiteral("startup.action.retry"), QStringLiteral("arrow.clockwise"),
        currentAccentColor(), Qt::white,
        [this] {
          if (actions_.retry) actions_.retry();
        },
        actions));
    row->addWidget(new StartupWelcomeSecondaryButton(
        QStringLiteral("startup.action.continue_settings"), QStringLiteral("gearshape"),
        [this] {
          if (actions_.openSettings) actions_.openSettings();
        },
        actions));
    row->addWidget(new StartupWelcomeSecondaryButton(
        QStringLiteral("startup.action.open_logs"), QStringLiteral("folder"),
        [this] {
          if (actions_.openLogs) actions_.openLogs();
        },
        actions));
    row->addStretch(1);
    body_->addWidget(actions);
  }
  // Sent only after a real change and once the new widgets are in place, so a listener can look at
  // the finished body.
  Q_EMIT modelChanged();
}

void StartupWelcomeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool isLight = currentSchemeIsLight();
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  if (isLight) {
    gradient.setColorAt(0, QColor(248, 244, 238));
    gradient.setColorAt(0.5, QColor(236, 242, 247));
    gradient.setColorAt(1, QColor(245, 235, 229));
  } else {
    gradient.setColorAt(0, QColor(16, 23, 31));
    gradient.setColorAt(0.5, QColor(22, 31, 43));
    gradient.setColorAt(1, QColor(36, 26, 21));
  }
  painter.fillRect(rect(), gradient);
  // Two blurred circles: a disc under a Gaussian blur of standard deviation `blur` has the
  // radial profile erfc((d - r) / (blur * sqrt 2)) / 2, drawn as a radial gradient.
  const auto softCircle = [&](QPointF center, double diameter, QColor color, double blur) {
    // For a diameter of 420 and a blur of 40 the disc radius is 210, the glow reaches 210 + 120 =
    // 330, and the fade begins at 90. Three standard deviations on either side of the edge cover
    // nearly all of the transition.
    const double disc = diameter / 2;
    const double radius = disc + 3 * blur;
    QRadialGradient glow(center, radius);
    glow.setColorAt(0, color);
    constexpr int kStops = 24;
    // Kept at 0 or above because a blur that is large for its disc would give a negative start,
    // and gradient positions must lie within 0...1.
    const double inner = std::max(0.0, disc - 3 * blur);
    for (int i = 0; i <= kStops; ++i) {
      // Spreads 25 stops evenly over the fade: from 90 to 330 they lie 10 apart. At d = 210, the
      // edge of the disc, erfc(0) / 2 gives a coverage of 0.5.
      const double d = inner + (radius - inner) * i / kStops;
      const double coverage = 0.5 * std::erfc((d - disc) / (blur * std::sqrt(2.0)));
      glow.setColorAt(d / radius, withOpacity(color, coverage));
    }
    painter.fillPath(
        circlePath(QRectF(center - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius))),
        glow);
  };
  const QPointF center = QRectF(rect()).center();
  // One glow sits up and to the left of the centre, the other down and to the right. The offsets
  // are fixed, so in a small window the glows are cut off at the edges rather than moved inward.
  softCircle(center + QPointF(-260, -180), 420,
             withOpacity(currentAccentColor(), isLight ? 0.12 : 0.18), 40);
  softCircle(center + QPointF(260, 180), 320, withOpacity(currentInk(), isLight ? 0.06 : 0.08), 24);
}

}  // namespace ondara::app
