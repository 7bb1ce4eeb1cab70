#include "app/audiobook_workspace/durable_audiobook_view.hpp"

#include <qcoro/qcorofuture.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

#include "app/ui_kit/capsule_progress_bar.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/layout_items.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/open_panel.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/save_panel.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/viewmodel/audiobook/audiobook_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

QString lookup(const char* key) { return localizedString(QString::fromLatin1(key)); }

// Copy settings, chapter actions and save: the plain look of 12 bold, padded 10 by
// `verticalPadding` with the title and symbol, or 7 around the symbol in an 18-point square when
// compact; the title as tooltip; the faint hover (rounded 12, 0.025) unless `hovers` is false.
PillButton* plainActionButton(const char* key, const QString& symbol, int verticalPadding,
                              bool compact, bool hovers, QWidget* parent) {
  PillLook look = plainPillLook(verticalPadding, compact);
  if (!hovers) look.hover.overlayOpacity = 0;
  auto* button = new PillButton(PillStyle::plain, look,
                                compact ? QString() : QString::fromLatin1(key), symbol, parent);
  button->setToolTip(lookup(key));
  button->setAccessibleName(button->toolTip());
  button->setProperty("compact", compact);
  return button;
}

// A pill with a looked-up text.
PillButton* audiobookButton(const QString& text, QWidget* parent, const QString& symbol = {},
                            PillStyle style = PillStyle::secondary) {
  // The Parts give these buttons no font: a symbol takes the regular weight.
  PillLook look = pillLook(style);
  look.symbolWeight = QFont::Normal;
  auto* result = new PillButton(style, look, QString(), symbol, parent);
  result->setText(text);
  return result;
}

// A generate button: the style's pill with radius 12, 10 above and below, the given padding,
// gap, bold size (the symbol's too) and hover overlay, on a flat fill of the accent at
// `fillOpacity`.
PillLook generateButtonLook(PillStyle style, int horizontalPadding, int spacing, int points,
                            double overlayOpacity, double fillOpacity) {
  PillLook look = pillLook(style);
  look.radius = 12;
  look.horizontalPadding = horizontalPadding;
  look.verticalPadding = 10;
  look.spacing = spacing;
  look.textPoints = points;
  look.weight = QFont::Bold;
  look.symbolSize = points;
  look.symbolWeight = QFont::Bold;
  look.hover = {OndaraHoverShape::rounded(12), overlayOpacity, 0, 1.0, 0};
  look.accentFillOpacity = fillOpacity;
  return look;
}

// A pill that opens `menu`, a child of it, under itself.
void openMenuOnClick(QAbstractButton& button, QMenu* menu) {
  QObject::connect(&button, &QAbstractButton::clicked, menu, [&button, menu] {
    menu->popup(button.mapToGlobal(QPoint(0, button.height())));
  });
}

// The button of a list row that selects its book or chapter: its content is laid out in it, and
// its title is plain text (an "&" in it is a character, never a keyboard accelerator) on at most
// two lines.
class AudiobookRowSelect final : public HoverTrackingButton {
 public:
  // `rowRadius` above 0: the row it lies in is rounded so, and only that shape takes presses.
  AudiobookRowSelect(const QString& title, double titlePoints, QWidget* row, double rowRadius = 0)
      : HoverTrackingButton(row), title_(new ElidingLabel(this)), rowRadius_(rowRadius) {
    pointingCursor(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    title_->setObjectName(QStringLiteral("title"));
    title_->setFont(kitFont(title_->font(), titlePoints, QFont::Bold));
    title_->setMaximumLineCount(2);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTitle(title);
  }

  ElidingLabel* titleLabel() const { return title_; }
  QString title() const { return title_->text(); }
  void setTitle(const QString& title) {
    title_->setText(title);
    setAccessibleName(title);
  }
  // Called once the content is laid out: clicks on it reach the button.
  void finish() {
    for (QWidget* child : findChildren<QWidget*>()) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

 protected:
  bool hitButton(const QPoint& pos) const override {
    const QWidget* row = parentWidget();
    if (rowRadius_ <= 0 || !row) return HoverTrackingButton::hitButton(pos);
    return rect().contains(pos) &&
           insideContinuousRoundedRect(QRectF(row->rect()), rowRadius_, mapToParent(pos));
  }
  void paintEvent(QPaintEvent*) override {}

 private:
  ElidingLabel* title_;
  double rowRadius_;
};

// A row's fill: the accent at 0.14 while selected, clear otherwise, with corners of 12.
constexpr double kRowRadius = 12;
void paintRowSelection(QWidget& row, bool selected) {
  setContinuousSurface(row, kRowRadius, [selected](const QWidget&) {
    return SurfaceColors{
        selected ? withOpacity(currentAccentColor(), 0.14) : QColor(Qt::transparent),
        Qt::transparent};
  });
}

// A label in the kit's text look whose colour `color` gives for the look shown.
QLabel* lookTextLabel(const QString& text, double points, QFont::Weight weight, QColor (*color)(),
                      QWidget* parent, bool wraps = false) {
  auto* label = kitTextLabel(text, points, weight, color(), parent, wraps);
  setLookTextColor(*label, color);
  return label;
}

// The chapter number in a 21-point circle of the secondary colour at 0.1. No rounded face ships
// with the application: the system font stands for the rounded design.
QLabel* chapterNumberBadge(qsizetype number, QWidget* parent) {
  auto* badge =
      lookTextLabel(QString::number(number), 10, QFont::Bold, &currentMutedText, parent);
  badge->setObjectName(QStringLiteral("audiobookChapterNumber"));
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(21, 21);
  setLookStyleSheet(*badge, [] {
    return QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(currentMutedText()));
  });
  setContinuousSurface(*badge, kCapsuleRadius, [](const QWidget&) {
    return SurfaceColors{withOpacity(currentMutedText(), 0.1), Qt::transparent};
  });
  return badge;
}

// The thin linear look of the screen's progress bars: a 6-point capsule track of the colour
// `tint` gives for the look shown at 0.18, filled in that colour.
CapsuleProgressBar* thinProgressBar(QColor (*tint)(), QWidget* parent) {
  auto* bar = new CapsuleProgressBar(
      [tint] {
        return CapsuleProgressBar::Colors{withOpacity(tint(), 0.18), tint()};
      },
      parent);
  bar->setFixedHeight(6);
  return bar;
}

// A caption-size label of a symbol and a text, both in the colour `color` gives for the
// appearance shown, now and after changes; the text label is `name`.
QWidget* captionSymbolLabel(const QString& symbol, const QString& text, QColor (*color)(),
                            const QString& name, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* icon = new QLabel(holder);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* label = kitTextLabel(text, 10, QFont::Normal, color(), holder, true);
  label->setObjectName(name);
  row->addWidget(label, 1);
  const auto paint = [icon, label, symbol, color] {
    icon->setPixmap(symbolPixmap(symbol, designPixelSize(10), color(), QFont::Normal));
    setTextColor(*label, color());
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, holder, paint);
  return holder;
}

// The rows of a scrolling list, built near its visible part: a first few at once, then more
// whenever the list is scrolled to within a screenful of its last built row. The rows go into
// `layout` before its last item (a stretch).
class LazyRows final : public QObject {
 public:
  LazyRows(QScrollArea& scroll, QBoxLayout& layout, std::function<QWidget*(qsizetype)> build)
      : QObject(&scroll), scroll_(scroll), layout_(layout), build_(std::move(build)) {
    QScrollBar* bar = scroll.verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LazyRows::extend, Qt::QueuedConnection);
    connect(bar, &QScrollBar::rangeChanged, this, &LazyRows::extend, Qt::QueuedConnection);
  }

  // Drops the built rows and starts again with `total` rows.
  void reset(qsizetype total) {
    for (QWidget* row : std::as_const(rows_))
      if (row) {
        layout_.removeWidget(row);
        row->hide();
        row->deleteLater();
      }
    rows_.clear();
    total_ = total;
    addBatch();
  }
  qsizetype built() const { return rows_.size(); }
  QWidget* row(qsizetype index) const { return rows_.value(index); }
  // Brings the built rows up to date: `update` refreshes a row in place, or returns false for
  // one that is built again in its place.
  void refresh(const std::function<bool(qsizetype, QWidget&)>& update) {
    for (qsizetype index = 0; index < rows_.size(); ++index) {
      QWidget* row = rows_[index];
      if (!row || update(index, *row)) continue;
      QWidget* fresh = build_(index);
      if (!fresh) continue;
      const int at = layout_.indexOf(row);
      layout_.removeWidget(row);
      row->hide();
      row->deleteLater();
      layout_.insertWidget(at, fresh);
      rows_[index] = fresh;
    }
  }

 private:
  static constexpr qsizetype kBatch = 8;
  void addBatch() {
    const qsizetype end = std::min(total_, rows_.size() + kBatch);
    while (rows_.size() < end) {
      // No row once the list's data went away (the sheet is closing).
      QWidget* row = build_(rows_.size());
      if (!row) {
        total_ = rows_.size();
        return;
      }
      layout_.insertWidget(std::max(0, layout_.count() - 1), row);
      rows_.append(row);
    }
  }
  void extend() {
    if (rows_.size() >= total_) return;
    const QScrollBar* bar = scroll_.verticalScrollBar();
    if (bar->value() < bar->maximum() - bar->pageStep()) return;
    addBatch();
  }

  QScrollArea& scroll_;
  QBoxLayout& layout_;
  std::function<QWidget*(qsizetype)> build_;
  QList<QPointer<QWidget>> rows_;
  qsizetype total_ = 0;
};

// Lets the column tints and the panel below show through `scroll`, whose viewport and content
// fill themselves with the window colour once the content is set.
void clearScrollBackground(QScrollArea& scroll) {
  scroll.viewport()->setAutoFillBackground(false);
  if (QWidget* content = scroll.widget()) content->setAutoFillBackground(false);
}

// The kit's hairline rule, styled again after every change of the appearance.
QFrame* followingHairline(QWidget* parent) {
  QFrame* rule = hairlineRule(parent);
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, rule, [rule] {
    const std::unique_ptr<QFrame> fresh(hairlineRule(nullptr));
    rule->setStyleSheet(fresh->styleSheet());
  });
  return rule;
}

// The screen's small icon button: the symbol at 13 points in a clear 30-point square, plain, with
// a faint rounded hover.
QToolButton* audiobookIconButton(const QString& symbol, QWidget* parent,
                                 OndaraHoverShape hoverShape = OndaraHoverShape::rounded(8)) {
  auto* result = new QToolButton(parent);
  // The symbol at 13 bold in the window text, drawn again once an appearance change has set the
  // new palette.
  const auto render = [result, symbol] {
    result->setIcon(QIcon(symbolPixmap(symbol, designPixelSize(13),
                                       QApplication::palette().color(QPalette::WindowText),
                                       QFont::Bold)));
  };
  render();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, result, render,
                   Qt::QueuedConnection);
  result->setIconSize(QSize(designPixelSize(13), designPixelSize(13)));
  result->setFixedSize(30, 30);
  result->setAutoRaise(true);
  result->setStyleSheet(
      QStringLiteral("QToolButton { background: transparent; border: none; padding: 0px; }"
                     "QToolButton::menu-indicator { image: none; width: 0px; }"));
  OndaraHoverEffect::apply(*result, {hoverShape, 0.025, 0, 1.0, 0});
  pointingCursor(*result);
  return result;
}

// A small spinning progress indicator: an arc a quarter short of a circle, in the muted tone,
// turning once a second while it is shown. It is `size` wide plus `gap` of clear room after it.
class MiniSpinner final : public QWidget {
 public:
  MiniSpinner(int size, int gap, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size + gap, size);
    turning_ = new QVariantAnimation(this);
    turning_->setStartValue(0.0);
    turning_->setEndValue(360.0);
    turning_->setDuration(1000);
    turning_->setLoopCount(-1);
    QObject::connect(turning_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  }

 protected:
  void showEvent(QShowEvent* event) override {
    turning_->start();
    QWidget::showEvent(event);
  }
  void hideEvent(QHideEvent* event) override {
    turning_->stop();
    QWidget::hideEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(currentMutedText(), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF circle(1, 1, size_ - 2, size_ - 2);
    const int start = static_cast<int>(-turning_->currentValue().toDouble() * 16);
    painter.drawArc(circle, start, 270 * 16);
  }

 private:
  int size_;
  QVariantAnimation* turning_;
};

// A grid of equal columns at least `minimum` wide, as many as fit, `spacing` apart both ways;
// each item keeps its own width (up to its column's) at the leading edge of its cell.
class AdaptiveGridLayout final : public QLayout {
 public:
  AdaptiveGridLayout(int minimum, int spacing, QWidget* parent)
      : QLayout(parent), minimum_(minimum), spacing_(spacing) {}
  ~AdaptiveGridLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override {
    QSize size(minimum_, 0);
    for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
  }
  QSize sizeHint() const override {
    const int columns = std::max<int>(1, static_cast<int>(items_.size()));
    return QSize(columns * minimum_ + (columns - 1) * spacing_,
                 arrange(QRect(0, 0, columns * (minimum_ + spacing_), 0), false));
  }
  void setGeometry(const QRect& rect) override {
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }

 private:
  int arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int columns = std::max(1, (area.width() + spacing_) / (minimum_ + spacing_));
    const int cell = std::max(0, (area.width() - (columns - 1) * spacing_) / columns);
    int y = area.y();
    int lineHeight = 0;
    int column = 0;
    for (QLayoutItem* item : items_) {
      if (item->isEmpty()) continue;
      if (column == columns) {
        y += lineHeight + spacing_;
        lineHeight = 0;
        column = 0;
      }
      const QSize hint = item->sizeHint();
      const int width = std::min(hint.width(), cell);
      if (place) {
        const int x = area.x() + column * (cell + spacing_);
        item->setGeometry(QStyle::visualRect(parentWidget() ? parentWidget()->layoutDirection()
                                                            : Qt::LeftToRight,
                                             area, QRect(x, y, width, hint.height())));
      }
      lineHeight = std::max(lineHeight, hint.height());
      ++column;
    }
    const QMargins margins = contentsMargins();
    return y + lineHeight - area.y() + margins.top() + margins.bottom();
  }

  QList<QLayoutItem*> items_;
  int minimum_;
  int spacing_;
};

// The look of the screen's panel: radius 20, the default fill, a faint outline and a soft shadow
// (stronger in the dark).
PanelStyle audiobookPanelStyle() {
  PanelStyle style{.cornerRadius = 20,
                   .fill = std::nullopt,
                   .strokeOpacity = 0.08,
                   .shadowOpacity = AppearanceContext::shared().isLight() ? 0.045 : 0.22,
                   .shadowRadius = 16,
                   .shadowYOffset = 8};
  return style;
}

