/*
 * Builds the header row of a workspace: title and tips symbol on the left, the accessory controls
 * on the right. The accessory bar turns view model signals into one job count, which sets both the
 * symbol and the badge of the jobs button, and it adds or removes the resource chips as their
 * setting changes. Signals report only changes, so the constructors also run the follow functions
 * once for the first state. Colours are read from the shared appearance context, whose change
 * signal triggers a repaint or recolouring. The view model and the user defaults are held by
 * reference in the accessory bar and must outlive it.
 */
#include "app/ui_kit/top_bar.hpp"

#include <QEnterEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>

#include "app/ui_kit/engine_status_menu.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/resource_monitor.hpp"
#include "app/ui_kit/small_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/settings/settings.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

using core::JobStatus;

}  // namespace

// Work known by an id goes through one set, so a download seen both in the library and among the
// recent ones counts once. The state flags have no id and add straight to the count. Example: one
// running install, one active download and a transcription give 3; a failed recent download with a
// new id makes it 4.
int jobsProgressCount(const JobsViewModelReads& reads) {
  QSet<QString> counted;
  int count = 0;
  const auto add = [&](const QString& id) {
    if (counted.contains(id)) return;
    counted.insert(id);
    ++count;
  };
  // Everything but a completed install counts here, so a failed or canceled one stays in the
  // number while its snapshot is listed.
  for (const auto& snapshot : reads.runtimeInstallProgressSnapshots) {
    if (snapshot.status != JobStatus::completed) add(snapshot.id);
  }
  for (const auto& entry : reads.modelLibraryEntries) {
    // The check has to come before the id is read, because `download` is dereferenced for it.
    if (core::isActiveDownload(entry.download)) add(entry.download->jobID);
    for (const auto& variant : entry.variants) {
      if (core::isActiveDownload(variant.download)) add(variant.download->jobID);
    }
  }
  const auto& state = reads.state;
  count += state.isGenerating ? 1 : 0;
  count += state.isTranscribing ? 1 : 0;
  count += state.isVoiceConverting ? 1 : 0;
  // The three voice design flags share a single count, so drafting and previewing at the same time
  // still add 1.
  count += (state.isGeneratingVoiceDesignDraft || state.isPreviewingVoiceDesign ||
            state.isSavingVoiceDesign)
               ? 1
               : 0;
  count += state.isSavingVoiceClone ? 1 : 0;
  for (const auto& entry : reads.visibleRecentModelDownloads) {
    if (entry.status == JobStatus::failed || entry.status == JobStatus::canceled) {
      add(entry.id);
    }
  }
  return count;
}

// Examples: no badge or 0 gives nothing, 7 gives "7", 99 gives "99", 100 gives "99+". A negative
// number also gives nothing.
std::optional<QString> headerBadgeText(std::optional<int> badge) {
  if (!badge || *badge < 1) return std::nullopt;
  // Both texts pass through the lookup, which gives a text without a key back as it is.
  if (*badge >= 100) return localizedString(QStringLiteral("99+"));
  return formatText(QStringLiteral("%lld"), {*badge});
}

int headerBadgeMinimumWidth(int badge) { return badge < 10 ? 14 : 18; }

// -- Header icon button -------------------------------------------------------------------------

HeaderIconButton::HeaderIconButton(QString systemName, QString title, std::optional<int> badge,
                                   std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent),
      systemName_(std::move(systemName)),
      title_(std::move(title)),
      badge_(badge) {
  // The hover and the pointing hand follow the square only, not the badge's room: the button
  // paints the one and sets the other as the pointer moves.
  setMouseTracking(true);
  // The button paints no title, so this name is what assistive technology has to announce it by.
  setAccessibleName(localizedString(title_));
  // An empty function is not connected, since calling one on a click would throw
  // std::bad_function_call.
  if (action) connect(this, &QAbstractButton::clicked, this, std::move(action));
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
}

// Runs on each pointer move, so it returns early unless the hover state flips; otherwise the
// animation would restart with every move. The cursor follows the shape even on a disabled button,
// while the hover tint needs an enabled one.
void HeaderIconButton::followPointer(bool inside) {
  if (inside) {
    pointingCursor(*this);
  } else {
    unsetCursor();
  }
  inside = inside && isEnabled();
  if (inside == hovered_) return;
  hovered_ = inside;
  easeHoverAmount(*this, hoverAnimation_, hoverAmount_, inside);
}

