// The history screen's chrome: the section picker, the toolbar of the list sections and the
// request audit's bar, the section card with its refreshing indicator, and the pagination row.
#include <QButtonGroup>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/history/history_request_audit_section_view.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/progress_arc.hpp"
#include "app/ui_kit/scroll_chrome.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app {

namespace {

QPushButton* toolButton(const QString& name, const QString& symbol, const QString& text,
                        QWidget* parent, std::function<void()> action,
                        std::function<QColor()> tint = {}) {
  // A symbol without a drawing on this system gives way to its text.
  const bool drawn =
      symbol.isEmpty() || !symbolPixmap(symbol, 14, Qt::black, QFont::DemiBold).isNull();
  auto* button = overlay::flatButton(symbol, text, std::move(action), parent, std::move(tint));
  button->setObjectName(name);
  if (!drawn && text.isEmpty()) button->setProperty("needsText", true);
  // A button showing only its symbol is named by the text of its name.
  if (text.isEmpty() && !symbol.isEmpty()) nameSymbolButton(*button, localizedString(name));
  return button;
}

// A group of segment buttons side by side: 4 inside, the ink at 0.04 within an outline of the
// ink at 0.08, radius 8.
void styleSegmentGroup(QFrame& group) {
  group.setStyleSheet(
      QStringLiteral("QFrame#historySegmentGroup { border: 1px solid transparent; }"));
  setContinuousSurface(group, 8, currentInk(0.04), currentInk(0.08));
}

QFrame* segmentGroup(QWidget* parent) {
  auto* group = new QFrame(parent);
  group->setObjectName(QStringLiteral("historySegmentGroup"));
  styleSegmentGroup(*group);
  auto* row = new QHBoxLayout(group);
  row->setContentsMargins(4, 4, 4, 4);
  row->setSpacing(0);
  return group;
}

// A segment of a group: clear with `rest` while not chosen, white on the accent at
// `chosenOpacity` while chosen (checked); the symbol follows the same two colours.
void useSegmentLook(QPushButton& button, const QString& symbol, const QColor& rest,
                    double chosenOpacity, const QString& padding) {
  button.setCheckable(true);
  if (!symbol.isEmpty()) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, 12, rest, QFont::DemiBold), QIcon::Normal, QIcon::Off);
    icon.addPixmap(symbolPixmap(symbol, 12, Qt::white, QFont::DemiBold), QIcon::Normal, QIcon::On);
    button.setIcon(icon);
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; "
                                      "border: none; padding: %2; }"
                                      "QPushButton:checked { color: white; }")
                           .arg(styleSheetColor(rest), padding));
  const QColor chosen = withOpacity(overlay::accent(), chosenOpacity);
  setContinuousSurface(button, 8, [chosen](const QWidget& widget) {
    const auto* shown = qobject_cast<const QAbstractButton*>(&widget);
    return SurfaceColors{shown && shown->isChecked() ? chosen : QColor(Qt::transparent),
                         Qt::transparent};
  });
}

// A toolbar action: the text and symbol at 12 semibold in `tint` at 0.95 within an outline of the
// tint at 0.28; while disabled the ink at 0.35 within the ink at 0.05.
void useToolbarActionLook(QPushButton& button, const QColor& tint) {
  button.setFont(kitFont(button.font(), 12, QFont::DemiBold));
  const QString symbol = button.property("symbol").toString();
  if (!symbol.isEmpty() && !symbolPixmap(symbol, 12, Qt::black, QFont::DemiBold).isNull()) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, 12, withOpacity(tint, 0.95), QFont::DemiBold),
                   QIcon::Normal);
    icon.addPixmap(symbolPixmap(symbol, 12, currentInk(0.35), QFont::DemiBold), QIcon::Disabled);
    button.setIcon(icon);
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid "
                     "transparent; padding: 9px 13px; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(styleSheetColor(withOpacity(tint, 0.95)), styleSheetColor(currentInk(0.35))));
  const QColor fill = currentInk(0.04);
  const QColor stroke = withOpacity(tint, 0.28);
  const QColor disabledStroke = currentInk(0.05);
  setContinuousSurface(button, 8, [fill, stroke, disabledStroke](const QWidget& widget) {
    return SurfaceColors{fill, widget.isEnabled() ? stroke : disabledStroke};
  });
}