// The panel with its drop shadow, drawn once for each size and appearance and then from that
// picture. The panel lies under the whole screen, so every repaint of its content (each
// keystroke in the chapter editor) repaints the panel, and a drop-shadow effect would blur the
// panel's picture again each time. The picture is Qt's own drop shadow of what the panel
// paints, which depends on nothing but its size and the appearance.
class CachedPanelShadow final : public QGraphicsEffect {
 public:
  CachedPanelShadow(std::function<PanelStyle()> style, QWidget& panel)
      : QGraphicsEffect(&panel), style_(std::move(style)), panel_(panel) {
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
      picture_ = {};
      updateBoundingRect();
    });
  }

  QRectF boundingRectFor(const QRectF& rect) const override {
    const PanelStyle style = style_();
    const double reach = style.shadowRadius;
    return rect.united(
        rect.translated(0, style.shadowYOffset).adjusted(-reach, -reach, reach, reach));
  }

 protected:
  void draw(QPainter* painter) override {
    const qreal ratio = panel_.devicePixelRatioF();
    if (picture_.isNull() || pictureSize_ != panel_.size() || pictureRatio_ != ratio) {
      pictureSize_ = panel_.size();
      pictureRatio_ = ratio;
      picture_ = shadowedPicture();
    }
    painter->drawImage(pictureOrigin_, picture_);
  }

 private:
  QImage shadowedPicture() {
    const PanelStyle style = style_();
    const PanelColors colors = panelColors(style, AppearanceContext::shared().scheme());
    const QRectF rect(QPointF(0, 0), QSizeF(pictureSize_));
    QImage panel(pictureSize_ * pictureRatio_, QImage::Format_ARGB32_Premultiplied);
    panel.setDevicePixelRatio(pictureRatio_);
    panel.fill(Qt::transparent);
    {
      QPainter painter(&panel);
      paintRoundedSurface(painter, rect, style.cornerRadius, colors.fill, colors.stroke);
    }
    pictureOrigin_ = QPointF(0, 0);
    if (colors.shadow.alpha() == 0 || style.shadowRadius <= 0 || pictureSize_.isEmpty()) {
      return panel;
    }
    QGraphicsScene scene;
    auto* item = scene.addPixmap(QPixmap::fromImage(panel));
    auto* shadow = new QGraphicsDropShadowEffect();
    shadow->setColor(colors.shadow);
    shadow->setBlurRadius(style.shadowRadius);
    shadow->setOffset(0, style.shadowYOffset);
    item->setGraphicsEffect(shadow);
    const QRectF bounds = boundingRectFor(rect).toAlignedRect();
    QImage picture((bounds.size() * pictureRatio_).toSize(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(pictureRatio_);
    picture.fill(Qt::transparent);
    {
      QPainter painter(&picture);
      scene.render(&painter, QRectF(QPointF(0, 0), bounds.size()), bounds);
    }
    pictureOrigin_ = bounds.topLeft();
    return picture;
  }

  std::function<PanelStyle()> style_;
  QWidget& panel_;
  QImage picture_;
  QSize pictureSize_;
  qreal pictureRatio_ = 1;
  QPointF pictureOrigin_;
};

// `content` over the screen's panel. The panel is a sibling below the content, so its shadow
// is drawn from the panel alone and never re-renders the content.
QWidget* overAudiobookPanel(QWidget* content, const QString& panelName, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* stack = new QStackedLayout(holder);
  stack->setStackingMode(QStackedLayout::StackAll);
  // The panel paints no shadow of its own: the cached one stands in for it.
  auto* panel = new AppShellPanel(std::function<PanelStyle()>([] {
                                    PanelStyle style = audiobookPanelStyle();
                                    style.shadowRadius = 0;
                                    return style;
                                  }),
                                  holder);
  panel->setGraphicsEffect(new CachedPanelShadow(audiobookPanelStyle, *panel));
  panel->setObjectName(panelName);
  stack->addWidget(panel);
  // Inset by the outline, so the content never covers it.
  auto* inset = new QWidget(holder);
  auto* insetLayout = new QVBoxLayout(inset);
  insetLayout->setContentsMargins(1, 1, 1, 1);
  content->setParent(inset);
  insetLayout->addWidget(content);
  stack->addWidget(inset);
  stack->setCurrentWidget(inset);
  return holder;
}

// A list column's background: white at 0.62 in the light appearance, the ink at 0.035 in the
// dark one, then taken at `darkOpacity` or `lightOpacity`; the leading column's outer corners
// follow the panel's radius.
class AudiobookColumn final : public QWidget {
 public:
  AudiobookColumn(double darkOpacity, double lightOpacity, bool leading, QWidget* parent)
      : QWidget(parent), dark_(darkOpacity), light_(lightOpacity), leading_(leading) {
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
                     [this] { update(); });
  }

  QColor fill() const {
    const bool light = AppearanceContext::shared().isLight();
    const QColor base =
        light ? withOpacity(Qt::white, 0.62)
              : withOpacity(adaptiveForegroundColor(AppearanceContext::shared().scheme()), 0.035);
    return withOpacity(base, light ? light_ : dark_);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (leading_) {
      // Rounded on the leading side only: the trailing corners, with their smoothing, lie past
      // the right edge and are cut off there.
      constexpr double r = 19;
      painter.fillPath(continuousRoundedRect(area.adjusted(0, 0, 4 * r, 0), r), fill());
    } else {
      painter.fillRect(area, fill());
    }
  }

 private:
  double dark_;
  double light_;
  bool leading_;
};

// The chapter text's area: a rounded rectangle (radius 14) of black at 0.026 (0.08 in the dark)
// inside a faint 1-point outline.
QWidget* audiobookTextArea(QWidget* parent) {
  auto* area = new QWidget(parent);
  setContinuousSurface(*area, 14, [](const QWidget&) {
    const bool light = AppearanceContext::shared().isLight();
    const QColor ink =
        light ? QColor(Qt::black) : adaptiveForegroundColor(AppearanceContext::shared().scheme());
    return SurfaceColors{withOpacity(Qt::black, light ? 0.026 : 0.08), withOpacity(ink, 0.08 * 0.5)};
  });
  return area;
}

QWidget* placeholderBlock(const QString& symbol, const QString& title, const QString& body,
                          QWidget* parent) {
  auto* block = new QWidget(parent);
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(18, 18, 18, 18);
  layout->setSpacing(8);
  layout->addStretch(1);
  auto* icon = new QLabel(block);
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  auto* heading = kitTextLabel(title, kBodyTextSize, QFont::DemiBold, currentStrongText(), block);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  auto* caption = kitTextLabel(body, 10, QFont::Normal, currentMutedText(), block, true);
  caption->setAlignment(Qt::AlignCenter);
  layout->addWidget(caption);
  layout->addStretch(1);
  // The symbol and texts in the tones of the appearance shown, now and after changes.
  const auto paint = [icon, heading, caption, symbol] {
    icon->setPixmap(symbolPixmap(symbol, designPixelSize(26),
                                 tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25),
                                 QFont::Normal));
    setTextColor(*heading, currentStrongText());
    setTextColor(*caption, currentMutedText());
  };
  paint();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, block, paint);
  return block;
}

QLineEdit* titleField(const QString& placeholderKey, const QString& text, QWidget* parent) {
  auto* field = new QLineEdit(text, parent);
  field->setPlaceholderText(localizedString(placeholderKey));
  // Return does nothing of its own (no default button reacts either).
  return field;
}

struct ImportRead {
  QByteArray data;
  std::optional<QString> error;
};

ImportRead readImportBytes(QString path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, file.errorString()};
  QByteArray data = file.read(audiobookImportByteLimit + 1);
  if (file.error() != QFileDevice::NoError) return {{}, file.errorString()};
  return {std::move(data), std::nullopt};
}

}  // namespace

DurableAudiobookView::DurableAudiobookView(core::AudiobookWorkspaceModel& model,
                                           core::AppViewModel& app, QWidget* parent)
    : QWidget(parent),
      model_(model),
      speech_(core::viewModelPart<core::SpeechWorkspaceModel>(app)),
      playback_(core::viewModelPart<core::PlaybackWorkspaceModel>(app)) {
  setObjectName(QStringLiteral("DurableAudiobookView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(14);

  mainArea_ = new QStackedWidget(this);
  mainArea_->addWidget(
      overAudiobookPanel(buildEmptyState(), QStringLiteral("audiobookEmptyPanel"), mainArea_));
  splitter_ = new QSplitter(Qt::Horizontal, mainArea_);
  splitter_->setObjectName(QStringLiteral("audiobookColumns"));
  splitter_->setChildrenCollapsible(false);
  bookColumn_ = buildBookColumn();
  chapterColumn_ = buildChapterColumn();
  splitter_->addWidget(bookColumn_);
  splitter_->addWidget(chapterColumn_);
  splitter_->addWidget(buildWorkspace());
  splitter_->setStretchFactor(2, 1);
  splitter_->setSizes({170, 180, 600});
  mainArea_->addWidget(
      overAudiobookPanel(splitter_, QStringLiteral("audiobookColumnsPanel"), mainArea_));
  layout->addWidget(mainArea_, 1);

  banner_ = new QWidget(this);
  banner_->setObjectName(QStringLiteral("audiobookBanner"));
  auto* bannerLayout = new QHBoxLayout(banner_);
  bannerLayout->setContentsMargins(0, 0, 0, 0);
  bannerText_ = plainTextLabel(QString(), banner_, false);
  bannerText_->setObjectName(QStringLiteral("audiobookBannerText"));
  setLookTextColor(*bannerText_, system_colors::red);
  bannerText_->setFont(kitFont(bannerText_->font(), 10, QFont::Normal));
  bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bannerText_->setWordWrap(true);
  bannerLayout->addWidget(bannerText_, 1, Qt::AlignTop);
  // The banner's buttons take its caption font too.
  const auto bannerButton = [this](const char* key) {
    PillLook look = pillLook(PillStyle::secondary);
    look.textPoints = 10;
    auto* button = new PillButton(PillStyle::secondary, look, QString(), QString(), banner_);
    button->setText(lookup(key));
    return button;
  };
  copyDraftButton_ = bannerButton("speech.audiobook.v2.copy_draft");
  copyDraftButton_->setObjectName(QStringLiteral("audiobookCopyDraft"));
  reloadButton_ = bannerButton("speech.audiobook.v2.reload");
  reloadButton_->setObjectName(QStringLiteral("audiobookReload"));
  bannerLayout->addWidget(copyDraftButton_, 0, Qt::AlignTop);
  bannerLayout->addWidget(reloadButton_, 0, Qt::AlignTop);
  layout->addWidget(banner_);
  connect(copyDraftButton_, &QAbstractButton::clicked, this, [this] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model_.text());
  });
  connect(reloadButton_, &QAbstractButton::clicked, this, [this] { setReloadConfirmation(true); });

  auto* save = new QShortcut(QKeySequence::Save, this);
  save->setContext(Qt::WidgetWithChildrenShortcut);
  connect(save, &QShortcut::activated, this, [this] {
    if (saveButton_->isEnabled() && saveButton_->isVisible()) saveButton_->click();
  });

  using M = core::AudiobookWorkspaceModel;
  connect(&model_, &M::booksChanged, this, [this] {
    refreshMainArea();
    refreshBooks();
  });
  connect(&model_, &M::bookChanged, this, [this] {
    refreshBooks();
    refreshChapters();
    refreshWorkspace();
  });
  connect(&model_, &M::chaptersChanged, this, [this] {
    refreshChapters();
    refreshEditorState();
  });
  connect(&model_, &M::chapterChanged, this, [this] {
    refreshChapters();
    refreshWorkspace();
  });
  connect(&model_, &M::titleChanged, this, [this] { refreshEditorState(); });
  connect(&model_, &M::textChanged, this, [this] { refreshEditorState(); });
  connect(&model_, &M::busyChanged, this, [this] {
    bookColumn_->setEnabled(!model_.busy());
    chapterColumn_->setEnabled(!model_.busy());
    refreshEditorState();
    refreshChapters();
    refreshRunPanel();
    if (planButtons_) planButtons_->setEnabled(!model_.busy());
    if (importSheet_) fillImportSheet();
  });
  connect(&model_, &M::savingChanged, this, [this] { refreshEditorState(); });
  connect(&model_, &M::conflictChanged, this, [this] {
    refreshBanner();
    refreshEditorState();
  });
  connect(&model_, &M::errorChanged, this, [this] {
    refreshBanner();
    if (planError_) {
      planError_->setText(model_.error().value_or(QString()));
      planError_->setVisible(model_.error().has_value());
    }
  });
  connect(&model_, &M::settingsSummaryChanged, this, [this] {
    refreshEditorState();
    refreshChapters();
  });
  connect(&model_, &M::runChanged, this, [this] {
    refreshRunPanel();
    refreshEditorState();
    refreshChapters();
  });
  connect(&model_, &M::runPageChanged, this, [this] { refreshRunPanel(); });
  connect(&model_, &M::deliveryPreflightChanged, this, [this] { refreshRunPanel(); });
  connect(&model_, &M::exportRecordChanged, this, [this] { refreshRunPanel(); });
  // The run panel's and the editor's marks take the colours of the appearance shown.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] {
            // The rows and the run panel restyle themselves; the editor's marks take the new
            // colours here.
            refreshEditorState();
          });
  connect(&model_, &M::planChanged, this, [this] { syncPlanSheet(); });
  connect(&model_, &M::takesChanged, this, [this] { syncTakesSheet(); });
  connect(&model_, &M::importPreviewChanged, this, [this] { syncImportSheet(); });
  connect(&speech_, &core::AppViewModelBase::stateChanged, this, [this] {
    refreshEditorState();
    if (shown_ && speech_.state().baseURL != connectedURL_) startConnect();
  });
  refreshAll();
}

DurableAudiobookView::~DurableAudiobookView() = default;

// --- Layout ---