void HeaderIconButton::mouseMoveEvent(QMouseEvent* event) {
  followPointer(hitButton(event->position().toPoint()));
  QAbstractButton::mouseMoveEvent(event);
}

// Entering the widget is not yet entering the square: a pointer arriving over a cut-off corner
// gets no hover until a later move brings it inside.
void HeaderIconButton::enterEvent(QEnterEvent* event) {
  followPointer(hitButton(event->position().toPoint()));
  QAbstractButton::enterEvent(event);
}

void HeaderIconButton::leaveEvent(QEvent* event) {
  followPointer(false);
  QAbstractButton::leaveEvent(event);
}

// The accessory bar calls this on every state change, so an unchanged symbol must not cost a
// repaint.
void HeaderIconButton::setSymbol(const QString& systemName) {
  if (systemName_ == systemName) return;
  systemName_ = systemName;
  update();
}

void HeaderIconButton::setBadge(std::optional<int> badge) {
  if (badge_ == badge) return;
  badge_ = badge;
  update();
}

void HeaderIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 34-point square; everything it holds is clipped to its rounded shape.
  const QRectF square(0, 0, 34, 34);
  paintRoundedSurface(painter, square, 12, tones::hoverFill(currentColorScheme()),
                      tones::hairline(currentColorScheme()));
  painter.setClipPath(continuousRoundedRect(square, 12));
  // The pixmap is made anew in each paint with the current scheme's colour, which is why a plain
  // update() suffices after an appearance change.
  const QPixmap symbol =
      symbolPixmap(systemName_, 11, tones::mutedText(currentColorScheme()), QFont::DemiBold);
  // A default QSizeF is -1 by -1; the std::max calls below lift it to the badge's size, or to 0
  // without a badge.
  const QSizeF symbolSize = symbol.isNull() ? QSizeF() : symbol.deviceIndependentSize();
  // Symbol and badge are one stack aligned top-trailing and centred in the square; the badge's
  // top-trailing corner lies 6 points right of and above the stack's.
  const auto text = badgeText();
  const QFont font = kitFont(painter.font(), 8, QFont::Bold);
  // `text` exists only when badge_ holds at least 1, so the dereference is valid here. Width is
  // the text plus 5 points, but no less than the minimum, which keeps a one-digit badge from
  // becoming a sliver.
  const double width = text ? std::max<double>(headerBadgeMinimumWidth(*badge_),
                                               QFontMetricsF(font).horizontalAdvance(*text) + 5)
                            : 0;
  const double height = text ? QFontMetricsF(font).height() + 1 : 0;
  const QSizeF stack(std::max(symbolSize.width(), width), std::max(symbolSize.height(), height));
  // Example with a 14 by 14 symbol and a 14 by 11 badge: the stack is 14 by 14 and its corner lies
  // at (24, 10). The symbol is drawn from (10, 10), the badge from (16, 4) to (30, 15), inside the
  // 34-point square.
  const QPointF stackCorner(square.center().x() + stack.width() / 2,
                            square.center().y() - stack.height() / 2);
  if (!symbol.isNull()) {
    painter.drawPixmap(QPointF(stackCorner.x() - symbolSize.width(), stackCorner.y()), symbol);
  }
  // The hover tint lies over the whole square, the symbol included.
  if (hoverAmount_ > 0) {
    const HoverEffectStyle hover{OndaraHoverShape::rounded(12), 0.025, 0, 1.0, 0};
    const HoverAppearance shown = hoverAppearance(hover, currentColorScheme(), hoverAmount_);
    paintRoundedSurface(painter, square, 12, shown.fill, Qt::transparent);
  }
  // The badge is painted after the hover tint, so its accent colour stays untinted.
  if (!text) return;
  painter.setFont(font);
  const QRectF capsule(stackCorner.x() + 6 - width, stackCorner.y() - 6, width, height);
  painter.setPen(Qt::NoPen);
  painter.setBrush(AppearanceContext::shared().themePalette().accent);
  painter.drawPath(continuousRoundedRect(capsule, height / 2));
  painter.setPen(Qt::white);
  painter.drawText(capsule, Qt::AlignCenter, *text);
}

