/*
 * Builds the Agent API cards for the MCP launcher, the job event stream and the local service,
 * from shared helpers for labels, code blocks and copy buttons. The event and service cards read
 * the engine session's state and refresh in sync() whenever it signals a change; the MCP card is
 * told its launcher through setLauncher(). Copying and notices go through callbacks in the panel
 * context, which may be empty. Colours are applied again at each appearance change, as they are
 * set on the widgets directly.
 */
#include "app/agent_api_status_view/service_panels.hpp"

#include <qcoro/qcorotask.h>

#include <QHBoxLayout>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/agent/agent_connection_snippets.hpp"
#include "app/agent_api_status_view/agent_api_panel_texts.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/wrap_layout.hpp"
#include "core/engine_client/local_key.hpp"
#include "core/viewmodel/engine_session/engine_session_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// The view model is dereferenced without a test, so a context handed to the event or service card
// must carry one.
core::EngineSessionModel& serviceEngine(core::AppViewModel* viewModel) {
  return core::viewModelPart<core::EngineSessionModel>(*viewModel);
}

QFont monospacedKitFont(QFont base, double points, QFont::Weight weight) {
  QFont font = kitFont(std::move(base), points, weight);
  font.setFamily(QStringLiteral("monospace"));
  // Should no family match the name "monospace", the hint still steers Qt to a fixed-width font.
  font.setStyleHint(QFont::Monospace);
  return font;
}

// Runs `look` now and again at every appearance change while `widget` lives.
void followScheme(QWidget& widget, const std::function<void()>& look) {
  look();
  // The connection keeps its own copy of look and ends with widget. A look may therefore capture
  // the raw pointer of that same widget, but nothing with a shorter life.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget, look);
}

QLabel* serviceTitleLabel(const QString& key, QWidget* parent) {
  QLabel* label = plainTextLabel(localizedString(key), parent);
  label->setFont(kitFont(label->font(), 17, QFont::Bold));
  return label;
}

QLabel* serviceHintLabel(const QString& key, double points, QFont::Weight weight, QWidget* parent) {
  QLabel* label = plainTextLabel(localizedString(key), parent);
  label->setFont(kitFont(label->font(), points, weight));
  // The label is both the context and the captured pointer, so the tint stops being applied once
  // the label is gone.
  followScheme(*label,
               [label] { setTextColor(*label, tones::secondaryText(currentColorScheme())); });
  return label;
}

// A button the caller disables is also drawn at 0.45.
void setAvailable(AgentAPIButtonBase& button, bool available) {
  button.setEnabled(available);
  button.setDrawnOpacity(available ? 1.0 : 0.45);
}

}  // namespace

QString AgentAPIPanelContext::resolvedStateDirectory() const {
  // The context's own function comes first. Otherwise the process environment is read again on
  // each call, and nothing is cached.
  if (stateDirectory) return stateDirectory();
  return core::OndaraLocalKey::stateDirectory(QProcessEnvironment::systemEnvironment());
}

QLabel* agentAPICodeBlock(const QString& text, QWidget* parent) {
  QLabel* block = plainTextLabel(text, parent);
  // The style sheet below selects by this name, so a block that is renamed loses its 12px padding.
  block->setObjectName(QStringLiteral("agentAPICodeBlock"));
  block->setFont(monospacedKitFont(block->font(), 12, QFont::Medium));
  block->setTextInteractionFlags(Qt::TextSelectableByMouse);
  block->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Only the fill depends on the scheme, a contrast tone at 0.025 behind a transparent outline, so
  // this part alone is repeated on a change; font and padding are set once.
  followScheme(*block, [block] {
    setContinuousSurface(*block, 10, agentAPIContrast(currentColorScheme(), 0.025),
                         Qt::transparent);
  });
  block->setStyleSheet(QStringLiteral("QLabel#agentAPICodeBlock { padding: 12px; }"));
  return block;
}