QWidget* DurableAudiobookView::buildEmptyState() {
  auto* empty = new QWidget(this);
  empty->setObjectName(QStringLiteral("audiobookEmptyState"));
  auto* layout = new QVBoxLayout(empty);
  layout->setContentsMargins(40, 40, 40, 40);
  layout->setSpacing(18);
  layout->addStretch(1);
  // The symbol in the accent, padded 18 on the accent at 0.12 (radius 18).
  auto* icon = new QLabel(empty);
  icon->setObjectName(QStringLiteral("audiobookEmptySymbol"));
  icon->setAlignment(Qt::AlignCenter);
  icon->setFixedSize(42 + 2 * 18, 42 + 2 * 18);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(7);
  auto* title = kitTextLabel(lookup("speech.audiobook.v2.empty_title"), 17, QFont::DemiBold,
                             currentStrongText(), empty);
  title->setAlignment(Qt::AlignCenter);
  texts->addWidget(title);
  auto* body = kitTextLabel(lookup("speech.audiobook.v2.empty_body"), kBodyTextSize, QFont::Normal,
                            currentMutedText(), empty, true);
  body->setAlignment(Qt::AlignCenter);
  texts->addWidget(body);
  layout->addLayout(texts);
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addStretch(1);
  // Each button carries its own hover in place of its style's.
  const auto emptyStateButton = [empty](const char* key, PillStyle style, HoverEffectStyle hover) {
    PillLook look = pillLook(style);
    look.hover = hover;
    auto* button = new PillButton(style, look, QString(), QString(), empty);
    button->setText(lookup(key));
    return button;
  };
  auto* newBook = emptyStateButton("speech.audiobook.new_book", PillStyle::secondary,
                                   {OndaraHoverShape::rounded(10), 0.035, 0, 1.0, 0});
  newBook->setObjectName(QStringLiteral("audiobookEmptyNewBook"));
  auto* import = emptyStateButton("speech.audiobook.v2.import", PillStyle::primary,
                                  {OndaraHoverShape::rounded(10), 0.04, 0.1, 1.0, 0.12});
  import->setObjectName(QStringLiteral("audiobookEmptyImport"));
  row->addWidget(newBook);
  row->addWidget(import);
  row->addStretch(1);
  layout->addLayout(row);
  auto* hint = kitTextLabel(lookup("speech.audiobook.v2.import_hint"), 10, QFont::Normal,
                            tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25), empty);
  hint->setObjectName(QStringLiteral("audiobookEmptyHint"));
  hint->setAlignment(Qt::AlignCenter);
  layout->addWidget(hint);
  layout->addStretch(1);
  connect(newBook, &QAbstractButton::clicked, this, [this] { setCreatingBook(true); });
  connect(import, &QAbstractButton::clicked, this, [this] { chooseImportFile(); });
  // The state lives as long as the screen: its colours follow the appearance and theme shown.
  const auto restyle = [icon, title, body, hint] {
    const QColor accent = currentAccentColor();
    icon->setPixmap(symbolPixmap(QStringLiteral("books.vertical.fill"), 42, accent, QFont::Medium));
    icon->setProperty("tint", accent);
    setContinuousSurface(*icon, 18, withOpacity(accent, 0.12), Qt::transparent);
    setTextColor(*title, currentStrongText());
    setTextColor(*body, currentMutedText());
    setTextColor(*hint, tones::ink(AppearanceContext::shared().scheme(), 0.26, 0.25));
  };
  restyle();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, empty, restyle);
  return empty;
}

QWidget* DurableAudiobookView::buildBookColumn() {
  auto* column = new AudiobookColumn(0.28, 0.48, true, this);
  column->setObjectName(QStringLiteral("audiobookBookColumn"));
  column->setMinimumWidth(150);
  column->setMaximumWidth(190);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(14, 14, 14, 0);
  auto* title = plainTextLabel(lookup("speech.audiobook.books"), column, false);
  title->setFont(kitFont(title->font(), 16, QFont::Bold));
  title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  heading->addWidget(title);
  heading->addStretch(1);
  auto* import = audiobookIconButton(QStringLiteral("doc.badge.plus"), column);
  import->setObjectName(QStringLiteral("audiobookImportButton"));
  auto* add = audiobookIconButton(QStringLiteral("plus"), column);
  add->setObjectName(QStringLiteral("audiobookNewBookButton"));
  heading->addWidget(import);
  heading->addWidget(add);
  layout->addLayout(heading);
  connect(import, &QToolButton::clicked, this, [this] { chooseImportFile(); });
  connect(add, &QToolButton::clicked, this, [this] { setCreatingBook(true); });
  auto* scroll = new QScrollArea(column);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  bookList_ = new QVBoxLayout(list);
  bookList_->setContentsMargins(10, 0, 10, 12);
  bookList_->setSpacing(7);
  scroll->setWidget(list);
  clearScrollBackground(*scroll);
  followLazyList(*scroll, true);
  layout->addWidget(scroll, 1);
  return column;
}

QWidget* DurableAudiobookView::buildChapterColumn() {
  auto* column = new AudiobookColumn(0.16, 0.30, false, this);
  column->setObjectName(QStringLiteral("audiobookChapterColumn"));
  column->setMinimumWidth(135);
  column->setMaximumWidth(215);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  auto* heading = new QHBoxLayout();
  heading->setContentsMargins(14, 14, 14, 0);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  chapterHeading_ = plainTextLabel(QString(), column, false);
  chapterHeading_->setFont(kitFont(chapterHeading_->font(), 16, QFont::Bold));
  chapterSummary_ = lookTextLabel(QString(), 11, QFont::Medium, &currentMutedText, column);
  chapterSummary_->setObjectName(QStringLiteral("audiobookChapterSummary"));
  titles->addWidget(chapterHeading_);
  titles->addWidget(chapterSummary_);
  heading->addLayout(titles);
  heading->addStretch(1);
  auto* add = audiobookIconButton(QStringLiteral("plus"), column);
  add->setObjectName(QStringLiteral("audiobookAddChapterButton"));
  heading->addWidget(add);
  layout->addLayout(heading);
  connect(add, &QToolButton::clicked, this, [this] { setCreatingChapter(true); });

  chapterContent_ = new QStackedWidget(column);
  auto* noBook = new QWidget(chapterContent_);
  auto* noBookLayout = new QVBoxLayout(noBook);
  noBookLayout->setContentsMargins(14, 0, 14, 0);
  auto* caption = lookTextLabel(lookup("speech.audiobook.no_book_selected"), 10, QFont::Normal,
                                &currentMutedText, noBook, true);
  caption->setObjectName(QStringLiteral("audiobookNoBookCaption"));
  noBookLayout->addWidget(caption);
  noBookLayout->addStretch(1);
  chapterContent_->addWidget(noBook);
  chapterContent_->addWidget(
      placeholderBlock(QStringLiteral("text.badge.plus"), lookup("speech.audiobook.v2.no_chapters"),
                       lookup("speech.audiobook.v2.no_chapters_body"), chapterContent_));
  auto* scroll = new QScrollArea(chapterContent_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* list = new QWidget(scroll);
  chapterList_ = new QVBoxLayout(list);
  chapterList_->setContentsMargins(10, 0, 10, 12);
  chapterList_->setSpacing(6);
  scroll->setWidget(list);
  clearScrollBackground(*scroll);
  followLazyList(*scroll, false);
  chapterContent_->addWidget(scroll);
  layout->addWidget(chapterContent_, 1);

  // The accent at 14 %, bold 12, 10 above and below, radius 12, its own hover.
  const PillLook remainingLook = generateButtonLook(PillStyle::accentTint, 0, 7, 12, 0.035, 0.14);
  generateRemaining_ = new PillButton(PillStyle::accentTint, remainingLook, QString(),
                                      QStringLiteral("waveform.badge.plus"), column);
  generateRemaining_->setText(lookup("speech.audiobook.generate_remaining"));
  generateRemaining_->setObjectName(QStringLiteral("audiobookGenerateRemaining"));
  generateRemaining_->setFillsWidth(true);
  auto* foot = new QHBoxLayout();
  foot->setContentsMargins(12, 12, 12, 12);
  foot->addWidget(generateRemaining_);
  layout->addLayout(foot);
  connect(generateRemaining_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.prepare(true, false)); });
  return column;
}

QWidget* DurableAudiobookView::buildWorkspace() {
  auto* workspace = new QWidget(this);
  workspace->setObjectName(QStringLiteral("audiobookChapterWorkspace"));
  workspace->setMinimumWidth(320);
  workspace_ = workspace;
  workspace->installEventFilter(this);
  auto* layout = new QVBoxLayout(workspace);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QWidget(workspace);
  headerLayout_ = new QBoxLayout(QBoxLayout::LeftToRight, header);
  headerLayout_->setContentsMargins(14, 12, 14, 12);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  auto* title = plainTextLabel(lookup("speech.audiobook.v2.editor_title"), header, false);
  QFont font = title->font();
  title->setFont(kitFont(font, 16, QFont::Bold));
  editorTitle_ = title;
  // One line, cut at the end when too long.
  settingsSummary_ = kitElidingLabel(QString(), 11, QFont::Medium, currentMutedText(), header);
  settingsSummary_->setObjectName(QStringLiteral("audiobookSettingsSummary"));
  setLookTextColor(*settingsSummary_, &currentMutedText);
  titles->addWidget(title);
  titles->addWidget(settingsSummary_);
  headerLayout_->addLayout(titles, 1);
  auto* buttons = new QHBoxLayout();
  headerButtons_ = buttons;
  copySettingsButton_ = plainActionButton("speech.audiobook.v2.copy_settings_short",
                                          QStringLiteral("slider.horizontal.3"), 7, false, true,
                                          header);
  copySettingsButton_->setObjectName(QStringLiteral("audiobookCopySettings"));
  connect(copySettingsButton_, &QAbstractButton::clicked, this,
          [this] { startDetached(copySettingsTask()); });
  auto* reconnect = audiobookIconButton(QStringLiteral("arrow.clockwise"), header);
  reconnect->setObjectName(QStringLiteral("audiobookReconnect"));
  reconnectButton_ = reconnect;
  buttons->addWidget(copySettingsButton_);
  buttons->addWidget(reconnect);
  buttons->addStretch(1);
  headerLayout_->addLayout(buttons);
  layout->addWidget(header);
  connect(reconnect, &QToolButton::clicked, this,
          [this] { startDetached(model_.connect(speech_.state().baseURL)); });
  {
    // The divider under the header at 0.55 of a hairline.
    auto* rule = followingHairline(workspace);
    auto* faint = new QGraphicsOpacityEffect(rule);
    faint->setOpacity(0.55);
    rule->setGraphicsEffect(faint);
    layout->addWidget(rule);
  }

  editorArea_ = new QStackedWidget(workspace);
  editorArea_->addWidget(placeholderBlock(QStringLiteral("book.pages"),
                                          lookup("speech.audiobook.v2.select_chapter_title"),
                                          lookup("speech.audiobook.select_chapter"), editorArea_));
  auto* scroll = new QScrollArea(editorArea_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* editor = new QWidget(scroll);
  editor->setObjectName(QStringLiteral("audiobookChapterEditor"));
  auto* editorLayout = new QVBoxLayout(editor);
  editorLayout->setContentsMargins(14, 14, 14, 14);
  editorLayout->setSpacing(12);
  titleField_ = titleField(QStringLiteral("speech.audiobook.chapter_title"), QString(), editor);
  titleField_->setObjectName(QStringLiteral("audiobookChapterTitle"));
  titleField_->setFrame(false);
  titleField_->setFont(kitFont(titleField_->font(), 22, QFont::Bold));
  titleField_->setTextMargins(2, 0, 2, 0);
  titleField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
  editorLayout->addWidget(titleField_);
  connect(titleField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (updatingEditor_) return;
    model_.setTitle(text);
    model_.edited();
  });

  auto* info = new QHBoxLayout();
  info->setSpacing(8);
  countLabel_ = lookTextLabel(QString(), 11, QFont::Medium, &currentMutedText, editor);
  countLabel_->setObjectName(QStringLiteral("audiobookCharacterCount"));
  inclusionLabel_ = kitTextLabel(QString(), 11, QFont::Medium, currentMutedText(), editor);
  inclusionLabel_->setObjectName(QStringLiteral("audiobookInclusion"));
  saveStateLabel_ = kitTextLabel(QString(), 11, QFont::Medium, currentMutedText(), editor);
  saveStateLabel_->setObjectName(QStringLiteral("audiobookSaveState"));
  const auto symbolBeside = [editor](const QString& name) {
    auto* icon = new QLabel(editor);
    icon->setObjectName(name);
    return icon;
  };
  countIcon_ = symbolBeside(QStringLiteral("audiobookCharacterCountSymbol"));
  const auto paintCountIcon = [this] {
    countIcon_->setPixmap(symbolPixmap(QStringLiteral("textformat.size"), designPixelSize(11),
                                       currentMutedText(), QFont::Medium));
  };
  paintCountIcon();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, countIcon_, paintCountIcon);
  inclusionIcon_ = symbolBeside(QStringLiteral("audiobookInclusionSymbol"));
  saveStateIcon_ = symbolBeside(QStringLiteral("audiobookSaveStateSymbol"));
  const auto labelled = [](QLabel* icon, QLabel* text) {
    auto* pair = new QHBoxLayout();
    pair->setSpacing(4);
    pair->addWidget(icon);
    pair->addWidget(text);
    return pair;
  };
  info->addLayout(labelled(countIcon_, countLabel_));
  info->addLayout(labelled(inclusionIcon_, inclusionLabel_));
  info->addStretch(1);
  auto* saveStatePair = labelled(saveStateIcon_, saveStateLabel_);
  // While saving: the spinner, 5 before the text.
  saveStatePair->setSpacing(5);
  savingSpinner_ = new MiniSpinner(designPixelSize(11), 1, editor);
  savingSpinner_->setObjectName(QStringLiteral("audiobookSavingIndicator"));
  savingSpinner_->hide();
  saveStatePair->insertWidget(0, savingSpinner_);
  info->addLayout(saveStatePair);
  editorLayout->addLayout(info);

  auto* textHost = audiobookTextArea(editor);
  textHost->setObjectName(QStringLiteral("audiobookChapterTextArea"));
  textHost->setFixedHeight(220);
  auto* textLayout = new QGridLayout(textHost);
  textLayout->setContentsMargins(0, 0, 0, 0);
  OndaraStableTextEditor::Bindings bindings;
  bindings.text.get = [this] { return model_.text(); };
  bindings.text.set = [this](const QString& text) {
    model_.setText(text);
    model_.edited();
  };
  bindings.selection = OndaraStableTextEditor::SelectionBinding{
      [this] { return editorSelection; }, [this](TextRange range) { editorSelection = range; }};
  const QFont textFont = kitFont(font, 15, QFont::Normal);
  textEditor_ = new OndaraStableTextEditor(std::move(bindings), textFont, textHost);
  textEditor_->setObjectName(QStringLiteral("audiobookChapterText"));
  // The text sits 18 inside the area, on its clear background.
  textEditor_->setFrameShape(QFrame::NoFrame);
  textEditor_->document()->setDocumentMargin(18);
  textEditor_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
  textEditor_->viewport()->setAutoFillBackground(false);
  textLayout->addWidget(textEditor_, 0, 0);
  placeholder_ = plainTextLabel(lookup("speech.audiobook.chapter_placeholder"), textHost, false);
  placeholder_->setFont(textFont);
  placeholder_->setObjectName(QStringLiteral("audiobookChapterPlaceholder"));
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  placeholder_->setContentsMargins(18, 18, 18, 18);
  // The secondary tone of the appearance shown, at 0.7.
  setLookTextColor(*placeholder_, [] {
    return withOpacity(currentMutedText(), 0.7);
  });
  textLayout->addWidget(placeholder_, 0, 0, Qt::AlignTop | Qt::AlignLeft);
  editorLayout->addWidget(textHost);

  actionBar_ = new QBoxLayout(QBoxLayout::LeftToRight);
  actionBar_->setSpacing(8);
  // A borderless menu button: the plain look without a hover of its own.
  actionsMenu_ = plainActionButton("speech.audiobook.v2.chapter_actions",
                                   QStringLiteral("ellipsis.circle"), 9, false, false, editor);
  actionsMenu_->setObjectName(QStringLiteral("audiobookChapterActions"));
  auto* menu = new QMenu(editor);
  chapterActions_ = menu;
  openMenuOnClick(*actionsMenu_, menu);
  auto* split = menu->addAction(lookup("speech.audiobook.v2.split"));
  split->setObjectName(QStringLiteral("split"));
  auto* merge = menu->addAction(lookup("speech.audiobook.v2.merge_next"));
  merge->setObjectName(QStringLiteral("merge"));
  menu->addSeparator();
  auto* remove = menu->addAction(lookup("speech.audiobook.v2.delete_chapter"));
  remove->setObjectName(QStringLiteral("delete"));
  connect(menu, &QMenu::aboutToShow, this, [this, split, merge] {
    split->setEnabled(splitEntryEnabled(model_.text()));
    merge->setEnabled(hasNextChapter());
  });
  connect(split, &QAction::triggered, this, [this] { openSplitSheet(); });
  connect(merge, &QAction::triggered, this, [this] { setMergeConfirmation(true); });
  connect(remove, &QAction::triggered, this, [this] { setDeleteConfirmation(true); });
  saveButton_ = plainActionButton("speech.audiobook.action.save",
                                  QStringLiteral("square.and.arrow.down"), 9, false, true, editor);
  saveButton_->setObjectName(QStringLiteral("audiobookSave"));
  connect(saveButton_, &QAbstractButton::clicked, this, [this] { startDetached(model_.save()); });
  // Flat accent, bold 13 (the kit's face: the platform has no rounded design of the system
  // face), 14 by 10, radius 12, its own hover; full width on a row of its own when compact.
  const PillLook chapterLook = generateButtonLook(PillStyle::primary, 14, 8, 13, 0.04, 1);
  generateChapter_ = new PillButton(PillStyle::primary, chapterLook, QString(),
                                    QStringLiteral("waveform"), editor);
  generateChapter_->setText(lookup("speech.audiobook.generate_chapter"));
  generateChapter_->setObjectName(QStringLiteral("audiobookGenerateChapter"));
  generateChapter_->setFillsWidth(true);
  connect(generateChapter_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.prepare(false, true)); });
  auto* actionRow = new QHBoxLayout();
  actionRow->setSpacing(8);
  actionRow->addWidget(actionsMenu_);
  actionRow->addWidget(saveButton_);
  actionRow->addStretch(1);
  actionBar_->addLayout(actionRow, 1);
  actionBar_->addWidget(generateChapter_);
  editorLayout->addLayout(actionBar_);

  runPanelHost_ = new QWidget(editor);
  runPanelHost_->setObjectName(QStringLiteral("audiobookRunPanel"));
  runPanel_ = new QVBoxLayout(runPanelHost_);
  runPanel_->setContentsMargins(0, 2, 0, 0);
  runPanel_->setSpacing(8);
  editorLayout->addWidget(runPanelHost_);
  editorLayout->addStretch(1);
  scroll->setWidget(editor);
  clearScrollBackground(*scroll);
  editorArea_->addWidget(scroll);
  layout->addWidget(editorArea_, 1);
  return workspace;
}

