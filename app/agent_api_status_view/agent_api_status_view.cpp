#include "app/agent_api_status_view/agent_api_status_view.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

#include "app/agent/agent_connection_layout.hpp"
#include "app/agent/agent_skill_logo_view.hpp"
#include "app/agent_api_status_view/capability_panels.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"
#include "core/viewmodel/agents/agents_workspace_model.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

core::EngineSessionModel& statusViewEngine(core::AppViewModel& viewModel) {
  return core::viewModelPart<core::EngineSessionModel>(viewModel);
}

core::AgentsWorkspaceModel& statusViewAgents(core::AppViewModel& viewModel) {
  return core::viewModelPart<core::AgentsWorkspaceModel>(viewModel);
}

namespace targets = core::agent_targets;

enum class Tone { primary, secondary, tertiary };

QColor toneColor(Tone tone, ColorScheme scheme) {
  switch (tone) {
    case Tone::secondary:
      return tones::mutedText(scheme);
    case Tone::tertiary:
      return tones::ink(scheme, 0.26, 0.25);
    case Tone::primary:
      break;
  }
  return tones::strongText(scheme);
}

QLabel* apiLabel(const QString& text, int pointSize, QFont::Weight weight, Tone tone,
                 QWidget* parent) {
  auto* item = new QLabel(text, parent);
  item->setWordWrap(true);
  item->setFont(kitFont(item->font(), pointSize, weight));
  if (tone != Tone::primary) {
    // The kit's secondary or tertiary tone, following the colour scheme.
    const auto tint = [item, tone] {
      setTextColor(*item, toneColor(tone, AppearanceContext::shared().scheme()));
    };
    tint();
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, item, tint);
  }
  return item;
}

QLabel* keyLabel(const QString& key, int pointSize, QFont::Weight weight, Tone tone,
                 QWidget* parent) {
  auto* item = apiLabel(localizedString(key), pointSize, weight, tone, parent);
  item->setProperty("textKey", key);
  return item;
}

AgentAPICompactButton* compactButton(const QString& key, const QString& symbol, QWidget* parent) {
  auto* button = new AgentAPICompactButton(key, symbol, {}, parent);
  button->setProperty("textKey", key);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

const QString kAPIDivider = QStringLiteral("agentAPIDivider");

// A card drawn as a rounded rectangle of the contrast colour: filled at 2.5 %, stroked at 8 %.
class ContrastCard final : public QFrame {
 public:
  ContrastCard(const QString& name, double radius) : radius_(radius) { setObjectName(name); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    paintRoundedSurface(painter, QRectF(rect()), radius_, agentAPIContrast(scheme, 0.025),
                        agentAPIContrast(scheme, 0.08));
  }

 private:
  double radius_;
};

QFrame* card(const QString& name, QWidget* parent) {
  auto* frame = new ContrastCard(name, 14);
  if (parent) frame->setParent(parent);
  return frame;
}

// Runs `apply` now and again at each change of the appearance or accent while `owner` lives.
void followLook(QObject* owner, std::function<void()> apply) {
  apply();
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, owner,
                   std::move(apply));
}

// A row of a dot of `dotSize` and `text` in the colour `color` gives for the look shown, at
// `points` and `weight`.
QWidget* statusLabel(const QString& text, std::function<QColor()> color, int dotSize, int points,
                     QFont::Weight weight, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(dotSize == 5 ? 4 : 6);
  auto* dot = new ColorDot(color(), dotSize, holder);
  row->addWidget(dot, 0, Qt::AlignVCenter);
  auto* label = new QLabel(text, holder);
  label->setObjectName(QStringLiteral("agentStatusText"));
  label->setFont(kitFont(label->font(), points, weight));
  followLook(holder, [dot, label, color = std::move(color)] {
    const QColor now = color();
    dot->setColor(now);
    setTextColor(*label, now);
  });
  row->addWidget(label);
  return holder;
}

// A button in the accent's prominent look: the symbol and `key`'s text, 13 pt semibold (the
// symbol too), 14 by 6 inside.
QPushButton* prominentButton(const QString& key, const QString& symbol, QWidget* parent) {
  auto* button = new QPushButton(QIcon(symbolPixmap(symbol, 13, Qt::white, QFont::DemiBold)),
                                 localizedString(key), parent);
  button->setProperty("textKey", key);
  button->setFont(kitFont(button->font(), 13, QFont::DemiBold));
  useKitButtonLook(*button, PillStyle::primary, 600);
  button->setIconSize(QSize(13, 13));
  return button;
}

// A control that is not available: disabled and drawn at 0.45.
void setDimmed(AgentAPIButtonBase& button, bool dimmed) {
  button.setDrawnOpacity(dimmed ? 0.45 : 1.0);
  if (dimmed) button.setEnabled(false);
}

// The dark colours follow the window's appearance.
bool isDarkScheme(const QWidget&) { return !AppearanceContext::shared().isLight(); }

// Replaces the clipboard's contents with the plain text.
void writeClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

QString objectKey(const char* prefix, AgentTarget target) {
  return QString::fromLatin1(prefix) + QLatin1Char('.') + targets::rawValue(target);
}

// An install whose page went away while it ran (the content is built anew on a language
// change) goes on under the view model, and the next page over it takes the install over.
constexpr char leftoverHermesInstallName[] = "agent_api.hermes_install.leftover";

