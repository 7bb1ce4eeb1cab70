/*
 * Builds the settings screen: a sidebar of checkable rows beside a scroll area whose content is
 * made anew for the selected section. A click writes the section to the shell state, and the
 * shell's signal leads back to showSection, which marks the rows and replaces the page, so clicks
 * and changes from elsewhere take the same path. The reset card works alike: buttons change a flag
 * in the model, and syncResetConfirmation opens or closes the card to match. After
 * keepStateForNextView, the destructor parks the model and its services under the view model,
 * where the next view's constructor picks them up if it runs before the event loop deletes them.
 */
#include "app/settings/settings_workspace_view.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/settings/about_sheet.hpp"
#include "app/settings/sections/defaults_section.hpp"
#include "app/settings/sections/general_section.hpp"
#include "app/settings/sections/local_engine_section.hpp"
#include "app/settings/sections/privacy_section.hpp"
#include "app/settings/settings_kit_views.hpp"
#include "app/settings/storage/settings_storage_page_view.hpp"
#include "app/settings/storage_sheets.hpp"
#include "app/settings/text_ai/settings_llm_page.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/jobs_rows.hpp"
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

// Width of the whole card. Its layout keeps 12 on each side, which leaves 220 - 24 = 196 for a
// row, the width SettingsSidebarRow::sizeHint asks for.
constexpr int kSettingsSidebarWidth = 220;

// The hover of a widget that paints it itself: fill and outline from the kit's hover look at
// the eased amount, the soft shadow as a drop shadow on the widget.
class PaintedHover {
 public:
  // Keeps a reference to the widget and later hands out its own address to a connection, so it has
  // to stay in place as a member of the widget it paints.
  explicit PaintedHover(QWidget& owner) : owner_(owner) {}
  // Moves the hover amount towards shown or hidden and keeps the drop shadow in step. Nothing else
  // in this class sets animation_, so it is tested after easeHoverAmount has had the chance to
  // fill it in. followed_ limits the connection to one; without it each enter and leave would add
  // another. The last call to shadow() covers the moment before the first valueChanged.
  void ease(bool in) {
    easeHoverAmount(owner_, animation_, amount_, in);
    if (animation_ && !followed_) {
      followed_ = true;
      QObject::connect(animation_, &QVariantAnimation::valueChanged, &owner_, [this] { shadow(); });
    }
    shadow();
  }
  // A disabled widget looks as if it were not hovered, but amount_ itself is left alone, so the
  // look returns once the widget is enabled again.
  HoverAppearance look() const {
    return hoverAppearance(style_, AppearanceContext::shared().scheme(),
                           owner_.isEnabled() ? amount_ : 0);
  }
  // Refreshes the shadow, which is an effect on the widget, but asks for no repaint of fill and
  // outline; the caller does that, as followSelection does with update().
  void setStyle(HoverEffectStyle style) {
    style_ = style;
    shadow();
  }
  // Draws the fill and the outline over `shape`.
  void paint(QPainter& painter, const QPainterPath& shape) const {
    // The outline pen stays set on the painter afterwards, so whatever is drawn next has to choose
    // its own pen.
    const HoverAppearance now = look();
    painter.fillPath(shape, now.fill);
    painter.setPen(QPen(now.border, 1));
    painter.drawPath(shape);
  }

 private:
  // Matches the widget's graphics effect to the current look. At a radius of 0.01 or less the
  // effect is taken off, and setGraphicsEffect deletes the old one, so a row at rest is painted
  // without the detour through an effect. The widget owns the effect, which is why it is asked for
  // it each time and no pointer is stored here.
  void shadow() {
    const HoverAppearance now = look();
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(owner_.graphicsEffect());
    if (now.shadowRadius <= 0.01) {
      if (effect) owner_.setGraphicsEffect(nullptr);
      return;
    }
    if (!effect) {
      effect = new QGraphicsDropShadowEffect(&owner_);
      owner_.setGraphicsEffect(effect);
    }
    effect->setColor(now.shadow);
    effect->setBlurRadius(now.shadowRadius);
    effect->setOffset(0, now.shadowYOffset);
  }