void DurableAudiobookView::applyCompact(bool header, bool actionBar) {
  compact_ = header;
  actionBarCompact_ = actionBar;
  headerLayout_->setDirection(header ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  headerLayout_->setSpacing(header ? 9 : 10);
  headerButtons_->setSpacing(header ? 8 : 10);
  placePlainButtons(header, actionBar);
  // Compact: the generate button on a row of its own, full width.
  actionBar_->setDirection(actionBar ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

PillButton* DurableAudiobookView::renewPlainButton(PillButton* old, QBoxLayout& layout,
                                                   const char* key, const QString& symbol,
                                                   int verticalPadding, bool compact,
                                                   bool hovers) {
  if (old->property("compact").toBool() == compact) return old;
  auto* button =
      plainActionButton(key, symbol, verticalPadding, compact, hovers, old->parentWidget());
  button->setObjectName(old->objectName());
  button->setEnabled(old->isEnabled());
  delete layout.replaceWidget(old, button);
  QWidget* retired = old;
  overlay::retire(retired);
  return button;
}

void DurableAudiobookView::placePlainButtons(bool header, bool actionBar) {
  PillButton* copy = copySettingsButton_;
  copySettingsButton_ = renewPlainButton(
      copySettingsButton_, *headerLayout_, "speech.audiobook.v2.copy_settings_short",
      QStringLiteral("slider.horizontal.3"), 7, header, true);
  if (copySettingsButton_ != copy) {
    connect(copySettingsButton_, &QAbstractButton::clicked, this,
            [this] { startDetached(copySettingsTask()); });
  }
  PillButton* actions = actionsMenu_;
  actionsMenu_ = renewPlainButton(actionsMenu_, *actionBar_, "speech.audiobook.v2.chapter_actions",
                                  QStringLiteral("ellipsis.circle"), 9, actionBar, false);
  if (actionsMenu_ != actions) openMenuOnClick(*actionsMenu_, chapterActions_);
  PillButton* save = saveButton_;
  saveButton_ = renewPlainButton(saveButton_, *actionBar_, "speech.audiobook.action.save",
                                 QStringLiteral("square.and.arrow.down"), 9, actionBar, true);
  if (saveButton_ != save) {
    connect(saveButton_, &QAbstractButton::clicked, this,
            [this] { startDetached(model_.save()); });
  }
}

void DurableAudiobookView::followWidth() {
  const int available = workspace_->width();
  // The wide header: its margins, the title block, a space of at least 4 and the two buttons,
  // 10 apart.
  if (!copySettingsButton_->property("compact").toBool())
    wideCopyWidth_ = copySettingsButton_->sizeHint().width();
  if (!actionsMenu_->property("compact").toBool()) {
    wideActionsWidth_ = actionsMenu_->sizeHint().width();
    wideSaveWidth_ = saveButton_->sizeHint().width();
  }
  const int header = 14 + editorTitle_->sizeHint().width() + 10 + 4 + 10 + wideCopyWidth_ + 10 +
                     reconnectButton_->sizeHint().width() + 14;
  // The wide action bar inside the editor's margins: the menu, save, a space of at least 4 and
  // the generate button, 8 apart.
  const int actionBar = 14 + wideActionsWidth_ + 8 + wideSaveWidth_ + 8 + 4 + 8 +
                        generateChapter_->sizeHint().width() + 14;
  const bool compactHeader = header > available;
  const bool compactBar = actionBar > available;
  if (compactHeader != compact_ || compactBar != actionBarCompact_)
    applyCompact(compactHeader, compactBar);
}

void DurableAudiobookView::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

bool DurableAudiobookView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == workspace_ && event->type() == QEvent::Resize) followWidth();
  return QWidget::eventFilter(watched, event);
}

// --- Refreshing ---

void DurableAudiobookView::refreshAll() {
  applyCompact(compact_, actionBarCompact_);
  followWidth();
  bookColumn_->setEnabled(!model_.busy());
  chapterColumn_->setEnabled(!model_.busy());
  refreshMainArea();
  refreshBanner();
  refreshBooks();
  refreshChapters();
  refreshWorkspace();
  syncImportSheet();
  syncPlanSheet();
  syncTakesSheet();
}

void DurableAudiobookView::refreshMainArea() {
  mainArea_->setCurrentIndex(model_.books().isEmpty() ? 0 : 1);
}

void DurableAudiobookView::refreshBanner() {
  const bool shown = model_.error().has_value() || model_.conflict();
  banner_->setVisible(shown);
  bannerText_->setText(model_.error() ? *model_.error() : lookup("speech.audiobook.v2.conflict"));
  copyDraftButton_->setVisible(model_.conflict());
  reloadButton_->setVisible(model_.conflict());
}

void DurableAudiobookView::refreshBooks() {
  deleteLayoutItemsLater(bookList_);
  bookList_->addStretch(1);
  booksBuilt_ = 0;
  extendLazyList(booksBuilt_, model_.books().size(),
                 [this](qsizetype index) { addBookRow(index); });
}

void DurableAudiobookView::addBookRow(qsizetype index) {
  const auto& selected = model_.book();
  {
    const core::BookRecord book = model_.books()[index];
    auto* row = new QWidget(bookList_->parentWidget());
    row->setObjectName(QStringLiteral("audiobookBookRow"));
    row->setProperty("bookID", book.id);
    const bool isSelected = selected && selected->id == book.id;
    row->setProperty("selected", isSelected);
    paintRowSelection(*row, isSelected);
    OndaraHoverEffect::apply(*row, {OndaraHoverShape::rounded(kRowRadius), 0.035, 0, 1.0, 0});
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(4);
    auto* select = new AudiobookRowSelect(book.title, 13, row, kRowRadius);
    select->setObjectName(QStringLiteral("audiobookBookSelect"));
    auto* selectLayout = new QHBoxLayout(select);
    selectLayout->setContentsMargins(10, 9, 0, 9);
    selectLayout->setSpacing(9);
    // The book's symbol, dimmed unless the book is the selected one.
    auto* icon = symbolMark(QStringLiteral("book.closed.fill"), designPixelSize(15),
                            withOpacity(currentAccentColor(), isSelected ? 1.0 : 0.75),
                            QFont::DemiBold, select);
    followLook(*icon, [icon, isSelected] {
      icon->setPixmap(symbolPixmap(QStringLiteral("book.closed.fill"), designPixelSize(15),
                                   withOpacity(currentAccentColor(), isSelected ? 1.0 : 0.75),
                                   QFont::DemiBold));
    });
    icon->setObjectName(QStringLiteral("audiobookBookIcon"));
    icon->setProperty("opacity", isSelected ? 1.0 : 0.75);
    icon->setFixedWidth(20);
    icon->setAlignment(Qt::AlignCenter);
    selectLayout->addWidget(icon);
    selectLayout->addWidget(select->titleLabel(), 1);
    select->finish();
    layout->addWidget(select, 1);
    auto* menuButton = audiobookIconButton(QStringLiteral("ellipsis"), row);
    menuButton->setObjectName(QStringLiteral("audiobookBookMenu"));
    menuButton->setAccessibleName(lookup("speech.audiobook.v2.book_actions"));
    auto* menu = new QMenu(menuButton);
    const QString id = book.id;
    const QString title = book.title;
    auto* rename = menu->addAction(lookup("speech.audiobook.rename_book"));
    rename->setObjectName(QStringLiteral("rename"));
    // A menu action has no destructive role in Qt: the entry reads as a plain one, and the
    // deletion asks for confirmation with a destructive button.
    auto* remove = menu->addAction(lookup("speech.audiobook.delete_book"));
    remove->setObjectName(QStringLiteral("delete"));
    openMenuOnClick(*menuButton, menu);
    layout->addWidget(menuButton);
    connect(select, &QAbstractButton::clicked, this,
            [this, id] { startDetached(model_.selectBook(id)); });
    connect(rename, &QAction::triggered, this, [this, id, title] { setRenamingBook(id, title); });
    connect(remove, &QAction::triggered, this, [this, id] { setDeletingBookID(id); });
    bookList_->insertWidget(bookList_->count() - 1, row);
  }
}

void DurableAudiobookView::refreshChapters() {
  const auto& book = model_.book();
  const auto& chapters = model_.chapters();
  chapterHeading_->setText(book ? book->title : lookup("speech.audiobook.v2.chapters"));
  chapterSummary_->setText(
      audiobookCountText(QStringLiteral("v2.chapter_summary"), chapters.size()));
  chapterContent_->setCurrentIndex(!book ? 0 : chapters.isEmpty() ? 1 : 2);
  generateRemaining_->setVisible(!chapters.isEmpty());
  generateRemaining_->setEnabled(
      generateRemainingEnabled(model_.busy(), model_.active(), model_.settingsSummary()));
  // The rows are built again only when the book or the order of its chapters changed; otherwise
  // (a run's poll, a change of busy or of the selection) the built rows are brought up to date
  // in place, so an open row menu, the scroll position and the rows built so far stay.
  QStringList ids;
  for (const auto& chapter : chapters) ids << chapter.id;
  const QString bookID = book ? book->id : QString();
  if (bookID == chapterRowsBook_ && ids == chapterRowIDs_) {
    for (qsizetype index = 0; index < chaptersBuilt_; ++index) updateChapterRow(index);
    return;
  }
  // In the same book as many rows as before are built again, so the list keeps its place.
  const qsizetype keep = bookID == chapterRowsBook_ ? chaptersBuilt_ : 0;
  chapterRowsBook_ = bookID;
  chapterRowIDs_ = ids;
  deleteLayoutItemsLater(chapterList_);
  chapterList_->addStretch(1);
  chaptersBuilt_ = 0;
  extendLazyList(chaptersBuilt_, chapters.size(),
                 [this](qsizetype index) { addChapterRow(index); }, keep);
}

// The content of a chapter row other than its selection: a row whose chapter changed it in
// any of these is built again in its place.
static QString chapterRowShape(const core::BookChapterRecord& chapter) {
  return QStringList{chapter.title, QString::number(chapter.scalarCount),
                     QString::number(chapter.isIncluded())}
      .join(QChar(0x1F));
}

void DurableAudiobookView::updateChapterRow(qsizetype index) {
  const auto& chapters = model_.chapters();
  QLayoutItem* item = chapterList_->itemAt(static_cast<int>(index));
  QWidget* row = item ? item->widget() : nullptr;
  if (!row || index >= chapters.size()) return;
  const core::BookChapterRecord& chapter = chapters[index];
  if (row->property("rowShape").toString() != chapterRowShape(chapter)) {
    chapterList_->removeWidget(row);
    row->hide();
    row->deleteLater();
    chapterList_->insertWidget(static_cast<int>(index), buildChapterRow(index));
    return;
  }
  const auto& selected = model_.chapter();
  const bool isSelected = selected && selected->id == chapter.id;
  if (row->property("selected").toBool() != isSelected) {
    row->setProperty("selected", isSelected);
    paintRowSelection(*row, isSelected);
    row->update();
  }
}

void DurableAudiobookView::addChapterRow(qsizetype index) {
  chapterList_->insertWidget(chapterList_->count() - 1, buildChapterRow(index));
}

QWidget* DurableAudiobookView::buildChapterRow(qsizetype index) {
  const auto& chapters = model_.chapters();
  const auto& selected = model_.chapter();
  {
    const core::BookChapterRecord chapter = chapters[index];
    auto* row = new QWidget(chapterList_->parentWidget());
    row->setObjectName(QStringLiteral("audiobookChapterRow"));
    row->setProperty("chapterID", chapter.id);
    row->setProperty("rowShape", chapterRowShape(chapter));
    const bool isSelected = selected && selected->id == chapter.id;
    row->setProperty("selected", isSelected);
    paintRowSelection(*row, isSelected);
    OndaraHoverEffect::apply(*row, {OndaraHoverShape::rounded(kRowRadius), 0.03, 0, 1.0, 0});
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(6);
    auto* select = new AudiobookRowSelect(chapter.title, 12, row, kRowRadius);
    select->setObjectName(QStringLiteral("audiobookChapterSelect"));
    auto* selectLayout = new QVBoxLayout(select);
    selectLayout->setContentsMargins(8, 7, 0, 7);
    selectLayout->setSpacing(5);
    selectLayout->addWidget(select->titleLabel());
    auto* facts = new QHBoxLayout();
    facts->setSpacing(5);
    facts->addWidget(chapterNumberBadge(index + 1, select));
    auto* size =
        lookTextLabel(audiobookCountText(QStringLiteral("count.chars"), chapter.scalarCount), 10,
                      QFont::Medium, &currentMutedText, select);
    size->setObjectName(QStringLiteral("audiobookChapterSize"));
    facts->addWidget(size);
    // Whether the chapter takes part in generation: green when it does, faded when not.
    const bool isIncluded = chapter.isIncluded();
    const auto tint = [isIncluded] {
      return isIncluded ? system_colors::green() : withOpacity(currentMutedText(), 0.35);
    };
    auto* inclusion = symbolMark(QStringLiteral("circle.fill"), 7, tint(), QFont::Normal, select);
    inclusion->setObjectName(QStringLiteral("audiobookChapterInclusion"));
    followLook(*inclusion, [inclusion, tint] {
      inclusion->setPixmap(symbolPixmap(QStringLiteral("circle.fill"), 7, tint(), QFont::Normal));
      inclusion->setProperty("tint", tint());
    });
    inclusion->setToolTip(lookup(chapter.isIncluded() ? "speech.audiobook.v2.included"
                                                      : "speech.audiobook.v2.excluded"));
    inclusion->setAccessibleName(inclusion->toolTip());
    facts->addWidget(inclusion, 0, Qt::AlignVCenter);
    facts->addStretch(1);
    selectLayout->addLayout(facts);
    select->finish();
    layout->addWidget(select, 1);
    auto* menuButton = audiobookIconButton(QStringLiteral("ellipsis"), row);
    menuButton->setObjectName(QStringLiteral("audiobookChapterMenu"));
    menuButton->setAccessibleName(lookup("speech.audiobook.v2.chapter_actions"));
    auto* menu = new QMenu(menuButton);
    const bool included = chapter.isIncluded();
    auto* include = menu->addAction(
        lookup(included ? "speech.audiobook.v2.exclude" : "speech.audiobook.v2.include"));
    include->setObjectName(QStringLiteral("include"));
    auto* up = menu->addAction(lookup("speech.audiobook.v2.move_up"));
    up->setObjectName(QStringLiteral("moveUp"));
    up->setEnabled(canMoveUp(index));
    auto* down = menu->addAction(lookup("speech.audiobook.v2.move_down"));
    down->setObjectName(QStringLiteral("moveDown"));
    down->setEnabled(canMoveDown(index, chapters.size()));
    openMenuOnClick(*menuButton, menu);
    layout->addWidget(menuButton);
    const QString id = chapter.id;
    connect(select, &QAbstractButton::clicked, this,
            [this, id] { startDetached(model_.selectChapter(id)); });
    connect(include, &QAction::triggered, this,
            [this, id, included] { startDetached(model_.setIncluded(!included, id)); });
    connect(up, &QAction::triggered, this,
            [this, id] { startDetached(model_.moveChapter(id, -1)); });
    connect(down, &QAction::triggered, this,
            [this, id] { startDetached(model_.moveChapter(id, 1)); });
    return row;
  }
}

void DurableAudiobookView::extendLazyList(qsizetype& built, qsizetype total,
                                          const std::function<void(qsizetype)>& addRow,
                                          qsizetype atLeast) {
  // Rows are built near the visible part: a first batch at once (or `atLeast`), then a batch
  // whenever the list is scrolled to within a screenful of its last built row.
  constexpr qsizetype kBatch = 40;
  const qsizetype end = std::min(total, std::max(built + kBatch, atLeast));
  for (; built < end; ++built) addRow(built);
}

void DurableAudiobookView::followLazyList(QScrollArea& scroll, bool books) {
  const auto extend = [this, &scroll, books] {
    QScrollBar* bar = scroll.verticalScrollBar();
    if (bar->value() < bar->maximum() - bar->pageStep()) return;
    if (books) {
      if (booksBuilt_ < model_.books().size()) {
        extendLazyList(booksBuilt_, model_.books().size(),
                       [this](qsizetype index) { addBookRow(index); });
      }
    } else if (chaptersBuilt_ < model_.chapters().size()) {
      extendLazyList(chaptersBuilt_, model_.chapters().size(),
                     [this](qsizetype index) { addChapterRow(index); });
    }
  };
  connect(scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, extend);
  connect(scroll.verticalScrollBar(), &QScrollBar::rangeChanged, this, extend);
}

void DurableAudiobookView::refreshWorkspace() {
  editorArea_->setCurrentIndex(model_.chapter() ? 1 : 0);
  refreshEditorState();
  refreshRunPanel();
}

void DurableAudiobookView::refreshEditorState() {
  const auto& state = speech_.state();
  settingsSummary_->setText(settingsSummaryText(model_.book(), state.models, state.voiceAssets));
  updatingEditor_ = true;
  if (titleField_->text() != model_.title()) titleField_->setText(model_.title());
  updatingEditor_ = false;
  textEditor_->updateView();
  const QString& text = model_.text();
  placeholder_->setVisible(text.isEmpty());
  countLabel_->setText(audiobookCountText(QStringLiteral("count.chars"), graphemeCount(text)));
  const auto& chapter = model_.chapter();
  inclusionLabel_->setVisible(chapter.has_value());
  inclusionIcon_->setVisible(chapter.has_value());
  // A label of a symbol and a text in one colour.
  // A keystroke mostly leaves them as they are: then nothing is set or drawn again.
  const auto showLabel = [](QLabel* icon, QLabel* label, const QString& symbol, const QString& text,
                            const QColor& color) {
    const QString shown = symbol + QLatin1Char('|') + color.name(QColor::HexArgb);
    if (label->text() == text && label->property("shownLook").toString() == shown) return;
    label->setProperty("shownLook", shown);
    label->setText(text);
    setTextColor(*label, color);
    icon->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
      icon->setPixmap(symbolPixmap(symbol, designPixelSize(11), color, QFont::Medium));
  };
  const QColor green = system_colors::green();
  const QColor orange = system_colors::orange();
  if (chapter) {
    const bool included = chapter->isIncluded();
    showLabel(inclusionIcon_, inclusionLabel_,
              included ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("minus.circle"),
              lookup(included ? "speech.audiobook.v2.included" : "speech.audiobook.v2.excluded"),
              included ? green : currentMutedText());
  }
  const bool dirty = model_.dirty();
  savingSpinner_->setVisible(saveState(model_.saving(), dirty) == SaveState::saving);
  switch (saveState(model_.saving(), dirty)) {
    case SaveState::saving:
      showLabel(saveStateIcon_, saveStateLabel_, QString(), lookup("speech.audiobook.v2.saving"),
                currentMutedText());
      break;
    case SaveState::unsaved:
      showLabel(saveStateIcon_, saveStateLabel_, QStringLiteral("circle.fill"),
                lookup("speech.audiobook.v2.unsaved"), orange);
      break;
    case SaveState::saved:
      showLabel(saveStateIcon_, saveStateLabel_, QStringLiteral("checkmark.circle.fill"),
                lookup("speech.audiobook.v2.saved"), green);
      break;
  }
  saveButton_->setEnabled(saveEnabled(dirty, model_.saving(), model_.conflict()));
  // An export in progress does not count: only a run makes the model active.
  generateChapter_->setEnabled(
      generateChapterEnabled(model_.busy(), model_.active(), model_.settingsSummary(), text));
}

QString DurableAudiobookView::runPanelShape() const {
  const auto& run = model_.run();
  if (!run) return {};
  const core::BookRunRecord& record = *run;
  const RunControlCells cells =
      runControlCells(record, model_.runPage(), model_.deliveryPreflight());
  const auto flag = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
  QStringList shape{record.id,
                    QString::number(model_.runPage()),
                    QString::number(record.items.size()),
                    flag(cells.checkDelivery),
                    flag(cells.exportMenu),
                    flag(cells.pauseAndCancel),
                    flag(cells.resumes),
                    flag(cells.pages.shown),
                    flag(record.status == QStringLiteral("completed")),
                    flag(record.outdated)};
  const auto& preflight = model_.deliveryPreflight();
  if (preflight && record.terminal()) {
    shape << flag(preflight->ready);
    for (const auto& issue : preflight->issues) shape << issue.code << QString::number(issue.count);
  }
  if (const auto& exported = model_.exportRecord()) {
    const ExportRowKind kind = exportRowKind(*exported);
    shape << exported->id << QString::number(static_cast<int>(kind));
    if (kind == ExportRowKind::completed) shape << exported->format;
    if (kind == ExportRowKind::failed) shape << exportFailureText(*exported);
  }
  return shape.join(QChar(0x1F));
}

// What a run item's row shows besides its state text: a row whose item changed in these is
// built again in its place.
static QString runItemShape(const core::BookRunItem& item) {
  return QStringList{QString::number(item.ordinal), item.audioPath.value_or(QString()),
                     item.errorJSON.value_or(QString())}
      .join(QChar(0x1F));
}

void DurableAudiobookView::refreshRunPanel() {
  const auto& run = model_.run();
  runPanelHost_->setVisible(run.has_value());
  // A run's poll changes its state, counts, progress and items: those are set in place, and the
  // panel is built again only when what it holds changes.
  const QString shape = runPanelShape();
  if (run && shape == runPanelShape_) {
    for (const auto& update : runPanelUpdates_) update();
    return;
  }
  runPanelShape_ = shape;
  runPanelUpdates_.clear();
  deleteLayoutItemsLater(runPanel_);
  if (!run) return;
  const core::BookRunRecord record = *run;
  QWidget* host = runPanelHost_;
  runPanel_->addWidget(followingHairline(host));

  auto* header = new QHBoxLayout();
  auto* state = plainTextLabel(
      localizedString(QStringLiteral("speech.audiobook.v2.state.") + record.status), host, false);
  state->setObjectName(QStringLiteral("audiobookRunState"));
  state->setFont(kitFont(state->font(), kBodyTextSize, QFont::DemiBold));
  auto* counts = plainTextLabel(
      localizedFormat(QStringLiteral("%lld / %lld"), runDoneCount(record), record.total), host,
      false);
  counts->setObjectName(QStringLiteral("audiobookRunCounts"));
  runPanelUpdates_.push_back([this, state, counts] {
    const core::BookRunRecord& now = *model_.run();
    state->setText(localizedString(QStringLiteral("speech.audiobook.v2.state.") + now.status));
    counts->setText(
        localizedFormat(QStringLiteral("%lld / %lld"), runDoneCount(now), now.total));
  });
  header->addWidget(state);
  header->addWidget(counts);
  header->addStretch(1);
  runPanel_->addLayout(header);

  const RunControlCells cells =
      runControlCells(record, model_.runPage(), model_.deliveryPreflight());
  auto* grid = new QWidget(host);
  grid->setObjectName(QStringLiteral("audiobookRunControls"));
  // As many cells of at least 110 as fit on a line, 8 apart.
  auto* controls = new AdaptiveGridLayout(110, 8, grid);
  controls->setContentsMargins(0, 0, 0, 0);
  auto* play = audiobookButton(lookup("speech.audiobook.v2.play_continuous"), grid,
                               QStringLiteral("play.fill"));
  play->setObjectName(QStringLiteral("audiobookPlayContinuous"));
  controls->addWidget(play);
  connect(play, &QAbstractButton::clicked, this, [this] { startDetached(playContinuousTask()); });
  if (cells.checkDelivery) {
    auto* check = audiobookButton(lookup("speech.audiobook.v2.check_delivery"), grid);
    check->setObjectName(QStringLiteral("audiobookCheckDelivery"));
    controls->addWidget(check);
    connect(check, &QAbstractButton::clicked, this,
            [this] { startDetached(model_.refreshDeliveryPreflight()); });
  }
  if (cells.exportMenu) {
    auto* exportButton = audiobookButton(lookup("speech.audiobook.v2.export"), grid);
    exportButton->setObjectName(QStringLiteral("audiobookExportMenu"));
    auto* menu = new QMenu(exportButton);
    for (const auto format : allAudiobookExportFormats()) {
      const QString raw = rawValue(format);
      auto* action = menu->addAction(raw.toUpper());
      action->setObjectName(raw);
      connect(action, &QAction::triggered, this,
              [this, raw] { startDetached(model_.startExport(raw)); });
    }
    openMenuOnClick(*exportButton, menu);
    controls->addWidget(exportButton);
    runPanelUpdates_.push_back([this, exportButton] {
      exportButton->setEnabled(exportMenuEnabled(model_.exportRecord()));
    });
  }
  if (cells.pauseAndCancel) {
    const QString action = cells.resumes ? QStringLiteral("resume") : QStringLiteral("pause");
    auto* pause = audiobookButton(
        lookup(cells.resumes ? "settings.label.resume" : "settings.label.pause"), grid);
    pause->setObjectName(QStringLiteral("audiobookPauseResume"));
    auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), grid);
    cancel->setObjectName(QStringLiteral("audiobookCancelRun"));
    controls->addWidget(pause);
    controls->addWidget(cancel);
    connect(pause, &QAbstractButton::clicked, this,
            [this, action] { startDetached(model_.control(action)); });
    connect(cancel, &QAbstractButton::clicked, this,
            [this] { startDetached(model_.control(QStringLiteral("cancel"))); });
  }
  if (cells.pages.shown) {
    auto* previous = audiobookButton(lookup("history.pagination.previous"), grid);
    previous->setObjectName(QStringLiteral("audiobookPreviousPage"));
    auto* next = audiobookButton(lookup("history.pagination.next"), grid);
    next->setObjectName(QStringLiteral("audiobookNextPage"));
    controls->addWidget(previous);
    controls->addWidget(next);
    connect(previous, &QAbstractButton::clicked, this, [this] { startDetached(model_.page(-1)); });
    connect(next, &QAbstractButton::clicked, this, [this] { startDetached(model_.page(1)); });
  }
  runPanel_->addWidget(grid);
  // The enabled states follow busy and the run's counts.
  runPanelUpdates_.push_back([this, grid] {
    const RunControlCells now =
        runControlCells(*model_.run(), model_.runPage(), model_.deliveryPreflight());
    grid->setEnabled(!model_.busy());
    const auto enable = [grid](const char* name, bool enabled) {
      if (auto* button = grid->findChild<QWidget*>(QString::fromLatin1(name)))
        button->setEnabled(enabled);
    };
    enable("audiobookPlayContinuous", now.playContinuousEnabled);
    enable("audiobookCheckDelivery", now.checkDeliveryEnabled);
    enable("audiobookPreviousPage", now.pages.previousEnabled);
    enable("audiobookNextPage", now.pages.nextEnabled);
  });

  // A finished run is a good state: the bar fills in the success colour.
  const bool completed = record.status == QStringLiteral("completed");
  auto* progress = thinProgressBar(completed ? &system_colors::green : &currentAccentColor, host);
  if (completed) progress->setObjectName(QStringLiteral("audiobookRunProgressCompleted"));
  progress->setRange(0, 100);
  runPanelUpdates_.push_back([this, progress] {
    progress->setValue(static_cast<int>(std::clamp(model_.run()->progress, 0.0, 100.0)));
  });
  runPanel_->addWidget(progress);
  if (record.outdated) {
    auto* note = plainTextLabel(lookup("speech.audiobook.v2.outdated"), host, false);
    note->setObjectName(QStringLiteral("audiobookOutdatedNote"));
    setLookTextColor(*note, &system_colors::orange);
    note->setWordWrap(true);
    runPanel_->addWidget(note);
  }
  const auto& preflight = model_.deliveryPreflight();
  if (preflight && record.terminal()) {
    runPanel_->addWidget(captionSymbolLabel(
        preflight->ready ? QStringLiteral("checkmark.seal.fill")
                         : QStringLiteral("exclamationmark.triangle.fill"),
        preflight->ready
            ? lookup("speech.audiobook.v2.delivery_ready")
            : localizedCountFormat(QStringLiteral("speech.audiobook.v2.delivery_blocked"),
                                   preflight->issues.size()),
        preflight->ready ? &system_colors::green : &system_colors::orange,
        QStringLiteral("audiobookDeliveryStatus"), host));
    for (const auto& issue : preflight->issues) {
      auto* line = lookTextLabel(deliveryIssueText(issue.code, issue.count), 10, QFont::Normal,
                                 &currentMutedText, host, true);
      line->setObjectName(QStringLiteral("audiobookDeliveryIssue"));
      runPanel_->addWidget(line);
    }
  }
  if (const auto& exported = model_.exportRecord()) {
    const core::BookExportRecord exportCopy = *exported;
    auto* row = new QWidget(host);
    row->setObjectName(QStringLiteral("audiobookExportRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    switch (exportRowKind(exportCopy)) {
      case ExportRowKind::progress: {
        auto* bar = thinProgressBar(&currentAccentColor, row);
        bar->setRange(0, 100);
        bar->setMaximumWidth(150);
        rowLayout->addWidget(bar);
        auto* text = lookTextLabel(QString(), 10, QFont::Normal, &currentMutedText, row);
        text->setObjectName(QStringLiteral("audiobookExportProgress"));
        rowLayout->addWidget(text);
        runPanelUpdates_.push_back([this, bar, text] {
          const double value = model_.exportRecord() ? model_.exportRecord()->progress : 0;
          bar->setValue(static_cast<int>(std::clamp(value, 0.0, 100.0)));
          text->setText(exportProgressText(value));
        });
        rowLayout->addStretch(1);
        auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), row);
        cancel->setObjectName(QStringLiteral("audiobookCancelExport"));
        connect(cancel, &QAbstractButton::clicked, this,
                [this] { startDetached(model_.cancelExport()); });
        rowLayout->addWidget(cancel);
        break;
      }
      case ExportRowKind::completed: {
        rowLayout->addWidget(captionSymbolLabel(
            QStringLiteral("checkmark.circle.fill"),
            localizedFormat(QStringLiteral("%@ \u00B7 %@"), exportCopy.format.toUpper(),
                            lookup("speech.audiobook.v2.state.completed")),
            &system_colors::green, QStringLiteral("audiobookExportCompleted"), row));
        rowLayout->addStretch(1);
        auto* save = audiobookButton(lookup("speech.audiobook.v2.save_export"), row,
                                     QStringLiteral("square.and.arrow.down"));
        save->setObjectName(QStringLiteral("audiobookSaveExport"));
        connect(save, &QAbstractButton::clicked, this,
                [this, exportCopy] { saveExport(exportCopy); });
        rowLayout->addWidget(save);
        break;
      }
      case ExportRowKind::failed: {
        rowLayout->addWidget(captionSymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                                exportFailureText(exportCopy), &system_colors::orange,
                                                QStringLiteral("audiobookExportFailed"), row));
        break;
      }
      case ExportRowKind::none:
        delete row;
        row = nullptr;
        break;
    }
    if (row) runPanel_->addWidget(row);
  }

  auto* itemsScroll = new QScrollArea(host);
  itemsScroll->setMaximumHeight(140);
  itemsScroll->setWidgetResizable(true);
  itemsScroll->setFrameShape(QFrame::NoFrame);
  auto* items = new QWidget(itemsScroll);
  auto* itemsLayout = new QVBoxLayout(items);
  itemsLayout->setContentsMargins(0, 0, 0, 0);
  itemsLayout->addStretch(1);
  itemsScroll->setWidget(items);
  clearScrollBackground(*itemsScroll);
  runPanel_->addWidget(itemsScroll);
  // The item rows are built as the list is scrolled to them.
  const auto buildItem = [this, items](qsizetype index) -> QWidget* {
    const auto& run = model_.run();
    if (!run || index >= run->items.size()) return nullptr;
    const core::BookRunItem item = run->items[index];
    auto* row = new QWidget(items);
    row->setObjectName(QStringLiteral("audiobookRunItem"));
    row->setProperty("itemShape", runItemShape(item));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    // The number in fixed-width digits, so the state texts line up.
    auto* number = plainTextLabel(QString::number(item.ordinal + 1), row, false);
    QFont digits = number->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    number->setFont(digits);
    rowLayout->addWidget(number);
    auto* state = plainTextLabel(
        localizedString(QStringLiteral("speech.audiobook.v2.state.") + item.state), row, false);
    state->setObjectName(QStringLiteral("audiobookRunItemState"));
    rowLayout->addWidget(state);
    if (item.errorJSON) {
      // The engine's text unchanged, cut at the end of its second line.
      auto* error = new ElidingLabel(*item.errorJSON, row);
      error->setObjectName(QStringLiteral("audiobookRunItemError"));
      error->setTextFormat(Qt::PlainText);
      error->setMaximumLineCount(2);
      setLookTextColor(*error, &system_colors::red);
      error->setFont(kitFont(error->font(), 10, QFont::Normal));
      rowLayout->addWidget(error, 1);
    }
    rowLayout->addStretch(1);
    if (item.audioPath) {
      const QString path = *item.audioPath;
      const qint64 ordinal = item.ordinal;
      auto* playItem = audiobookButton(lookup("speech.action.play"), row);
      auto* takes = audiobookButton(lookup("speech.audiobook.v2.takes"), row);
      takes->setObjectName(QStringLiteral("audiobookTakesButton"));
      connect(playItem, &QAbstractButton::clicked, this, [this, path] {
        playback_.toggleAudioArtifact(path, model_.book() ? model_.book()->title : QString(), true);
      });
      connect(takes, &QAbstractButton::clicked, this,
              [this, ordinal] { startDetached(model_.loadTakes(ordinal)); });
      rowLayout->addWidget(playItem);
      rowLayout->addWidget(takes);
    }
    return row;
  };
  auto* lazy = new LazyRows(*itemsScroll, *itemsLayout, buildItem);
  lazy->reset(record.items.size());
  // The item rows built so far take the states of the page the poll brought.
  runPanelUpdates_.push_back([this, lazy] {
    lazy->refresh([this](qsizetype index, QWidget& row) {
      const core::BookRunItem& item = model_.run()->items[index];
      if (row.property("itemShape").toString() != runItemShape(item)) return false;
      if (auto* state = row.findChild<QLabel*>(QStringLiteral("audiobookRunItemState")))
        state->setText(localizedString(QStringLiteral("speech.audiobook.v2.state.") + item.state));
      return true;
    });
  });
  for (const auto& update : runPanelUpdates_) update();
}

