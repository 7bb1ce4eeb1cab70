/*
 * Builds the About sheet and the texts it shows. Free functions turn the bundle information and
 * the update controller's state into display texts and into the update button's title and enabled
 * state. refresh() writes them to the widgets at the end of construction and again whenever the
 * update controller or the view model signals a change. The copy action calls the same text
 * functions, so the copied version and status match the rows. The view model and update controller
 * pointers are dereferenced without a test, so both must be set and must outlive the sheet.
 */
#include "app/settings/about_sheet.hpp"

#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/settings/open_source_licenses_sheet.hpp"
#include "app/shell/shell_state.hpp"
#include "app/ui_kit/brand.hpp"
#include "app/ui_kit/eliding_label.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/modal_sheet.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/export/save_panel_presenter.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// Gives the label the platform's label or secondary label colour of the current appearance now
// and after every change of it.
void followInk(QLabel& label, bool secondary) {
  // The lambda holds the label by reference. That holds because the label is also the connection's
  // context object: the connection ends with the label, so the lambda can't run after it is gone.
  const auto colour = [&label, secondary] {
    const ColorScheme scheme = currentColorScheme();
    setTextColor(label, secondary ? tones::secondaryText(scheme) : tones::labelText(scheme));
  };
  colour();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &label, colour);
}

// Lays out `widget` and each of its ancestors up to its window now, innermost first, so a new
// size hint stands in place at once rather than after a chain of posted layout requests (a paint
// or grab in between showed the old arrangement).
void layOutNow(QWidget& widget) {
  // An outer layout works from the size hints of the inner ones, so these have to be current
  // first. The walk ends after the window itself, or at a widget without a parent.
  for (QWidget* each = &widget; each; each = each->isWindow() ? nullptr : each->parentWidget()) {
    if (QLayout* layout = each->layout()) layout->activate();
  }
}

// A value of another type counts as absent, like a missing key or an empty text: a build stored as
// the integer 142 gives nullopt, while the text "142" is returned unchanged.
std::optional<QString> nonEmptyInfoText(const QVariantMap& info, const char* key) {
  const QVariant value = info.value(QString::fromLatin1(key));
  if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) return std::nullopt;
  return value.toString();
}

// A line one point high in the contrast colour at 8 %.
class AboutOndaraDivider final : public QWidget {
 public:
  explicit AboutOndaraDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  // The colour is read while painting, so a plain update() is enough to follow a change of
  // appearance. The temporary painter ends with the statement, before the event handler returns.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), currentInk(0.08)); }
};

// The information block: a rounded, faintly filled and outlined box.
class AboutInfoBlock final : public QWidget {
 public:
  explicit AboutInfoBlock(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRoundedSurface(painter, QRectF(rect()), 14,
                        currentInk(0.04), currentInk(0.08));
  }
};

