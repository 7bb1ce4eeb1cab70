/*
 * Builds the workspace page that connects agent tools to the engine: an engine pill, the
 * connection flow and a group of collapsible sections. The constructor first obtains a screen
 * model and an install controller, taking over ones an earlier page left running, and then builds
 * widgets that read from them. Engine and model signals refresh the page, while clicks go back to
 * the model. The destructor mirrors the constructor: work still in progress is handed to the
 * engine session model under a fixed object name, where the next page looks for it. Closures given
 * to that work therefore hold the engine model, shell or integrations, not the page.
 */
#include "app/agent_api_status_view/agent_api_status_view.hpp"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "app/agent_api_status_view/agent_api_view_parts.hpp"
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

using namespace agent_api_view;

namespace {

core::EngineSessionModel& statusViewEngine(core::AppViewModel& viewModel) {
  return core::viewModelPart<core::EngineSessionModel>(viewModel);
}

core::AgentsWorkspaceModel& statusViewAgents(core::AppViewModel& viewModel) {
  return core::viewModelPart<core::AgentsWorkspaceModel>(viewModel);
}

namespace targets = core::agent_targets;


// An install whose page went away while it ran (the content is built anew on a language
// change) goes on under the view model, and the next page over it takes the install over.
constexpr char leftoverHermesInstallName[] = "agent_api.hermes_install.leftover";

// Hands ownership to the caller, or returns null when no install was left behind. The lookup
// depends on the destructor having used the same object name and made the controller a direct
// child of the engine model.
HermesProviderInstallController* takeLeftoverHermesInstall(core::AppViewModel& viewModel) {
  QObject& owner = statusViewEngine(viewModel);
  auto* controller = owner.findChild<HermesProviderInstallController*>(
      QLatin1String(leftoverHermesInstallName), Qt::FindDirectChildrenOnly);
  if (!controller) return nullptr;
  // The parked controller deletes itself when its install finishes. That connection has to go
  // before a unique_ptr takes the object, or the end of the install would delete it a second time.
  QObject::disconnect(controller, &HermesProviderInstallController::installFinished, controller,
                      &QObject::deleteLater);
  controller->setObjectName(QString());
  // Without a parent the engine model no longer deletes the controller, so the caller becomes its
  // single owner.
  controller->setParent(nullptr);
  return controller;
}

// The same for the connect, skill and MCP actions, with the model that runs them.
constexpr char leftoverScreenModelName[] = "agent_api.screen_model.leftover";

AgentAPIScreenModel* takeLeftoverScreenModel(core::AppViewModel& viewModel) {
  QObject& owner = statusViewEngine(viewModel);
  auto* model = owner.findChild<AgentAPIScreenModel*>(QLatin1String(leftoverScreenModelName),
                                                      Qt::FindDirectChildrenOnly);
  if (!model) return nullptr;
  // As with the install, the deletion at the end of the actions must be cut before the new page
  // owns the model.
  QObject::disconnect(model, &AgentAPIScreenModel::actionsEnded, model, &QObject::deleteLater);
  model->setObjectName(QString());
  model->setParent(nullptr);
  return model;
}

}  // namespace

