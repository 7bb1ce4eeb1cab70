/*
 * Builds the storage page's panels as plain widget trees from a computed model, bindings and
 * callbacks, and keeps them on screen in one column. A refresh builds new panels and hands them to
 * showPanels, which tries adoptStoragePanel first: when old and new trees have the same shape, the
 * new values are copied into the old widgets, otherwise the new panel takes the old one's place.
 * Object names, widget classes and creation order are therefore part of how updates work, not
 * decoration. The section view also slides a notice toast in and out above the column, and asks
 * for refreshes while it is visible or when the sidecar comes up.
 */
#include "app/settings/storage/storage_panels.hpp"

#include <QComboBox>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <charconv>

#include "app/settings/settings_kit_views.hpp"
#include "app/settings/storage/storage_rows.hpp"
#include "app/ui_kit/animations.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {
namespace {

// The binding is read once, for the starting position; after that the row writes to it through
// set. A change made elsewhere reaches the row when a newly built panel is adopted.
SettingsToggleRow* switchRow(const char* icon, const char* titleKey, const char* subtitleKey,
                             StorageSwitchBinding binding, QWidget* parent,
                             const QString& badge = {}) {
  auto* row = new SettingsToggleRow(QString::fromLatin1(icon), localizedString(titleKey),
                                    localizedString(subtitleKey), parent);
  // Set before the connection below is made, so showing the stored value does not write it back
  // through the binding.
  row->setChecked(binding.get());
  if (!badge.isEmpty()) row->setBadge(badge);
  QObject::connect(row, &SettingsToggleRow::toggled, parent,
                   [set = std::move(binding.set)](bool on) { set(on); });
  return row;
}

// The picker is filled from the binding's value, and a choice goes back as the item's data, parsed
// by retentionChoiceValue. The fallback is what gets stored if that data is not a whole number.
QWidget* retentionRow(const char* titleKey, const char* subtitleKey,
                      StorageRetentionBinding binding, const QList<qint64>& choices,
                      int pickerWidth, qint64 fallback, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("StorageRetentionRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 11, 0, 11);
  layout->setSpacing(12);
  layout->addWidget(storageIconBadge(QStringLiteral("calendar"), storageAccentTint(), row));
  layout->addLayout(settingsRowTexts(localizedString(titleKey), localizedString(subtitleKey), row),
                    1);
  // At least 12 before the picker, besides the row's spacing on both sides of it (a spacer takes
  // none of its own).
  layout->addSpacing(12 + 12);
  auto* picker = new SettingsPicker(row);
  picker->setObjectName(QStringLiteral("StorageRetentionPicker"));
  picker->setFixedWidth(pickerWidth);
  fillRetentionPicker(*picker, choices, binding.get());
  // QComboBox emits activated when the user picks an entry, not when code sets the index. Filling
  // the picker here and moving its index in adoptWidgets therefore do not write to the setting.
  QObject::connect(picker, &QComboBox::activated, row,
                   [picker, fallback, set = std::move(binding.set)](int index) {
                     set(retentionChoiceValue(picker->itemData(index).toString(), fallback));
                   });
  layout->addWidget(picker);
  return row;
}


// The object name that makeStorageOverviewPanel gives its body and adoptStoragePanel searches for.
// A panel without a child of this name is compared and adopted as a whole.
constexpr char kOverviewBody[] = "StorageOverviewBody";

// The widgets under `root` in creation order, leaving out `except` and what it holds.
QList<QWidget*> widgetsUnder(const QWidget& root, const QWidget* except) {
  // findChildren goes through the whole tree, so nested widgets are listed too. Two lists can be
  // walked by index once panelShape has found them equal.
  QList<QWidget*> widgets;
  for (QWidget* child : root.findChildren<QWidget*>()) {
    if (except && (child == except || except->isAncestorOf(child))) continue;
    widgets.append(child);
  }
  return widgets;
}

// The items, classes, names and chooser entries of `widgets`: equal for two panels built alike.
QString panelShape(const QWidget& root, const QList<QWidget*>& widgets) {
  // Texts of labels, switch positions and enabled states are left out on purpose: they may differ
  // between two panels that can still be adopted. A chooser's entries are included because
  // adoptWidgets copies the index alone, which means the same thing only over the same entries. An
  // entry made for 30 days adds a comma, its text and "=30". A panel without the items property
  // starts from an empty string.
  QString shape = root.property(kStoragePanelItems).toString();
  for (const QWidget* widget : widgets) {
    shape += QLatin1Char('|') + QLatin1String(widget->metaObject()->className()) +
             QLatin1Char(':') + widget->objectName();
    if (const auto* chooser = qobject_cast<const QComboBox*>(widget)) {
      for (int i = 0; i < chooser->count(); ++i) {
        shape += QLatin1Char(',') + chooser->itemText(i) + QLatin1Char('=') +
                 chooser->itemData(i).toString();
      }
    }
  }
  return shape;
}

// Copies what `fresh` shows into `shown`, widget by widget (the two lists built alike). Answers
// whether a text changed.
bool adoptWidgets(const QList<QWidget*>& shown, const QList<QWidget*>& fresh) {
  // Requires lists whose panelShape is equal. That equality gives them the same length and the
  // same classes at each index, which the indexing and the unchecked static_casts below depend on.
  bool resized = false;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    QWidget* to = shown[i];
    const QWidget* from = fresh[i];
    if (to->isEnabled() != from->isEnabled()) to->setEnabled(from->isEnabled());
    if (to->toolTip() != from->toolTip()) to->setToolTip(from->toolTip());
    // A badge keeps the text it was built with.
    if (auto* label = qobject_cast<QLabel*>(to); label && !qobject_cast<SettingsBadge*>(to)) {
      const QString text = static_cast<const QLabel*>(from)->text();
      // The comparison also protects labels that show a symbol: their text is empty on both sides,
      // so setText, which would discard the pixmap, is not called.
      if (label->text() != text) {
        label->setText(text);
        resized = true;
      }
    } else if (auto* row = qobject_cast<SettingsToggleRow*>(to)) {
      const bool on = static_cast<const SettingsToggleRow*>(from)->toggle().isChecked();
      if (row->toggle().isChecked() != on) row->setChecked(on);
    } else if (auto* button = qobject_cast<SettingsLinkButton*>(to)) {
      const QString text = static_cast<const QAbstractButton*>(from)->text();
      if (button->text() != text) {
        button->setText(text);
        button->updateGeometry();
        resized = true;
      }
    } else if (auto* chooser = qobject_cast<QComboBox*>(to)) {
      const int index = static_cast<const QComboBox*>(from)->currentIndex();
      // Moves the live chooser without emitting activated, so the setting it came from is not
      // written again.
      if (chooser->currentIndex() != index) chooser->setCurrentIndex(index);
    } else if (auto* bar = dynamic_cast<StorageUsageBar*>(to)) {
      bar->setFraction(static_cast<const StorageUsageBar*>(from)->fraction());
    }
  }
  return resized;
}

// A text's new size reaches every layout up from it: the rows' wrapping texts are laid out for
// the height they need at their width, which Qt works out again only for the widgets told.
void relayout(QWidget& panel) {
  for (QWidget* widget : panel.findChildren<QWidget*>()) {
    if (widget->layout()) widget->layout()->invalidate();
    widget->updateGeometry();
  }
  // findChildren does not return the panel itself, so its own layout is told separately, after
  // those inside it.
  if (panel.layout()) panel.layout()->invalidate();
  panel.updateGeometry();
}

}  // namespace