// The refresh and select buttons: the ink at 0.05 within the ink at 0.08, radius 8.
void useToolbarBoxLook(QPushButton& button, const QString& padding) {
  button.setFont(kitFont(button.font(), 12, QFont::DemiBold));
  const QString symbol = button.property("symbol").toString();
  if (!symbol.isEmpty() && !symbolPixmap(symbol, 12, Qt::black, QFont::DemiBold).isNull()) {
    button.setIcon(QIcon(symbolPixmap(symbol, 12, currentInk(0.9), QFont::DemiBold)));
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; "
                                      "border: 1px solid transparent; padding: %2; }")
                           .arg(styleSheetColor(currentInk(0.9)), padding));
  setContinuousSurface(button, 8, currentInk(0.05), currentInk(0.08));
}

// A page button: the symbol and text at 12 semibold in the ink at 0.9, at 0.35 while disabled, on
// the ink at 0.04 within an outline of the ink at 0.08, radius 8, with the kit hover.
void usePageButtonLook(QPushButton& button, const QString& symbol) {
  button.setFont(kitFont(button.font(), 12, QFont::DemiBold));
  if (!symbolPixmap(symbol, 12, Qt::black, QFont::DemiBold).isNull()) {
    QIcon icon;
    icon.addPixmap(symbolPixmap(symbol, 12, currentInk(0.9), QFont::DemiBold), QIcon::Normal);
    icon.addPixmap(symbolPixmap(symbol, 12, currentInk(0.35), QFont::DemiBold), QIcon::Disabled);
    button.setIcon(icon);
    button.setIconSize(QSize(12, 12));
  }
  button.setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; color: %1; "
                     "border: 1px solid transparent; padding: 7px 11px; }"
                     "QPushButton:disabled { color: %2; }")
          .arg(styleSheetColor(currentInk(0.9)), styleSheetColor(currentInk(0.35))));
  setContinuousSurface(button, 8, currentInk(0.04), currentInk(0.08));
}

// The search field: the magnifier in the secondary tone, 8 before a plain field of 13 medium,
// padded 14 by 11 (inside the 1-point outline), on the ink at 0.04 within an outline of the ink at
// 0.07, radius 18.
QFrame* makeSearchBox(QWidget* parent, QLineEdit*& field) {
  auto* box = new QFrame(parent);
  box->setObjectName(QStringLiteral("history.search_box"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(13, 10, 13, 10);
  // QLineEdit keeps a fixed 2-pixel margin before its text (a platform constant): 8 less that.
  row->setSpacing(6);
  auto* magnifier = new QLabel(box);
  magnifier->setObjectName(QStringLiteral("history.search_symbol"));
  row->addWidget(magnifier, 0, Qt::AlignVCenter);
  field = new QLineEdit(box);
  field->setObjectName(QStringLiteral("history.search"));
  field->setPlaceholderText(localizedString(QStringLiteral("history.search")));
  field->setFrame(false);
  field->setFont(kitFont(field->font(), 13, QFont::Medium));
  row->addWidget(field, 1, Qt::AlignVCenter);
  followLook(*box, [box, magnifier, field] {
    box->setStyleSheet(
        QStringLiteral("QFrame#history\\.search_box { border: 1px solid transparent; }"));
    setContinuousSurface(*box, 18, currentInk(0.04), currentInk(0.07));
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0px; "
                       "color: %1; }")
            .arg(styleSheetColor(tones::strongText(currentColorScheme()))));
    magnifier->setPixmap(symbolPixmap(QStringLiteral("magnifyingglass"), 13,
                                      overlay::secondaryColor(), QFont::Normal));
  });
  return box;
}