// The order matters: model_ and hermes_ are set before any widget is built, because section
// builders and signal handlers use them without a null check. Signals are connected after the
// widgets they update exist, and the first refresh comes last.
AgentAPIStatusView::AgentAPIStatusView(core::AppViewModel& viewModel, ShellState& shellState,
                                       AgentAPIStatusViewInputs inputs, QWidget* parent)
    : WorkspacePage(viewModel, WithoutDraft{}, parent),
      shellState_(shellState),
      inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("AgentAPIStatusView"));
  AgentIntegrations* integrations = inputs_.integrations;
  // Integrations passed in stay the caller's and must outlive this page and any action or install
  // it leaves running. The system ones made here are shared, so such work can keep them alive by
  // itself.
  if (!integrations) {
    SystemAgentIntegrationsOptions options;
    options.defaults = &statusViewEngine(viewModel).defaults();
    ownedIntegrations_ = makeSystemAgentIntegrations(std::move(options));
    integrations = ownedIntegrations_.get();
  }
  AgentAPIScreenModel::Inputs modelInputs;
  core::EngineSessionModel* vm = &statusViewEngine(viewModel);
  ShellState* shell = &shellState_;
  // These closures capture plain pointers to the engine model and the shell instead of the page,
  // since the model holding them may outlive the page. A parked model is a child of the engine
  // model, so vm stays valid for it; the shell has to outlast the running actions too.
  modelInputs.baseURL = [vm] { return vm->state().baseURL; };
  modelInputs.speechDefaults = [vm] { return vm->speechDefaults(); };
  modelInputs.showNotice = [shell](const QString& text, OndaraAppNotice::Style style,
                                   double seconds) { shell->showNotice(text, style, seconds); };
  modelInputs.writeClipboard = writeClipboard;
  modelInputs.keepAlive = ownedIntegrations_;
  // A model taken over keeps the inputs it was first given, and the ones prepared above are then
  // simply dropped. A new model is made only when none was waiting.
  model_.reset(takeLeftoverScreenModel(viewModel));
  if (!model_)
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
    // With caller-supplied integrations, kept is null and only the raw pointer is used. With owned
    // ones, the copy of kept inside each closure is what prevents the pointer from dangling once
    // the page is gone.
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
  // An always present scroll bar keeps the width left for the content the same when sections open
  // or close, so the page does not rewrap as its height changes.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* page = new QWidget(scroll_);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);
  column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  scroll_->setWidget(page);
  body().addWidget(scroll_);
  // The agent grid builds its next rows as the page scrolls them into view.
  connect(
      scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { extendAgentGrid(); },
      Qt::QueuedConnection);
  // The range changes without any scrolling when the window is resized or the content grows, and
  // either can uncover unbuilt rows. Both connections are queued because building rows alters the
  // range again: the call then runs from the event loop, not from inside the layout pass that sent
  // the signal.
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
  // Starts empty; updateEnginePill() fills in the text and the real dot colour before the
  // constructor ends.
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
  // Registered by title key so that openSection() can find it. The keys of the inner sections are
  // added only when buildAdditionalSections() runs.
  sections_.insert(QStringLiteral("agent_api.flow.additional"), additional->section());
  column->addWidget(additional);
  column->addStretch(1);

  connect(model_.get(), &AgentAPIScreenModel::changed, this, [this] { scheduleSync(); });
  // The handler needs this->viewModel(), because the plain name would mean the constructor's
  // parameter, which the lambda does not capture. The model is told the base URL on every state
  // change, whether or not the URL differs.
  connect(&statusViewEngine(viewModel), &core::AppViewModelBase::stateChanged, this, [this] {
    updateEnginePill();
    model_->noteBaseURL(statusViewEngine(this->viewModel()).state().baseURL);
  });
  connect(this, &WorkspacePage::activeChanged, this,
          [this](bool active) { model_->setActive(active); });
  // The flow's pieces follow a change of the look themselves; only the pill is told here.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
          [this] { updateEnginePill(); });
  // The connections above report only later changes, so the current URL, pill and flow are brought
  // in by hand once.
  model_->noteBaseURL(statusViewEngine(viewModel).state().baseURL);
  updateEnginePill();
  sync();
  // activeChanged is not sent for a page that was already active when the connection was made, so
  // that case is passed on here.
  if (isActive()) model_->setActive(true);
}

AgentAPIStatusView::~AgentAPIStatusView() {
  // Leaving the page ends no action: the connect, skill and MCP actions go on under the view
  // model (results, reloads and notices included) and the next page takes their model over.
  if (model_ && model_->hasRunningActions()) {
    AgentAPIScreenModel* running = model_.release();
    // Qt would cut these connections only in the QObject destructor, after this class's members
    // are gone. Cutting them now keeps a changed signal, for instance one caused by the call
    // below, from reaching a half-destroyed page.
    running->disconnect(this);
    // The next page's activation loads again.
    running->setActive(false);
    running->setObjectName(QLatin1String(leftoverScreenModelName));
    // The parent covers the case where no page follows and the engine model goes first. If the
    // actions end before that, the connection below deletes the model.
    running->setParent(&statusViewEngine(viewModel()));
    connect(running, &AgentAPIScreenModel::actionsEnded, running, &QObject::deleteLater);
  }
  // Nor does it end an install: its result still shows and is remembered.
  if (!hermes_ || !hermes_->isInstalling()) return;
  // From here the engine model owns the controller, under the name takeLeftoverHermesInstall()
  // searches for. An idle controller never gets this far and is destroyed with the page.
  HermesProviderInstallController* running = hermes_.release();
  running->setObjectName(QLatin1String(leftoverHermesInstallName));
  running->setParent(&statusViewEngine(running->viewModel()));
  connect(running, &HermesProviderInstallController::installFinished, running,
          &QObject::deleteLater);
}

// An unknown key yields a null pointer and so false. For example, "agent_api.flow.manual" gives
// false until "agent_api.flow.additional" has been opened, because its entry is made by that
// section's builder.
bool AgentAPIStatusView::openSection(const QString& titleKey) {
  const QPointer<AgentAPIExpandableSection> section = sections_.value(titleKey);
  if (!section || !section->isVisibleTo(this)) return false;
  // The click is sent only to a closed section, so asking for one that is already open leaves it
  // open.
  if (!section->isExpanded()) section->heading()->click();
  QCoreApplication::processEvents();
  // Handling events may have deleted the section, hence the second look at the guarded pointer
  // before its state is read.
  return section && section->isExpanded();
}