// Returns false before anything in `shown` has been touched, so the caller can still put `fresh`
// in its place. On true, `shown` carries the new values and `fresh` is left for the caller to
// delete. The connections of `shown` stay as they were: outside a swapped body its controls go on
// calling the callbacks they were first built with, so those must remain valid from one refresh to
// the next.
bool adoptStoragePanel(QWidget& shown, QWidget& fresh) {
  QWidget* shownBody = shown.findChild<QWidget*>(QLatin1String(kOverviewBody));
  QWidget* freshBody = fresh.findChild<QWidget*>(QLatin1String(kOverviewBody));
  // One panel with an overview body and one without cannot be matched widget by widget.
  if ((shownBody == nullptr) != (freshBody == nullptr)) return false;
  const QList<QWidget*> to = widgetsUnder(shown, shownBody);
  const QList<QWidget*> from = widgetsUnder(fresh, freshBody);
  if (panelShape(shown, to) != panelShape(fresh, from)) return false;
  // The part outside the body is adopted first and on its own. The refresh button thus keeps its
  // identity, and takes its new text and enabled state, even when the body below has to be
  // swapped.
  bool resized = adoptWidgets(to, from);
  if (!shownBody) {
    if (resized) relayout(shown);
    return true;
  }
  const QList<QWidget*> bodyTo = widgetsUnder(*shownBody, nullptr);
  const QList<QWidget*> bodyFrom = widgetsUnder(*freshBody, nullptr);
  if (panelShape(*shownBody, bodyTo) == panelShape(*freshBody, bodyFrom)) {
    resized = adoptWidgets(bodyTo, bodyFrom) || resized;
    if (resized) relayout(shown);
    return true;
  }
  // The overview shows other figures or rows: its body, which holds no controls, is swapped.
  QWidget* holder = shownBody->parentWidget();
  // replaceWidget also searches nested layouts and moves freshBody under the holder, so it
  // outlives the deletion of `fresh`. It hands back the old layout item, which the caller must
  // delete, and leaves the old body a child of the holder. That is why the old body is hidden at
  // once and then deleted.
  delete holder->layout()->replaceWidget(shownBody, freshBody);
  shownBody->hide();
  shownBody->deleteLater();
  return true;
}