// The licences entry: symbol, title and chevron on a rounded button.
class AboutLicensesEntry final : public QAbstractButton {
 public:
  explicit AboutLicensesEntry(QWidget* parent) : QAbstractButton(parent) {
    setText(localizedString(QStringLiteral("about.action.open_source_licenses")));
    // The title is painted by hand, so the name for assistive tools is set explicitly from the
    // same text.
    setAccessibleName(text());
    setObjectName(QStringLiteral("AboutLicensesEntry"));
    setMinimumHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(14), 0.025, 0, 1, 0});
  }
  // The width is a starting point that the expanding policy lets the layout stretch; the fixed
  // vertical policy holds the height at 48.
  QSize sizeHint() const override { return {400, 48}; }

 protected:
  // Only the rounded shape takes clicks.
  bool hitButton(const QPoint& pos) const override {
    // The half-point offset tests the centre of the pixel instead of its top left corner: a click
    // at (0, 0) is tested at (0.5, 0.5). The radius must equal the one painted below, or clicks
    // and shape disagree.
    return continuousRoundedRect(QRectF(rect()), 14).contains(QPointF(pos) + QPointF(0.5, 0.5));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool light = AppearanceContext::shared().isLight();
    const double fill = light ? 0.03 : 0.05;
    paintRoundedSurface(painter, QRectF(rect()), 14,
                        currentInk(fill), currentInk(0.08));
    // Set after the surface is painted, so a disabled entry keeps its full fill and outline while
    // the symbol, title and chevron fade.
    if (!isEnabled()) painter.setOpacity(0.45);
    const QRect content = rect().adjusted(14, 0, -14, 0);
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    // The 14-point symbol is centred in a frame 20 wide, hence the 3 on its left. At a height of
    // 48 it starts at (48 - 14) / 2 = 17.
    painter.drawPixmap(content.left() + 3, (height() - 14) / 2,
                       symbolPixmap(QStringLiteral("doc.text"), 14, accent, QFont::DemiBold));
    // In an entry 400 wide the content is 372 wide. The title loses 32 on the left and 44 on the
    // right, so it starts at x = 46 and has 296 to draw in.
    QFont font = kitFont(this->font(), 13.5, QFont::Bold);
    painter.setFont(font);
    painter.setPen(tones::labelText(currentColorScheme()));
    // Symbol frame 20 and 12 apart; the chevron 12 wide, at least 8 of space and 12 apart
    // on either side of it.
    painter.drawText(content.adjusted(20 + 12, 0, -(12 + 12 + 8 + 12), 0),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
    // Left edge plus width is the first point past the content, unlike QRect::right(), which is
    // one less. At a width of 400 the chevron starts at 14 + 372 - 12 = 374 and ends flush with
    // the content.
    painter.drawPixmap(
        content.x() + content.width() - 12, (height() - 12) / 2,
        symbolPixmap(QStringLiteral("chevron.right"), 12,
                     tones::secondaryText(currentColorScheme()), QFont::Bold));
  }
};

// The action buttons: one centred row, 12 apart, where they fit at their ideal widths; else a
// grid of two equal columns (at least 10 wide), 12 apart both ways.
class AboutActionsLayout final : public QLayout {
 public:
  explicit AboutActionsLayout(QWidget* parent) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(12);
  }
  // QLayout leaves its items to the subclass that stores them, so they are deleted here. The
  // buttons themselves belong to their parent widget and are not deleted with their items.
  ~AboutActionsLayout() override {
    while (QLayoutItem* item = takeAt(0)) delete item;
  }
  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return int(items_.size()); }
  // value() gives null for an index out of range, which is how Qt recognises the end of a layout's
  // items.
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  // QList::takeAt() needs a valid index, hence the test. The null for an empty list is what ends
  // the destructor's loop.
  QLayoutItem* takeAt(int index) override {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
  }
  Qt::Orientations expandingDirections() const override { return {}; }
  // The height depends on whether the buttons fit in one row, so the enclosing layout has to ask
  // for it by width.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  // Asks for the single row; a narrower width is answered through heightForWidth().
  QSize sizeHint() const override { return {rowWidth(), itemHeight()}; }
  // The narrowest grid is 2 * 10 + 12 = 32 wide. Three buttons 36 high that don't fit in one row
  // there need two grid rows, so the minimum height is 2 * 36 + 12 = 84.
  QSize minimumSize() const override {
    const int width = 2 * 10 + spacing();
    return {width, heightForWidth(width)};
  }
  void setGeometry(const QRect& rect) override {
    // The base class records the rectangle that geometry() later returns.
    QLayout::setGeometry(rect);
    arrange(rect, true);
  }
  // Whether the buttons stand in one row at `width`.
  bool fitsOneRow(int width) const { return rowWidth() <= width; }

 private:
  // An item reports itself empty when its widget is hidden, so a hidden button takes neither a
  // place nor a gap.
  QList<QLayoutItem*> shown() const {
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
      if (!item->isEmpty()) shown.append(item);
    }
    return shown;
  }
  int rowWidth() const {
    const QList<QLayoutItem*> items = shown();
    // There is one gap fewer than there are buttons: widths of 100, 120 and 80 make 300 + 2 * 12 =
    // 324. Without buttons the width is 0 rather than minus one gap.
    int width = items.isEmpty() ? 0 : spacing() * int(items.size() - 1);
    for (QLayoutItem* item : items) width += item->sizeHint().width();
    return width;
  }
  int itemHeight() const {
    int height = 0;
    for (QLayoutItem* item : shown()) height = std::max(height, item->sizeHint().height());
    return height;
  }
  // Places the buttons in `rect` when `apply`; the height they take either way.
  int arrange(const QRect& rect, bool apply) const {
    // Measuring and placing share this one method, so the height announced by heightForWidth()
    // comes from the same choice of row or grid that setGeometry() later applies.
    const QList<QLayoutItem*> items = shown();
    if (items.isEmpty()) return 0;
    const int height = itemHeight();
    if (fitsOneRow(rect.width())) {
      // Half of the spare width goes to the left: a row of 324 in a width of 400 starts 38 in.
      int x = rect.left() + (rect.width() - rowWidth()) / 2;
      for (QLayoutItem* item : items) {
        const int width = item->sizeHint().width();
        if (apply) item->setGeometry(QRect(x, rect.top(), width, height));
        x += width + spacing();
      }
      return height;
    }
    // A width of 300 is too narrow for a row of 324, so the columns become (300 - 12) / 2 = 144
    // wide. Below a width of 32 they stay at 10 and reach past the rectangle.
    const int columnWidth = std::max(10, (rect.width() - spacing()) / 2);
    // Rounds up, so an odd last button gets a row of its own: three buttons make (3 + 1) / 2 = 2
    // rows.
    const int rows = int(items.size() + 1) / 2;
    // With `apply` false the loop doesn't run at all. Even indices go to the left column and odd
    // ones to the right, so the third button, i = 2, stands in column 0 of row 1.
    for (int i = 0; apply && i < items.size(); ++i) {
      items[i]->setGeometry(QRect(rect.left() + (i % 2) * (columnWidth + spacing()),
                                  rect.top() + (i / 2) * (height + spacing()), columnWidth,
                                  height));
    }
    return rows * height + (rows - 1) * spacing();
  }

  QList<QLayoutItem*> items_;
};

}  // namespace

