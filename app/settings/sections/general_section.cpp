/*
 * Builds the General settings page on top of the shared settings model and keeps its controls in
 * step with it. The constructor lays out the cards, connects user actions to the model's setters
 * and then runs a first refresh. Later changes come back through the model's `changed` signal,
 * which re-reads the controls, or `lookChanged`, which re-reads just the appearance, theme and
 * accent badges. Controls that would report a programmatic change as user input are filled with
 * their signals blocked, so a refresh does not write back to the model. The theme grid likewise
 * reports clicks and waits for the model's answer before its selection moves.
 */
#include "app/settings/sections/general_section.hpp"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/settings/settings_kit.hpp"
#include "app/shell/product_shell_module.hpp"
#include "app/ui_kit/accessible_value.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/pill_buttons.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/system_colors.hpp"
#include "app/ui_kit/tabular_digits_label.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

// A slider row: icon, title and subtitle, then the optional status text (green for exactly
// "Live", the accent for exactly "Saved", blue otherwise), the value text (92 points, trailing)
// and a slider 220 points wide in steps of `step` over [low, high].
QSlider* sliderRow(QVBoxLayout& rows, QWidget* parent, const QString& icon, const QString& title,
                   const QString& subtitle, int low, int high, int step, QLabel*& value,
                   QLabel*& badge, const QString& status = {}) {
  // The slider is returned, while the value label and the icon badge come back through the
  // reference parameters, because the page rewrites the label's text and re-tints the badge on
  // later refreshes. `parent` owns the widgets.
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 11, 0, 11);
  row->setSpacing(14);
  badge = settingsIconBadge(icon, currentAccentColor(), parent);
  row->addWidget(badge);
  row->addLayout(settingsRowTexts(title, subtitle, parent), 1);
  auto* controls = new QHBoxLayout();
  controls->setSpacing(12);
  if (!status.isEmpty()) {
    auto* statusText = new SettingsBadge(parent, SettingsBadge::Kind::statusText);
    statusText->setBadge(status, settingsSliderBadgeTint(status));
    controls->addWidget(statusText);
  }
  // Equal-width digits, so the text keeps its place as the number changes.
  value = new TabularDigitsLabel(parent);
  value->setFont(kitFont(value->font(), 12, QFont::Bold));
  setFollowingTextColor(*value, settingsSecondaryText);
  value->setFixedWidth(92);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  controls->addWidget(value);
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(low, high);
  // Both steps have to equal `step`. With Qt's default single step of 1, an arrow key at 100 would
  // move to 101 and be snapped straight back to 100, so the handle would seem stuck.
  slider->setSingleStep(step);
  slider->setPageStep(step);
  slider->setAccessibleName(title);
  slider->setFixedWidth(220);
  // QSlider steps only for keys: a drag or a click moves it to any whole number, so the
  // handle is set back to the nearest step at once (before the model reads the value), and
  // handle and value text always agree.
  QObject::connect(slider, &QSlider::valueChanged, slider, [slider, low, high, step](int moved) {
    // Steps are counted from `low`, not from zero. With low 100 and step 50, a drag to 137 is 37 /
    // 50 = 0.74 of a step, which rounds to 1 and gives 150; 120 rounds to 0 and gives 100. The
    // clamp matters for a range whose length is not a multiple of the step, where rounding up
    // could pass `high`.
    const int snapped = std::clamp(
        low + static_cast<int>(std::lround(double(moved - low) / step)) * step, low, high);
    // Setting the value emits `valueChanged` again and re-enters this handler. The second run
    // finds the value already on a step, so the recursion ends there.
    if (snapped != moved) slider->setValue(snapped);
  });
  useKitSliderLook(*slider);
  controls->addWidget(slider);
  row->addLayout(controls);
  rows.addLayout(row);
  return slider;
}

// Selects the entry whose item data equals `value`. `findData` gives -1 for a value that is not in
// the list, which leaves the picker with no current entry. Signals are blocked so that this does
// not look like a change of choice to listeners.
void selectData(QComboBox& picker, const QString& value) {
  const QSignalBlocker blocker(&picker);
  picker.setCurrentIndex(picker.findData(value));
}

constexpr int kSwatch = 20;
constexpr int kSwatchSpacing = 6;
constexpr int kChoiceMinimumWidth = 80;
constexpr int kChoiceHeight = 34;
constexpr int kGridSpacing = 6;
// Six columns need 6 × 80 + 5 × 6 = 510 points and seven would need 596, so this cap limits the
// grid to six columns.
constexpr int kGridMaximumWidth = 530;