HermesProviderInstallController* takeLeftoverHermesInstall(core::AppViewModel& viewModel) {
  QObject& owner = statusViewEngine(viewModel);
  auto* controller = owner.findChild<HermesProviderInstallController*>(
      QLatin1String(leftoverHermesInstallName), Qt::FindDirectChildrenOnly);
  if (!controller) return nullptr;
  QObject::disconnect(controller, &HermesProviderInstallController::installFinished, controller,
                      &QObject::deleteLater);
  controller->setObjectName(QString());
  controller->setParent(nullptr);
  return controller;
}

}  // namespace

AgentAPIStatusView::AgentAPIStatusView(core::AppViewModel& viewModel, ShellState& shellState,
                                       AgentAPIStatusViewInputs inputs, QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      shellState_(shellState),
      inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("AgentAPIStatusView"));
  AgentIntegrations* integrations = inputs_.integrations;
  if (!integrations) {
    SystemAgentIntegrationsOptions options;
    options.defaults = &statusViewEngine(viewModel).defaults();
    ownedIntegrations_ = makeSystemAgentIntegrations(std::move(options));
    integrations = ownedIntegrations_.get();
  }
  AgentAPIScreenModel::Inputs modelInputs;
  core::EngineSessionModel* vm = &statusViewEngine(viewModel);
  ShellState* shell = &shellState_;
  modelInputs.baseURL = [vm] { return vm->state().baseURL; };
  modelInputs.speechDefaults = [vm] { return vm->speechDefaults(); };
  modelInputs.showNotice = [shell](const QString& text, OndaraAppNotice::Style style,
                                   double seconds) { shell->showNotice(text, style, seconds); };
  modelInputs.writeClipboard = writeClipboard;
  model_ = std::make_unique<AgentAPIScreenModel>(*integrations, std::move(modelInputs));
  hermes_.reset(takeLeftoverHermesInstall(viewModel));
  if (!hermes_) {
    HermesInstallInputs hermes;
    hermes.showNotice = [shell](const QString& text, OndaraAppNotice::Style style,
                                std::optional<double> seconds) {
      shell->showNotice(text, style, seconds);
    };
    // The run may outlive this page: it keeps the integrations it runs on.
    const std::shared_ptr<AgentIntegrations> kept = ownedIntegrations_;
    hermes.locateScript = [integrations, kept] { return integrations->hermesInstallerScript(); };
    hermes.runner = [integrations, kept](const HermesInstallRequest& request) {
      return integrations->runHermesInstaller(request);
    };
    hermes.defaults = &statusViewEngine(viewModel).defaults();
    hermes_ = std::make_unique<HermesProviderInstallController>(viewModel, std::move(hermes));
  }

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* page = new QWidget(scroll_);
  auto* column = new QVBoxLayout(page);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  scroll_->setWidget(page);
  body().addWidget(scroll_);
  // The agent grid builds its next rows as the page scrolls them into view.
  connect(
      scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { extendAgentGrid(); },
      Qt::QueuedConnection);
  connect(
      scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { extendAgentGrid(); },
      Qt::QueuedConnection);

  auto* intro =
      keyLabel(QStringLiteral("agent_api.flow.intro"), 14, QFont::Medium, Tone::secondary, page);
  column->addWidget(intro);

  // Engine status: the pill, and the help while the engine is not ready.
  auto* engineStatus = new QWidget(page);
  engineStatus->setObjectName(QStringLiteral("agentAPIEngineStatusRow"));
  auto* engineColumn = new QVBoxLayout(engineStatus);
  engineColumn->setContentsMargins(0, 4, 0, 4);
  engineColumn->setSpacing(8);
  auto* pill = new QWidget(engineStatus);
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(0, 0, 0, 0);
  pillRow->setSpacing(8);
  engineDot_ = new ColorDot(Qt::gray, 8, pill);
  engineDot_->setObjectName(QStringLiteral("agentAPIEngineDot"));
  pillRow->addWidget(engineDot_);
  pillRow->addWidget(keyLabel(QStringLiteral("agent_api.pill.local_engine"), 12, QFont::Medium,
                              Tone::primary, pill));
  engineStatus_ = apiLabel(QString(), 12, QFont::Medium, Tone::secondary, pill);
  engineStatus_->setObjectName(QStringLiteral("agentAPIEngineStatus"));
  pillRow->addWidget(engineStatus_);
  pillRow->addStretch(1);
  engineColumn->addWidget(pill);
  engineHelp_ = keyLabel(QStringLiteral("agent_api.flow.engine_help"), 12, QFont::Normal,
                         Tone::secondary, engineStatus);
  engineHelp_->setObjectName(QStringLiteral("agentAPIEngineHelp"));
  engineColumn->addWidget(engineHelp_);
  column->addWidget(engineStatus);

  // Connection panel.
  auto* panel = new AgentAPIPanel([this](QVBoxLayout& layout) { flowLayout_ = &layout; }, page);
  panel->setObjectName(QStringLiteral("agentAPIConnectionPanel"));
  column->addWidget(panel);

  // Further sections, each built while open.
  auto* additional = new AgentAPIExpandablePanel(
      QStringLiteral("agent_api.flow.additional"),
      [this](QVBoxLayout& layout) { buildAdditionalSections(layout); }, page);
  sections_.insert(QStringLiteral("agent_api.flow.additional"), additional->section());
  column->addWidget(additional);
  column->addStretch(1);

  connect(model_.get(), &AgentAPIScreenModel::changed, this, [this] { scheduleRebuild(); });
  connect(&statusViewEngine(viewModel), &core::AppViewModelBase::stateChanged, this, [this] {
    updateEnginePill();
    model_->noteBaseURL(statusViewEngine(this->viewModel()).state().baseURL);
  });
  connect(this, &WorkspacePage::activeChanged, this,
          [this](bool active) { model_->setActive(active); });
  // The flow's pieces follow a change of the look themselves; only the pill is told here.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { updateEnginePill(); });
  model_->noteBaseURL(statusViewEngine(viewModel).state().baseURL);
  updateEnginePill();
  rebuild();
  if (isActive()) model_->setActive(true);
}