// Accepts a whole decimal number and nothing around it. "30" and "+30" give 30 and "-5" gives -5,
// while "30d", " 30", an empty text and a number too large for qint64 give the fallback.
// Characters outside Latin-1 cannot turn into digits, so they end in the fallback as well.
qint64 retentionChoiceValue(const QString& text, qint64 fallback) {
  const QByteArray digits = text.toLatin1();
  const char* begin = digits.constData();
  const char* end = begin + digits.size();
  // std::from_chars takes a minus sign but no plus, so the plus is skipped by hand. Without the
  // inner test "+-5" would then be read as -5, and it has to be refused.
  if (begin != end && *begin == '+') {
    ++begin;
    if (begin == end || *begin == '-') return fallback;
  }
  qint64 value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Both tests are needed: the error code catches a missing or overflowing number, and the end
  // position catches trailing characters, as in "30d", where parsing stops after 30 without an
  // error.
  if (error != std::errc() || stop != end) return fallback;
  return value;
}

// The number is stored beside its text as a string, the form retentionChoiceValue reads back. With
// choices 7, 30 and 90 and 30 days the index is 1. With 45 days indexOf gives -1 and the picker
// shows no selection instead of a wrong one.
void fillRetentionPicker(QComboBox& picker, const QList<qint64>& choices, qint64 days) {
  picker.clear();
  for (const qint64 choice : choices) {
    picker.addItem(retentionDaysText(choice), QString::number(choice));
  }
  picker.setCurrentIndex(static_cast<int>(choices.indexOf(days)));
}

// -- Toast --

DiskJanitorNoticeToast::DiskJanitorNoticeToast(const QString& message, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("DiskJanitorNoticeToast"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 9, 12, 9);
  layout->setSpacing(8);
  check_ = new QLabel(this);
  layout->addWidget(check_);
  message_ = new QLabel(message, this);
  // Keeps markup characters in a message literal instead of letting QLabel detect rich text.
  message_->setTextFormat(Qt::PlainText);
  message_->setFont(kitFont(font(), 13, QFont::DemiBold));
  layout->addWidget(message_);
  shadow_ = new QGraphicsDropShadowEffect(this);
  shadow_->setBlurRadius(14);
  shadow_->setOffset(0, 8);
  setGraphicsEffect(shadow_);
  restyle();
  // The colours are fixed into a pixmap, a style sheet and the shadow, so a change of appearance
  // has to rebuild them; update() then repaints the background, which reads the scheme as it
  // paints.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    restyle();
    update();
  });
}

// Runs for every step of a fade. restyle() brings the check mark, the text and the shadow to the
// new opacity, and update() the background, so both are needed for the parts to fade together.
void DiskJanitorNoticeToast::setOpacity(double opacity) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  restyle();
  update();
}