// Measuring, eliding and painting the name share this one font. If one of them used another, the
// computed widths would no longer match the drawn text.
QFont choiceFont(const QWidget& widget) { return kitFont(widget.font(), 11, QFont::Medium); }

// The platform's standard cyan of the appearance shown.
QColor systemCyan() {
  return AppearanceContext::shared().isLight() ? QColor(50, 173, 230) : QColor(100, 210, 255);
}

// The long-text disclosure: the whole row (badge, texts and the trailing chevron) is the button,
// padded 11 points above and below and 6 at the sides, with a faint rounded fill while hovered.
class LongTextDisclosureButton final : public QPushButton {
 public:
  // The caller fills `row()` and then calls `finish()` once. The chevron has no picture until the
  // first `setExpanded`, which the page's `refresh` supplies.
  explicit LongTextDisclosureButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    // Its labels draw in the window's text roles they are given, not in the button's text.
    setBackgroundRole(QPalette::Window);
    // Hover tracking makes Qt repaint the button when the pointer enters or leaves, and
    // `paintEvent` relies on that because it reads `underMouse()` at paint time.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(6, 11, 6, 11);
    row_->setSpacing(14);
    chevron_ = new QLabel(this);
    // The chevron is a pixmap with its colour already drawn in, so it has to be rendered again
    // when the appearance changes, even though the expanded state stays the same.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
      setExpanded(expanded_);
      update();
    });
  }
  QHBoxLayout& row() const { return *row_; }
  // Call this after the row's content is in place: the chevron must be the last item, and widgets
  // added afterwards would miss the mouse setting below.
  void finish() {
    // The texts take the room up to the chevron, so they wrap only where they must.
    row_->addWidget(chevron_);
    // The search is recursive, so nested labels are covered too. Without this a press on the badge
    // or the texts would go to that child first instead of to the button underneath.
    for (QWidget* child : findChildren<QWidget*>())
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setExpanded(bool expanded) {
    expanded_ = expanded;
    chevron_->setPixmap(
        symbolPixmap(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"), 11,
                     settingsSecondaryText(), QFont::DemiBold));
  }
  QString chevronSymbol() const {
    return expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down");
  }
  // QPushButton works out its size from its own text and icon, which are empty here. Both hints
  // therefore come from the row layout, or the button would be too small for its content.
  QSize sizeHint() const override { return row_->sizeHint(); }
  QSize minimumSizeHint() const override { return row_->minimumSize(); }

 protected:
  // The base class is not called, so no button frame is drawn. The child labels paint themselves
  // over the hover fill.
  void paintEvent(QPaintEvent*) override {
    if (!underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), 8, currentInk(0.035), Qt::transparent);
  }

 private:
  QHBoxLayout* row_;
  QLabel* chevron_;
  bool expanded_ = false;
};

}  // namespace

// The result of `openUrl` is dropped, so callers cannot tell whether a handler was found.
void openWithSystemHandler(const QUrl& url) { QDesktopServices::openUrl(url); }

// -- The theme grid --