QAbstractButton* agentAPIIconButton(const QString& symbol, std::function<void()> action,
                                    QWidget* parent, int symbolPoints, int side) {
  // A plain button: the symbol alone in the secondary tone; the hover effect draws its surface.
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setProperty("symbol", symbol);
  // The tone is painted into the pixmap, so a new scheme needs a new icon. The symbol name and
  // size are captured by value because this runs again long after the function has returned.
  followScheme(*button, [button, symbol, symbolPoints] {
    button->setIcon(QIcon(symbolPixmap(
        symbol, symbolPoints, tones::secondaryText(currentColorScheme()), QFont::DemiBold)));
  });
  button->setIconSize(QSize(symbolPoints, symbolPoints));
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: transparent; border: none; padding: 0px; }"));
  // The fixed side sets the click area apart from the symbol size. The copy button in a value line
  // passes 13 for both, so there the area is no larger than the symbol.
  button->setFixedSize(side, side);
  // The action is copied into the connection and lives as long as the button does. An empty one
  // makes a click do nothing instead of throwing std::bad_function_call.
  QObject::connect(button, &QPushButton::clicked, button, [action] {
    if (action) action();
  });
  OndaraHoverEffect::apply(*button, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  pointingCursor(*button);
  return button;
}

QWidget* agentAPICopyableValueLine(const QString& value, std::function<void()> copy,
                                   QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  QLabel* text = plainTextLabel(value, line, false);
  // Callers find the label by this name when they need to change its text later, as the local
  // service card does for its address.
  text->setObjectName(QStringLiteral("agentAPICopyableValue"));
  text->setFont(monospacedKitFont(text->font(), 14, QFont::Medium));
  followScheme(*text,
               [text] { setTextColor(*text, agentAPIContrast(currentColorScheme(), 0.84)); });
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The stretch gives all spare width to the text, which keeps the copy button at the far end of
  // the line.
  row->addWidget(text, 1);
  QAbstractButton* button =
      agentAPIIconButton(QStringLiteral("doc.on.doc"), std::move(copy), line, 13, 13);
  button->setObjectName(QStringLiteral("agentAPICopyableValueCopy"));
  row->addWidget(button);
  return line;
}

// --- MCP
// ------------------------------------------------------------------------------------------

AgentAPIMCPCommandPanel::AgentAPIMCPCommandPanel(AgentAPIPanelContext context,
                                                 const QUrl& launcherURL, bool isLauncherAvailable,
                                                 QWidget* parent)
    : AgentAPIPanel(AgentAPIContentBuilder(), parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("agent_api.mcp_panel"));
  QVBoxLayout& column = *contentLayout();
  column.addWidget(serviceTitleLabel(QStringLiteral("agent_api.mcp.title"), this));
  column.addWidget(serviceHintLabel(QStringLiteral("agent_api.mcp.hint"), 13, QFont::Medium, this));
  QLabel* launcher =
      serviceHintLabel(QStringLiteral("agent_api.mcp.launcher"), 12, QFont::Bold, this);
  column.addWidget(launcher);
  // Starts empty; setLauncher() at the end of the constructor fills it in.
  path_ = agentAPICodeBlock(QString(), this);
  path_->setObjectName(QStringLiteral("agentAPICodeBlock"));
  column.addWidget(path_);
  unavailable_ =
      serviceHintLabel(QStringLiteral("agent_api.mcp.unavailable"), 12, QFont::Normal, this);
  column.addWidget(unavailable_);
  auto* buttons = new QWidget(this);
  auto* flow = new WrapLayout(10, buttons);
  flow->setContentsMargins(0, 0, 0, 0);
  // Either button calls a method of the panel that reads the launcher at the time of the click, so
  // a later setLauncher() needs no new buttons.
  command_ = new AgentAPICompactButton(
      QStringLiteral("agent_api.mcp.copy_command"), QStringLiteral("terminal"),
      [this] { copyMCPCommand(); }, buttons);
  json_ = new AgentAPICompactButton(
      QStringLiteral("agent_api.mcp.copy_json"), QStringLiteral("doc.on.doc"),
      [this] { copyMCPJSON(); }, buttons);
  flow->addWidget(command_);
  flow->addWidget(json_);
  column.addWidget(buttons);
  // Has to come last, since it uses the path block, the hint and both buttons. Later updates take
  // the same way, so the first state and a changed one cannot differ in treatment.
  setLauncher(launcherURL, isLauncherAvailable);
}