// The section card's fill: white at 0.46 in the light scheme, the ink at 0.02 in the dark one.
// Its outline lies over the content (SectionCardOutline).
void styleSectionCard(QFrame& card) {
  const bool light = AppearanceContext::shared().isLight();
  card.setStyleSheet(
      QStringLiteral("QFrame#history\\.section_card { border: 1px solid transparent; }"));
  setContinuousSurface(card, 18, light ? withOpacity(Qt::white, 0.46) : currentInk(0.02),
                       Qt::transparent);
}

// The section card's contents, clipped to its radius-18 shape. A widget mask has no
// antialiasing (platform limit): the contents' corners are cut on whole pixels, the card's own
// fill and outline stay smooth.
class SectionCardClip final : public QWidget {
 public:
  explicit SectionCardClip(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("history.section_clip"));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    setMask(QRegion(continuousRoundedRect(QRectF(rect()), 18).toFillPolygon().toPolygon()));
  }
};

// The section card's 1-point outline, drawn over the content: black at 0.08 × 0.38 in the light
// scheme, the ink at 0.08 in the dark one.
class SectionCardOutline final : public QWidget {
 public:
  explicit SectionCardOutline(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("history.section_outline"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnLookChange(*this);
  }
  static QColor color() {
    return AppearanceContext::shared().isLight() ? withOpacity(Qt::black, 0.08 * 0.38)
                                                 : currentInk(0.08);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18));
  }
};

// Shows or hides the refreshing indicator over the whole card: it grows from 0.96 about the
// centre while it fades in, and leaves as a picture shrinking to 0.96 while it fades out.
void showRefreshIndicator(QWidget& indicator, bool visible, int milliseconds) {
  QWidget* card = indicator.parentWidget();
  QLayout* cell = card ? card->layout() : nullptr;
  // The card's inside, the one cell of its layout (a layout just asked to lay out anew has no
  // place of its own until it has done so).
  const QRect place = cell ? card->contentsRect() : indicator.geometry();
  if (visible) {
    setVisibleFading(indicator, true, milliseconds, easeOutCurve());
    if (milliseconds <= 0 || !cell) return;
    auto* grow = new QPropertyAnimation(&indicator, "geometry", &indicator);
    markKitAnimation(*grow);
    grow->setDuration(milliseconds);
    grow->setEasingCurve(easeOutCurve());
    grow->setStartValue(scaledAboutCentre(place, 0.96));
    grow->setEndValue(place);
    // The card may have changed its size meanwhile: its layout places the indicator again.
    QObject::connect(grow, &QPropertyAnimation::finished, cell, [cell] { cell->invalidate(); });
    indicator.setGeometry(scaledAboutCentre(place, 0.96));
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    return;
  }
  if (milliseconds > 0 && card && indicator.isVisible() && !indicator.size().isEmpty()) {
    auto* picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("history.refreshing.leaving"));
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    picture->setScaledContents(true);
    picture->setPixmap(indicator.grab());
    picture->show();
    picture->raise();
    animateGeometry(*picture, indicator.geometry(), scaledAboutCentre(place, 0.96), milliseconds);
    fadeWidget(*picture, 0.0, milliseconds, FadeEnd::deleteLater, {}, easeOutCurve());
  }
  setVisibleFading(indicator, false, 0);
}

// The refreshing veil and its capsule in the scheme and accent shown.
void styleRefreshIndicator(QWidget& veil, QFrame& capsule) {
  const bool light = AppearanceContext::shared().isLight();
  setContinuousSurface(veil, 18, withOpacity(Qt::black, light ? 0.04 : 0.16), Qt::transparent);
  capsule.setStyleSheet(
      QStringLiteral("QFrame#history\\.refreshing\\.capsule { border: 1px solid transparent; }"));
  setContinuousSurface(capsule, kCapsuleRadius,
                       withOpacity(light ? QColor(Qt::white) : QColor(32, 38, 48), 0.96),
                       withOpacity(overlay::accent(), 0.22));
  if (auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(capsule.graphicsEffect()))
    shadow->setColor(withOpacity(Qt::black, light ? 0.08 : 0.22));
}