// Built at the first call and kept until the program ends, so its callers share one flag.
AboutOndaraController& AboutOndaraController::shared() {
  static AboutOndaraController controller;
  return controller;
}

void AboutOndaraController::setPresented(bool presented) {
  // Setting the same value again emits nothing, so a listener may write the flag back without
  // starting a loop. The new value is stored before the signal, and slots that ask isPresented()
  // already see it.
  if (isPresented_ == presented) return;
  isPresented_ = presented;
  Q_EMIT isPresentedChanged(presented);
}

QString appVersionDisplayText(const std::optional<QString>& version,
                              const std::optional<QString>& build) {
  // An empty text is treated like an absent one: version "1.5.0" with an empty build gives plain
  // "1.5.0", without empty brackets.
  const bool hasVersion = version && !version->isEmpty();
  const bool hasBuild = build && !build->isEmpty();
  if (hasVersion && hasBuild) return *version + QStringLiteral(" (") + *build + QLatin1Char(')');
  if (hasVersion) return *version;
  if (hasBuild) return localizedFormat(QStringLiteral("about.status.build_format"), *build);
  return localizedString(QStringLiteral("about.status.development"));
}

QString aboutVersionText(const QVariantMap& info) {
  return appVersionDisplayText(nonEmptyInfoText(info, core::InfoKeys::version),
                               nonEmptyInfoText(info, core::InfoKeys::build));
}

// The order of the tests is the order of precedence: the installer's own state, a running check,
// the last result, and without a result the development build, the last error and the
// configuration. A failed automatic check leaves an earlier result in place, so its text stays; a
// failed check by the user clears the result, and the error can show.
QString aboutUpdateStatusText(const AppUpdateController& updates) {
  if (const auto detail = updates.websiteStatusDetail()) return *detail;
  if (updates.isChecking()) return localizedString(QStringLiteral("updates.status.checking"));
  const auto& result = updates.lastResult();
  if (!result) {
    // Tested before the error, so a build without a usable version keeps the development text even
    // after a failed check.
    if (updates.isDevelopmentBuild()) {
      return localizedString(QStringLiteral("updates.status.development_build"));
    }
    if (const auto& error = updates.lastError())
      return localizedString(updateErrorDetailKey(error->kind()));
    return localizedString(updates.isConfigured()
                               ? QStringLiteral("updates.status.ready")
                               : QStringLiteral("updates.status.not_configured"));
  }
  switch (result->availability) {
    case core::AppUpdateAvailability::upToDate:
      return localizedString(QStringLiteral("updates.status.up_to_date"));
    case core::AppUpdateAvailability::updateAvailable:
      return localizedFormat(QStringLiteral("updates.status.available_short"),
                             result->manifest.latestVersion);
    // Leaves the switch for the text below it, which says that the update is required.
    case core::AppUpdateAvailability::currentVersionUnsupported:
      break;
  }
  return localizedFormat(QStringLiteral("updates.status.required_short"),
                         result->manifest.latestVersion);
}