AgentAPIStatusView::~AgentAPIStatusView() {
  // Leaving the page does not end an install: its result still shows and is remembered.
  if (!hermes_ || !hermes_->isInstalling() || hermes_->isQuitting()) return;
  HermesProviderInstallController* running = hermes_.release();
  running->setObjectName(QLatin1String(leftoverHermesInstallName));
  running->setParent(&statusViewEngine(running->viewModel()));
  connect(running, &HermesProviderInstallController::installFinished, running,
          &QObject::deleteLater);
}

bool AgentAPIStatusView::openSection(const QString& titleKey) {
  const QPointer<AgentAPIExpandableSection> section = sections_.value(titleKey);
  if (!section || !section->isVisibleTo(this)) return false;
  if (!section->isExpanded()) section->heading()->click();
  QCoreApplication::processEvents();
  return section && section->isExpanded();
}

AgentAPIPanelContext AgentAPIStatusView::panelContext() {
  AgentAPIPanelContext context;
  context.viewModel = &viewModel();
  ShellState* shell = &shellState_;
  // Late copies (a slow manifest) may arrive after the screen is gone.
  context.copyToPasteboard = [shell](const QString& text) {
    writeClipboard(text);
    shell->showNotice(localizedString(QStringLiteral("status.shell.copied")),
                      OndaraAppNotice::Style::success, 1.0);
  };
  context.showNotice = [shell](const QString& message, OndaraAppNotice::Style style,
                               std::optional<double> seconds) {
    shell->showNotice(message, style, seconds);
  };
  return context;
}

void AgentAPIStatusView::buildAdditionalSections(QVBoxLayout& layout) {
  QWidget* parent = layout.parentWidget();
  const auto add = [&](const QString& key, AgentAPIContentBuilder content) {
    auto* section = new AgentAPIExpandableSection(key, false, std::move(content), parent);
    sections_.insert(key, section);
    layout.addWidget(section);
    return section;
  };
  add(QStringLiteral("agent_api.flow.details"), [this](QVBoxLayout& body) {
    body.setSpacing(12);
    body.addWidget(new AgentAPILocalServicePanel(panelContext(), body.parentWidget()));
  });
  layout.addWidget(hairlineRule(parent, RuleTone::neutralGrey, kAPIDivider));
  add(QStringLiteral("agent_api.flow.manual"), [this](QVBoxLayout& body) {
    body.setSpacing(12);
    auto* holder = new QVBoxLayout();
    holder->setContentsMargins(0, 0, 0, 0);
    body.addLayout(holder);
    sharedRowHolder_ = holder;
    sharedRow_ = buildAgentRow(AgentTarget::sharedAgents);
    holder->addWidget(sharedRow_);
    body.addWidget(buildManualSkillCard());
    mcpPanel_ = new AgentAPIMCPCommandPanel(panelContext(), model_->launcherURL(),
                                            model_->isMCPLauncherAvailable(), body.parentWidget());
    body.addWidget(mcpPanel_);
  });
  optionalDivider_ = hairlineRule(parent, RuleTone::neutralGrey, kAPIDivider);
  layout.addWidget(optionalDivider_);
  optionalSection_ = add(QStringLiteral("agent_api.flow.optional"), [this](QVBoxLayout& body) {
    body.setSpacing(12);
    body.addWidget(
        new AgentAPIHermesProviderPanel(*hermes_, shellState_.modal(), body.parentWidget()));
  });
  layout.addWidget(hairlineRule(parent, RuleTone::neutralGrey, kAPIDivider));
  add(QStringLiteral("agent_api.flow.developer"), [this](QVBoxLayout& body) {
    body.setSpacing(12);
    body.addWidget(new AgentAPIEventStreamPanel(panelContext(), body.parentWidget()));
    body.addWidget(new AgentAPICapabilitiesPanel(
        panelContext(), core::AgentCapabilityManifestItem::productCapabilities(),
        body.parentWidget()));
    // Each showing refreshes the engine's capability list, silently.
    core::AgentsWorkspaceModel* vm = &statusViewAgents(viewModel());
    manifestRefresh_.start([vm](core::CancelToken) -> QCoro::Task<void> {
      co_await vm->refreshAgentCapabilityManifest(true);
    });
  });
  syncSections();
}