// Nothing in this card watches the launcher, so its owner calls this again when the address or the
// availability changes. The path is shown in either case; the flag decides only over the hint and
// the two buttons.
void AgentAPIMCPCommandPanel::setLauncher(const QUrl& launcherURL, bool isLauncherAvailable) {
  launcher_ = launcherURL;
  available_ = isLauncherAvailable;
  path_->setText(launcherPath());
  unavailable_->setVisible(!available_);
  setAvailable(*command_, available_);
  setAvailable(*json_, available_);
}

void AgentAPIMCPCommandPanel::copyMCPCommand() {
  // Checked here as well as on the button, since the method can also be called directly. Without a
  // launcher or a clipboard callback it leaves the clipboard alone.
  if (!available_ || !context_.copyToPasteboard) return;
  context_.copyToPasteboard(agent_api_panels::mcpAddCommand(launcherPath()));
}

void AgentAPIMCPCommandPanel::copyMCPJSON() {
  if (!available_ || !context_.copyToPasteboard) return;
  // Goes by the same conditions as the command, and takes the same launcher path into the JSON
  // form.
  context_.copyToPasteboard(mcpDeskJSONSnippet(launcherPath()));
}

// --- Job events
// -------------------------------------------------------------------------------------

AgentAPIEventStreamPanel::AgentAPIEventStreamPanel(AgentAPIPanelContext context, QWidget* parent)
    : AgentAPIPanel(AgentAPIContentBuilder(), parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("agent_api.events_panel"));
  QVBoxLayout& column = *contentLayout();
  column.addWidget(serviceTitleLabel(QStringLiteral("agent_api.events.title"), this));
  column.addWidget(
      serviceHintLabel(QStringLiteral("agent_api.events.hint"), 13, QFont::Medium, this));
  // This block is fixed text and is not kept in a member; only the curl snippet below it changes
  // with the engine's address.
  column.addWidget(agentAPICodeBlock(QStringLiteral("GET /v1/jobs/events"), this));
  // Empty until sync() runs at the end of the constructor.
  snippet_ = agentAPICodeBlock(QString(), this);
  column.addWidget(snippet_);
  column.addWidget(
      serviceHintLabel(QStringLiteral("agent_api.events.filter_hint"), 12, QFont::Normal, this));
  auto* copy = new AgentAPICompactButton(
      QStringLiteral("agent_api.events.copy_curl"), QStringLiteral("doc.on.doc"),
      [this] { copyEventStreamCurl(); }, this);
  copy->setObjectName(QStringLiteral("agent_api.events.copy_curl"));
  column.addWidget(copy, 0, Qt::AlignLeft);
  // The card as context ends the connection with it, so a state change after the screen has closed
  // reaches no deleted card.
  connect(&serviceEngine(context_.viewModel), &core::AppViewModelBase::stateChanged, this,
          [this] { sync(); });
  // The signal tells of later changes only, so the first snippet has to be written here.
  sync();
}

// Put together anew on each call from the engine's current address and the state directory.
// Display and copying both use it, so what is copied is up to date even if the label has not been
// refreshed yet.
QString AgentAPIEventStreamPanel::snippet() const {
  return agentEventsCurlSnippet(
      agent_api_panels::serviceURLText(serviceEngine(context_.viewModel).state().baseURL),
      context_.resolvedStateDirectory());
}

void AgentAPIEventStreamPanel::copyEventStreamCurl() {
  if (context_.copyToPasteboard) context_.copyToPasteboard(snippet());
}

void AgentAPIEventStreamPanel::sync() {
  const QString text = snippet();
  // The state also changes for reasons that leave the snippet as it is. Setting equal text again
  // would drop a selection the user is making with the mouse, so only a real difference is
  // written.
  if (snippet_->text() != text) snippet_->setText(text);
}