GeneralThemeChoice::GeneralThemeChoice(AppTheme theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  // The checked state stores the selection. Since `nextCheckState` is overridden to do nothing, a
  // click emits `clicked` without toggling, and the mark moves when the grid's `select` is called.
  setCheckable(true);
  setText(localizedName(theme));
  setAccessibleName(text());
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Selection takes precedence over hover, so a selected choice stays at 0.07 while the pointer is
// over it.
double GeneralThemeChoice::backgroundOpacity() const {
  if (isSelected()) return 0.07;
  return hovered_ ? 0.04 : 0.001;
}

int GeneralThemeChoice::nameWidth() const {
  // Rounded up from the real advance, which eliding measures against.
  return static_cast<int>(std::ceil(QFontMetricsF(choiceFont(*this)).horizontalAdvance(text())));
}

// Centres swatch, gap and name as one group. In a cell 120 wide and 34 high with a name of 50, the
// content is 20 + 6 + 50 = 76, so the swatch starts at x 22 and y 7. When the content is wider
// than the cell, the offset stops at 0 and the name loses room at its end instead of the swatch
// being cut off.
QRect GeneralThemeChoice::swatchRect() const {
  const int content = kSwatch + kSwatchSpacing + nameWidth();
  const int left = std::max(0, (width() - content) / 2);
  return {left, (height() - kSwatch) / 2, kSwatch, kSwatch};
}

QRect GeneralThemeChoice::nameRect() const {
  // `QRect::right()` is the last column inside the rectangle, hence the + 1. A swatch at 22 ends
  // at 41, and the name starts at 41 + 1 + 6 = 48.
  const int left = swatchRect().right() + 1 + kSwatchSpacing;
  return {left, 0, width() - left, height()};
}

// One line: a name wider than the cell leaves beside its swatch ends in an ellipsis. At the grid's
// widest (530 points, six cells of 83) that room is 57 points.
QString GeneralThemeChoice::shownName() const {
  return QFontMetrics(choiceFont(*this)).elidedText(text(), Qt::ElideRight, nameRect().width());
}

// The 12 leaves 6 points on either side of the content. A name of 60 asks for 20 + 6 + 60 + 12 =
// 98; a name of 30 would come to 68 and gets the minimum of 80.
QSize GeneralThemeChoice::sizeHint() const {
  const int content = kSwatch + kSwatchSpacing + nameWidth() + 12;
  return {std::max(kChoiceMinimumWidth, content), kChoiceHeight};
}

// The minimum does not depend on the name, so a long name is elided rather than forcing its column
// wider. It also matches the cell width that the grid's `resizeEvent` counts with.
QSize GeneralThemeChoice::minimumSizeHint() const { return {kChoiceMinimumWidth, kChoiceHeight}; }

void GeneralThemeChoice::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = palette().color(QPalette::WindowText);
  painter.fillPath(continuousRoundedRect(QRectF(rect()), 7), currentInk(backgroundOpacity()));

  const QRect swatch = swatchRect();
  // The qualified name is needed because the inherited `QWidget::palette()`, used for the ink
  // above, hides the free function that returns a theme's colours.
  const AppThemePalette colours = ondara::app::palette(theme_);
  QLinearGradient gradient(swatch.topLeft(), swatch.bottomRight());
  gradient.setColorAt(0, colours.accentGlow);
  gradient.setColorAt(1, colours.accentShadow);
  painter.fillPath(circlePath(QRectF(swatch)), gradient);
  if (isSelected()) {
    // "checkmark" at 9 points bold, white, centred on the swatch.
    const QPixmap mark = symbolPixmap(QStringLiteral("checkmark"), 9, Qt::white, QFont::Bold);
    // The pixmap's size is in device pixels. Dividing by its pixel ratio gives the drawing size,
    // so 18 pixels at a ratio of 2 cover 9 points. The source rectangle below stays in pixels.
    const QSizeF size = QSizeF(mark.size()) / mark.devicePixelRatioF();
    painter.drawPixmap(QRectF(QRectF(swatch).center() - QPointF(size.width(), size.height()) / 2,
                              size),
                       mark, QRectF(mark.rect()));
  }

  painter.setFont(choiceFont(*this));
  painter.setPen(ink);
  painter.drawText(nameRect(), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shownName());
}

void GeneralThemeChoice::enterEvent(QEnterEvent* event) {
  // The flag is set before the repaint is requested because `backgroundOpacity` reads it while
  // painting.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void GeneralThemeChoice::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

GeneralThemeGrid::GeneralThemeGrid(QWidget* parent) : QWidget(parent) {
  setMaximumWidth(kGridMaximumWidth);
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(kGridSpacing);
  grid->setVerticalSpacing(kGridSpacing);
  for (const AppTheme theme : allAppThemes()) {
    auto* choice = new GeneralThemeChoice(theme, this);
    // `theme` is captured by value, as the loop variable is gone by the time a click arrives. The
    // handler just passes the click on and leaves the selection alone.
    connect(choice, &QAbstractButton::clicked, this, [this, theme] { Q_EMIT chosen(theme); });
    choices_.push_back(choice);
  }
  // Starts with one row holding the whole set; `resizeEvent` picks the real column count once the
  // width is known.
  arrange(static_cast<int>(choices_.size()));
}

// Visits the whole list, so the old choice is cleared in the same pass that marks the new one.
// `setChecked` does not emit `clicked`, so `chosen` is not sent from here.
void GeneralThemeGrid::select(AppTheme theme) {
  for (auto* choice : choices_) choice->setSelected(choice->theme() == theme);
}

void GeneralThemeGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // As many columns of at least 80 as fit, sharing the width.
  const int fitting = (width() + kGridSpacing) / (kChoiceMinimumWidth + kGridSpacing);
  // n columns take 80n + 6(n - 1) points, which is why one spacing is added to the width before
  // dividing by 86. A width of 424 gives 430 / 86 = 5 columns, and 423 gives 4. The clamp keeps
  // one column when the width is below 80 and avoids more columns than there are choices.
  arrange(std::clamp(fitting, 1, static_cast<int>(choices_.size())));
}