void AgentAPIStatusView::syncSections() {
  const bool hermes = model_->isHermesRuntimePresent();
  if (optionalSection_) optionalSection_->setVisible(hermes);
  if (optionalDivider_) optionalDivider_->setVisible(hermes);
  if (mcpPanel_) mcpPanel_->setLauncher(model_->launcherURL(), model_->isMCPLauncherAvailable());
  if (sharedRowHolder_) {
    if (sharedRow_) {
      sharedRow_->hide();
      sharedRow_->setParent(nullptr);
      sharedRow_->deleteLater();
    }
    sharedRow_ = buildAgentRow(AgentTarget::sharedAgents);
    sharedRowHolder_->addWidget(sharedRow_);
  }
}

void AgentAPIStatusView::updateEnginePill() {
  const auto phase = statusViewEngine(viewModel()).state().phase;
  const bool ready =
      phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
  const bool dark = isDarkScheme(*this);
  engineDot_->setColor(ready ? (dark ? QColor(48, 209, 88) : QColor(52, 199, 89))
                       : phase == core::SidecarPhase::starting
                           ? (dark ? QColor(255, 159, 10) : QColor(255, 149, 0))
                           : currentMutedText());
  engineStatus_->setText(localizedString(statusViewEngine(viewModel()).statusTitle()));
  engineHelp_->setVisible(!ready);
}

int AgentAPIStatusView::gridColumns() const {
  // Cards at least 150 wide, 8 apart, inside the page's and the panel's margins.
  return std::max(1, (width() - 80 + 8) / 158);
}

void AgentAPIStatusView::resizeEvent(QResizeEvent* event) {
  WorkspacePage::resizeEvent(event);
  if (gridColumns() != builtColumns_)
    scheduleRebuild();
  else
    QTimer::singleShot(0, this, [this] { extendAgentGrid(); });
}

void AgentAPIStatusView::scheduleRebuild() {
  if (rebuildPending_) return;
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    if (rebuildPending_) rebuild();
  });
}

void AgentAPIStatusView::rebuildNow() { rebuild(); }

void AgentAPIStatusView::rebuild() {
  rebuildPending_ = false;
  if (flow_) {
    flow_->hide();
    flow_->setParent(nullptr);
    flow_->deleteLater();
  }
  auto* flow = new QWidget();
  flow->setObjectName(QStringLiteral("agentAPIConnectionFlow"));
  auto* layout = new QVBoxLayout(flow);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(18);
  layout->addWidget(buildChooseStep());
  if (const auto selected = model_->selectedAgent()) {
    layout->addWidget(hairlineRule(flow, RuleTone::neutralGrey, kAPIDivider));
    layout->addWidget(buildConnectStep(*selected));
  } else if (model_->isOtherAgentSelected()) {
    layout->addWidget(hairlineRule(flow, RuleTone::neutralGrey, kAPIDivider));
    layout->addWidget(buildOtherAgentStep());
  }
  flowLayout_->addWidget(flow);
  flow_ = flow;
  extendAgentGrid();
  syncSections();
}

QWidget* AgentAPIStatusView::buildChooseStep() {
  auto* step = new QWidget();
  auto* layout = new QVBoxLayout(step);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(
      keyLabel(QStringLiteral("agent_api.flow.choose"), 15, QFont::Bold, Tone::primary, step));
  const QList<AgentTarget> visible = model_->visibleAgentTargets();
  if (!model_->hasLoadedAgentResources()) {
    // At the body size: the step names no other.
    auto* checking = keyLabel(QStringLiteral("agent_api.flow.checking"), kBodyTextSize,
                              QFont::Normal, Tone::secondary, step);
    checking->setObjectName(QStringLiteral("agentAPIChecking"));
    layout->addWidget(checking);
  } else if (visible.isEmpty()) {
    auto* none = keyLabel(QStringLiteral("agent_api.flow.none_found"), 12, QFont::Normal,
                          Tone::secondary, step);
    none->setObjectName(QStringLiteral("agentAPINoneFound"));
    layout->addWidget(none);
  }
  auto* gridHost = new QWidget(step);
  gridHost->setObjectName(QStringLiteral("agentAPIAgentGrid"));
  auto* grid = new QGridLayout(gridHost);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  builtColumns_ = gridColumns();
  agentGrid_ = gridHost;
  agentCards_.clear();
  agentCardsBuilt_ = 0;
  agentGridHeight_ = 0;
  for (AgentTarget target : visible)
    agentCards_.append([this, target](QWidget* host) -> QWidget* {
      auto* button = new AgentAPIChoiceCard(true, host);
      button->setObjectName(objectKey("agentCard", target));
      button->setChecked(model_->selectedAgent() == target);
      auto* row = new QHBoxLayout(button);
      row->setContentsMargins(12, 12, 12, 12);
      row->setSpacing(8);
      row->addWidget(new AgentSkillLogoView(target, 22, button));
      auto* texts = new QVBoxLayout();
      texts->setSpacing(4);
      auto* name = apiLabel(agentDisplayName(target), 12, QFont::DemiBold, Tone::primary, button);
      name->setWordWrap(false);
      name->setAttribute(Qt::WA_TransparentForMouseEvents);
      texts->addWidget(name);
      if (model_->isStatusLoaded()) {
        const auto status = model_->agentConnectionSummary(target).status;
        if (status != AgentConnectionStatus::notConfigured) {
          QWidget* line = statusLabel(
              localizedString(statusKey(status)),
              [this, status] { return statusColor(status, isDarkScheme(*this)); }, 5, 10,
              QFont::Medium, button);
          line->setObjectName(QStringLiteral("agentCardStatus"));
          line->setAttribute(Qt::WA_TransparentForMouseEvents);
          for (QWidget* child : line->findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
          texts->addWidget(line);
        }
      }
      row->addLayout(texts);
      row->addStretch(1);
      connect(button, &QPushButton::clicked, this, [this, target] { model_->selectAgent(target); });
      return button;
    });
  agentCards_.append([this](QWidget* host) -> QWidget* {
    auto* other = new AgentAPIChoiceCard(false, host);
    other->setObjectName(QStringLiteral("agentCard.other"));
    other->setChecked(model_->isOtherAgentSelected());
    {
      auto* row = new QHBoxLayout(other);
      row->setContentsMargins(12, 12, 12, 12);
      row->setSpacing(8);
      // The symbol in the scheme's ink, like the card texts beside it.
      auto* symbol = new QLabel(other);
      followLook(symbol, [symbol] {
        symbol->setPixmap(symbolPixmap(QStringLiteral("ellipsis.circle"), 12, currentStrongText(),
                                       QFont::DemiBold));
      });
      symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(symbol);
      auto* text = keyLabel(QStringLiteral("agent_api.flow.other"), 12, QFont::DemiBold,
                            Tone::primary, other);
      text->setWordWrap(false);
      text->setAttribute(Qt::WA_TransparentForMouseEvents);
      row->addWidget(text);
      row->addStretch(1);
    }
    connect(other, &QPushButton::clicked, this, [this] { model_->selectOtherAgent(); });
    return other;
  });
  layout->addWidget(gridHost);
  if (!model_->showsAllAgents() && visible.size() != defaultAgentOrder().size()) {
    auto* more =
        new QPushButton(localizedString(QStringLiteral("agent_api.flow.more_agents")), step);
    more->setObjectName(QStringLiteral("agentAPIMoreAgents"));
    more->setFlat(true);
    more->setCursor(Qt::PointingHandCursor);
    more->setFont(kitFont(more->font(), 12, QFont::Normal));
    followLook(more, [more] {
      more->setStyleSheet(
          QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                         "padding: 0px; }")
              .arg(styleSheetColor(AppearanceContext::shared().themePalette().accent)));
    });
    // Room for the whole title in every language (the style sheet drops the style's margins).
    more->setMinimumWidth(more->fontMetrics().horizontalAdvance(more->text()) + 12);
    connect(more, &QPushButton::clicked, this, [this] { model_->showAllAgents(); });
    layout->addWidget(more, 0, Qt::AlignLeft);
  }
  return step;
}