bool HeaderIconButton::hitButton(const QPoint& pos) const {
  // Adding 0.5 tests the centre of the pixel rather than its top-left corner. The shape is the one
  // paintEvent clips to, so the clickable area and the painted one agree; change both together.
  return continuousRoundedRect(QRectF(0, 0, 34, 34), 12).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

// -- Accessory bar ------------------------------------------------------------------------------

WorkspaceAccessoryBar::WorkspaceAccessoryBar(core::AppViewModel& viewModel,
                                             core::UserDefaults& defaults, Actions actions,
                                             QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), defaults_(defaults), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("WorkspaceAccessoryBar"));
  // Its ideal width.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The parameter `actions` has been moved from by now, so the callbacks must be taken from
  // actions_.
  statusMenu_ = new LocalEngineStatusMenu(viewModel_, actions_.openLocalEngineSettings, this);
  row->addWidget(statusMenu_, 0, Qt::AlignVCenter);
  models_ = new HeaderIconButton(QStringLiteral("shippingbox"), QStringLiteral("Model Library"),
                                 std::nullopt, actions_.openModelLibrary, this);
  models_->setObjectName(QStringLiteral("topBar.modelLibrary"));
  row->addWidget(models_, 0, Qt::AlignVCenter);
  jobs_ = new HeaderIconButton(QStringLiteral("clock"), QStringLiteral("Jobs & Progress"),
                               std::nullopt, actions_.openJobsAndProgress, this);
  jobs_->setObjectName(QStringLiteral("topBar.jobs"));
  row->addWidget(jobs_, 0, Qt::AlignVCenter);

  connect(&core::viewModelPart<core::AppViewModelBase>(viewModel_),
          &core::AppViewModelBase::stateChanged, this, [this] { follow(); });
  connect(&core::viewModelPart<core::AppViewModelBase>(viewModel_),
          &core::AppViewModelBase::dismissedJobsProgressTasksChanged, this, [this] { follow(); });
  connect(&defaults_, &core::UserDefaults::changed, this, [this](const QString& key) {
    if (key == QLatin1String(core::OndaraSettingKeys::showResourceMonitor)) {
      followResourceSetting();
    }
  });
  followResourceSetting();
  follow();
}

// A count of 0 shows the plain clock without a badge; a count of 3 shows the marked clock with
// "3".
void WorkspaceAccessoryBar::follow() {
  const int count = jobsProgressCount(JobsViewModelReads::of(viewModel_));
  jobs_->setSymbol(count == 0 ? QStringLiteral("clock")
                              : QStringLiteral("clock.badge.exclamationmark"));
  jobs_->setBadge(count == 0 ? std::nullopt : std::optional<int>(count));
}

void WorkspaceAccessoryBar::followResourceSetting() {
  const bool wanted =
      defaults_.boolValue(QString::fromLatin1(core::OndaraSettingKeys::showResourceMonitor));
  // Without this check a change signal that repeats the current value would add a second pair of
  // chips.
  if (wanted == showsResourceChips()) return;
  auto* row = static_cast<QHBoxLayout*>(layout());
  if (!wanted) {
    // Deleting a chip also takes it out of the layout and clears its QPointer, so
    // showsResourceChips() turns false and the chips can be created again later.
    delete cpu_.data();
    delete memory_.data();
    return;
  }
  cpu_ = new SystemResourceChip(SystemResourceChip::Kind::cpu, ResourceReadings::host(), this);
  memory_ =
      new SystemResourceChip(SystemResourceChip::Kind::memory, ResourceReadings::host(), this);
  // Both chips go in at the same index, memory first, so the cpu chip pushes it right. The row
  // then reads leading accessory, cpu, memory, status menu, model library, jobs.
  const int first = leading_ ? 1 : 0;
  row->insertWidget(first, memory_, 0, Qt::AlignVCenter);
  row->insertWidget(first, cpu_, 0, Qt::AlignVCenter);
}

// The bar owns the accessory: the previous one is deleted, and null just removes it. The QPointer
// is already null if that widget was destroyed elsewhere, and deleting null does nothing.
void WorkspaceAccessoryBar::setLeadingAccessory(QWidget* widget) {
  delete leading_.data();
  leading_ = widget;
  if (!widget) return;
  widget->setParent(this);
  static_cast<QHBoxLayout*>(layout())->insertWidget(0, widget, 0, Qt::AlignVCenter);
}