void GeneralThemeGrid::arrange(int columns) {
  // Resizes that leave the column count as it was end here, so the layout is not rebuilt for every
  // pixel of a window drag.
  if (columns == columns_) return;
  columns_ = columns;
  auto* grid = static_cast<QGridLayout*>(layout());
  // Removing a widget from the layout does not delete it or change its parent; the same buttons
  // are placed again below.
  for (auto* choice : choices_) grid->removeWidget(choice);
  // QGridLayout does not drop columns once it has had them. After going from six columns to four,
  // the two empty ones would still claim a share of the width if their stretch were not reset.
  for (int column = 0; column < grid->columnCount(); ++column) grid->setColumnStretch(column, 0);
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    // Fills row by row: with four columns, index 5 lands in row 1, column 1.
    grid->addWidget(choices_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  for (int column = 0; column < columns; ++column) grid->setColumnStretch(column, 1);
}

// -- The page --

SettingsGeneralSectionView::SettingsGeneralSectionView(
    SettingsWorkspaceModel& model, std::function<void()> showResetConfirmation,
    AppUpdateController& updateController, SettingsAppUpdatesSectionView::OpenURL openUpdateURL,
    QWidget* parent)
    : QWidget(parent), model_(model) {
  setObjectName(QStringLiteral("SettingsGeneralSectionView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(22);

  auto* behaviour = new SettingsCard(localizedString("settings.general.interface.title"), this);
  behaviour->setHeadingIcon(QStringLiteral("paintbrush"));
  // Kept as a member because the language picker is not made here. `rebuildLanguagePicker` appends
  // it to this row and replaces it later.
  languageRow_ = new QHBoxLayout();
  languageRow_->setSpacing(14);
  auto* globe = settingsIconBadge(QStringLiteral("globe"),
                                  settingsBadgeColor(SettingsBadgeTint::blue), behaviour);
  // The callback looks the colour up again instead of holding on to the one from construction.
  // Badges in the theme's accent have no such callback here; `refreshLookChoosers` tints them.
  followAppearance(*globe, [globe] {
    tintSettingsIconBadge(*globe, settingsBadgeColor(SettingsBadgeTint::blue));
  });
  languageRow_->addWidget(globe);
  languageRow_->addWidget(
      settingsRowTitle(localizedString("settings.general.language.label"), behaviour, 0.82), 1);
  // The row must be in the card before the first refresh, because `rebuildLanguagePicker` takes
  // the new picker's parent from the row's `parentWidget()`.
  behaviour->addRow(languageRow_);
  behaviour->rows().addWidget(settingsDivider(behaviour));
  {
    // Light, dark and system side by side in a segmented control 240 points wide.
    const QString title = localizedString("settings.general.appearance.mode");
    auto* row = new QHBoxLayout();
    row->setSpacing(14);
    auto* mode = settingsIconBadge(QStringLiteral("circle.lefthalf.filled"), system_colors::purple(),
                                   behaviour);
    followAppearance(*mode, [mode] { tintSettingsIconBadge(*mode, system_colors::purple()); });
    row->addWidget(mode);
    row->addWidget(settingsRowTitle(title, behaviour, 0.82), 1);
    appearance_ = new SegmentedModeControl(behaviour);
    appearance_->setObjectName(QStringLiteral("AppearanceModeControl"));
    appearance_->setAccessibleName(title);
    // Segments are added in the order of `allAppAppearanceModes()`. The click handler and
    // `refreshLookChoosers` translate between index and mode with the same list, so the three must
    // keep using one order.
    for (const auto mode : allAppAppearanceModes()) {
      appearance_
          ->addSegment(QStringLiteral("settings.appearance.") + rawValue(mode), {},
                       QStringLiteral("AppearanceMode_") + rawValue(mode))
          ->setFillsWidth(true);
    }
    appearance_->setFixedWidth(240);
    row->addWidget(appearance_);
    behaviour->addRow(row);
  }
  behaviour->rows().addWidget(settingsDivider(behaviour));
  auto* themeRow = new QHBoxLayout();
  themeRow->setSpacing(14);
  themeBadge_ = settingsIconBadge(QStringLiteral("paintpalette"), currentAccentColor(), behaviour);
  themeRow->addWidget(themeBadge_, 0, Qt::AlignVCenter);
  themeRow->addWidget(
      settingsRowTitle(localizedString("settings.general.appearance.theme"), behaviour, 0.82), 0,
      Qt::AlignVCenter);
  // At least 12 between the title and the grid: a spacer takes no spacing of its own, so it
  // gives the row's spacing once more.
  themeRow->addSpacing(12 + 14);
  themeGrid_ = new GeneralThemeGrid(behaviour);
  themeRow->addWidget(themeGrid_, 1);
  behaviour->addRow(themeRow);
  behaviour->rows().addWidget(settingsDivider(behaviour));
  resourceMonitor_ = new SettingsToggleRow(
      QStringLiteral("waveform.path.ecg.rectangle"),
      localizedString("settings.general.app_behavior.show_resource_monitor"),
      localizedString("settings.general.app_behavior.show_resource_monitor.desc"), behaviour);
  behaviour->rows().addWidget(resourceMonitor_);
  layout->addWidget(behaviour);

  auto* startup = new SettingsCard(localizedString("settings.general.startup.title"), this);
  startup->setHeadingIcon(QStringLiteral("power"));
  launchAtLogin_ = new SettingsToggleRow(
      QStringLiteral("person.circle"),
      localizedString("settings.general.app_behavior.launch_at_login"),
      localizedString("settings.general.app_behavior.launch_at_login.desc"), startup);
  startup->rows().addWidget(launchAtLogin_);
  startup->rows().addWidget(settingsDivider(startup));
  auto* startupRow = new QHBoxLayout();
  startupRow->setSpacing(14);
  auto* window = settingsIconBadge(QStringLiteral("macwindow"), systemCyan(), startup);
  followAppearance(*window, [window] { tintSettingsIconBadge(*window, systemCyan()); });
  startupRow->addWidget(window);

  startupWorkspace_ = new QComboBox(startup);
  useKitFieldLook(*startupWorkspace_);
  startupWorkspace_->setAccessibleName(localizedString("settings.general.startup_workspace.label"));
  for (const auto module : startupWorkspaceModules()) {
    // The visible title is localized, while the raw value goes into the item data. Storing and
    // finding the choice both work on that data, so they do not depend on the language.
    startupWorkspace_->addItem(localizedString(titleKey(module)), rawValue(module));
  }
  startupRow->addLayout(
      settingsRowTexts(localizedString("settings.general.startup_workspace.label"),
                       localizedString("settings.badge.applies_on_next"), startup),
      1);
  startupRow->addWidget(startupWorkspace_);
  startup->addRow(startupRow);
  loginNote_ = settingsNoteLabel(startup);
  loginNote_->setObjectName(QStringLiteral("LoginItemNote"));
  // The widget that goes into the card is the one around the label, not the label itself.
  startup->rows().addWidget(loginNote_->parentWidget());
  layout->addWidget(startup);

  auto* playback =
      new SettingsCard(localizedString("settings.general.speech_playback.title"), this);
  playback->setHeadingIcon(QStringLiteral("waveform"));
  autoplay_ = new SettingsToggleRow(
      QStringLiteral("play.circle"), localizedString("settings.general.speech_generation.autoplay"),
      localizedString("settings.general.speech_generation.autoplay.desc"), playback);
  playback->rows().addWidget(autoplay_);
  playback->rows().addWidget(settingsDivider(playback));
  auto* disclosure = new LongTextDisclosureButton(playback);
  disclosure->setObjectName(QStringLiteral("LongTextDisclosure"));
  disclosure->setAccessibleName(localizedString("settings.general.long_text.title"));
  longTextBadge_ =
      settingsIconBadge(QStringLiteral("text.alignleft"), currentAccentColor(), disclosure);
  disclosure->row().addWidget(longTextBadge_);
  disclosure->row().addLayout(
      settingsRowTexts(localizedString("settings.general.long_text.title"),
                       localizedString("settings.general.long_text.description"), disclosure),
      1);
  // Comes after the badge and the texts have been added, so the chevron ends up last and those
  // children let clicks through.
  disclosure->finish();
  // The member has the type QPushButton because the concrete class is local to this source file.
  // `refresh` casts it back with `static_cast`, so nothing but a LongTextDisclosureButton may be
  // stored here.
  disclosure_ = disclosure;
  playback->rows().addWidget(disclosure_);
  // One container holds the long-text rows together with their dividers, so a single `setVisible`
  // folds or unfolds the lot.
  longText_ = new QWidget(playback);
  auto* longRows = new QVBoxLayout(longText_);
  longRows->setContentsMargins(0, 0, 0, 0);
  longRows->setSpacing(0);
  longRows->addWidget(settingsDivider(longText_));
  maxChunk_ =
      sliderRow(*longRows, longText_, QStringLiteral("text.alignleft"),
                localizedString("settings.general.speech_generation.auto_segment_limit"),
                localizedString("settings.general.speech_generation.auto_segment_limit.desc"), 100,
                1000, 50, maxChunkValue_, maxChunkBadge_);
  maxChunkValue_->setObjectName(QStringLiteral("LongTextMaxChunkValue"));
  longRows->addWidget(settingsDivider(longText_));
  crossfade_ =
      sliderRow(*longRows, longText_, QStringLiteral("waveform.badge.plus"),
                localizedString("settings.general.speech_generation.segment_crossfade"),
                localizedString("settings.general.speech_generation.segment_crossfade.desc"), 0,
                200, 10, crossfadeValue_, crossfadeBadge_);
  crossfadeValue_->setObjectName(QStringLiteral("LongTextCrossfadeValue"));
  longRows->addWidget(settingsDivider(longText_));
  normalize_ = new SettingsToggleRow(
      QStringLiteral("speaker.wave.2"),
      localizedString("settings.general.speech_generation.normalize"),
      localizedString("settings.general.speech_generation.normalize.desc"), longText_);
  longRows->addWidget(normalize_);
  playback->rows().addWidget(longText_);
  layout->addWidget(playback);

  // In other channels `appUpdates_` stays null, so its users have to check it, and `openUpdateURL`
  // is not used.
  if (updateController.releaseInfo().distributionChannel == core::AppDistributionChannel::website) {
    appUpdates_ =
        new SettingsAppUpdatesSectionView(updateController, std::move(openUpdateURL), this);
    layout->addWidget(appUpdates_);
  }
  auto* store = new SettingsCard(localizedString("settings.general.updates.title"), this);
  store->setHeadingIcon(QStringLiteral("arrow.triangle.2.circlepath"));
  auto* storeRow = new QHBoxLayout();
  storeRow->setSpacing(14);
  auto* storeBadge = settingsIconBadge(QStringLiteral("app.badge"),
                                       settingsBadgeColor(SettingsBadgeTint::blue), store);
  followAppearance(*storeBadge, [storeBadge] {
    tintSettingsIconBadge(*storeBadge, settingsBadgeColor(SettingsBadgeTint::blue));
  });
  storeRow->addWidget(storeBadge);
  storeRow->addLayout(settingsRowTexts(localizedString("updates.store.title"),
                                       localizedString("updates.store.description"), store),
                      1);
  storeButton_ = settingsActionButton(QStringLiteral("updates.store.open"),
                                      QStringLiteral("arrow.up.right"), 170, store);
  storeRow->addWidget(storeButton_);
  store->addRow(storeRow);
  // Hidden until `showUpdateBlockFor` decides by channel at the end of this constructor.
  store->hide();
  storeCard_ = store;
  layout->addWidget(store);

  auto* resetRow = new QHBoxLayout();
  auto* resetTexts = settingsRowTexts(localizedString("settings.general.reset.label"),
                                      localizedString("settings.general.reset.description"), this);
  resetRow->setContentsMargins(14, 4, 14, 8);
  resetRow->setSpacing(14);
  resetRow->addLayout(resetTexts, 1);
  reset_ = new SettingsLinkButton(QStringLiteral("settings.general.reset.action"),
                                  QStringLiteral("arrow.counterclockwise"), this);
  resetRow->addWidget(reset_);
  layout->addLayout(resetRow);
  layout->addStretch(1);

  connect(resourceMonitor_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setShowResourceMonitor(on); });
  connect(launchAtLogin_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setLaunchAtLogin(on); });
  connect(autoplay_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setAutoplayGeneratedAudio(on); });
  connect(normalize_, &SettingsToggleRow::toggled, this,
          [this](bool on) { model_.setSpeechLongTextNormalizeAudio(on); });
  // `activated` is emitted for a user's choice and not for `setCurrentIndex`, so filling the
  // picker from the model does not store the value again.
  connect(startupWorkspace_, &QComboBox::activated, this, [this](int index) {
    model_.setDefaultWorkspace(startupWorkspace_->itemData(index).toString());
  });
  connect(appearance_, &SegmentedModeControl::segmentClicked, this, [this](int index) {
    const auto& modes = allAppAppearanceModes();
    // Guards the list access below, as the index comes from the control as a signed number and -1
    // is also used here to mean no selection.
    if (index >= 0 && index < static_cast<int>(modes.size())) {
      model_.setAppAppearanceMode(rawValue(modes[static_cast<std::size_t>(index)]));
    }
  });
  connect(themeGrid_, &GeneralThemeGrid::chosen, this,
          [this](AppTheme theme) { model_.setAppTheme(rawValue(theme)); });
  // The store's front page; where no program handles the address nothing opens and nothing
  // is reported.
  connect(storeButton_, &QPushButton::clicked, this, [this] {
    // `openStore_` is read at the moment of the click, so a handler passed to `showUpdateBlockFor`
    // later takes effect without reconnecting. An empty function makes the button do nothing.
    if (openStore_) openStore_(QUrl(QStringLiteral("macappstore://")));
  });
  // `valueChanged` also fires when code moves the slider, unlike the combo box's `activated`. That
  // is why `refresh` has to block the sliders' signals.
  connect(maxChunk_, &QSlider::valueChanged, this,
          [this](int value) { model_.setLongTextMaxChunkBinding(value); });
  connect(crossfade_, &QSlider::valueChanged, this,
          [this](int value) { model_.setLongTextCrossfadeBinding(value); });
  connect(disclosure_, &QPushButton::clicked, this,
          [this] { setShowsLongTextSettings(!showsLongTextSettings_); });
  // The callback is moved into the connection, so the parameter must not be used after this point.
  // It may be empty, in which case the button has no effect.
  connect(reset_, &QPushButton::clicked, this, [action = std::move(showResetConfirmation)] {
    if (action) action();
  });
  connect(&model_, &SettingsWorkspaceModel::changed, this, [this] { refresh(); });
  // A look stored anywhere else (the tray, another window) is shown selected too.
  connect(&model_, &SettingsWorkspaceModel::lookChanged, this, [this] { refreshLookChoosers(); });
  // Must follow the creation of the controls, since `refresh` dereferences them without checks. It
  // also creates the language picker, so `languagePicker()` can be used once the constructor
  // returns.
  refresh();
  showUpdateBlockFor(updateController.releaseInfo().distributionChannel);
}