// A section tab: a segment whose label is the symbol and the title side by side, 7 apart, in
// `rest` while not chosen and white while chosen, padded 13 by 8.
void useTabLabel(QPushButton& tab, const QString& symbol, const QString& title,
                 const QColor& rest) {
  useSegmentLook(tab, QString(), rest, 0.92, QStringLiteral("0px"));
  tab.setText(QString());
  tab.setIcon(QIcon());
  tab.setAccessibleName(title);
  auto* icon = tab.findChild<QLabel*>(QStringLiteral("history.tab.symbol"));
  auto* text = tab.findChild<QLabel*>(QStringLiteral("history.tab.title"));
  if (!icon || !text) {
    auto* row = new QHBoxLayout(&tab);
    row->setContentsMargins(13, 8, 13, 8);
    row->setSpacing(7);
    icon = new QLabel(&tab);
    icon->setObjectName(QStringLiteral("history.tab.symbol"));
    text = plainTextLabel(title, &tab, false);
    text->setObjectName(QStringLiteral("history.tab.title"));
    // No rounded face ships with the platform's fonts (platform limit): the system font stands
    // for the rounded design.
    text->setFont(kitFont(text->font(), 13, QFont::DemiBold));
    for (QLabel* label : {icon, text}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    // The tab is at least as large as its label, following the label's font and text.
    row->setSizeConstraint(QLayout::SetMinimumSize);
  }
  const auto paint = [icon, text, symbol, rest](bool chosen) {
    const QColor color = chosen ? QColor(Qt::white) : rest;
    const QPixmap drawn = symbolPixmap(symbol, 12, color, QFont::DemiBold);
    icon->setPixmap(drawn);
    icon->setVisible(!drawn.isNull());
    setTextColor(*text, color);
  };
  paint(tab.isChecked());
  QObject::disconnect(&tab, &QPushButton::toggled, nullptr, nullptr);
  QObject::connect(&tab, &QPushButton::toggled, &tab, paint);
}

QColor restTabColor() {
  return AppearanceContext::shared().isLight() ? withOpacity(Qt::black, 0.7) : currentInk(0.66);
}

}  // namespace