// -- Top bar ------------------------------------------------------------------------------------

WorkspaceTopBar::WorkspaceTopBar(core::AppViewModel& viewModel, core::UserDefaults& defaults,
                                 Actions actions, QWidget* parent)
    : QFrame(parent) {
  setObjectName(QStringLiteral("WorkspaceTopBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  titleRow->setContentsMargins(0, 0, 0, 0);
  title_ = new QLabel(this);
  title_->setTextFormat(Qt::PlainText);
  title_->setObjectName(QStringLiteral("topBar.title"));
  // No rounded face ships with the platform's fonts (platform limit): the system font stands
  // for the rounded design.
  title_->setFont(kitFont(title_->font(), 24, QFont::Bold));
  titleRow->addWidget(title_, 0, Qt::AlignVCenter);
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("topBar.tipsSymbol"));
  pointingCursor(*info_);
  // A QLabel has no hover signal, so its enter and leave events are caught in eventFilter.
  info_->installEventFilter(this);
  titleRow->addWidget(info_, 0, Qt::AlignVCenter);
  row->addLayout(titleRow);
  row->setAlignment(titleRow, Qt::AlignTop);
  // At least 16 + 16 + 16 between the title row and the accessories: the row's spacing on both
  // sides of a spacer of at least 16. A box layout puts no spacing beside its spacers, so the
  // fixed one carries two of the three.
  row->addStretch(1);
  row->addSpacing(32);
  accessory_ = new WorkspaceAccessoryBar(viewModel, defaults, std::move(actions), this);
  row->addWidget(accessory_, 0, Qt::AlignTop);
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { followAppearance(); });
  followAppearance();
}

// The symbol is a pixmap with its colour baked in, so it has to be rendered again for each scheme.
void WorkspaceTopBar::followAppearance() {
  const ColorScheme scheme = currentColorScheme();
  setTextColor(*title_, tones::strongText(scheme));
  info_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.circle"), 13,
                                tones::secondaryText(scheme), QFont::DemiBold));
}

// The tips text is stored as given and looked up each time the popover opens.
void WorkspaceTopBar::setTexts(const QString& title, const QString& tipsText) {
  title_->setText(title);
  tipsText_ = tipsText;
}

bool WorkspaceTopBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == info_) {
    if (event->type() == QEvent::Enter) setTipsHovering(true);
    if (event->type() == QEvent::Leave) setTipsHovering(false);
  }
  // The events are only observed and passed on, so the label still handles them itself.
  return QFrame::eventFilter(watched, event);
}

void WorkspaceTopBar::setTipsHovering(bool hovering) {
  tipsHovering_ = hovering;
  if (!hovering) {
    if (tips_) tips_->hide();
    return;
  }
  // The popover is built on the first hover and then reused; as a child of this bar it is
  // destroyed with it.
  if (!tips_) {
    // Qt has no popover: a tool-tip window below the symbol, without the platform's arrow and
    // material (platform limit).
    tips_ = new QFrame(this, Qt::ToolTip);
    tips_->setObjectName(QStringLiteral("topBar.tips"));
    auto* layout = new QVBoxLayout(tips_);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* text = new QLabel(tips_);
    text->setObjectName(QStringLiteral("topBar.tipsText"));
    text->setTextFormat(Qt::PlainText);
    applyTipTextStyle(*text);
    text->setMaximumWidth(320);
    layout->addWidget(text);
  }
  // The label is found by the object name given above, so the two names must stay equal.
  tips_->findChild<QLabel*>(QStringLiteral("topBar.tipsText"))->setText(localizedString(tipsText_));
  // The size must be settled before the move, which centres the popover by its width. For a symbol
  // 16 wide and 15 high and a popover 200 wide, the offset is (-92, 19) from the symbol's corner,
  // in global coordinates because a tool tip is a window of its own.
  tips_->adjustSize();
  tips_->move(
      info_->mapToGlobal(QPoint(info_->width() / 2 - tips_->width() / 2, info_->height() + 4)));
  tips_->show();
}

}  // namespace ondara::app