// The card and the update block are never shown together. The store channel shows the card and
// hides the block if there is one; another channel hides the card, and a page built without the
// block then shows neither. The opener is replaced on each call, so leaving out `open` brings back
// the system handler.
void SettingsGeneralSectionView::showUpdateBlockFor(core::AppDistributionChannel channel,
                                                    OpenStoreURL open) {
  openStore_ = std::move(open);
  const bool store = channel == core::AppDistributionChannel::macAppStore;
  storeCard_->setVisible(store);
  if (appUpdates_) appUpdates_->setVisible(!store);
}

void SettingsGeneralSectionView::rebuildLanguagePicker() {
  // A new widget, so that its entries and menu are drawn again in the new language.
  if (language_) {
    languageRow_->removeWidget(language_);
    language_->hide();
    // Deletion is deferred because this can run inside the old picker's own `activated` signal:
    // the choice sets the language, the model reports a change and `refresh` rebuilds the picker.
    // Deleting it at once would destroy the sender while it is still emitting. It is taken out of
    // the row and hidden first so that two pickers are not seen side by side.
    language_->deleteLater();
  }
  language_ = new QComboBox(languageRow_->parentWidget());
  language_->setAccessibleName(localizedString("settings.general.language.label"));
  language_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  useKitFieldLook(*language_);
  for (const auto language : allAppLanguages()) {
    language_->addItem(nativeDisplayName(language), rawValue(language));
  }
  selectData(*language_, model_.appLanguage());
  languageRow_->addWidget(language_);
  language_->show();
  // The handler holds the picker it belongs to instead of reading `language_`, which may already
  // point to a successor while the old widget waits for deletion.
  connect(language_, &QComboBox::activated, this, [this, picker = language_](int index) {
    model_.setAppLanguage(picker->itemData(index).toString());
  });
}