// --- Local service ------------------------------------------------------------------------------

namespace {

QHBoxLayout* centredRow(int spacing) {
  // Made without a parent: the addLayout() call that takes the row in also takes over its
  // ownership, so each row made here has to be added somewhere.
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  row->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  return row;
}

}  // namespace

AgentAPILocalServicePanel::AgentAPILocalServicePanel(AgentAPIPanelContext context, QWidget* parent)
    : AgentAPIPanel(AgentAPIContentBuilder(), parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("agent_api.service_panel"));
  QVBoxLayout& column = *contentLayout();
  column.addWidget(serviceTitleLabel(QStringLiteral("agent_api.service.title"), this));
  QHBoxLayout* row = centredRow(16);
  // The orb and the dot start with an invalid colour, and the status, version and address with
  // empty text. The sync() that closes the constructor fills them in, so none of these needs a
  // sensible value here.
  orb_ = new AgentAPIOrb(QStringLiteral("waveform"), QColor(), 56, false, this);
  row->addWidget(orb_);

  auto* details = new QVBoxLayout;
  details->setSpacing(8);
  QHBoxLayout* statusLine = centredRow(8);
  dot_ = new ColorDot(QColor(), 12, this);
  statusLine->addWidget(dot_);
  status_ = plainTextLabel(QString(), this, false);
  status_->setObjectName(QStringLiteral("agent_api.service.status"));
  status_->setFont(kitFont(status_->font(), 16, QFont::Bold));
  statusLine->addWidget(status_);
  details->addLayout(statusLine);
  QHBoxLayout* pills = centredRow(8);
  pills->addWidget(new AgentAPIPill(QStringLiteral("agent_api.pill.local_engine"), this));
  pills->addWidget(new AgentAPIPill(QStringLiteral("127.0.0.1"), this));
  details->addLayout(pills);
  QHBoxLayout* versionLine = centredRow(8);
  versionLine->addWidget(
      serviceHintLabel(QStringLiteral("agent_api.service.version"), 13, QFont::Medium, this));
  version_ = plainTextLabel(QString(), this, false);
  version_->setObjectName(QStringLiteral("agent_api.service.version_text"));
  version_->setFont(kitFont(version_->font(), 13, QFont::Medium));
  version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  versionLine->addWidget(version_);
  details->addLayout(versionLine);
  row->addLayout(details);
  // A flexible space of at least 16 between the row's 16-point gaps: Qt spaces the widgets once
  // across a spacer, so the spacer's floor holds the second gap too.
  row->addSpacing(16 + 16);
  row->addStretch(1);

  QHBoxLayout* actions = centredRow(10);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("agentAPIServiceURLBox"));
  // The box has the stretch in its row, so it widens with the card, but only up to 420; the
  // buttons beside it keep their own size.
  box->setMaximumWidth(420);
  // The fill turns with the scheme, white at 0.38 in light and black at 0.16 otherwise, so both
  // lines of the choice have to run again on a change.
  followScheme(*box, [box] {
    const bool light = currentColorScheme() == ColorScheme::light;
    setContinuousSurface(*box, 10,
                         light ? withOpacity(Qt::white, 0.38) : withOpacity(Qt::black, 0.16),
                         agentAPIContrast(currentColorScheme(), 0.08));
  });
  box->setStyleSheet(
      QStringLiteral("QFrame#agentAPIServiceURLBox { border: 1px solid transparent; }"));
  auto* boxRow = new QHBoxLayout(box);
  boxRow->setContentsMargins(13, 10, 13, 10);
  boxRow->setSpacing(10);
  // The small copy button in this line and the larger one beside the box call the same method, so
  // they put the same text on the clipboard.
  QWidget* line = agentAPICopyableValueLine(
      QString(), [this] { copyServiceURL(); }, box);
  // The name must match the one given in agentAPICopyableValueLine(). A mismatch would give null
  // here, and sync() writes through this pointer without a test.
  url_ = line->findChild<QLabel*>(QStringLiteral("agentAPICopyableValue"));
  boxRow->addWidget(line);
  actions->addWidget(box, 1);
  auto* copyURL = new AgentAPIButton(
      QStringLiteral("agent_api.action.copy_url"), std::nullopt, [this] { copyServiceURL(); },
      this);
  copyURL->setObjectName(QStringLiteral("agent_api.action.copy_url"));
  copyURL->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  actions->addWidget(copyURL);
  health_ = new AgentAPIButton(
      QStringLiteral("agent_api.action.health_check"), QStringLiteral("heart.text.square"),
      [this] { runHealthCheck(); }, this);
  health_->setObjectName(QStringLiteral("agent_api.action.health_check"));
  health_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  actions->addWidget(health_);
  row->addLayout(actions);
  column.addLayout(row);

  connect(&serviceEngine(context_.viewModel), &core::AppViewModelBase::stateChanged, this,
          [this] { sync(); });
  // The status colour depends on the scheme too.
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] { sync(); });
  // Stays at the end, because it touches the orb, dot, status, version, address and health button,
  // which all have to exist by then.
  sync();
}