// The title depends on whether an update can be fetched, the enabled state on what a click will
// do. With an installer, or without an update, a click starts a check; otherwise it opens the
// download page and needs its address. performUpdateAction() branches on the same two conditions,
// so change both together.
AboutUpdateAction aboutUpdateAction(const AppUpdateController& updates) {
  const bool driver = updates.websiteInstaller() != nullptr;
  AboutUpdateAction action;
  if (updates.hasDownloadableUpdate()) {
    action.titleKey = driver ? QStringLiteral("updates.action.update")
                             : QStringLiteral("updates.action.download");
  } else {
    action.titleKey = QStringLiteral("updates.action.check_now");
  }
  if (driver || !updates.hasDownloadableUpdate()) {
    action.enabled = updates.canCheckForUpdates();
  } else {
    action.enabled = updates.downloadURL().has_value();
  }
  return action;
}

QString aboutCopyDetailsText(const QString& versionText, const QString& updateStatusText,
                             const std::optional<QString>& engineVersion, const QUrl& endpoint) {
  // The line names are fixed texts that aren't looked up, so they stay the same in any language,
  // while the version and status values passed in may be localised.
  return QStringLiteral("Ondara\nApp Version: ") + versionText +
         QStringLiteral("\nUpdate Status: ") + updateStatusText +
         QStringLiteral("\nVezuv Evezir Version: ") +
         engineVersion.value_or(QStringLiteral("Not connected")) + QStringLiteral("\nEndpoint: ") +
         endpoint.toString();
}