void HistoryWorkspaceView::buildChrome() {
  auto& column = body();
  column.setSpacing(18);

  // The picker: the three list sections in one group, the request audit in its own.
  auto* picker = new QHBoxLayout;
  picker->setSpacing(10);
  QFrame* listGroup = segmentGroup(this);
  QFrame* auditGroup = segmentGroup(this);
  const QColor restTab = restTabColor();
  // Exclusive: a click on the chosen tab leaves it chosen.
  auto* tabGroup = new QButtonGroup(this);
  tabGroup->setExclusive(true);
  for (HistorySection section : allHistorySections()) {
    QFrame* group = section == HistorySection::requestAudit ? auditGroup : listGroup;
    auto* tab = toolButton(QStringLiteral("history.section.") + rawValue(section),
                           symbolName(section), localizedString(titleKey(section)), group,
                           [this, section] { selectSection(section); });
    useTabLabel(*tab, symbolName(section), localizedString(titleKey(section)), restTab);
    tabGroup->addButton(tab);
    sectionTabs_.append(tab);
    group->layout()->addWidget(tab);
  }
  picker->addWidget(listGroup);
  picker->addWidget(auditGroup);
  picker->addStretch(1);
  column.addLayout(picker);

  toolbar_ = new QWidget(this);
  auto* tools = new QHBoxLayout(toolbar_);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(12);
  QFrame* searchBox = makeSearchBox(toolbar_, search_);
  searchBox->setMaximumWidth(360);
  connect(search_, &QLineEdit::textEdited, this,
          [this](const QString& text) { setSearchText(text); });
  tools->addWidget(searchBox, 1);
  // A flexible space of at least 12 between two gaps of 12: Qt spaces only the widgets, so the
  // space holds all three.
  tools->addSpacerItem(new QSpacerItem(36 - 12, 0, QSizePolicy::MinimumExpanding));
  auto refreshAction = [this] { startDetached(refreshCurrentSection()); };
  refreshButtons_.append(toolButton(QStringLiteral("history.refresh"),
                                    QStringLiteral("arrow.clockwise"), QString(), toolbar_,
                                    refreshAction));
  useToolbarBoxLook(*refreshButtons_.last(), QStringLiteral("0px"));
  refreshButtons_.last()->setFixedSize(36, 36);
  tools->addWidget(refreshButtons_.last());
  selectButton_ = toolButton(QStringLiteral("history.select"), QString(), QString(), toolbar_,
                             [this] { toggleSelectionMode(); });
  selectButton_->setMinimumWidth(84);
  useToolbarBoxLook(*selectButton_, QStringLiteral("9px 13px"));  // 10/14 with the border
  tools->addWidget(selectButton_);
  listButton_ = toolButton(QStringLiteral("history.layout.list"), QStringLiteral("list.bullet"),
                           QString(), toolbar_, [this] { setLayoutMode(HistoryLayoutMode::list); });
  listButton_->setToolTip(localizedString(QStringLiteral("history.layout.list")));
  gridButton_ = toolButton(QStringLiteral("history.layout.grid"), QStringLiteral("square.grid.2x2"),
                           QString(), toolbar_, [this] { setLayoutMode(HistoryLayoutMode::grid); });
  gridButton_->setToolTip(localizedString(QStringLiteral("history.layout.grid")));
  QFrame* layoutGroup = segmentGroup(toolbar_);
  for (auto* button : {listButton_, gridButton_}) {
    useSegmentLook(
        *button,
        button == listButton_ ? QStringLiteral("list.bullet") : QStringLiteral("square.grid.2x2"),
        tones::secondaryText(currentColorScheme()), 0.9, QStringLiteral("0px"));
    if (button->property("needsText").toBool()) button->setText(button->toolTip());
    button->setFixedSize(44, 34);
    button->setParent(layoutGroup);
    layoutGroup->layout()->addWidget(button);
  }
  tools->addWidget(layoutGroup);
  // The platform red of the scheme shown.
  deleteButton_ = toolButton(
      QStringLiteral("history.delete"), QStringLiteral("trash"),
      localizedString(QStringLiteral("history.action.delete")), toolbar_,
      [this] { requestDeleteSelected(); }, system_colors::red);
  clearButton_ = toolButton(
      QStringLiteral("history.clear_all"), QStringLiteral("trash.slash"),
      localizedString(QStringLiteral("history.action.clear_all")), toolbar_,
      [this] { requestClearSection(); }, system_colors::red);
  useToolbarActionLook(*deleteButton_, system_colors::red());
  useToolbarActionLook(*clearButton_, system_colors::red());
  tools->addWidget(deleteButton_);
  tools->addWidget(clearButton_);
  column.addWidget(toolbar_);

  auditBar_ = new QWidget(this);
  auto* bar = new QHBoxLayout(auditBar_);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(12);
  // One line, cut at the tail.
  QLabel* auditHint =
      kitElidingLabel(localizedString(QStringLiteral("history.audit_records_hint")), 13,
                      QFont::Medium, overlay::secondaryColor(), auditBar_);
  auditHint->setObjectName(QStringLiteral("history.audit_records_hint"));
  bar->addWidget(auditHint);
  // A flexible space of at least 12 between two gaps of 12 (as in the toolbar).
  bar->addSpacerItem(new QSpacerItem(36 - 12, 0, QSizePolicy::MinimumExpanding));
  refreshButtons_.append(toolButton(QStringLiteral("history.refresh"),
                                    QStringLiteral("arrow.clockwise"), QString(), auditBar_,
                                    refreshAction));
  useToolbarBoxLook(*refreshButtons_.last(), QStringLiteral("0px"));
  refreshButtons_.last()->setFixedSize(36, 36);
  bar->addWidget(refreshButtons_.last());
  QPushButton* openAudit = toolButton(
      QStringLiteral("history.open_audit_center"), QStringLiteral("list.bullet.rectangle"),
      localizedString(QStringLiteral("history.open_audit_center")), auditBar_,
      [this] { openAuditCenter(); }, overlay::accent);
  useToolbarActionLook(*openAudit, overlay::accent());
  bar->addWidget(openAudit);
  // The plain buttons carry the kit hover; the section tabs do not.
  for (QPushButton* button : refreshButtons_ + QList<QPushButton*>{selectButton_, listButton_,
                                                                   gridButton_, deleteButton_,
                                                                   clearButton_, openAudit})
    OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  // While a refresh runs, the small turning arc in the accent takes the arrow's place.
  for (QPushButton* button : refreshButtons_) {
    auto* arcLayout = new QHBoxLayout(button);
    arcLayout->setContentsMargins(0, 0, 0, 0);
    auto* arc = new ProgressArc(kSmallProgressArc, overlay::accent(), button);
    arc->setObjectName(QStringLiteral("history.refresh.progress"));
    arc->hide();
    arcLayout->addWidget(arc, 0, Qt::AlignCenter);
    refreshButtonArcs_.append(arc);
  }
  column.addWidget(auditBar_);

  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("history.section_card"));
  styleSectionCard(*card);
  // The content and, over it while a refresh runs, the indicator share the card's one cell.
  auto* cardLayout = new QGridLayout(card);
  cardLayout->setContentsMargins(0, 0, 0, 0);
  auto* clip = new SectionCardClip(card);
  auto* clipLayout = new QVBoxLayout(clip);
  clipLayout->setContentsMargins(0, 0, 0, 0);
  cardStack_ = new QStackedWidget(clip);
  scroll_ = new QScrollArea(cardStack_);
  scroll_->setObjectName(QStringLiteral("history.scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  configureScrollChrome(*scroll_, false);
  auto* holder = new QWidget(scroll_);
  holder->setAutoFillBackground(false);
  auto* holderLayout = new QVBoxLayout(holder);
  holderLayout->setContentsMargins(14, 14, 14, 24);
  holderLayout->setSpacing(14);
  rows_ = new QWidget(holder);
  new QVBoxLayout(rows_);
  rows_->layout()->setContentsMargins(0, 0, 0, 0);
  holderLayout->addWidget(rows_);
  holderLayout->addStretch(1);
  scroll_->setWidget(holder);
  holder->setAutoFillBackground(false);
  cardStack_->addWidget(scroll_);
  clipLayout->addWidget(cardStack_);
  cardLayout->addWidget(clip, 0, 0);
  cardLayout->addWidget(new SectionCardOutline(card), 0, 0);
  cardStack_->setObjectName(QStringLiteral("history.section_content"));
  contentOpacity_ = new QGraphicsOpacityEffect(cardStack_);
  contentOpacity_->setOpacity(1.0);
  cardStack_->setGraphicsEffect(contentOpacity_);
  // The refreshing indicator: a veil over the whole content taking no clicks, with a centred
  // capsule of a small turning arc and the section's symbol.
  refreshIndicator_ = new QWidget(card);
  refreshIndicator_->setObjectName(QStringLiteral("history.refreshing"));
  refreshIndicator_->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* veil = new QVBoxLayout(refreshIndicator_);
  auto* capsule = new QFrame(refreshIndicator_);
  capsule->setObjectName(QStringLiteral("history.refreshing.capsule"));
  auto* capsuleRow = new QHBoxLayout(capsule);
  capsuleRow->setContentsMargins(14, 10, 14, 10);
  capsuleRow->setSpacing(10);
  refreshArc_ = new ProgressArc(kSmallProgressArc, overlay::accent(), capsule);
  refreshArc_->setObjectName(QStringLiteral("history.refreshing.progress"));
  capsuleRow->addWidget(refreshArc_);
  refreshSymbol_ = new QLabel(capsule);
  refreshSymbol_->setFixedSize(11, 11);
  capsuleRow->addWidget(refreshSymbol_);
  auto* shadow = new QGraphicsDropShadowEffect(capsule);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 6);
  capsule->setGraphicsEffect(shadow);
  styleRefreshIndicator(*refreshIndicator_, *capsule);
  veil->addWidget(capsule, 0, Qt::AlignCenter);
  cardLayout->addWidget(refreshIndicator_, 0, 0);
  refreshIndicator_->hide();
  column.addWidget(card, 1);

  pagination_ = new QWidget(this);
  auto* pages = new QHBoxLayout(pagination_);
  pages->setContentsMargins(0, 2, 0, 10);
  pages->setSpacing(10);
  pages->addStretch(1);
  previousButton_ =
      toolButton(QStringLiteral("history.pagination.previous"), QStringLiteral("chevron.left"),
                 localizedString(QStringLiteral("history.pagination.previous")), pagination_,
                 [this] { previousPage(); });
  usePageButtonLook(*previousButton_, QStringLiteral("chevron.left"));
  pageLabel_ = overlay::secondaryLabel(QString(), 12, pagination_);
  setLookTextColor(*pageLabel_, [] { return tones::secondaryText(currentColorScheme()); });
  pageLabel_->setFont(kitFont(pageLabel_->font(), 12, QFont::DemiBold));
  pageLabel_->setObjectName(QStringLiteral("history.page"));
  pageLabel_->setMinimumWidth(82);
  pageLabel_->setAlignment(Qt::AlignCenter);
  nextButton_ =
      toolButton(QStringLiteral("history.pagination.next"), QStringLiteral("chevron.right"),
                 localizedString(QStringLiteral("history.pagination.next")), pagination_,
                 [this] { goToNextPage(); });
  usePageButtonLook(*nextButton_, QStringLiteral("chevron.right"));
  for (QPushButton* button : {previousButton_, nextButton_})
    OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  pages->addWidget(previousButton_);
  pages->addWidget(pageLabel_);
  pages->addWidget(nextButton_);
  column.addWidget(pagination_);

  // The chrome's colours are read for the scheme and theme shown: a change restyles it.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this, listGroup, auditGroup, layoutGroup, card, capsule, openAudit, auditHint] {
            setTextColor(*pageLabel_, tones::secondaryText(currentColorScheme()));
            setTextColor(*auditHint, overlay::secondaryColor());
            for (QFrame* group : {listGroup, auditGroup, layoutGroup}) styleSegmentGroup(*group);
            const auto sections = allHistorySections();
            for (qsizetype i = 0; i < sectionTabs_.size() && i < qsizetype(sections.size()); ++i)
              useTabLabel(*sectionTabs_[i], symbolName(sections[i]),
                          localizedString(titleKey(sections[i])), restTabColor());
            // The layout that is not chosen: its symbol in the secondary style.
            const QColor rest = tones::secondaryText(currentColorScheme());
            useSegmentLook(*listButton_, QStringLiteral("list.bullet"), rest, 0.9,
                           QStringLiteral("0px"));
            useSegmentLook(*gridButton_, QStringLiteral("square.grid.2x2"), rest, 0.9,
                           QStringLiteral("0px"));
            for (qsizetype i = 0; i < refreshButtons_.size(); ++i) {
              useToolbarBoxLook(*refreshButtons_[i], QStringLiteral("0px"));
              if (refreshButtonArcs_[i]->isVisibleTo(refreshButtons_[i]))
                refreshButtons_[i]->setIconSize(QSize(0, 0));
            }
            useToolbarBoxLook(*selectButton_, QStringLiteral("9px 13px"));
            useToolbarActionLook(*deleteButton_, system_colors::red());
            useToolbarActionLook(*clearButton_, system_colors::red());
            useToolbarActionLook(*openAudit, overlay::accent());
            usePageButtonLook(*previousButton_, QStringLiteral("chevron.left"));
            usePageButtonLook(*nextButton_, QStringLiteral("chevron.right"));
            styleSectionCard(*card);
            styleRefreshIndicator(*refreshIndicator_, *capsule);
          });
}