void DiskJanitorNoticeToast::fadeTo(double to, int milliseconds, bool deleteAtEnd) {
  // The toast fades by drawing itself lighter: its one graphics effect is its shadow, whose
  // colour fades with it.
  if (milliseconds <= 0) {
    setOpacity(to);
    if (deleteAtEnd) deleteLater();
    return;
  }
  auto* fade = new QVariantAnimation(this);
  markKitAnimation(*fade);
  // Starting from the present opacity means a toast sent away halfway through its entrance fades
  // on from what is visible, without a jump.
  fade->setStartValue(opacity_);
  fade->setEndValue(to);
  fade->setDuration(milliseconds);
  fade->setEasingCurve(easeInOutCurve());
  connect(fade, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { setOpacity(value.toDouble()); });
  // Sets the end value once more so the toast rests exactly on it, and deletes the toast if asked.
  connect(fade, &QAbstractAnimation::finished, this, [this, to, deleteAtEnd] {
    setOpacity(to);
    if (deleteAtEnd) deleteLater();
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The painter opacity in paintEvent does not reach the child labels, so the opacity is multiplied
// into their colours here. The shadow follows the same way: at half opacity its alpha is 0.17 in
// the dark scheme (0.34 x 0.5) and 0.05 in the light one (0.1 x 0.5).
void DiskJanitorNoticeToast::restyle() {
  const bool dark = AppearanceContext::shared().scheme() == ColorScheme::dark;
  check_->setPixmap(symbolPixmap(QStringLiteral("checkmark.circle.fill"), 13,
                                 withOpacity(system_colors::green(), opacity_), QFont::DemiBold));
  const QColor text = dark ? currentInk(0.96) : withAlpha(Qt::black, 0.86);
  message_->setStyleSheet(
      QStringLiteral("QLabel { color: %1; }").arg(styleSheetColor(withOpacity(text, opacity_))));
  shadow_->setColor(withAlpha(Qt::black, (dark ? 0.34 : 0.1) * opacity_));
}

void DiskJanitorNoticeToast::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setOpacity(opacity_);
  const bool dark = AppearanceContext::shared().scheme() == ColorScheme::dark;
  paintRoundedSurface(
      painter, QRectF(rect()), 10,
      dark ? QColor::fromRgbF(28 / 255.0, 34 / 255.0, 45 / 255.0, 0.98) : QColor(Qt::white),
      currentInk(0.11));
}

// -- Section --

SettingsStorageSectionView::SettingsStorageSectionView(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)), column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("SettingsStorageSectionView"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(16);
}

// Takes ownership of the panels and matches them to the shown ones by position, so callers must
// keep their order. A panel is adopted, put in the old one's place, or added at the end of the
// column. With `replace` set, adoption is skipped and the new panel, with its own callbacks, goes
// in. If fewer panels are given than are shown, the remaining ones stay.
void SettingsStorageSectionView::showPanels(const QList<QWidget*>& panels, bool replace) {
  for (qsizetype i = 0; i < panels.size(); ++i) {
    QWidget* fresh = panels[i];
    QWidget* shown = i < panels_.size() ? panels_[i].data() : nullptr;
    if (shown && !replace && adoptStoragePanel(*shown, *fresh)) {
      delete fresh;
      continue;
    }
    fresh->setParent(this);
    if (shown) {
      // The new panel is inserted at the old one's index before the old one is taken out, which
      // keeps its place in the column. removeWidget does not hide a widget, hence the hide(). The
      // delayed deletion lets a signal handler still running inside the old panel return first.
      column_->insertWidget(column_->indexOf(shown), fresh);
      column_->removeWidget(shown);
      shown->hide();
      shown->deleteLater();
      panels_[i] = fresh;
    } else {
      column_->addWidget(fresh);
      if (i < panels_.size()) {
        panels_[i] = fresh;
      } else {
        panels_.append(fresh);
      }
    }
  }
  // Widgets added later stack above earlier ones, so the toast, which is not part of the column,
  // has to be lifted over the new panels.
  if (toast_) toast_->raise();
}

// The token identifies a notice, not its text: a repeated call with the same token leaves the
// running toast alone, while the same message under a new token sends the old toast out and brings
// a new one in. Without a notice only the departure happens.
void SettingsStorageSectionView::setNotice(const std::optional<QString>& notice,
                                           const std::optional<QUuid>& token) {
  if (token == noticeToken_ && (toast_ != nullptr) == notice.has_value()) return;
  noticeToken_ = token;
  const int duration = animationDuration(motion::toast);
  if (toast_) {
    // Out to the top edge, fading.
    DiskJanitorNoticeToast* leaving = toast_;
    // Cleared before the animation starts, so that placeToast, on a resize, does not pull the
    // leaving toast back. The new name below keeps it from being found as the current toast.
    toast_.clear();
    leaving->setObjectName(QStringLiteral("DiskJanitorNoticeToastLeaving"));
    const QRect place = leaving->geometry();
    // A toast at y 8 and 40 high has its bottom at 47. Moved up by 48 it lies from -40 to -1, just
    // outside the view.
    animateGeometry(*leaving, place, place.translated(0, -place.bottom() - 1), duration,
                    easeInOutCurve());
    leaving->fadeTo(0, duration, true);
  }
  if (!notice) return;
  toast_ = new DiskJanitorNoticeToast(*notice, this);
  toast_->adjustSize();
  placeToast();
  toast_->show();
  toast_->raise();
  // In from the top edge, fading in.
  const QRect place = toast_->geometry();
  animateGeometry(*toast_, place.translated(0, -place.bottom() - 1), place, duration,
                  easeInOutCurve());
  // Without a duration there is no fade, and the toast keeps the opacity it was built with.
  if (duration > 0) {
    toast_->setOpacity(0);
    toast_->fadeTo(1, duration, false);
  }
}

// Pins the toast 10 from the right edge and 8 from the top: in a view 600 wide, a toast 220 wide
// is placed at x 370. The toast must have its size already, so setNotice calls adjustSize first.
void SettingsStorageSectionView::placeToast() {
  if (!toast_) return;
  toast_->move(width() - toast_->width() - 10, 8);
}

void SettingsStorageSectionView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeToast();
}