AboutOndaraSheet::AboutOndaraSheet(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("AboutOndaraSheet"));
  // The card takes the width up to its 640 and stands centred across a wider sheet.
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* card = new AppModalCard(640, 440, this);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  outer->addStretch(1);
  // A stretch of 1000 against 1 on either side gives the card nearly all the width until it
  // reaches its maximum. What is left beyond that is split equally, which keeps the card in the
  // middle.
  outer->addWidget(card, 1000);
  outer->addStretch(1);
  auto* content = new QWidget(card);
  card->layout()->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(22, 22, 22, 22);
  column->setSpacing(16);

  // Header.
  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 4, 0, 0);
  header->setSpacing(14);
  auto* icon = new OndaraBrandIcon(content);
  icon->setFixedSize(72, 72);
  header->addWidget(icon, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(6);
  auto* title = plainTextLabel(localizedString(QStringLiteral("about.title")), content, false);
  // The system's own font: Linux desktops ship no rounded design of it.
  title->setFont(kitFont(title->font(), 34, QFont::Bold));
  followInk(*title, false);
  auto* tagline = plainTextLabel(localizedString(QStringLiteral("about.tagline")), content);
  tagline->setFont(kitFont(tagline->font(), 15, QFont::DemiBold));
  followInk(*tagline, true);
  titles->addWidget(title);
  titles->addWidget(tagline);
  header->addLayout(titles, 1);
  // At least 12 before the dismiss control, besides the row's spacing on both sides of it (a
  // spacer takes none of its own).
  header->addSpacing(12 + 14);
  header->addWidget(new AppModalDismissControl(
                        [this] {
                          // The close action is optional; without it the click does nothing.
                          if (inputs_.close) inputs_.close();
                        },
                        content),
                    0, Qt::AlignTop);
  column->addLayout(header);

  // Information block.
  auto* block = new AboutInfoBlock(content);
  auto* rows = new QVBoxLayout(block);
  rows->setContentsMargins(14, 6, 14, 6);
  rows->setSpacing(0);
  // Builds one row and returns it with its value label, so the caller can hide the row as a whole
  // and refresh() can write the value later. The label's key also serves as the value's object
  // name.
  const auto infoRow = [&](const char* labelKey, bool divider) {
    auto* row = new QWidget(block);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(14);
    // The label wraps inside its 120-point column.
    auto* label = plainTextLabel(localizedString(QString::fromLatin1(labelKey)), row);
    label->setFont(kitFont(label->font(), 12, QFont::Bold));
    label->setFixedWidth(120);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    followInk(*label, true);
    // One line cut in the middle, selectable: a whole value draws its selection, a cut one is
    // shown whole in the tooltip and copied whole with the copy-details action.
    auto* value = new ElidingLabel(row);
    value->setElideMode(Qt::ElideMiddle);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setFont(
        kitFont(QFontDatabase::systemFont(QFontDatabase::FixedFont), 12.5, QFont::DemiBold));
    value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    followInk(*value, false);
    value->setObjectName(QString::fromLatin1(labelKey));
    // Both sit on the first line's baseline: the one with the lower ascent moves down by the
    // difference.
    const int ascentGap =
        QFontMetrics(value->font()).ascent() - QFontMetrics(label->font()).ascent();
    // With an ascent of 13 for the value and 11 for the label the gap is 2: the label gets a top
    // margin of 2 and the value 0. With a negative gap it is the other way round.
    label->setContentsMargins(0, std::max(0, ascentGap), 0, 0);
    value->setContentsMargins(0, std::max(0, -ascentGap), 0, 0);
    line->addWidget(label, 0, Qt::AlignTop);
    line->addWidget(value, 1, Qt::AlignTop);
    // The divider goes in directly before its row. The lookup that hides the status row's divider
    // relies on this by taking the index before the row.
    if (divider) rows->addWidget(new AboutOndaraDivider(block));
    rows->addWidget(row);
    return std::pair{row, value};
  };
  version_ = infoRow("about.info.app_version", false).second;
  auto [statusRow, status] = infoRow("about.info.update_status", true);
  statusRow_ = statusRow;
  status_ = status;
  // Read once, here: it settles for the life of the sheet whether the status row shows and whether
  // an update button exists.
  const bool website = inputs_.updateController->releaseInfo().distributionChannel ==
                       core::AppDistributionChannel::website;
  // The divider before the status row goes with it.
  rows->itemAt(rows->indexOf(statusRow_) - 1)->widget()->setVisible(website);
  // The row is hidden rather than left out, so status_ is valid in either case and refresh() can
  // write to it without a test.
  statusRow_->setVisible(website);
  engineVersion_ = infoRow("about.info.local_engine_version", true).second;
  endpoint_ = infoRow("about.info.endpoint", true).second;
  column->addWidget(block);

  // Licences entry.
  auto* licenses = new AboutLicensesEntry(content);
  licenses->setEnabled(static_cast<bool>(inputs_.makeOpenSourceLicensesSheet));
  connect(licenses, &QAbstractButton::clicked, this, [this] { showOpenSourceLicenses(true); });
  // Kept as a plain QWidget because the entry's class is local to this file.
  licenses_ = licenses;
  column->addWidget(licenses);

  // Actions.
  auto* actionsBox = new QWidget(content);
  auto* actions = new AboutActionsLayout(actionsBox);
  if (website) {
    // The title given here is provisional: refresh(), at the end of the constructor, sets the
    // title and enabled state that fit the controller. Without the website channel update_ stays
    // null, and its users have to test it.
    update_ = new AppModalActionButton(
        QStringLiteral("updates.action.check_now"), ModalActionRole::secondary,
        [this] { performUpdateAction(); }, actionsBox);
    update_->setObjectName(QStringLiteral("AboutUpdateAction"));
    update_->setDisabledOpacity(0.55);
    actions->addWidget(update_);
  }
  copy_ = new AppModalActionButton(
      QStringLiteral("about.action.copy_details"), ModalActionRole::secondary,
      [this] { copyDetails(); }, actionsBox);
  closeButton_ = new AppModalActionButton(
      QStringLiteral("about.action.close"), ModalActionRole::primary,
      [this] {
        if (inputs_.close) inputs_.close();
      },
      actionsBox);
  actions->addWidget(copy_);
  actions->addWidget(closeButton_);
  column->addWidget(actionsBox);

  // The painted block, dividers and entry take the new appearance's colours.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
    // These widgets read their colours while painting, so a repaint is enough. The labels store
    // theirs and are recoloured through followInk().
    for (QWidget* child : findChildren<QWidget*>()) child->update();
  });
  connect(inputs_.updateController, &AppUpdateController::changed, this, [this] { refresh(); });
  connect(&core::viewModelPart<core::AppViewModelBase>(*inputs_.viewModel),
          &core::AppViewModelBase::stateChanged, this, [this] { refresh(); });
  // Has to come after the rows and buttons are built, since it writes to them.
  refresh();
}