void AgentAPIStatusView::extendAgentGrid() {
  if (!agentGrid_) return;
  auto* grid = static_cast<QGridLayout*>(agentGrid_->layout());
  const QWidget* viewport = scroll_->viewport();
  const int top = agentGrid_->mapTo(viewport, QPoint(0, 0)).y();
  const int columns = std::max(1, builtColumns_);
  while (agentCardsBuilt_ < agentCards_.size()) {
    // A new row only while the rows built so far end inside the view.
    if (agentCardsBuilt_ % columns == 0 && agentCardsBuilt_ > 0 &&
        top + agentGridHeight_ >= viewport->height())
      return;
    int rowHeight = 0;
    const int row = static_cast<int>(agentCardsBuilt_ / columns);
    for (int column = 0; column < columns && agentCardsBuilt_ < agentCards_.size(); ++column) {
      QWidget* card = agentCards_[agentCardsBuilt_](agentGrid_);
      grid->addWidget(card, row, column);
      card->show();
      rowHeight = std::max(rowHeight, card->sizeHint().height());
      ++agentCardsBuilt_;
    }
    agentGridHeight_ += rowHeight + grid->verticalSpacing();
  }
}

QWidget* AgentAPIStatusView::buildConnectStep(AgentTarget target) {
  auto* step = new QWidget();
  step->setObjectName(QStringLiteral("agentAPIConnectStep"));
  auto* layout = new QVBoxLayout(step);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  const bool loaded = model_->isStatusLoaded();
  const bool busy = model_->isConnectionBusy(target);
  const AgentConnectionSummary summary = model_->agentConnectionSummary(target);
  const bool needsFolder = model_->needsDirectorySelection(target);

  auto* header = new QHBoxLayout();
  header->addWidget(keyLabel(QStringLiteral("agent_api.flow.connect_step"), 15, QFont::Bold,
                             Tone::primary, step));
  // The badge: the status with its dot once loaded, else only the checking text.
  const auto tint = [this, loaded, status = summary.status] {
    return loaded ? statusColor(status, isDarkScheme(*this)) : currentMutedText();
  };
  auto* badgeBox =
      new AgentAPIFilledFrame([tint] { return withOpacity(tint(), 0.10); }, std::nullopt, step);
  badgeBox->setObjectName(QStringLiteral("agentAPIStatusBadgeBox"));
  auto* badgeRow = new QHBoxLayout(badgeBox);
  badgeRow->setContentsMargins(9, 5, 9, 5);
  badgeRow->setSpacing(6);
  ColorDot* badgeDot = nullptr;
  if (loaded) {
    badgeDot = new ColorDot(tint(), 6, badgeBox);
    badgeRow->addWidget(badgeDot, 0, Qt::AlignVCenter);
  }
  auto* badge = apiLabel(loaded ? localizedString(statusKey(summary.status))
                                : localizedString(QStringLiteral("agent_api.flow.checking")),
                         12, QFont::DemiBold, Tone::primary, badgeBox);
  badge->setObjectName(QStringLiteral("agentAPIStatusBadge"));
  badge->setWordWrap(false);
  followLook(badge, [badge, badgeDot, tint] {
    setTextColor(*badge, tint());
    if (badgeDot) badgeDot->setColor(tint());
  });
  badgeRow->addWidget(badge);
  header->addWidget(badgeBox);
  header->addStretch(1);
  layout->addLayout(header);

  if (loaded && summary.status == AgentConnectionStatus::configured) {
    const auto green = [this] {
      return statusColor(AgentConnectionStatus::configured, isDarkScheme(*this));
    };
    auto* box = new AgentAPIFilledFrame([green] { return withOpacity(green(), 0.07); }, 8, step);
    box->setObjectName(QStringLiteral("agentAPIConfiguredNoticeBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    auto* symbol = new QLabel(box);
    // At the notice text's size and weight, 13 medium.
    followLook(symbol, [symbol, green] {
      symbol->setPixmap(symbolPixmap(QStringLiteral("link"), 13, green(), QFont::Medium));
    });
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* configured =
        apiLabel(configuredNoticeText(target).text(), 13, QFont::Medium, Tone::primary, box);
    configured->setObjectName(QStringLiteral("agentAPIConfiguredNotice"));
    followLook(configured, [configured] { setTextColor(*configured, currentStrongText()); });
    row->addWidget(configured, 1, Qt::AlignTop);
    layout->addWidget(box);
  } else {
    layout->addWidget(keyLabel(core::OndaraMCPInstaller::supports(target)
                                   ? QStringLiteral("agent_api.flow.setup_hint")
                                   : QStringLiteral("agent_api.flow.skill_only"),
                               13, QFont::Normal, Tone::secondary, step));
  }

  if (model_->isRuntimePresent(target) || needsFolder) {
    if (needsFolder) {
      layout->addWidget(keyLabel(target == AgentTarget::cursor
                                     ? QStringLiteral("agent_api.directory.cursor_hint")
                                     : QStringLiteral("agent_api.directory.hermes_hint"),
                                 12, QFont::Normal, Tone::secondary, step));
    }
    if (!summary.componentsNeedingAction.isEmpty() || needsFolder) {
      const QString key = connectButtonKey(busy, summary.status);
      auto* connectButton = prominentButton(key, QStringLiteral("link"), step);
      connectButton->setObjectName(QStringLiteral("agentAPIConnectButton"));
      connectButton->setDefault(true);
      connectButton->setEnabled(loaded && !busy);
      connect(connectButton, &QPushButton::clicked, this,
              [this, target] { model_->connectAgent(target); });
      layout->addWidget(connectButton, 0, Qt::AlignLeft);
    }
    if (loaded && summary.needsManualMCPSetup && !needsFolder) {
      layout->addWidget(keyLabel(QStringLiteral("agent_api.flow.manual_needed"), 12, QFont::Normal,
                                 Tone::secondary, step));
    }
  } else {
    auto* row = new QHBoxLayout();
    auto* missing = keyLabel(QStringLiteral("agent_api.flow.select_missing"), 12, QFont::Normal,
                             Tone::secondary, step);
    missing->setObjectName(QStringLiteral("agentAPISelectMissing"));
    row->addWidget(missing, 1);
    auto* refresh = compactButton(QStringLiteral("agent_api.flow.refresh"),
                                  QStringLiteral("arrow.clockwise"), step);
    refresh->setObjectName(QStringLiteral("agentAPIRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { model_->startRefresh(); });
    row->addWidget(refresh);
    layout->addLayout(row);
  }
  if (const auto problem = model_->connectionProblem(target)) {
    auto* text = apiLabel(*problem, 12, QFont::Normal, Tone::secondary, step);
    text->setObjectName(QStringLiteral("agentAPIConnectionProblem"));
    layout->addWidget(text);
  }
  QWidget* row = buildAgentRow(target);
  row->setEnabled(loaded && !busy);
  layout->addWidget(row);
  layout->addWidget(hairlineRule(step, RuleTone::neutralGrey, kAPIDivider));
  layout->addWidget(
      buildTestStep(loaded && !busy && summary.hasInstalledComponent,
                    summary.componentsNeedingAction.isEmpty() && summary.hasInstalledComponent));
  return step;
}

QWidget* AgentAPIStatusView::buildOtherAgentStep() {
  auto* step = new QWidget();
  step->setObjectName(QStringLiteral("agentAPIOtherAgentStep"));
  auto* layout = new QVBoxLayout(step);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(keyLabel(QStringLiteral("agent_api.flow.connect_step"), 15, QFont::Bold,
                             Tone::primary, step));
  layout->addWidget(keyLabel(QStringLiteral("agent_api.flow.other_hint"), 13, QFont::Normal,
                             Tone::secondary, step));
  auto* copy = compactButton(QStringLiteral("agent_api.action.copy_message_for_agent"),
                             QStringLiteral("bubble.left.and.bubble.right"), step);
  copy->setObjectName(QStringLiteral("agentAPICopyAgentMessage"));
  connect(copy, &QAbstractButton::clicked, this, [this] { model_->copyAgentMessage(); });
  layout->addWidget(copy, 0, Qt::AlignLeft);
  layout->addWidget(hairlineRule(step, RuleTone::neutralGrey, kAPIDivider));
  layout->addWidget(buildTestStep(true, false));
  return step;
}

QWidget* AgentAPIStatusView::buildTestStep(bool enabled, bool ready) {
  auto* step = new QWidget();
  step->setObjectName(QStringLiteral("agentAPITestStep"));
  auto* layout = new QVBoxLayout(step);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(
      keyLabel(QStringLiteral("agent_api.flow.test_step"), 15, QFont::Bold, Tone::primary, step));
  layout->addWidget(keyLabel(QStringLiteral("agent_api.flow.test_hint"), 12, QFont::Normal,
                             Tone::secondary, step));
  // A connection in order offers the copy as the step's prominent action.
  const QString key = QStringLiteral("agent_api.action.copy_test_message");
  const QString symbol = QStringLiteral("bubble.left.and.bubble.right");
  QAbstractButton* copy = ready ? static_cast<QAbstractButton*>(prominentButton(key, symbol, step))
                                : compactButton(key, symbol, step);
  copy->setObjectName(QStringLiteral("agentAPICopyTestMessage"));
  connect(copy, &QAbstractButton::clicked, this, [this] { model_->copyTestMessage(); });
  layout->addWidget(copy, 0, Qt::AlignLeft);
  step->setEnabled(enabled);
  return step;
}

QWidget* AgentAPIStatusView::buildAgentRow(AgentTarget target) {
  auto* row = card(objectKey("agentRow", target), nullptr);
  auto* margins = new QVBoxLayout(row);
  margins->setContentsMargins(14, 12, 14, 12);
  auto* inner = new QWidget(row);
  margins->addWidget(inner);
  auto* layout = new AgentConnectionLayout(12, 240, inner);
  const bool present = model_->isRuntimePresent(target);
  const auto skill = model_->skillStatus(target);
  const auto mcp = model_->mcpStatus(target);
  const bool needsFolder = model_->needsDirectorySelection(target);
  const bool busy = model_->isConnectionBusy(target);

  auto* status = new QWidget(inner);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(12);
  statusRow->addWidget(new AgentSkillLogoView(target, 26, status));
  auto* dot = new ColorDot(Qt::gray, 8, status);
  dot->setObjectName(QStringLiteral("agentStatusDot"));
  followLook(dot, [this, dot, shown = agentStatusDot(present, skill, mcp)] {
    dot->setColor(agentStatusDotColor(shown, isDarkScheme(*this)));
  });
  statusRow->addWidget(dot);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  texts->addWidget(apiLabel(agentDisplayName(target), 14, QFont::Bold, Tone::primary, status));
  if (target == AgentTarget::sharedAgents) {
    texts->addWidget(keyLabel(QStringLiteral("agent_api.skill.shared_hint"), 11, QFont::Medium,
                              Tone::tertiary, status));
  }
  auto* skillLine = apiLabel(localizedFormat(QStringLiteral("agent_api.connect.skill_status"),
                                             skillStatusText(needsFolder, present, skill).text()),
                             12, QFont::Medium, Tone::secondary, status);
  skillLine->setObjectName(QStringLiteral("agentSkillLine"));
  texts->addWidget(skillLine);
  if (core::OndaraMCPInstaller::supports(target)) {
    auto* mcpLine =
        apiLabel(mcpStatusText(needsFolder, present, mcp, model_->isMCPLauncherAvailable()).text(),
                 12, QFont::Medium, Tone::secondary, status);
    mcpLine->setObjectName(QStringLiteral("agentMCPLine"));
    texts->addWidget(mcpLine);
  } else if (target == AgentTarget::pi) {
    auto* mcpLine = keyLabel(QStringLiteral("agent_api.connect.mcp_manual"), 11, QFont::Normal,
                             Tone::secondary, status);
    mcpLine->setObjectName(QStringLiteral("agentMCPLine"));
    texts->addWidget(mcpLine);
  }
  statusRow->addLayout(texts, 1);
  layout->addWidget(status);

  // The skill buttons, then (for a target MCP registration applies to) the MCP buttons, beside
  // each other while they fit, else one over the other.
  const bool withMCP = core::OndaraMCPInstaller::supports(target);
  auto* actions = new QWidget(inner);
  if (withMCP) new AgentConnectionLayout(16, std::nullopt, actions);
  auto* skillButtonsBox = new QWidget(actions);
  auto* skillRow = new QHBoxLayout(skillButtonsBox);
  skillRow->setContentsMargins(0, 0, 0, 0);
  skillRow->setSpacing(8);
  const SkillButtonsRule skillRule = skillButtons(skill, present);
  if (skillRule.showsRemove) {
    auto* remove = compactButton(QStringLiteral("agent_api.skill.action.remove"),
                                 QStringLiteral("trash"), skillButtonsBox);
    remove->setObjectName(objectKey("skillRemove", target));
    connect(remove, &QAbstractButton::clicked, this,
            [this, target] { model_->startSkillRemoval(target); });
    skillRow->addWidget(remove);
  }
  if (skillRule.showsInstall) {
    auto* install =
        compactButton(skillRule.installTitleKey, QStringLiteral("arrow.down.doc"), skillButtonsBox);
    install->setObjectName(objectKey("skillInstall", target));
    setDimmed(*install, !skillRule.installEnabled);
    connect(install, &QAbstractButton::clicked, this,
            [this, target] { model_->startSkillInstall(target); });
    skillRow->addWidget(install);
  }
  skillButtonsBox->setEnabled(!busy);
  if (!withMCP) {
    auto* single = new QHBoxLayout(actions);
    single->setContentsMargins(0, 0, 0, 0);
    single->addWidget(skillButtonsBox);
  } else {
    actions->layout()->addWidget(skillButtonsBox);
    auto* mcpBox = new QWidget(actions);
    auto* actionRow = new QHBoxLayout(mcpBox);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    actions->layout()->addWidget(mcpBox);
    const MCPButtonsRule rule = mcpButtons(mcp, present, model_->isMCPLauncherAvailable(), busy);
    if (rule.showsRemove) {
      auto* remove = compactButton(QStringLiteral("agent_api.connect.remove_mcp"),
                                   QStringLiteral("trash"), mcpBox);
      remove->setObjectName(objectKey("mcpRemove", target));
      remove->setEnabled(rule.removeEnabled);
      connect(remove, &QAbstractButton::clicked, this,
              [this, target] { model_->startMCPAction(target, true); });
      actionRow->addWidget(remove);
    }
    if (rule.showsInstall) {
      auto* install = compactButton(rule.installTitleKey, QStringLiteral("terminal"), mcpBox);
      install->setObjectName(objectKey("mcpInstall", target));
      setDimmed(*install, !rule.installEnabled);
      connect(install, &QAbstractButton::clicked, this,
              [this, target] { model_->startMCPAction(target, false); });
      actionRow->addWidget(install);
    }
  }
  layout->addWidget(actions);
  return row;
}

QWidget* AgentAPIStatusView::buildManualSkillCard() {
  auto* frame = card(QStringLiteral("agentAPIManualSkillCard"), nullptr);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(10);
  // The texts at the body size (the card names no other), bold or medium.
  // Header: a muted dot level with the title's first line, beside the title and its hint.
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  auto* dot = new ColorDot(Qt::gray, 8, frame);
  dot->setObjectName(QStringLiteral("agentAPIManualSkillDot"));
  followLook(dot, [dot] { dot->setColor(withOpacity(currentMutedText(), 0.55)); });
  auto* dotColumn = new QVBoxLayout();
  dotColumn->setContentsMargins(0, 5, 0, 0);
  dotColumn->addWidget(dot);
  dotColumn->addStretch(1);
  header->addLayout(dotColumn);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(3);
  titles->addWidget(keyLabel(QStringLiteral("agent_api.skill.other_agents"), 13, QFont::Bold,
                             Tone::primary, frame));
  titles->addWidget(keyLabel(QStringLiteral("agent_api.skill.other_agents.hint"), 13, QFont::Medium,
                             Tone::secondary, frame));
  header->addLayout(titles, 1);
  layout->addLayout(header);

  // Body, indented to the title.
  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 0, 0, 0);
  body->setSpacing(10);
  auto* install = new QVBoxLayout();
  install->setSpacing(6);
  install->addWidget(keyLabel(QStringLiteral("agent_api.skill.manual.install"), 13, QFont::Bold,
                              Tone::primary, frame));
  auto* steps = keyLabel(QStringLiteral("agent_api.skill.manual.steps"), 13, QFont::Medium,
                         Tone::secondary, frame);
  steps->setTextInteractionFlags(Qt::TextSelectableByMouse);
  install->addWidget(steps);
  body->addLayout(install);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  auto* reveal = compactButton(QStringLiteral("agent_api.action.show_in_finder"),
                               QStringLiteral("folder"), frame);
  reveal->setObjectName(QStringLiteral("agentAPIRevealSkill"));
  connect(reveal, &QAbstractButton::clicked, this, [this] { model_->revealBundledSkill(); });
  buttons->addWidget(reveal);
  auto* copyPath = compactButton(QStringLiteral("agent_api.action.copy_skill_path"),
                                 QStringLiteral("doc.on.doc"), frame);
  copyPath->setObjectName(QStringLiteral("agentAPICopySkillPath"));
  connect(copyPath, &QAbstractButton::clicked, this, [this] { model_->copyBundledSkillPath(); });
  buttons->addWidget(copyPath);
  buttons->addStretch(1);
  body->addLayout(buttons);
  // A divider at 12 %.
  auto* divider = new QFrame(frame);
  divider->setObjectName(kAPIDivider);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,31);"));
  body->addWidget(divider);
  auto* ask = new QVBoxLayout();
  ask->setSpacing(8);
  ask->addWidget(keyLabel(QStringLiteral("agent_api.skill.manual.ask_agent"), 13, QFont::Bold,
                          Tone::primary, frame));
  ask->addWidget(keyLabel(QStringLiteral("agent_api.skill.manual.copy_hint"), 13, QFont::Medium,
                          Tone::secondary, frame));
  auto* copyMessage = compactButton(QStringLiteral("agent_api.action.copy_message_for_agent"),
                                    QStringLiteral("bubble.left.and.bubble.right"), frame);
  copyMessage->setObjectName(QStringLiteral("agentAPIManualCopyAgentMessage"));
  connect(copyMessage, &QAbstractButton::clicked, this, [this] { model_->copyAgentMessage(); });
  ask->addWidget(copyMessage, 0, Qt::AlignLeft);
  body->addLayout(ask);
  layout->addLayout(body);
  return frame;
}

}  // namespace ondara::app