void HistoryWorkspaceView::updateChrome() {
  const bool audit = selectedSection_ == HistorySection::requestAudit;
  for (int i = 0; i < sectionTabs_.size(); ++i)
    sectionTabs_[i]->setChecked(allHistorySections()[i] == selectedSection_);
  toolbar_->setVisible(!audit);
  auditBar_->setVisible(audit);
  pagination_->setVisible(!audit);
  // The request audit, without a pagination row, keeps 10 below its card.
  body().setContentsMargins(0, 0, 0, audit ? 10 : 0);
  cardStack_->setCurrentWidget(audit && auditSection_ ? static_cast<QWidget*>(auditSection_)
                                                     : scroll_);
  scroll_->setProperty("identity", QStringLiteral("history-scroll-") + rawValue(selectedSection_));
  for (qsizetype i = 0; i < refreshButtons_.size(); ++i) {
    QPushButton* refresh = refreshButtons_[i];
    refresh->setEnabled(!isRefreshingHistory_);
    const bool arcShown = isRefreshingHistory_;
    refreshButtonArcs_[i]->setTint(overlay::accent());
    if (refreshButtonArcs_[i]->isVisibleTo(refresh) != arcShown) {
      refreshButtonArcs_[i]->setVisible(arcShown);
      refresh->setIconSize(arcShown ? QSize(0, 0) : QSize(12, 12));
    }
  }
  selectButton_->setText(localizedString(selectionMode_ ? QStringLiteral("history.action.done")
                                                        : QStringLiteral("history.action.select")));
  listButton_->setChecked(layoutMode_ == HistoryLayoutMode::list);
  gridButton_->setChecked(layoutMode_ == HistoryLayoutMode::grid);
  deleteButton_->setEnabled(!selectedIDs_.isEmpty() && !isMutatingHistory_);
  clearButton_->setEnabled(sectionEntryCount() > 0 && !isMutatingHistory_);
  const double contentOpacity = isRefreshingHistory_ ? 0.72 : 1.0;
  const double heading =
      contentFade_ ? contentFade_->endValue().toDouble() : contentOpacity_->opacity();
  if (!qFuzzyCompare(heading, contentOpacity)) {
    if (contentFade_) contentFade_->stop();
    const int milliseconds = animationDuration(180);
    if (milliseconds == 0) {
      contentOpacity_->setOpacity(contentOpacity);
    } else {
      auto* fade = new QPropertyAnimation(contentOpacity_, "opacity", this);
      fade->setDuration(milliseconds);
      fade->setStartValue(contentOpacity_->opacity());
      fade->setEndValue(contentOpacity);
      fade->setEasingCurve(easeOutCurve());
      contentFade_ = fade;
      fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
  }
  if (refreshIndicator_->isVisibleTo(this) != isRefreshingHistory_)
    showRefreshIndicator(*refreshIndicator_, isRefreshingHistory_, animationDuration(180));
  refreshArc_->setTint(overlay::accent());
  refreshSymbol_->setPixmap(
      symbolPixmap(symbolName(selectedSection_), 11, overlay::accent(), QFont::DemiBold));
  if (isRefreshingHistory_) refreshIndicator_->raise();
  const int pages = pageCount();
  const int shown = shownPage();
  pageLabel_->setText(localizedString(QStringLiteral("history.page")) + QLatin1Char(' ') +
                      QString::number(shown) + QStringLiteral(" / ") + QString::number(pages));
  previousButton_->setEnabled(shown > 1);
  nextButton_->setEnabled(shown < pages && !isLoadingSectionPage());
}

}  // namespace ondara::app