// Nothing happens when both the flag and the task already agree with `visible`. Checking the task
// as well means that a repeated call with true starts it again if it has ended. Without a refresh
// callback the flag is still recorded, because setStatePhase depends on it.
void SettingsStorageSectionView::setStorageSectionVisible(bool visible) {
  if (visible == visible_ && (visible == visibleTask_.isRunning())) return;
  visible_ = visible;
  if (!visible || !callbacks_.onRefreshWhileVisible) {
    visibleTask_.cancel();
    return;
  }
  visibleTask_.start(callbacks_.onRefreshWhileVisible);
}

// The first phase is merely recorded, since there is nothing to compare it with. Later a refresh
// is asked for when the phase changes to running or connectedExternal while the section is
// visible, including a change from one of these to the other. A change made while hidden updates
// phase_ but is not made up for when the section appears.
void SettingsStorageSectionView::setStatePhase(core::SidecarPhase phase) {
  const bool changed = phase_ && *phase_ != phase;
  phase_ = phase;
  if (!changed || !visible_) return;
  const bool up =
      phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
  if (up && callbacks_.onRefreshForStateChange) callbacks_.onRefreshForStateChange();
}

// -- Panels --

namespace {

// A titled panel: the settings section, its heading icon in the accent and an optional trailing
// view beside the title; the panel's rows go into rows().
SettingsCard* makeStorageSection(const QString& title, const QString& icon,
                                 QWidget* trailing = nullptr) {
  auto* section = new SettingsCard(title);
  section->setHeadingIcon(icon);
  if (trailing) section->setTrailing(trailing);
  return section;
}

}  // namespace