// The open state belongs to this view and is not written to the model. `refresh` applies it to the
// chevron, the accessible value and the visibility of the rows together.
void SettingsGeneralSectionView::setShowsLongTextSettings(bool shows) {
  showsLongTextSettings_ = shows;
  refresh();
}

void SettingsGeneralSectionView::refreshLookChoosers() {
  // An unknown stored mode shows the one the window falls back to.
  const auto& modes = allAppAppearanceModes();
  const auto shown =
      std::find(modes.begin(), modes.end(), appAppearanceModeFromRaw(model_.appAppearanceMode()));
  // The iterator's distance from the start is the segment index; -1 leaves no segment selected
  // when the mode is not in the list.
  appearance_->setSelectedIndex(shown == modes.end() ? -1
                                                     : static_cast<int>(shown - modes.begin()));
  const AppTheme theme = appThemeFromRaw(model_.appTheme());
  themeGrid_->select(theme);
  accentTint_ = accentColor(theme);
  // These are the badges drawn in the accent colour. A new badge that should follow the theme has
  // to be added to this list, or it keeps the colour it was built with.
  for (QLabel* badge : {themeBadge_, longTextBadge_, maxChunkBadge_, crossfadeBadge_}) {
    tintSettingsIconBadge(*badge, accentTint_);
  }
}