AgentAPIPanelContext AgentAPIStatusView::panelContext() {
  AgentAPIPanelContext context;
  context.viewModel = &viewModel();
  ShellState* shell = &shellState_;
  // Late copies (a slow manifest) may arrive after the screen is gone.
  context.copyToPasteboard = model_->pasteboardCopy();
  context.showNotice = [shell](const QString& message, OndaraAppNotice::Style style,
                               std::optional<double> seconds) {
    shell->showNotice(message, style, seconds);
  };
  return context;
}

// Runs as the content builder of the outer section, so it can run more than once in a page's life.
// Each run overwrites the entries in sections_ and the guarded pointers, which turn null by
// themselves when their widgets are deleted.
void AgentAPIStatusView::buildAdditionalSections(QVBoxLayout& layout) {
  QWidget* parent = layout.parentWidget();
  // The content builders may run after this function has returned. They capture only the page,
  // never the locals here, whereas add itself can capture by reference because it is used only
  // within this call.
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
    // Forgets the row of an earlier showing. Its stored structure could equal the new one, and
    // place() would then take the update path with callbacks for widgets that no longer exist,
    // instead of building the row.
    sharedRow_ = {};
    place(sharedRow_, rowStructure(AgentTarget::sharedAgents), *holder, 0,
          [this](Updates& updates) { return buildAgentRow(AgentTarget::sharedAgents, updates); });
    body.addWidget(buildManualSkillCard());
    // The launcher's URL and availability are read once here, as they stand when the section's
    // content is built.
    mcpPanel_ = new AgentAPIMCPCommandPanel(panelContext(), model_->launcherURL(),
                                            model_->isMCPLauncherAvailable(), body.parentWidget());
    body.addWidget(mcpPanel_);
  });
  // This divider and the section after it are kept in members, unlike the other dividers, so the
  // pair can still be reached after building.
  optionalDivider_ = hairlineRule(parent, RuleTone::neutralGrey, kAPIDivider);
  layout.addWidget(optionalDivider_);
  optionalSection_ = add(QStringLiteral("agent_api.flow.optional"), [this](QVBoxLayout& body) {
    // The panel borrows the page's controller, so an install does not depend on this section
    // staying open.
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
    // The holder belongs to the page, not to the section. The lambda captures the model alone and
    // reads it just to make the call, before the coroutine can suspend.
    manifestRefresh_.start([vm](core::CancelToken) -> QCoro::Task<void> {
      co_await vm->refreshAgentCapabilityManifest(true);
    });
  });
  syncSections();
}

// Green stands for running or connectedExternal, orange for starting and the secondary text tone
// for the remaining phases. In the light scheme, starting gives QColor(255, 149, 0) with the help
// still shown, since starting does not count as ready. The colours are chosen at call time, which
// is why a change of appearance has to call this again.
void AgentAPIStatusView::updateEnginePill() {
  const auto phase = statusViewEngine(viewModel()).state().phase;
  const bool ready =
      phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
  const bool dark = isDarkScheme();
  engineDot_->setColor(ready ? (dark ? QColor(48, 209, 88) : QColor(52, 199, 89))
                       : phase == core::SidecarPhase::starting
                           ? (dark ? QColor(255, 159, 10) : QColor(255, 149, 0))
                           : tones::secondaryText(currentColorScheme()));
  engineStatus_->setText(localizedString(statusViewEngine(viewModel()).statusTitle()));
  engineHelp_->setVisible(!ready);
}

// The card is returned without a parent, so the caller must add it to a layout, which then takes
// it over. Its buttons act through the page's model_, looked up at the time of the click.
QWidget* AgentAPIStatusView::buildManualSkillCard() {
  auto* frame = card(QStringLiteral("agentAPIManualSkillCard"), nullptr);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(14, 12, 14, 12);
  layout->setSpacing(10);
  // The texts at the body size (the card names no other), bold or medium.
  // Header: a secondary dot level with the title's first line, beside the title and its hint.
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  auto* dot = new ColorDot(Qt::gray, 8, frame);
  dot->setObjectName(QStringLiteral("agentAPIManualSkillDot"));
  // followLook() applies the colour at once, replacing the gray given above, and its connection
  // ends with the dot.
  followLook(
      dot, [dot] { dot->setColor(withOpacity(tones::secondaryText(currentColorScheme()), 0.55)); });
  auto* dotColumn = new QVBoxLayout();
  // With a top margin of 5 and a dot 8 high, the dot's centre lies 9 pixels down, level with the
  // title's first line. The stretch below holds it there when the hint wraps onto more lines.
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
  // The indent of 20 is the dot's 8 plus the header's spacing of 12, so changing either means
  // changing this as well.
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
  // The alpha is 12 % of 255, which is 30.6, rounded to 31.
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
  // The alignment keeps the button at its own width; without it the column would stretch it across
  // the card.
  ask->addWidget(copyMessage, 0, Qt::AlignLeft);
  body->addLayout(ask);
  layout->addLayout(body);
  return frame;
}

}  // namespace ondara::app