// The panel is a snapshot of the model and does not follow it. New figures arrive by building
// another panel and adopting it, which is why the heading with its refresh button stays apart from
// the body.
QWidget* makeStorageOverviewPanel(const StoragePageModel& model,
                                  std::function<void()> onRefresh) {
  const bool refreshing = model.inputs().isRefreshingDiskCensus;
  // The link button is given the key itself, whereas the panel's title is looked up before it is
  // passed. Its text and enabled state both come from the busy flag and are carried over by
  // adoptWidgets.
  auto* refresh =
      new SettingsLinkButton(QString::fromLatin1(refreshing ? "settings.storage.overview.refreshing"
                                                            : "settings.storage.overview.refresh"),
                             QStringLiteral("arrow.clockwise"));
  refresh->setObjectName(QStringLiteral("StorageRefreshControl"));
  refresh->setEnabled(!refreshing);
  QObject::connect(refresh, &QPushButton::clicked, refresh, [onRefresh = std::move(onRefresh)] {
    if (onRefresh) onRefresh();
  });
  auto* panel = makeStorageSection(localizedString("settings.storage.overview.title"),
                                   QStringLiteral("chart.bar.doc.horizontal"), refresh);
  panel->setObjectName(QStringLiteral("SettingsStorageOverviewPanelView"));
  {
    // 6 points above and below the content, inside the card's own margins.
    auto& card = panel->rows();
    const QMargins margins = card.contentsMargins();
    card.setContentsMargins(margins.left(), margins.top() + 6, margins.right(),
                            margins.bottom() + 6);
  }
  // What the census shows, apart from the heading, so a new census can swap it alone.
  auto* body = new QWidget(panel);
  body->setObjectName(QLatin1String(kOverviewBody));
  auto& content = *new QVBoxLayout(body);
  content.setContentsMargins(0, 0, 0, 0);
  content.setSpacing(14);
  panel->rows().addWidget(body);
  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  auto* totals = new QVBoxLayout();
  totals->setSpacing(4);
  // The system font stands for the rounded design: no rounded face ships with the platform's
  // fonts (platform limit). Its digits are drawn in equal cells.
  auto* total = storageFigure(model.storageTotalLabel(), 28, QFont::Bold, 1, body);
  total->setObjectName(QStringLiteral("StorageTotalLabel"));
  totals->addWidget(total);
  const bool split = model.storageOverviewUsesSplitBreakdown();
  // The composition label takes precedence; the share of the disk is used when it is absent, and
  // with neither the total stands alone.
  const auto second = model.storageSplitModeCompositionLabel()
                          ? model.storageSplitModeCompositionLabel()
                          : model.ondaraDiskShare();
  if (second) totals->addWidget(storageText(*second, 12, QFont::DemiBold, 0.6, body));
  top->addLayout(totals);
  top->addStretch(1);
  if (const auto hint = model.storageDominantCategoryHint(); hint && !split) {
    auto* label = storageText(*hint, 12, QFont::Medium, 0.6, body);
    label->setObjectName(QStringLiteral("StorageDominantHint"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignRight);
    label->setMaximumWidth(240);
    // The row is aligned on the first text baseline: the hint's first line drops by the
    // difference of the two fonts' ascents.
    const int drop = QFontMetrics(total->font()).ascent() - QFontMetrics(label->font()).ascent();
    // With ascents of 27 and 12, for instance, the hint drops by 15. The lower bound of 0 keeps a
    // larger hint font from producing a negative margin.
    label->setContentsMargins(0, std::max(0, drop), 0, 0);
    top->addWidget(label, 0, Qt::AlignTop);
  }
  content.addLayout(top);
  if (const auto volume = model.volumeContext()) {
    auto* box = new QFrame(body);
    box->setObjectName(QStringLiteral("StorageVolumeBox"));
    // Filled with the ink at 0.04 and outlined with it at 0.08, with continuous corners.
    setContinuousSurface(*box, 10, [](const QWidget&) {
      return SurfaceColors{currentInk(0.04), currentInk(0.08)};
    });
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* drive = storageSymbol(QStringLiteral("internaldrive"), 18, storageAccentTint(0.88),
                                QFont::Light, box);
    drive->setFixedWidth(24);
    drive->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(drive, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    auto* name = storageText(volume->name, 13, QFont::Bold, 1, box);
    name->setObjectName(QStringLiteral("StorageVolumeName"));
    setToneStyleSheet(*name, QStringLiteral("QLabel { color: %1; }"),
                      [](ColorScheme) { return currentInk(0.92); });
    texts->addWidget(name);
    texts->addWidget(storageFigure(volume->freeOfTotal, 12, QFont::Medium, 0.6, box));
    row->addLayout(texts, 1);
    content.addWidget(box);
  }
  if (split) {
    // The model cache card and the app-task group stand in a stack of their own, 16 apart.
    auto* splitStack = new QVBoxLayout();
    splitStack->setSpacing(16);
    splitStack->addWidget(
        new StoragePrimaryCategoryCard(model.modelCacheCard(), storageAccentTint(), body));
    auto* group = new StorageOverviewGroup(
        QStringLiteral("tray.full"), localizedString("settings.storage.overview.app_task_title"),
        localizedString("settings.storage.overview.breakdown_section"), model.appTaskGroupTotal(),
        storageAccentTint(0.82), body);
    const auto rows = model.appTaskRows();
    // An empty group would show a heading with nothing below it, so a line of text stands in for
    // the rows.
    if (rows.isEmpty()) {
      auto* none = storageText(localizedString("settings.storage.overview.no_data_yet"), 12,
                               QFont::Medium, 0.6, group);
      none->setContentsMargins(0, 10, 0, 10);
      group->content().addWidget(none);
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
      if (i > 0) group->content().addWidget(settingsDivider(group));
      auto* row = new StorageUsageBreakdownRow(rows[i], storageAccentTint(0.88), true, group);
      row->setContentsMargins(0, 8, 0, 8);
      group->content().addWidget(row);
    }
    splitStack->addWidget(group);
    content.addLayout(splitStack);
  } else {
    auto* stack = new QVBoxLayout();
    stack->setSpacing(10);
    for (const auto& values : model.breakdownRows()) {
      stack->addWidget(new StorageUsageBreakdownRow(values, storageAccentTint(), true, body));
    }
    content.addLayout(stack);
  }
  auto* footnote =
      storageText(localizedString(split ? "settings.storage.overview.breakdown_bars_split"
                                        : "settings.storage.overview.breakdown_bars"),
                  11, QFont::Medium, 0.6, body);
  footnote->setWordWrap(true);
  content.addWidget(footnote);
  return panel;
}

// The panel becomes the parent of the given rows, so callers must not delete them or use them in a
// second panel. Dividers go between rows: three rows get two, and an empty list gives a panel with
// just its heading.
QWidget* makeStorageRowsPanel(const QString& titleKey, const QString& icon,
                              const QList<QWidget*>& rows) {
  auto* panel = makeStorageSection(localizedString(titleKey), icon);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i > 0) panel->rows().addWidget(settingsDivider(panel));
    rows[i]->setParent(panel);
    panel->rows().addWidget(rows[i]);
  }
  return panel;
}