// Copies the model's state into the controls and can be run repeatedly. The language picker comes
// before the other pickers and sliders but depends on nothing they set; the value texts do depend
// on the sliders and so come after them.
void SettingsGeneralSectionView::refresh() {
  resourceMonitor_->setChecked(model_.showResourceMonitor());
  launchAtLogin_->setChecked(model_.launchAtLogin());
  autoplay_->setChecked(model_.autoplayGeneratedAudio());
  normalize_->setChecked(model_.speechLongTextNormalizeAudio());
  showLoginItemState(*loginNote_, model_.loginItemError());
  refreshLookChoosers();
  const QString refreshID = model_.languagePickerRefreshID();
  // The picker is rebuilt when the model's refresh ID differs from the one it was built for;
  // otherwise the existing widget just gets its selection updated. The null check makes the first
  // call build it whatever the ID is.
  if (!language_ || refreshID != languagePickerID_) {
    languagePickerID_ = refreshID;
    rebuildLanguagePicker();
  } else {
    selectData(*language_, model_.appLanguage());
  }
  {
    const QSignalBlocker blocker(startupWorkspace_);
    // The stored value is normalized before the lookup, so the entry shown is the one for the
    // normalized workspace, which can differ from the raw stored text.
    startupWorkspace_->setCurrentIndex(startupWorkspace_->findData(
        rawValue(normalizedDefaultWorkspace(model_.defaultWorkspace()))));
  }
  {
    const QSignalBlocker blocker(maxChunk_);
    // QSlider limits the value to its range, so a stored 1200 would show as 1000. The blocked
    // signals keep that from being written to the model, and they also silence the snapping
    // handler in `sliderRow`.
    maxChunk_->setValue(static_cast<int>(model_.longTextMaxChunkBinding()));
  }
  {
    const QSignalBlocker blocker(crossfade_);
    crossfade_->setValue(static_cast<int>(model_.longTextCrossfadeBinding()));
  }
  // The digits, one space, then the unit's plain word.
  maxChunkValue_->setText(QStringLiteral("%1 %2").arg(maxChunk_->value()).arg(
      localizedString(QStringLiteral("settings.unit.characters"))));
  // Both texts read the slider rather than the model, so after a value has been limited to the
  // range the number still matches the handle.
  crossfadeValue_->setText(
      QStringLiteral("%1 %2").arg(crossfade_->value()).arg(localizedString("settings.unit.ms")));
  static_cast<LongTextDisclosureButton*>(disclosure_)->setExpanded(showsLongTextSettings_);
  // The chevron is just a picture, so the open or closed state is also given in words for
  // assistive technology.
  setAccessibleValue(*disclosure_, showsLongTextSettings_
                                       ? localizedString("settings.disclosure.expanded")
                                       : localizedString("settings.disclosure.collapsed"));
  longText_->setVisible(showsLongTextSettings_);
}

}  // namespace ondara::app