// --- Members other parts use ---

bool DurableAudiobookView::hasNextChapter() const {
  return app::hasNextChapter(model_.chapters(), model_.chapter());
}

std::optional<qint64> DurableAudiobookView::suggestedSplitOffset() const {
  return app::suggestedSplitOffset(model_.text(), editorSelection);
}

// --- Lifecycle ---

void DurableAudiobookView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  shown_ = true;
  startConnect();
}

void DurableAudiobookView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!shown_) return;
  shown_ = false;
  connect_.cancel();
  startDetached(leaveTask());
}

void DurableAudiobookView::startConnect() {
  connectedURL_ = speech_.state().baseURL;
  const QUrl url = connectedURL_;
  connect_.start([this, url](core::CancelToken token) { return connectTask(url, token); });
}

QCoro::Task<void> DurableAudiobookView::connectTask(QUrl url, core::CancelToken token) {
  if (token.isCancelled()) co_return;
  const QPointer<DurableAudiobookView> self(this);
  const QPointer<core::AudiobookWorkspaceModel> model(&model_);
  co_await model_.connect(url);
  // The connect ends by starting the model's polling: a screen that went away (or connects
  // elsewhere) meanwhile leaves no polling behind.
  if (token.isCancelled() && model && (!self || !self->shown_)) model->suspend();
}