// The bindings are taken by value and moved into the rows' connections, so what their functions
// capture has to live as long as the panel is shown. The retention fallback of 30 equals the
// default audit retention in StoragePageInputs; the two should change together.
QWidget* makeStorageRequestAuditPanel(StorageSwitchBinding auditRequests,
                                      StorageRetentionBinding retention,
                                      StorageSwitchBinding hideSystemNoise,
                                      StorageSwitchBinding meaningfulRequestsOnly,
                                      const QList<qint64>& choices, int pickerWidth) {
  auto* panel = makeStorageSection(localizedString("settings.storage.audit.title"),
                                   QStringLiteral("list.bullet.rectangle"));
  panel->setObjectName(QStringLiteral("SettingsStorageRequestAuditPanelView"));
  auto& content = panel->rows();
  content.addWidget(switchRow(
      "clock.arrow.trianglehead.counterclockwise.rotate.90",
      "settings.storage.related.audit_requests", "settings.privacy.workspace.record_requests",
      std::move(auditRequests), panel, localizedString("settings.storage.overview.stored")));
  content.addWidget(retentionRow("settings.storage.audit.retention",
                                 "settings.storage.audit.retention.desc", std::move(retention),
                                 choices, pickerWidth, 30, panel));
  content.addWidget(switchRow("eye.slash", "settings.privacy.workspace.hide_system_noise",
                              "settings.privacy.workspace.hide_health_checks",
                              std::move(hideSystemNoise), panel));
  content.addWidget(switchRow(
      "line.3.horizontal.decrease.circle", "settings.privacy.workspace.meaningful_requests",
      "settings.privacy.workspace.prefer_user_facing", std::move(meaningfulRequestsOnly), panel));
  return panel;
}

// Built like the audit panel, with 90 as the retention fallback, the default history retention in
// StoragePageInputs.
QWidget* makeStorageOperationHistoryPanel(StorageSwitchBinding includeExternal,
                                          StorageRetentionBinding retention,
                                          const QList<qint64>& choices, int pickerWidth) {
  auto* panel = makeStorageSection(localizedString("settings.storage.history.title"),
                                   QStringLiteral("clock.arrow.circlepath"));
  panel->setObjectName(QStringLiteral("SettingsStorageOperationHistoryPanelView"));
  auto* external = switchRow(
      "rectangle.stack.badge.person.crop", "settings.storage.history.include_external_requests",
      "settings.storage.history.include_external_requests.desc", std::move(includeExternal), panel);
  external->setObjectName(QStringLiteral("StorageIncludeExternalRequests"));
  panel->rows().addWidget(external);
  panel->rows().addWidget(retentionRow("settings.storage.history.retention",
                                       "settings.storage.history.retention.desc",
                                       std::move(retention), choices, pickerWidth, 90, panel));
  return panel;
}