void AboutOndaraSheet::refresh() {
  const AppUpdateController& updates = *inputs_.updateController;
  const auto& state = core::viewModelPart<core::AppViewModelBase>(*inputs_.viewModel).state();
  version_->setText(aboutVersionText(updates.bundleInfo()));
  status_->setText(aboutUpdateStatusText(updates));
  // The row shows a localised text without an engine version, while copyDetails() passes on the
  // bare optional and gets the fixed English wording.
  engineVersion_->setText(
      state.version.value_or(localizedString(QStringLiteral("about.status.not_connected"))));
  endpoint_->setText(state.baseURL.toString());
  // Null when the sheet was built for another channel than the website.
  if (update_) {
    const AboutUpdateAction action = aboutUpdateAction(updates);
    update_->setTitleKey(action.titleKey);
    update_->setEnabled(action.enabled);
    // A new title changes the button's width and with it the whole row.
    if (update_->isVisible()) layOutNow(*update_->parentWidget());
  }
}

void AboutOndaraSheet::performUpdateAction() {
  AppUpdateController& updates = *inputs_.updateController;
  // With an installer the click goes on to checkForUpdates() even when an update is already known,
  // because the controller passes the request to the installer. Without one,
  // hasDownloadableUpdate() has already established that there is a download address, so the
  // optional passed below holds a value.
  if (!updates.websiteInstaller() && updates.hasDownloadableUpdate()) {
    core::openExternalURL(
        inputs_.desktopShell
            ? inputs_.desktopShell
            : core::viewModelPart<core::AppViewModelBase>(*inputs_.viewModel).desktopShell(),
        updates.downloadURL());
    return;
  }
  // The check runs on its own: it publishes its outcome even when the sheet has closed.
  QCoro::connect(updates.checkForUpdates(true), &updates,
                 [](const std::optional<core::AppUpdateCheckResult>&) {});
}

void AboutOndaraSheet::copyDetails() {
  const AppUpdateController& updates = *inputs_.updateController;
  const auto& state = core::viewModelPart<core::AppViewModelBase>(*inputs_.viewModel).state();
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(aboutCopyDetailsText(aboutVersionText(updates.bundleInfo()),
                                          aboutUpdateStatusText(updates), state.version,
                                          state.baseURL));
  // The shell state is optional: without it the details are copied all the same, just with no
  // notice.
  if (inputs_.shellState) {
    inputs_.shellState->showNotice(localizedString(QStringLiteral("status.shell.copied")),
                                   OndaraAppNotice::Style::success, 1.0);
  }
}

// Opens the licences sheet with true and closes it with false. The sheet's own close action comes
// back here with false, so both ways of closing run the same steps.
void AboutOndaraSheet::showOpenSourceLicenses(bool shows) {
  if (!shows) {
    if (licensesSheet_) licensesSheet_->close();
    // Tested again because close() may delete a widget that is set to delete itself on closing;
    // the QPointer is then null. Deletion is deferred since the call can come from a control
    // inside the sheet that is still handling its click.
    if (licensesSheet_) licensesSheet_->deleteLater();
    // Forgetting the sheet at once lets a new one open before the deferred deletion has run.
    licensesSheet_.clear();
    return;
  }
  // While a sheet is open, a second request is ignored, so there is one at a time.
  if (licensesSheet_ || !inputs_.makeOpenSourceLicensesSheet) return;
  // The close action is handed out and may be called after this sheet is gone, so it holds a
  // guarded pointer; a late call then does nothing.
  QPointer<AboutOndaraSheet> self(this);
  QWidget* sheet = inputs_.makeOpenSourceLicensesSheet([self] {
    if (self) self->showOpenSourceLicenses(false);
  });
  licensesSheet_ = presentOpenSourceLicenses(*window(), sheet, {});
}

}  // namespace ondara::app