QCoro::Task<void> DurableAudiobookView::leaveTask() {
  const QPointer<DurableAudiobookView> self(this);
  const QPointer<core::AudiobookWorkspaceModel> model(&model_);
  co_await model_.save();
  // Shown again while the save ran: the polling the new showing started stays.
  if (model && (!self || !self->shown_)) model->suspend();
}

QCoro::Task<void> DurableAudiobookView::copySettingsTask() {
  const core::SpeechGenerationRequestSnapshot snapshot =
      speech_.currentSpeechGenerationRequestSnapshot(QStringLiteral("Audio"), std::nullopt);
  co_await model_.copySettings(snapshot);
}

QCoro::Task<void> DurableAudiobookView::playContinuousTask() {
  QPointer<DurableAudiobookView> self(this);
  const QList<core::BookPlaybackItem> items = co_await model_.playbackItems();
  if (self) playback_.playAudioArtifactQueue(items);
}

// --- View state ---

void DurableAudiobookView::setCreatingBook(bool value) {
  creatingBook_ = value;
  if (value)
    showCreationSheet(true);
  else if (creationSheet_ && !creatingChapter_)
    creationSheet_->close();
}

void DurableAudiobookView::setCreatingChapter(bool value) {
  creatingChapter_ = value;
  if (value)
    showCreationSheet(false);
  else if (creationSheet_ && !creatingBook_)
    creationSheet_->close();
}

void DurableAudiobookView::setRenamingBook(std::optional<QString> bookID, QString title) {
  renamingBookID_ = std::move(bookID);
  renameBookTitle = std::move(title);
  if (renamingBookID_)
    showRenameSheet();
  else if (renameSheet_)
    renameSheet_->close();
}

void DurableAudiobookView::setDeletingBookID(std::optional<QString> bookID) {
  deletingBookID_ = std::move(bookID);
  if (!deletingBookID_) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.delete_book_warning"),
      QStringLiteral("speech.audiobook.delete_book"), true,
      [this] {
        if (!deletingBookID_) return;
        const QString id = *deletingBookID_;
        deletingBookID_.reset();
        startDetached(model_.deleteBook(id));
      },
      [this] { deletingBookID_.reset(); });
}

void DurableAudiobookView::openSplitSheet() {
  splitTitle = lookup("speech.audiobook.v2.split_default_title");
  splittingChapter_ = true;
  showSplitSheet();
}

void DurableAudiobookView::setReloadConfirmation(bool value) {
  reloadConfirmation_ = value;
  if (!value) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.reload_warning"),
      QStringLiteral("speech.audiobook.v2.reload"), true,
      [this] { startDetached(model_.reloadChapter()); }, [this] { reloadConfirmation_ = false; });
}

void DurableAudiobookView::setMergeConfirmation(bool value) {
  mergeConfirmation_ = value;
  if (!value) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.merge_warning"),
      QStringLiteral("speech.audiobook.v2.merge_next"), false,
      [this] { startDetached(model_.mergeCurrentWithNext()); },
      [this] { mergeConfirmation_ = false; });
}

void DurableAudiobookView::setDeleteConfirmation(bool value) {
  deleteConfirmation_ = value;
  if (!value) return;
  confirmation(
      QStringLiteral("speech.audiobook.v2.delete_warning"),
      QStringLiteral("speech.audiobook.v2.delete_chapter"), true,
      [this] { startDetached(model_.deleteCurrentChapter()); },
      [this] { deleteConfirmation_ = false; });
}