  QWidget& owner_;
  HoverEffectStyle style_;
  QVariantAnimation* animation_ = nullptr;
  double amount_ = 0;
  bool followed_ = false;
};

// One sidebar row: the section's symbol and title on a rounded background that shows the
// selection with the theme's gradient, and the kit's hover (0.02 over the selected row, 0.03
// over the others, outline 0.08, shadow 0.12).
class SettingsSidebarRow final : public QAbstractButton {
 public:
  SettingsSidebarRow(OndaraSettingsSection section, QWidget* parent)
      : QAbstractButton(parent),
        presentation_(settingsSectionPresentation(section)),
        hover_(*this) {
    setCheckable(true);
    // The title is looked up once, here. A row that already exists keeps its wording when the
    // language changes; new rows come with a new view.
    setText(localizedString(presentation_.titleKey));
    setAccessibleName(text());
    setObjectName(QStringLiteral("SettingsSidebarRow_") + rawValue(section));
    pointingCursor(*this);
    // Makes Qt repaint the row when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    // toggled reports changes only, so the style for the initial unchecked state has to be set by
    // hand.
    followSelection();
    connect(this, &QAbstractButton::toggled, this, [this] { followSelection(); });
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

  // Measures with the same font that paintEvent draws with; the two have to be changed together. A
  // font 15 high gives a row 15 + 16 = 31 high.
  QSize sizeHint() const override {
    const QFont font = kitFont(this->font(), 12, QFont::DemiBold);
    return {kSettingsSidebarWidth - 24, QFontMetrics(font).height() + 16};
  }
  HoverAppearance hoverLook() const { return hover_.look(); }

 protected:
  // A click only selects the section; the mark follows the selected section, so a click on
  // the row already selected leaves it lit.
  void nextCheckState() override {}
  // Presses land on the row's rounded shape only.
  bool hitButton(const QPoint& pos) const override {
    return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
  }
  void enterEvent(QEnterEvent* event) override {
    hover_.ease(true);
    QAbstractButton::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hover_.ease(false);
    QAbstractButton::leaveEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor contrast = currentInk();
    const auto colors = ondara::app::palette(currentAppTheme());
    // The inset of half a pixel keeps the outline, 1 wide and centred on the path, inside the
    // widget; on the bare rectangle its outer half would be cut off.
    const QPainterPath shape =
        continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    if (isChecked()) {
      // The palette's colours by their positions from 0: 1 the soft accent, 3 the solid accent,
      // 4 the glow, each taken at the opacity given on top of its own.
      QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
      gradient.setColorAt(0, withOpacity(colors.accentSolid, 0.58));
      gradient.setColorAt(1, withOpacity(colors.accentGlow, 0.9));
      painter.fillPath(shape, gradient);
      painter.setPen(QPen(withOpacity(colors.accentSoft, 0.38), 1));
      painter.drawPath(shape);
    } else {
      painter.fillPath(shape, withAlpha(contrast, 0.001));
    }
    // Comes after the selection's gradient so that the hover shows on a selected row too, and
    // before the symbol and the title so that it does not tint them.
    hover_.paint(painter, shape);
    const QColor foreground = isChecked() ? QColor(Qt::white) : withAlpha(contrast, 0.78);
    const QRect content = rect().adjusted(10, 0, -10, 0);
    const QPixmap icon = symbolPixmap(presentation_.symbol, 13, foreground, QFont::DemiBold);
    // Centres the symbol of 13 in a slot 20 wide. In whole numbers (20 - 13) / 2 is 3, so it
    // starts at x = 10 + 3 = 13; in a row 31 high it starts at y = (31 - 13) / 2 = 9.
    painter.drawPixmap(content.left() + (20 - 13) / 2, (height() - 13) / 2, icon);
    const QFont font = kitFont(this->font(), 12, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(foreground);
    // The title begins after the slot of 20 and a gap of 12, at x = 10 + 20 + 12 = 42. In a row
    // 196 wide that leaves 196 - 42 - 10 = 144 for it, and a longer title ends in an ellipsis.
    const QRect textRect = content.adjusted(20 + 12, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
  }

 private:
  // Runs from the constructor and on each toggle. The selected row already carries the gradient,
  // so its hover fill is the fainter one; the remaining values are the same for both states.
  void followSelection() {
    hover_.setStyle({OndaraHoverShape::rounded(8), isChecked() ? 0.02 : 0.03, 0.08, 1.0, 0.12});
    update();
  }

  SettingsSectionPresentation presentation_;
  PaintedHover hover_;
};

// The About entry at the sidebar's foot: "info.circle" (14 pt semibold) and the title (13 pt
// bold) 10 apart, padded 12 and 10, in the ink at 0.82, with the kit's hover.
class SettingsAboutEntry final : public QPushButton {
 public:
  explicit SettingsAboutEntry(QWidget* parent)
      : QPushButton(localizedString(QStringLiteral("settings.sidebar.about")), parent) {
    setObjectName(QStringLiteral("SettingsAboutEntry"));
    setFlat(true);
    // Set on the button itself, so that sizeHint and paintEvent both measure and draw with font()
    // and cannot drift apart.
    setFont(kitFont(font(), 13, QFont::Bold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pointingCursor(*this);
    OndaraHoverEffect::apply(*this, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }
  // The sums follow the drawing in paintEvent: margin, symbol, gap, title, margin. A title 60 wide
  // in a font 16 high gives 12 + 14 + 10 + 60 + 12 = 108 by 10 + 16 + 10 = 36. The maximum with 14
  // keeps room for the symbol when the font is lower than it.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {12 + 14 + 10 + metrics.horizontalAdvance(text()) + 12,
            10 + std::max(metrics.height(), 14) + 10};
  }
  // Equal to the size hint, so the layout is told not to squeeze the entry below its full title.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // Its hit area is the rounded rectangle of radius 8.
  bool hitButton(const QPoint& pos) const override {
    return insideContinuousRoundedRect(QRectF(rect()), 8, pos);
  }
  // Does not call the base class, so none of the style's own button drawing appears; symbol and
  // title are painted here in full.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = currentInk(0.82);
    painter.drawPixmap(12, (height() - 14) / 2,
                       symbolPixmap(QStringLiteral("info.circle"), 14, ink, QFont::DemiBold));
    painter.setFont(font());
    painter.setPen(ink);
    // This local name hides the button's text(), which is why the title is read through
    // this->text() below. The left inset of 36 is the margin, the symbol and the gap counted in
    // sizeHint.
    const QRect text = rect().adjusted(12 + 14 + 10, 0, -12, 0);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(font()).elidedText(this->text(), Qt::ElideRight, text.width()));
  }
};

// The sidebar's backing card.
class SettingsSidebarCard final : public QWidget {
 public:
  explicit SettingsSidebarCard(QWidget* parent) : QWidget(parent) {
    // The colours are read while painting, so a repaint is all that a change of appearance needs.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The contrast colour: white in the dark appearance, black in the light one.
    paintRoundedSurface(painter, QRectF(rect()), 14, currentInk(0.035), currentInk(0.08));
  }
};

// Gives the display name of the first model with this id, or the id itself when the list has no
// such model, for instance while the list is empty. The caller therefore has something to show for
// any id that is not empty.
QString titleOfSelected(const QList<core::TTSModelOption>& models, const QString& id) {
  for (const auto& model : models) {
    if (model.id == id) return model.displayName;
  }
  return id;
}

QString titleOfSelected(const QList<core::TranscriptionModelOption>& models, const QString& id) {
  for (const auto& model : models) {
    if (model.id == id) return model.displayName;
  }
  return id;
}

// The state one view leaves for the next, under the view model until it is taken over; it goes
// on the next turn of the event loop when no view takes it.
constexpr char kKeptStateName[] = "settings.workspace.kept";

// Has no Q_OBJECT macro, so Qt cannot tell it from a plain QObject. takeKeptState finds it by its
// object name and casts without a check, so no other direct child of that owner may carry the
// name.
class KeptSettingsState final : public QObject {
 public:
  using QObject::QObject;
  // The model goes before the services it runs on.
  std::unique_ptr<SettingsWorkspaceApplicationServices> services;
  // Members are destroyed in reverse order of declaration; moved above the services, the model
  // would outlive them.
  std::unique_ptr<SettingsWorkspaceModel> model;
};

}  // namespace

// Returns the symbol's name and the text keys, not finished text; callers pass the keys to
// localizedString. Privacy leaves the switch for the shared return at the end, which also answers
// for a value that has no case, so a section added without a case would look like privacy.
SettingsSectionPresentation settingsSectionPresentation(OndaraSettingsSection section) {
  switch (section) {
    case OndaraSettingsSection::general:
      return {QStringLiteral("gearshape"), QStringLiteral("settings.section.general.title"),
              QStringLiteral("settings.section.general.subtitle")};
    case OndaraSettingsSection::localEngine:
      return {QStringLiteral("server.rack"), QStringLiteral("settings.section.local_engine.title"),
              QStringLiteral("settings.section.local_engine.subtitle")};
    case OndaraSettingsSection::llm:
      return {QStringLiteral("brain"), QStringLiteral("settings.section.text_ai.title"),
              QStringLiteral("settings.section.text_ai.subtitle")};
    case OndaraSettingsSection::storage:
      return {QStringLiteral("folder"), QStringLiteral("settings.section.storage.title"),
              QStringLiteral("settings.section.storage.subtitle")};
    case OndaraSettingsSection::defaults:
      return {QStringLiteral("slider.horizontal.3"),
              QStringLiteral("settings.section.defaults.title"),
              QStringLiteral("settings.section.defaults.subtitle")};
    case OndaraSettingsSection::privacy:
      break;
  }
  return {QStringLiteral("lock.shield"), QStringLiteral("settings.section.privacy.title"),
          QStringLiteral("settings.section.privacy.subtitle")};
}

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. The defaults section can still be selected through setSelectedSection; its page then
// shows with no row lit.
const QList<OndaraSettingsSection>& settingsSidebarSections() {
  static const QList<OndaraSettingsSection> sections{
      OndaraSettingsSection::general, OndaraSettingsSection::localEngine,
      OndaraSettingsSection::llm, OndaraSettingsSection::storage, OndaraSettingsSection::privacy};
  return sections;
}

// takeKeptState returns either a model or the services to build one from, so the empty Services
// passed along here is not used.
SettingsWorkspaceView::SettingsWorkspaceView(core::AppViewModel& viewModel, ShellState& shellState,
                                             SettingsWorkspaceInputs inputs, QWidget* parent)
    : SettingsWorkspaceView(viewModel, shellState, std::move(inputs), takeKeptState(viewModel), {},
                            parent) {}

// Passes an empty Kept and does not look for a parked state, so this view starts with a new model
// on the services given.
SettingsWorkspaceView::SettingsWorkspaceView(core::AppViewModel& viewModel, ShellState& shellState,
                                             SettingsWorkspaceInputs inputs,
                                             SettingsWorkspaceModel::Services services,
                                             QWidget* parent)
    : SettingsWorkspaceView(viewModel, shellState, std::move(inputs), Kept{}, std::move(services),
                            parent) {}

// Looks among the direct children of the view model's base for what an earlier view parked there.
// Without one, or with one that holds no model, it returns new services and a null model, and the
// constructor builds the model from them.
SettingsWorkspaceView::Kept SettingsWorkspaceView::takeKeptState(core::AppViewModel& viewModel) {
  QObject& owner = core::viewModelPart<core::AppViewModelBase>(viewModel);
  auto* kept = static_cast<KeptSettingsState*>(
      owner.findChild<QObject*>(QLatin1String(kKeptStateName), Qt::FindDirectChildrenOnly));
  if (!kept || !kept->model) {
    return {std::make_unique<SettingsWorkspaceApplicationServices>(viewModel), nullptr};
  }
  // Both pointers are moved out before the holder is deleted. Deleting it at once also drops its
  // pending deleteLater and keeps another view from finding an emptied holder. The services may be
  // null here, when the earlier view ran on services given to it.
  Kept taken{std::move(kept->services), std::move(kept->model)};
  delete kept;
  return taken;
}

SettingsWorkspaceView::SettingsWorkspaceView(core::AppViewModel& viewModel, ShellState& shellState,
                                             SettingsWorkspaceInputs inputs, Kept kept,
                                             SettingsWorkspaceModel::Services services,
                                             QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      shellState_(shellState),
      inputs_(std::move(inputs)),
      ownServices_(std::move(kept.services)),
      model_(std::move(kept.model)) {
  setObjectName(QStringLiteral("SettingsWorkspaceView"));
  // A model taken over is used as it is. Otherwise one is built on this view's own services if it
  // has them, or else on those passed in.
  if (!model_) {
    model_ = std::make_unique<SettingsWorkspaceModel>(ownServices_ ? ownServices_->services()
                                                                   : std::move(services));
  }

  auto* row = new QHBoxLayout();
  row->setSpacing(18);
  row->setContentsMargins(0, 0, 0, 0);
  body().addLayout(row, 1);

  auto* sidebar = new SettingsSidebarCard(this);
  sidebar->setObjectName(QStringLiteral("SettingsSidebar"));
  sidebar->setFixedWidth(kSettingsSidebarWidth);
  auto* sidebarLayout = new QVBoxLayout(sidebar);
  sidebarLayout->setContentsMargins(12, 12, 12, 12);
  sidebarLayout->setSpacing(12);
  auto* sectionRows = new QVBoxLayout();
  sectionRows->setSpacing(8);
  for (const auto section : settingsSidebarSections()) {
    auto* button = new SettingsSidebarRow(section, sidebar);
    // Listens to clicked rather than toggled: showSection sets the marks with setChecked, which
    // emits toggled but not clicked, so marking a row does not select a section again.
    connect(button, &QAbstractButton::clicked, this,
            [this, section] { setSelectedSection(section); });
    rows_.insert(section, button);
    sectionRows->addWidget(button);
  }
  sidebarLayout->addLayout(sectionRows);
  // At least 12 points of space push the divider and the About entry to the foot.
  sidebarLayout->addItem(new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Expanding));
  // The line sits in a wrapper that insets it by 4 on each side, so it is 196 - 8 = 188 wide and a
  // little shorter than the rows.
  auto* divider = new QWidget(sidebar);
  auto* dividerInset = new QHBoxLayout(divider);
  dividerInset->setContentsMargins(4, 0, 4, 0);
  dividerInset->addWidget(settingsDivider(divider, 0.08));
  sidebarLayout->addWidget(divider);
  auto* about = new SettingsAboutEntry(sidebar);
  connect(about, &QPushButton::clicked, this,
          [] { AboutOndaraController::shared().setPresented(true); });
  about_ = about;
  sidebarLayout->addWidget(about);
  auto* sidebarColumn = new QVBoxLayout();
  sidebarColumn->setContentsMargins(0, 0, 0, 10);
  sidebarColumn->addWidget(sidebar);
  row->addLayout(sidebarColumn);

  column_ = new QScrollArea(this);
  column_->setObjectName(QStringLiteral("SettingsPageColumn"));
  // The content takes the width of the viewport and scrolls vertically when it is taller.
  column_->setWidgetResizable(true);
  column_->setFrameShape(QFrame::NoFrame);
  // A bar that is always there keeps the viewport equally wide for short and long pages, so the
  // content does not shift sideways from section to section.
  column_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  column_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  row->addWidget(column_, 1);

  connect(&shellState_, &ShellState::selectedSettingsSectionChanged, this,
          [this] { showSection(); });
  connect(model_.get(), &SettingsWorkspaceModel::changed, this,
          [this] { syncResetConfirmation(); });
  storageSheets_ = new StorageSheets(model_->storage(), viewModel, shellState_, *this);
  // The shell outlives the view: a model taken over by the next view keeps its notices.
  model_->storage().setShellNotice([shell = &shellState_](const QString& message) {
    shell->showNotice(message, OndaraAppNotice::Style::success, 1.0);
  });
  // page_ may be a page of any section; the cast gives null for the others, and then nothing
  // happens.
  connect(this, &WorkspacePage::activeChanged, this, [this] {
    if (auto* storage = qobject_cast<SettingsStoragePageView*>(page_)) storage->updateVisibility();
  });
  // The defaults page names the selected models as the catalogue has them now.
  connect(&core::viewModelPart<core::AppViewModelBase>(viewModel),
          &core::AppViewModelBase::stateChanged, this, [this] {
            // While another page is shown there is nothing to refresh: makePage reads the titles
            // anew when it builds the defaults page.
            if (auto* defaults = qobject_cast<SettingsDefaultsSectionView*>(page_)) {
              const auto [speech, transcription] = selectedModelTitles();
              defaults->setModelTitles(speech, transcription);
            }
          });
  // The shell's signal tells of later changes, so the first page is built by a direct call. The
  // model has to exist by now, because the pages take references to it.
  showSection();

  // The appear action and the open task.
  model_->onAppear();
  // The task holds a guarded pointer to the model and not to this view, since the model may move
  // on to another view. If the model is gone when the task begins, it ends without loading.
  QPointer<SettingsWorkspaceModel> model(model_.get());
  openTask_.start([model](core::CancelToken) -> QCoro::Task<void> {
    if (model) co_await model->loadSettingsOnOpen();
  });
}

// The reset card was opened for window(), not for this view, so it is deleted by hand. Card and
// sheets go first, while model_ is still in place, because the card's callbacks use it and the
// sheets were built on its storage part. Without keepsState_ the model then goes with the view's
// members.
SettingsWorkspaceView::~SettingsWorkspaceView() {
  if (resetCard_) delete resetCard_.data();
  delete storageSheets_;
  if (!keepsState_) return;
  // The pages still standing keep their references: the model lives on.
  model_->disconnect(this);
  // The view model's base becomes the parent, so the holder goes with it at the latest.
  auto* kept = new KeptSettingsState(&core::viewModelPart<core::AppViewModelBase>(viewModel()));
  kept->setObjectName(QLatin1String(kKeptStateName));
  kept->model = std::move(model_);
  kept->services = std::move(ownServices_);
  // The next view has to be constructed before control returns to the event loop. After that the
  // holder is gone, and a new view starts with a fresh model.
  kept->deleteLater();
}

// Prepares the handover but moves nothing; the destructor does that, so the view goes on working
// until then. A flag left set would travel with the model, and the next view would open the reset
// card by itself when the model next reports a change.
void SettingsWorkspaceView::keepStateForNextView() {
  // The cards go with this view, so their flags are cleared while it still shows them.
  model_->setShowingResetSettingsConfirmation(false);
  StorageActions& storage = model_->storage();
  for (const auto which : {StorageActions::Confirmation::clearTemporary,
                           StorageActions::Confirmation::clearUnreferenced,
                           StorageActions::Confirmation::clearLocalData}) {
    if (storage.isShowingConfirmation(which)) storage.setShowingConfirmation(which, false);
  }
  if (storage.auditCenterQuery()) storage.setAuditCenterQuery(std::nullopt);
  keepsState_ = true;
}

OndaraSettingsSection SettingsWorkspaceView::selectedSection() const {
  return shellState_.selectedSettingsSection();
}

// Does not touch the page or the marks itself; both follow when the shell reports the change.
void SettingsWorkspaceView::setSelectedSection(OndaraSettingsSection section) {
  shellState_.setSelectedSettingsSection(section);
}

// Null for a section without a row, such as defaults.
QAbstractButton* SettingsWorkspaceView::sidebarRow(OndaraSettingsSection section) const {
  return rows_.value(section, nullptr);
}

// Brings marks, header and page in line with the shell's section. The rows form no exclusive
// group, so each one is set here, and a section without a row leaves them all unlit.
void SettingsWorkspaceView::showSection() {
  const auto section = selectedSection();
  for (auto it = rows_.constBegin(); it != rows_.constEnd(); ++it) {
    it.value()->setChecked(it.key() == section);
  }
  const auto presentation = settingsSectionPresentation(section);
  // Made without a parent because the scroll area takes ownership in setWidget. By then header_
  // and page_ point to the new widgets. The old ones are deleted in that call, so a pointer from
  // currentPage() or header() is good until the next change of section.
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(4, 0, 4, 10);
  layout->setSpacing(18);
  header_ = new SettingsPageHeader(localizedString(presentation.titleKey),
                                   localizedString(presentation.subtitleKey), content);
  layout->addWidget(header_);
  page_ = makePage(section);
  page_->setParent(content);
  layout->addWidget(page_);
  layout->addStretch(1);
  column_->setWidget(content);  // deletes the previous page
}

// Returns a new page without a parent, which showSection places in its content. A value without a
// case gives an empty widget rather than null, since the caller uses the result unchecked.
QWidget* SettingsWorkspaceView::makePage(OndaraSettingsSection section) {
  switch (section) {
    case OndaraSettingsSection::general:
      // The general page's reset callback raises the model's flag and resets nothing; the reset
      // follows from the card's confirm button.
      return new SettingsGeneralSectionView(
          *model_, [this] { model_->setShowingResetSettingsConfirmation(true); },
          inputs_.updateController ? *inputs_.updateController : AppUpdateController::shared(),
          [this](const std::optional<QUrl>& url) {
            core::openExternalURL(
                core::viewModelPart<core::AppViewModelBase>(viewModel()).desktopShell(), url);
          });
    case OndaraSettingsSection::localEngine:
      return new SettingsLocalEngineSectionView(*model_, viewModel());
    case OndaraSettingsSection::llm:
      return new SettingsLLMPageView(model_->textAI());
    case OndaraSettingsSection::storage:
      // The last entry is a function, so the page asks for the view's active state when it needs
      // it instead of keeping the value from its construction.
      return new SettingsStoragePageView(*model_, viewModel(),
                                         {inputs_.openHistory, inputs_.openVoiceLibrary,
                                          inputs_.openModelLibrary, [this] { return isActive(); }});
    case OndaraSettingsSection::defaults: {
      // Unlike the other pages, this one gets no reference to a model, just two titles and
      // callbacks. Its reset callback calls resetSettings directly, without going through the card
      // of this view.
      SettingsDefaultsSectionView::Inputs inputs;
      std::tie(inputs.selectedSpeechModelTitle, inputs.selectedTranscriptionModelTitle) =
          selectedModelTitles();
      inputs.openModelLibrary = inputs_.openModelLibrary;
      inputs.openAgentAPI = inputs_.openAgentAPI;
      inputs.resetSettings = [this] { model_->resetSettings(); };
      return new SettingsDefaultsSectionView(std::move(inputs));
    }
    case OndaraSettingsSection::privacy:
      return new SettingsPrivacySectionView(*model_);
  }
  return new QWidget();
}

// Speech title first, transcription title second. Both are QStrings, so a caller that swaps them
// still compiles.
std::pair<QString, QString> SettingsWorkspaceView::selectedModelTitles() {
  const auto& state = core::viewModelPart<core::AppViewModelBase>(viewModel()).state();
  return {titleOfSelected(state.models, state.selectedModelID),
          titleOfSelected(state.transcriptionModels, state.selectedTranscriptionModelID)};
}

// Runs on any change of the model, so it acts just when the flag and the card disagree: flag set
// without a card opens one, flag cleared with a card closes it, and the other two cases do
// nothing.
void SettingsWorkspaceView::syncResetConfirmation() {
  const bool wanted = model_->isShowingResetSettingsConfirmation();
  if (wanted && !resetCard_) {
    presentResetConfirmation();
  } else if (!wanted && resetCard_) {
    // The flag is already false, so the finished handler that close() sets off leaves it alone.
    // Deletion is put off because this call can come from a button inside the card whose callback
    // is still running. Clearing the pointer lets a new card open before the old one is deleted.
    resetCard_->close();
    resetCard_->deleteLater();
    resetCard_.clear();
  }
}

void SettingsWorkspaceView::presentResetConfirmation() {
  const ModalCardSheet made = makeModalCardSheet(window(), 480, 280);
  QDialog* sheet = made.sheet;
  AppModalCard* card = made.card;
  QVBoxLayout* layout = made.content;
  sheet->setObjectName(QStringLiteral("ResetSettingsConfirmation"));
  auto* top = new QHBoxLayout();
  auto* texts = new QVBoxLayout();
  texts->setSpacing(8);
  // The title: the warning symbol and the text, both in the red of the appearance shown (the
  // system font: Linux desktops ship no rounded design of it).
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(8);
  auto* symbol = new QLabel(card);
  symbol->setObjectName(QStringLiteral("ResetSettingsSymbol"));
  titleRow->addWidget(symbol, 0, Qt::AlignVCenter);
  auto* title = new QLabel(localizedString(QStringLiteral("settings.general.reset.label")), card);
  title->setObjectName(QStringLiteral("ResetSettingsTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(kitFont(title->font(), 22, QFont::Bold));
  // Like the texts below it, free horizontally: a longer title wraps within the card.
  title->setWordWrap(true);
  titleRow->addWidget(title, 1);
  texts->addLayout(titleRow);
  QList<QLabel*> secondary;
  for (const auto* key : {"settings.reset.description", "settings.general.reset.description"}) {
    auto* label = kitTextLabel(localizedString(QString::fromLatin1(key)), 13, QFont::Medium,
                               settingsSecondaryText(), card, true);
    label->setObjectName(QStringLiteral("ResetSettingsText"));
    texts->addWidget(label);
    secondary.append(label);
  }
  // Pixmap and text colours are fixed when they are set, not read while painting, so they are set
  // again on each change of appearance. The card is the connection's context, which ends the
  // connection before the labels can be used after their deletion.
  const auto paint = [symbol, title, secondary] {
    const QColor red = system_colors::red();
    // The label's icon takes its title's bold weight.
    symbol->setPixmap(
        symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), 22, red, QFont::Bold));
    setTextColor(*title, red);
    for (QLabel* label : secondary) setTextColor(*label, settingsSecondaryText());
  };
  paint();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, card, paint);
  top->addLayout(texts, 1);
  // Like the cancel button, this lowers the flag and leaves closing the card to
  // syncResetConfirmation.
  top->addWidget(new AppModalDismissControl(
                     [this] { model_->setShowingResetSettingsConfirmation(false); }, card),
                 0, Qt::AlignTop);
  layout->addLayout(top);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  buttons->addWidget(new AppModalActionButton(
      localizedString(QStringLiteral("settings.label.cancel")), ModalActionRole::secondary,
      [this] { model_->setShowingResetSettingsConfirmation(false); }, card));
  // The flag goes down first, so the card is already closing when the reset begins.
  auto* confirm = new AppModalActionButton(
      localizedString(QStringLiteral("settings.general.reset.title")), ModalActionRole::danger,
      [this] {
        model_->setShowingResetSettingsConfirmation(false);
        model_->resetSettings();
      },
      card);
  confirm->setObjectName(QStringLiteral("ResetSettingsConfirm"));
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  // Dismissing the sheet any other way clears the flag too.
  connect(sheet, &QDialog::finished, this, [this] {
    // The check matters when the card was closed because the flag was cleared: without it the flag
    // would be written a second time from within that change.
    if (model_->isShowingResetSettingsConfirmation())
      model_->setShowingResetSettingsConfirmation(false);
  });
  // Stored before the sheet opens, so a model change that arrives meanwhile finds a card and does
  // not build a second one. open() returns at once, and the answer comes through the callbacks
  // above.
  resetCard_ = sheet;
  sheet->open();
}

}  // namespace ondara::app