QString AgentAPILocalServicePanel::serviceURLText() const {
  return agent_api_panels::serviceURLText(serviceEngine(context_.viewModel).state().baseURL);
}

// Reads the address from the engine's state and not from the label, and does nothing when no
// clipboard callback is set.
void AgentAPILocalServicePanel::copyServiceURL() {
  if (context_.copyToPasteboard) context_.copyToPasteboard(serviceURLText());
}

void AgentAPILocalServicePanel::runHealthCheck() {
  // An engine that is not ready ends the call silently, with no check and no notice. sync()
  // disables the button in that case, but the phase may change before a click is handled, and the
  // method can be called directly.
  if (!agent_api_panels::isEngineReady(serviceEngine(context_.viewModel).state().phase)) return;
  // Not tied to the panel: a check still reports when the screen has gone meanwhile.
  [](core::EngineSessionModel* viewModel, AgentAPINoticePresenter notice) -> QCoro::Task<void> {
    // The coroutine works on its parameters alone, a pointer to the engine model and a copy of the
    // presenter, so it needs nothing from the card. The engine model itself must live until the
    // check ends.
    auto check = viewModel->refreshHealth();
    co_await check;
    // Tested after the wait, so the check still runs and refreshes the engine's state when there
    // is nobody to tell.
    if (!notice) co_return;
    // refreshHealth() is awaited for its effect on the state; the verdict is the phase read
    // afterwards. If the engine was ready at the click but is not ready now, the failure notice
    // shows.
    if (agent_api_panels::isEngineReady(viewModel->state().phase))
      notice(localizedString(QStringLiteral("agent_api.notice.health_check.ok")),
             OndaraAppNotice::Style::success, 1.0);
    else
      notice(localizedString(QStringLiteral("agent_api.notice.health_check.failed")),
             OndaraAppNotice::Style::error, 1.0);
  }(&serviceEngine(context_.viewModel), context_.showNotice);
}

// Writes everything that depends on the engine from one reading of its state, so the colour, the
// status text and the health button describe the same phase. It may run at any time after
// construction and any number of times.
void AgentAPILocalServicePanel::sync() {
  const core::SidecarDisplayState& state = serviceEngine(context_.viewModel).state();
  const QColor color = agent_api_panels::statusColor(state.phase);
  // The orb and the dot share one colour, worked out once, so they cannot show different states.
  orb_->setTint(color);
  dot_->setColor(color);
  status_->setText(localizedString(serviceEngine(context_.viewModel).statusTitle()));
  // An absent version reads as the fixed word, in every language.
  version_->setText(state.version ? *state.version : QStringLiteral("Unknown"));
  url_->setText(serviceURLText());
  // Follows the same test as runHealthCheck(): when the phase stops being ready, the button is
  // disabled and drawn at 0.45, and it returns to 1.0 once the engine is ready again.
  setAvailable(*health_, agent_api_panels::isEngineReady(state.phase));
}

}  // namespace ondara::app