QMessageBox* DurableAudiobookView::confirmation(const QString& titleKey, const QString& buttonKey,
                                                bool destructive, std::function<void()> accept,
                                                std::function<void()> closed) {
  if (dialog_) dialog_->close();
  auto* box = new QMessageBox(this);
  box->setObjectName(QStringLiteral("audiobookConfirmation"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setTextFormat(Qt::PlainText);
  box->setText(localizedString(titleKey));
  auto* yes = box->addButton(localizedString(buttonKey),
                             destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
  yes->setObjectName(QStringLiteral("confirm"));
  box->addButton(QMessageBox::Cancel);
  connect(box, &QMessageBox::buttonClicked, this, [box, yes, accept](QAbstractButton* clicked) {
    if (clicked == yes) accept();
    Q_UNUSED(box);
  });
  connect(box, &QObject::destroyed, this, [closed] { closed(); });
  dialog_ = box;
  box->open();
  return box;
}

QDialog* DurableAudiobookView::activeSheet() const {
  for (QDialog* sheet :
       {creationSheet_.data(), renameSheet_.data(), splitSheet_.data(), importSheet_.data(),
        planSheet_.data(), takesSheet_.data(), static_cast<QDialog*>(dialog_.data())})
    if (sheet) return sheet;
  return nullptr;
}

QDialog* DurableAudiobookView::makeSheet(const QString& objectName, int width, int height) {
  QDialog* sheet = makeSheetDialog(this, objectName);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // The sheet is `width` wide, and `height` high when one is given.
  if (height > 0)
    sheet->setFixedSize(width, height);
  else
    sheet->setFixedWidth(width);
  return sheet;
}

void DurableAudiobookView::showCreationSheet(bool isBook) {
  if (creationSheet_) {
    creationSheet_->disconnect(this);
    creationSheet_->close();
  }
  QDialog* sheet = makeSheet(QStringLiteral("audiobookCreationSheet"), 360);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* heading =
      kitTextLabel(lookup(isBook ? "speech.audiobook.new_book" : "speech.audiobook.v2.add_chapter"),
                   kBodyTextSize, QFont::DemiBold, currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  heading->setAlignment(Qt::AlignHCenter);
  layout->addWidget(heading);
  auto* field = titleField(isBook ? QStringLiteral("speech.audiobook.book_title")
                                  : QStringLiteral("speech.audiobook.chapter_title"),
                           newTitle, sheet);
  field->setObjectName(QStringLiteral("title"));
  layout->addWidget(field);
  auto* row = new QHBoxLayout();
  auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* create =
      audiobookButton(lookup("speech.audiobook.action.create"), sheet, {}, PillStyle::primary);
  create->setObjectName(QStringLiteral("create"));
  create->setEnabled(!trimmedTitle(newTitle).isEmpty());
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(create);
  layout->addLayout(row);
  connect(field, &QLineEdit::textChanged, sheet, [this, create](const QString& text) {
    newTitle = text;
    create->setEnabled(!trimmedTitle(text).isEmpty());
  });
  connect(cancel, &QAbstractButton::clicked, sheet, [this] {
    newTitle.clear();
    creatingBook_ = creatingChapter_ = false;
    if (creationSheet_) creationSheet_->close();
  });
  connect(create, &QAbstractButton::clicked, sheet, [this, isBook] {
    const QString title = trimmedTitle(newTitle);
    if (title.isEmpty()) return;
    creatingBook_ = creatingChapter_ = false;
    newTitle.clear();
    if (creationSheet_) creationSheet_->close();
    if (isBook)
      startDetached(model_.createBook(title));
    else
      startDetached(model_.addChapter(title));
  });
  // Closed by the user: only its own flag clears (the typed title stays).
  connect(sheet, &QDialog::finished, this, [this, isBook] {
    if (isBook)
      creatingBook_ = false;
    else
      creatingChapter_ = false;
  });
  creationSheet_ = sheet;
  sheet->open();
}

void DurableAudiobookView::showRenameSheet() {
  if (renameSheet_) renameSheet_->close();
  QDialog* sheet = makeSheet(QStringLiteral("audiobookRenameSheet"), 370);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(22, 22, 22, 22);
  layout->setSpacing(16);
  auto* heading =
      kitTextLabel(lookup("speech.audiobook.rename_book"), 20, QFont::Bold, currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  layout->addWidget(heading);
  auto* field = titleField(QStringLiteral("speech.audiobook.book_title"), renameBookTitle, sheet);
  field->setObjectName(QStringLiteral("title"));
  layout->addWidget(field);
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* save =
      audiobookButton(lookup("speech.audiobook.action.save"), sheet, {}, PillStyle::primary);
  save->setObjectName(QStringLiteral("save"));
  save->setEnabled(!trimmedTitle(renameBookTitle).isEmpty());
  row->addWidget(cancel);
  row->addWidget(save);
  layout->addLayout(row);
  connect(field, &QLineEdit::textChanged, sheet, [this, save](const QString& text) {
    renameBookTitle = text;
    save->setEnabled(!trimmedTitle(text).isEmpty());
  });
  connect(cancel, &QAbstractButton::clicked, sheet,
          [this] { setRenamingBook(std::nullopt, QString()); });
  connect(save, &QAbstractButton::clicked, sheet, [this] {
    if (!renamingBookID_) return;
    const QString id = *renamingBookID_;
    const QString title = trimmedTitle(renameBookTitle);
    if (title.isEmpty()) return;
    setRenamingBook(std::nullopt, QString());
    startDetached(model_.renameBook(id, title));
  });
  connect(sheet, &QDialog::finished, this, [this] {
    renamingBookID_.reset();
    renameBookTitle.clear();
  });
  renameSheet_ = sheet;
  sheet->open();
}

void DurableAudiobookView::showSplitSheet() {
  if (splitSheet_) splitSheet_->close();
  QDialog* sheet = makeSheet(QStringLiteral("audiobookSplitSheet"), 430);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(14);
  auto* heading = kitTextLabel(lookup("speech.audiobook.v2.split"), kBodyTextSize,
                               QFont::DemiBold, currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  layout->addWidget(heading);
  auto* body = kitTextLabel(lookup("speech.audiobook.v2.split_body"), 10, QFont::Normal,
                            currentMutedText(), sheet, true);
  setLookTextColor(*body, currentMutedText);
  layout->addWidget(body);
  auto* field = titleField(QStringLiteral("speech.audiobook.chapter_title"), splitTitle, sheet);
  field->setObjectName(QStringLiteral("title"));
  layout->addWidget(field);
  auto* row = new QHBoxLayout();
  auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), sheet);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* split = audiobookButton(lookup("speech.audiobook.v2.split"), sheet, {}, PillStyle::primary);
  split->setObjectName(QStringLiteral("split"));
  const auto enable = [this, split] {
    split->setEnabled(!trimmedTitle(splitTitle).isEmpty() && suggestedSplitOffset().has_value());
  };
  enable();
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(split);
  layout->addLayout(row);
  connect(field, &QLineEdit::textChanged, sheet, [this, enable](const QString& text) {
    splitTitle = text;
    enable();
  });
  connect(cancel, &QAbstractButton::clicked, sheet, [this] {
    splittingChapter_ = false;
    if (splitSheet_) splitSheet_->close();
  });
  connect(split, &QAbstractButton::clicked, sheet, [this] {
    const auto offset = suggestedSplitOffset();
    if (!offset) return;
    const QString title = trimmedTitle(splitTitle);
    if (title.isEmpty()) return;
    splittingChapter_ = false;
    if (splitSheet_) splitSheet_->close();
    startDetached(model_.splitCurrentChapter(title, *offset));
  });
  connect(sheet, &QDialog::finished, this, [this] { splittingChapter_ = false; });
  splitSheet_ = sheet;
  sheet->open();
}

void DurableAudiobookView::syncPlanSheet() {
  const auto& plan = model_.plan();
  if (!plan) {
    if (planSheet_) {
      planSheet_->disconnect(this);
      planSheet_->close();
    }
    planError_ = nullptr;
    planButtons_ = nullptr;
    return;
  }
  if (planSheet_) planSheet_->disconnect(this), planSheet_->close();
  QDialog* sheet = makeSheet(QStringLiteral("audiobookPlanSheet"), 420);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);
  auto* confirm = kitTextLabel(lookup("speech.audiobook.v2.confirm"), kBodyTextSize,
                               QFont::DemiBold, currentStrongText(), sheet);
  layout->addWidget(confirm);
  // Strong and muted texts of the sheet, recoloured when the appearance changes while it is open.
  QList<QLabel*> strong{confirm};
  QList<QLabel*> muted;
  layout->addWidget(plainTextLabel(model_.settingsSummary(), sheet, true));
  auto* note = plainTextLabel(lookup("speech.audiobook.v2.plan_note"), sheet, false);
  note->setWordWrap(true);
  layout->addWidget(note);
  if (plan->forceRegenerate.value_or(false)) {
    auto* force = plainTextLabel(lookup("speech.audiobook.v2.force_note"), sheet, false);
    force->setObjectName(QStringLiteral("forceNote"));
    force->setFont(kitFont(force->font(), 10, QFont::Normal));
    setLookTextColor(*force, system_colors::orange);
    layout->addWidget(force);
  }
  auto* cards = new QHBoxLayout();
  cards->setSpacing(8);
  const std::array<std::pair<qint64, const char*>, 3> totals{
      std::pair{plan->segments, "speech.audiobook.v2.plan_total"},
      std::pair{plan->reusableSegments, "speech.audiobook.v2.plan_reusable"},
      std::pair{plan->generateSegments, "speech.audiobook.v2.plan_generate"}};
  // Each total on a card of radius 14 with a faint outline and the default soft shadow.
  PanelStyle cardStyle{.cornerRadius = 14,
                       .fill = std::nullopt,
                       .strokeOpacity = 0.08,
                       .shadowOpacity = std::nullopt,
                       .shadowRadius = 24,
                       .shadowYOffset = 14};
  for (const auto& [value, key] : totals) {
    auto* card = new AppShellPanel(cardStyle, sheet);
    card->setObjectName(QStringLiteral("audiobookPlanTotal"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    auto* number =
        kitTextLabel(QString::number(value), 17, QFont::DemiBold, currentStrongText(), card);
    // Qt 6.4 has no font-feature setting, so the digits keep the face's own widths.
    column->addWidget(number);
    auto* caption = kitTextLabel(localizedPlural(QString::fromLatin1(key), value), 10,
                                 QFont::Normal, currentMutedText(), card);
    caption->setObjectName(QStringLiteral("audiobookPlanTotalCaption"));
    column->addWidget(caption);
    strong.append(number);
    muted.append(caption);
    cards->addWidget(card, 1);
  }
  layout->addLayout(cards);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, sheet, [strong, muted] {
    for (QLabel* label : strong) setTextColor(*label, currentStrongText());
    for (QLabel* label : muted) setTextColor(*label, currentMutedText());
  });
  planError_ = plainTextLabel(model_.error().value_or(QString()), sheet, false);
  planError_->setObjectName(QStringLiteral("planError"));
  setLookTextColor(*planError_, system_colors::red);
  planError_->setWordWrap(true);
  planError_->setVisible(model_.error().has_value());
  layout->addWidget(planError_);
  planButtons_ = new QWidget(sheet);
  auto* row = new QHBoxLayout(planButtons_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), planButtons_);
  cancel->setObjectName(QStringLiteral("cancel"));
  auto* start =
      audiobookButton(lookup("speech.audiobook.v2.start"), planButtons_, {}, PillStyle::primary);
  start->setObjectName(QStringLiteral("start"));
  row->addWidget(cancel);
  row->addStretch(1);
  row->addWidget(start);
  planButtons_->setEnabled(!model_.busy());
  layout->addWidget(planButtons_);
  connect(cancel, &QAbstractButton::clicked, this, [this] { model_.dismissPlan(); });
  connect(start, &QAbstractButton::clicked, this, [this] { startDetached(model_.start()); });
  connect(sheet, &QDialog::finished, this, [this] {
    planError_ = nullptr;
    planButtons_ = nullptr;
    if (model_.plan()) model_.dismissPlan();
  });
  planSheet_ = sheet;
  sheet->open();
}

void DurableAudiobookView::syncTakesSheet() {
  const auto& takes = model_.takes();
  if (!takes) {
    if (takesSheet_) {
      takesSheet_->disconnect(this);
      takesSheet_->close();
    }
    takesList_ = nullptr;
    return;
  }
  if (!takesSheet_) {
    QDialog* sheet = makeSheet(QStringLiteral("audiobookTakesSheet"), 460, 430);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(14);
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    auto* title = kitTextLabel(lookup("speech.audiobook.v2.takes_title"), 17, QFont::DemiBold,
                               currentStrongText(), sheet);
    auto* body = kitTextLabel(lookup("speech.audiobook.v2.takes_body"), 10, QFont::Normal,
                              currentMutedText(), sheet);
    titles->addWidget(title);
    titles->addWidget(body);
    // The header and the rows' marks take an appearance chosen while the sheet is open.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, sheet, [this, title, body] {
      setTextColor(*title, currentStrongText());
      setTextColor(*body, currentMutedText());
      fillTakesSheet();
    });
    header->addLayout(titles);
    header->addStretch(1);
    auto* close = audiobookButton(lookup("speech.action.close"), sheet);
    close->setObjectName(QStringLiteral("close"));
    header->addWidget(close);
    layout->addLayout(header);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    takesList_ = new QVBoxLayout(list);
    takesList_->setContentsMargins(0, 0, 0, 0);
    takesList_->setSpacing(8);
    takesList_->addStretch(1);
    scroll->setWidget(list);
    // The rows are built as the list is scrolled to them.
    takesRows_ = new LazyRows(*scroll, *takesList_, [this](qsizetype k) { return buildTakeRow(k); });
    layout->addWidget(scroll, 1);
    connect(close, &QAbstractButton::clicked, this, [this] { model_.dismissTakes(); });
    connect(sheet, &QDialog::finished, this, [this] {
      takesList_ = nullptr;
      if (model_.takes()) model_.dismissTakes();
    });
    takesSheet_ = sheet;
    sheet->open();
  }
  fillTakesSheet();
}

void DurableAudiobookView::fillTakesSheet() {
  if (!takesRows_ || !model_.takes()) return;
  static_cast<LazyRows*>(takesRows_.data())->reset(model_.takes()->data.size());
}

QWidget* DurableAudiobookView::buildTakeRow(qsizetype k) {
  if (!takesList_ || !model_.takes() || k >= model_.takes()->data.size()) return nullptr;
  const core::BookTakeList& takes = *model_.takes();
  const qsizetype count = takes.data.size();
  const auto& take = takes.data[k];
  PanelStyle panel{.cornerRadius = 14,
                   .fill = std::nullopt,
                   .strokeOpacity = 0.08,
                   .shadowOpacity = std::nullopt,
                   .shadowRadius = 24,
                   .shadowYOffset = 14};
  auto* row = new AppShellPanel(panel, takesList_->parentWidget());
  row->setObjectName(QStringLiteral("audiobookTakeRow"));
  row->setProperty("takeID", take.id);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(12);
  auto* mark = new QLabel(row);
  mark->setObjectName(QStringLiteral("mark"));
  mark->setProperty("symbol", take.selected ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("circle"));
  const QColor tint = take.selected ? system_colors::green() : currentMutedText();
  mark->setProperty("tint", tint);
  mark->setPixmap(symbolPixmap(mark->property("symbol").toString(), 16, tint, QFont::Normal));
  layout->addWidget(mark);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* number = plainTextLabel(formatText(lookup("speech.audiobook.v2.take_number"),
                                           {FormatArgument(static_cast<long long>(count - k))}),
                                row, false);
  number->setFont(kitFont(number->font(), 13, QFont::DemiBold));
  number->setObjectName(QStringLiteral("number"));
  texts->addWidget(number);
  if (take.durationSeconds)
    texts->addWidget(kitTextLabel(
        localizedFormat(QStringLiteral("format.duration.seconds"), *take.durationSeconds), 10,
        QFont::Normal, currentMutedText(), row));
  layout->addLayout(texts);
  layout->addStretch(1);
  auto* play = audiobookIconButton(QStringLiteral("play.fill"), row, OndaraHoverShape::circle());
  play->setObjectName(QStringLiteral("play"));
  play->setFixedSize(28, 28);
  const QString path = take.audioPath;
  connect(play, &QToolButton::clicked, this, [this, path] {
    playback_.toggleAudioArtifact(
        path, model_.book() ? model_.book()->title : lookup("speech.audiobook.v2.takes_title"),
        true);
  });
  layout->addWidget(play);
  if (!take.selected) {
    auto* use =
        audiobookButton(lookup("speech.audiobook.v2.use_take"), row, {}, PillStyle::primary);
    use->setObjectName(QStringLiteral("useTake"));
    const qint64 ordinal = takes.ordinal;
    const QString id = take.id;
    connect(use, &QAbstractButton::clicked, this,
            [this, ordinal, id] { startDetached(model_.selectTake(ordinal, id)); });
    layout->addWidget(use);
  }
  return row;
}

// --- Import ---

void DurableAudiobookView::chooseImportFile() {
  core::OpenPanelPresenter& panel = openPanel_ ? *openPanel_ : openPanelPresenter();
  core::OpenPanelRequest request;
  request.allowsAudio = false;
  request.allowsVideo = false;
  request.namePatterns = {QStringLiteral("*.txt"), QStringLiteral("*.md"),
                          QStringLiteral("*.markdown"), QStringLiteral("*.epub")};
  const auto path = panel.runOpenPanel(request);
  if (!path || path->isEmpty()) return;
  startDetached(readImportFile(*path));
}

QCoro::Task<void> DurableAudiobookView::readImportFile(QString path) {
  QPointer<DurableAudiobookView> self(this);
  const QFileInfo info(path);
  if (info.isFile() && info.size() > audiobookImportByteLimit) {
    model_.setError(lookup("speech.audiobook.v2.import_too_large"));
    co_return;
  }
  // Read off the main thread (the future is a named local: no temporary lives across the
  // suspension); a file that grew past the limit meanwhile is refused too.
  QFuture<ImportRead> reading = QtConcurrent::run(&readImportBytes, path);
  const ImportRead read = co_await reading;
  if (!self) co_return;
  if (read.error) {
    model_.setError(*read.error);
    co_return;
  }
  if (read.data.size() > audiobookImportByteLimit) {
    model_.setError(lookup("speech.audiobook.v2.import_too_large"));
    co_return;
  }
  QByteArray data = read.data;
  const QString filename = info.fileName();
  co_await startImportPreview(std::move(data), filename);
}

QCoro::Task<void> DurableAudiobookView::startImportPreview(QByteArray data, QString filename) {
  QPointer<DurableAudiobookView> self(this);
  co_await model_.previewImport(std::move(data), std::move(filename));
  if (!self) co_return;
  const auto& preview = model_.importPreview();
  if (preview && !preview->chapters.isEmpty())
    selectedImportChapterID = preview->chapters.first().id;
  else
    selectedImportChapterID.reset();
  if (importSheet_) {
    fillImportSheet();
    fillImportEditor();
  }
}

void DurableAudiobookView::setImportChaptersIncluded(bool included) {
  auto preview = model_.importPreview();
  if (!preview) return;
  for (auto& chapter : preview->chapters) chapter.included = included;
  model_.setImportPreview(std::move(preview));
}

void DurableAudiobookView::syncImportSheet() {
  const auto& preview = model_.importPreview();
  if (!preview) {
    if (importSheet_) {
      importSheet_->disconnect(this);
      importSheet_->close();
    }
    importTitle_ = nullptr;
    importList_ = nullptr;
    return;
  }
  if (importSheet_) {
    // Edits come from the sheet itself: only the parts that follow them change.
    fillImportSheet();
    return;
  }
  QDialog* sheet = makeSheetDialog(this, QStringLiteral("audiobookImportSheet"));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // At least 760 by 520, growing with its content.
  sheet->setMinimumSize(760, 520);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(22, 22, 22, 22);
  layout->setSpacing(14);
  auto* heading = kitTextLabel(lookup("speech.audiobook.v2.import_review"), 17, QFont::DemiBold,
                               currentStrongText(), sheet);
  setLookTextColor(*heading, currentStrongText);
  layout->addWidget(heading);
  auto* titleRow = new QHBoxLayout();
  importTitle_ = titleField(QStringLiteral("speech.audiobook.book_title"), preview->title, sheet);
  importTitle_->setObjectName(QStringLiteral("bookTitle"));
  importTotals_ = kitTextLabel(QString(), 10, QFont::Normal, currentMutedText(), sheet, false);
  importTotals_->setObjectName(QStringLiteral("totals"));
  setLookTextColor(*importTotals_, currentMutedText);
  titleRow->addWidget(importTitle_, 1);
  titleRow->addWidget(importTotals_);
  layout->addLayout(titleRow);
  connect(importTitle_, &QLineEdit::textEdited, this, [this](const QString& text) {
    auto copy = model_.importPreview();
    if (!copy) return;
    copy->title = text;
    model_.setImportPreview(std::move(copy));
  });
  auto* selection = new QWidget(sheet);
  selection->setObjectName(QStringLiteral("selectionRow"));
  auto* selectionLayout = new QHBoxLayout(selection);
  selectionLayout->setContentsMargins(0, 0, 0, 0);
  selectionLayout->setSpacing(10);
  // The bordered pill at the small control size: 11 points, padded 10 by 6.
  PillLook small = pillLook(PillStyle::secondary);
  small.textPoints = 11;
  small.horizontalPadding = 10;
  small.verticalPadding = 6;
  const auto smallButton = [&](const char* key) {
    auto* button = new PillButton(PillStyle::secondary, small, QString(), QString(), selection);
    button->setText(lookup(key));
    return button;
  };
  auto* all = smallButton("speech.audiobook.v2.import_select_all");
  all->setObjectName(QStringLiteral("selectAll"));
  auto* none = smallButton("speech.audiobook.v2.import_deselect_all");
  none->setObjectName(QStringLiteral("deselectAll"));
  selectionLayout->addWidget(all);
  selectionLayout->addWidget(none);
  selectionLayout->addStretch(1);
  layout->addWidget(selection);
  connect(all, &QAbstractButton::clicked, this, [this] { setImportChaptersIncluded(true); });
  connect(none, &QAbstractButton::clicked, this, [this] { setImportChaptersIncluded(false); });
  auto* split = new QSplitter(Qt::Horizontal, sheet);
  auto* listScroll = new QScrollArea(split);
  listScroll->setWidgetResizable(true);
  listScroll->setFrameShape(QFrame::NoFrame);
  listScroll->setMinimumWidth(240);
  auto* list = new QWidget(listScroll);
  importList_ = new QVBoxLayout(list);
  importList_->setContentsMargins(0, 0, 0, 0);
  importList_->setSpacing(5);
  importList_->addStretch(1);
  listScroll->setWidget(list);
  // The chapter rows are built as the list is scrolled to them.
  importRowIDs_.clear();
  importRows_ =
      new LazyRows(*listScroll, *importList_, [this](qsizetype i) { return buildImportRow(i); });
  split->addWidget(listScroll);
  importEditorHost_ = new QWidget(split);
  importEditorHost_->setMinimumWidth(420);
  auto* editorPane = new QVBoxLayout(importEditorHost_);
  editorPane->setContentsMargins(12, 0, 0, 0);
  editorPane->setSpacing(8);
  split->addWidget(importEditorHost_);
  // The list starts 280 wide; the editor takes the rest.
  split->setSizes({280, 1000});
  layout->addWidget(split, 1);
  for (const QString& key : importWarningKeys(preview->warnings)) {
    layout->addWidget(captionSymbolLabel(QStringLiteral("exclamationmark.triangle"),
                                         localizedString(key), &system_colors::orange,
                                         QStringLiteral("warning"), sheet));
  }
  auto* actions = new QWidget(sheet);
  actions->setObjectName(QStringLiteral("actionRow"));
  auto* actionLayout = new QHBoxLayout(actions);
  actionLayout->setContentsMargins(0, 0, 0, 0);
  auto* cancel = audiobookButton(lookup("speech.audiobook.action.cancel"), actions);
  cancel->setObjectName(QStringLiteral("cancel"));
  importCurrent_ = audiobookButton(lookup("speech.audiobook.v2.import_current"), actions);
  importCurrent_->setObjectName(QStringLiteral("importCurrent"));
  importNew_ =
      audiobookButton(lookup("speech.audiobook.v2.import_new"), actions, {}, PillStyle::primary);
  importNew_->setObjectName(QStringLiteral("importNew"));
  actionLayout->addWidget(cancel);
  actionLayout->addStretch(1);
  actionLayout->addWidget(importCurrent_);
  actionLayout->addWidget(importNew_);
  layout->addWidget(actions);
  connect(cancel, &QAbstractButton::clicked, this, [this] { model_.dismissImport(); });
  connect(importCurrent_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.applyImport(false)); });
  connect(importNew_, &QAbstractButton::clicked, this,
          [this] { startDetached(model_.applyImport(true)); });
  connect(sheet, &QDialog::finished, this, [this] {
    importTitle_ = nullptr;
    importList_ = nullptr;
    selectedImportChapterID.reset();
    if (model_.importPreview()) model_.dismissImport();
  });
  importSheet_ = sheet;
  fillImportSheet();
  fillImportEditor();
  sheet->open();
}