// Takes over the given rows through makeStorageRowsPanel and puts a note below them.
QWidget* makeDiskJanitorPanel(const QList<QWidget*>& rows) {
  auto* panel = makeStorageRowsPanel(QStringLiteral("settings.storage.cleanup.title"),
                                     QStringLiteral("trash"), rows);
  panel->setObjectName(QStringLiteral("SettingsDiskJanitorPanelView"));
  auto* note = new QWidget(panel);
  auto* row = new QHBoxLayout(note);
  row->setContentsMargins(0, 10, 0, 10);
  row->setSpacing(6);
  auto* mark = storageSymbol(QStringLiteral("exclamationmark.circle"), 11, settingsSecondaryText,
                             QFont::DemiBold, note);
  // The symbol sits 1 point below the top of the text.
  mark->setContentsMargins(0, 1, 0, 0);
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* label = storageText(localizedString("settings.confirmation.clear.note"), 11, QFont::Medium,
                            0.6, note);
  label->setWordWrap(true);
  row->addWidget(label, 1);
  // The note goes into the panel's own layout instead of through rows(), so it gets no divider.
  // The cast is unchecked and relies on the card laying itself out with a QVBoxLayout.
  static_cast<QVBoxLayout*>(panel->layout())->addWidget(note);
  return panel;
}

// The button receives its title as a key and looks it up itself, while lastCleanup is finished
// text. The busy state comes in as isButtonDisabled, so a rebuilt panel of the same shape can pass
// it on to the shown button by adoption.
QWidget* makeStorageDangerPanel(const QString& buttonTitleKey, bool isButtonDisabled,
                                std::function<void()> onTrigger,
                                const std::optional<QString>& lastCleanup, StorageTint keepTint) {
  auto* panel =
      makeStorageSection(localizedString("settings.storage.danger.title"), QStringLiteral("trash"));
  panel->setObjectName(QStringLiteral("SettingsStorageDangerPanelView"));
  auto* row = new QWidget(panel);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 11, 0, 11);
  layout->setSpacing(14);
  // The scheme's own secondary tone: the palette is not yet the window's while the page is built.
  const StorageTint secondary = settingsSecondaryText;
  layout->addWidget(storageIconBadge(QStringLiteral("trash"), secondary, row), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  texts->addWidget(storageText(localizedString("settings.storage.danger.clear_all.desc"), 13,
                               QFont::Bold, 0.94, row));
  auto* subtitle = storageText(localizedString("settings.storage.cleanup.permanently_delete"), 12,
                               QFont::Medium, 0.6, row);
  subtitle->setWordWrap(true);
  texts->addWidget(subtitle);
  // The scope list: a stack of its own, 6 apart, each symbol (11 pt bold) centred in a 14-point
  // frame 1 point below the top of its text.
  auto* scope = new QVBoxLayout();
  scope->setSpacing(6);
  // Captures by reference, which is fine because it runs only while the panel is being built. The
  // tint is taken by value: `secondary` is copied, and keepTint can be moved in because that is
  // its last use.
  const auto scopeLine = [&](const char* symbol, StorageTint tint, const char* key) {
    auto* line = new QHBoxLayout();
    line->setSpacing(8);
    auto* mark = storageSymbol(QString::fromLatin1(symbol), 11, std::move(tint), QFont::Bold, row);
    mark->setFixedWidth(14);
    mark->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    mark->setContentsMargins(0, 1, 0, 0);
    line->addWidget(mark, 0, Qt::AlignTop);
    auto* label = storageText(localizedString(key), 12, QFont::Medium, 0.6, row);
    label->setWordWrap(true);
    line->addWidget(label, 1);
    scope->addLayout(line);
  };
  scopeLine("minus.circle", secondary, "settings.storage.danger.remove_scope");
  scopeLine("checkmark.circle", std::move(keepTint), "settings.storage.danger.keep_scope");
  texts->addLayout(scope);
  // The first time a clean-up is recorded this adds a label, which changes the panel's shape.
  // adoptStoragePanel then refuses, and showPanels puts the new panel in place of the old one.
  if (lastCleanup) texts->addWidget(storageText(*lastCleanup, 12, QFont::Medium, 0.6, row));
  layout->addLayout(texts, 1);
  auto* button = new SettingsLinkButton(buttonTitleKey, QStringLiteral("trash"), row);
  button->setObjectName(QStringLiteral("StorageDangerButton"));
  button->setEnabled(!isButtonDisabled);
  QObject::connect(button, &QPushButton::clicked, row, [onTrigger = std::move(onTrigger)] {
    if (onTrigger) onTrigger();
  });
  // The button sits 1 point below the row's top.
  auto* buttonColumn = new QVBoxLayout();
  buttonColumn->setContentsMargins(0, 1, 0, 0);
  buttonColumn->addWidget(button);
  // Takes up the height left by the texts, so the button stays at the top of the row instead of
  // being centred in it.
  buttonColumn->addStretch(1);
  layout->addLayout(buttonColumn);
  panel->rows().addWidget(row);
  return panel;
}

}  // namespace ondara::app