void DurableAudiobookView::fillImportSheet() {
  const auto& preview = model_.importPreview();
  if (!importSheet_ || !preview || !importList_) return;
  if (importTitle_->text() != preview->title) importTitle_->setText(preview->title);
  const ImportTotals totals = importTotals(*preview);
  // One text of the tables: the two counts, each followed by its word.
  importTotals_->setText(localizedFormat(
      QStringLiteral("%lld %@ \u00B7 %lld %@"), static_cast<long long>(totals.chapters),
      localizedPlural(QStringLiteral("speech.audiobook.v2.chapter_count"), totals.chapters),
      static_cast<long long>(totals.scalars),
      localizedPlural(QStringLiteral("speech.audiobook.v2.chars"), totals.scalars)));
  importSheet_->findChild<QWidget*>(QStringLiteral("selectionRow"))->setEnabled(!model_.busy());
  importSheet_->findChild<QWidget*>(QStringLiteral("actionRow"))->setEnabled(!model_.busy());
  importCurrent_->setVisible(model_.book().has_value());
  importCurrent_->setEnabled(totals.chapters > 0);
  importNew_->setEnabled(totals.chapters > 0);
  // The list: rebuilt only when its shape changed, so a field being typed in keeps focus.
  QList<QUuid> ids;
  for (const auto& chapter : preview->chapters) ids.append(chapter.id);
  auto* rows = static_cast<LazyRows*>(importRows_.data());
  if (!rows) return;
  if (ids != importRowIDs_) {
    importRowIDs_ = ids;
    rows->reset(ids.size());
    return;  // built rows are filled as they are built
  }
  for (qsizetype i = 0; i < rows->built(); ++i)
    if (QWidget* row = rows->row(i)) fillImportRow(*row, preview->chapters[i]);
}

QWidget* DurableAudiobookView::buildImportRow(qsizetype index) {
  const auto& preview = model_.importPreview();
  if (!importList_ || !preview || index >= preview->chapters.size()) return nullptr;
  const core::BookImportChapter& chapter = preview->chapters[index];
  auto* row = new QWidget(importList_->parentWidget());
  row->setObjectName(QStringLiteral("importChapterRow"));
  row->setProperty("chapterID", chapter.id);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(8, 8, 8, 8);
  // Whether the chapter is imported: a check box without a label, named by its chapter.
  auto* check = new QCheckBox(row);
  check->setObjectName(QStringLiteral("included"));
  check->setAccessibleName(chapter.title);
  pointingCursor(*check);
  auto* select = new AudiobookRowSelect(chapter.title, 13, row);
  select->setObjectName(QStringLiteral("select"));
  auto* selectLayout = new QHBoxLayout(select);
  selectLayout->setContentsMargins(0, 0, 0, 0);
  selectLayout->addWidget(select->titleLabel());
  select->titleLabel()->setFont(row->font());
  select->finish();
  rowLayout->addWidget(check);
  rowLayout->addWidget(select, 1);
  const QUuid id = chapter.id;
  connect(check, &QAbstractButton::toggled, this, [this, id](bool on) {
    auto copy = model_.importPreview();
    if (!copy) return;
    for (auto& entry : copy->chapters)
      if (entry.id == id) {
        if (entry.included == on) return;
        entry.included = on;
        model_.setImportPreview(std::move(copy));
        return;
      }
  });
  connect(select, &QAbstractButton::clicked, this, [this, id] {
    selectedImportChapterID = id;
    fillImportSheet();
    fillImportEditor();
  });
  fillImportRow(*row, chapter);
  return row;
}

void DurableAudiobookView::fillImportRow(QWidget& row, const core::BookImportChapter& chapter) {
  auto* check = row.findChild<QCheckBox*>(QStringLiteral("included"));
  if (check->isChecked() != chapter.included) {
    const QSignalBlocker blocker(check);
    check->setChecked(chapter.included);
  }
  auto* select = static_cast<AudiobookRowSelect*>(
      row.findChild<QAbstractButton*>(QStringLiteral("select")));
  if (select->title() != chapter.title) select->setTitle(chapter.title);
  const bool selected = selectedImportChapterID == chapter.id;
  row.setProperty("selected", selected);
  // The selected chapter sits on a faint wash of the platform's accent.
  const QColor wash = selected ? withOpacity(platformAccentColor(), 0.14) : QColor(Qt::transparent);
  setContinuousSurface(row, 8, wash, Qt::transparent);
}

void DurableAudiobookView::fillImportEditor() {
  if (!importEditorHost_) return;
  QLayout* layout = importEditorHost_->layout();
  deleteLayoutItemsLater(layout);
  const auto& preview = model_.importPreview();
  const core::BookImportChapter* chapter = nullptr;
  if (preview && selectedImportChapterID)
    for (const auto& entry : preview->chapters)
      if (entry.id == *selectedImportChapterID) chapter = &entry;
  if (!chapter) {
    layout->addWidget(placeholderBlock(QStringLiteral("doc.text"),
                                       lookup("speech.audiobook.v2.choose_chapter"), QString(),
                                       importEditorHost_));
    return;
  }
  const QUuid id = chapter->id;
  auto* title = titleField(QStringLiteral("speech.audiobook.chapter_title"), chapter->title,
                           importEditorHost_);
  title->setObjectName(QStringLiteral("chapterTitle"));
  auto* text = new QPlainTextEdit(chapter->text, importEditorHost_);
  text->setObjectName(QStringLiteral("chapterText"));
  layout->addWidget(title);
  layout->addWidget(text);
  const auto write = [this, id](const std::function<void(core::BookImportChapter&)>& change) {
    auto copy = model_.importPreview();
    if (!copy) return;
    for (auto& entry : copy->chapters)
      if (entry.id == id) {
        change(entry);
        model_.setImportPreview(std::move(copy));
        return;
      }
  };
  connect(title, &QLineEdit::textEdited, this, [write](const QString& value) {
    write([&value](core::BookImportChapter& entry) { entry.title = value; });
  });
  connect(text, &QPlainTextEdit::textChanged, this, [write, text] {
    const QString value = text->toPlainText();
    write([&value](core::BookImportChapter& entry) { entry.text = value; });
  });
}

// --- Export ---

void DurableAudiobookView::saveExport(const core::BookExportRecord& record) {
  core::SavePanelPresenter& panel = savePanel_ ? *savePanel_ : savePanelPresenter();
  if (auto error = saveExportFiles(record, model_.book(), panel)) model_.setError(*error);
}

}  // namespace ondara::app
