// The connection flow of the Agent API screen: the choose step with its agent grid, the connect
// step of the selected agent (or the other-agent step), the test step, and the per-agent row with
// its skill and MCP buttons. Each part is built once for its structure (which agents, which
// steps, which buttons) and brought up to date in place at loads, busy marks and connect steps.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/agent/agent_connection_layout.hpp"
#include "app/agent/agent_skill_logo_view.hpp"
#include "app/agent_api_status_view/agent_api_status_view.hpp"
#include "app/agent_api_status_view/agent_api_view_parts.hpp"
#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/kit_fields.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/ui_kit/ui_fonts.hpp"

namespace ondara::app {

using namespace agent_api_view;
namespace targets = core::agent_targets;

namespace {

// Runs `apply` now and keeps it for the part's later updates.
void live(AgentAPIStatusView::Updates& updates, std::function<void()> apply) {
  // The function runs before it is moved into the list, because a moved-from function can no
  // longer be relied on to be callable.
  apply();
  updates.append(std::move(apply));
}

// As `live`, and again at each change of the look while `owner` lives.
void liveLook(QObject* owner, AgentAPIStatusView::Updates& updates, std::function<void()> apply) {
  // Stores a copy first and gives the original away second; in the other order the list could
  // receive an emptied function.
  updates.append(apply);
  followLook(owner, std::move(apply));
}

// Takes `widget` out of the page now (a search no longer finds it) and deletes it later, or at
// once should `page` go first: its look followers reach into the page.
void retireWidget(QWidget* widget, QObject* page) {
  // Null is accepted, so callers can retire a part that has not been built yet.
  if (!widget) return;
  widget->hide();
  // Detaching also takes the widget out of its layout, which frees its place for a successor. From
  // here on no parent would delete it.
  widget->setParent(nullptr);
  // Covers the case where the page is destroyed before the event loop gets to the deferred
  // deletion. If the widget is gone already, the QPointer is null and the delete does nothing.
  QObject::connect(page, &QObject::destroyed, page,
                   [retired = QPointer<QWidget>(widget)] { delete retired.data(); });
  // Deferred, so that a button inside the widget whose click led here is not destroyed while its
  // handler is still running.
  widget->deleteLater();
}

QString onOff(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// Keeps one part of the page in step with the model. The structure string says which controls the
// part holds: while it is unchanged, the stored updates refresh the existing widgets, otherwise
// the part is retired and built again. An empty build function removes the part. A builder has to
// register everything that can change without altering the structure, or it will go stale.
void AgentAPIStatusView::place(FlowPart& part, const QString& structure, QBoxLayout& layout,
                               int index, const std::function<QWidget*(Updates&)>& build) {
  if (part.widget && part.structure == structure) {
    for (const auto& update : std::as_const(part.updates)) update();
    return;
  }
  retireWidget(part.widget, this);
  // The old updates point into the widget just retired, so they have to go before the builder
  // fills the list for the new one.
  part.updates.clear();
  part.structure = structure;
  part.widget = build ? build(part.updates) : nullptr;
  if (part.widget) layout.insertWidget(index, part.widget);
}

// Brings the parts outside the connection flow up to date; those that do not exist at the moment
// are skipped.
void AgentAPIStatusView::syncSections() {
  const bool hermes = model_->isHermesRuntimePresent();
  if (optionalSection_) optionalSection_->setVisible(hermes);
  if (optionalDivider_) optionalDivider_->setVisible(hermes);
  if (mcpPanel_) mcpPanel_->setLauncher(model_->launcherURL(), model_->isMCPLauncherAvailable());
  if (sharedRowHolder_) {
    place(sharedRow_, rowStructure(AgentTarget::sharedAgents), *sharedRowHolder_, 0,
          [this](Updates& updates) { return buildAgentRow(AgentTarget::sharedAgents, updates); });
  } else {
    retireWidget(sharedRow_.widget, this);
    // Resets the whole record, updates included, so that nothing refreshes the retired row, and a
    // holder appearing later gets a newly built one.
    sharedRow_ = {};
  }
}

// Solves 150n + 8(n - 1) <= page - 32 for n, which is (page - 32 + 8) / 158 rounded down. A page
// of 656 gives 632 / 158 = 4 columns, one of 655 gives 3, and a very narrow page still gives 1.
// The scroll bar's size hint is taken off whether or not the bar is showing, so its appearance
// does not change the count.
int AgentAPIStatusView::gridColumns() const {
  // Cards at least 150 wide, 8 apart, in the page less its scroll bar and the panel's 16 a side.
  const int page = width() - (scroll_ ? scroll_->verticalScrollBar()->sizeHint().width() : 0);
  return std::max(1, (page - 2 * 16 + 8) / 158);
}

void AgentAPIStatusView::resizeEvent(QResizeEvent* event) {
  WorkspacePage::resizeEvent(event);
  // A different column count alters the structure of the choose step and needs a full sync. With
  // the same count, a taller view may still uncover rows that have no cards yet, so the grid is
  // extended instead; the zero timer lets the layout settle before positions are measured.
  if (gridColumns() != builtColumns_)
    scheduleSync();
  else
    QTimer::singleShot(0, this, [this] { extendAgentGrid(); });
}

// Merges several requests made in one turn of the event loop into a single sync.
void AgentAPIStatusView::scheduleSync() {
  if (syncPending_) return;
  syncPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // A direct call to sync() clears the flag, in which case this timer has nothing left to do.
    if (syncPending_) sync();
  });
}

void AgentAPIStatusView::rebuildNow() { sync(); }

// The one place where the page is matched to the model: first the choose step, then the connect
// step, then the cards in view, then the other sections. Unchanged parts are updated in place, so
// calling it again without a change builds nothing anew.
void AgentAPIStatusView::sync() {
  // Cleared at the start, so a request made while the sync runs schedules another one instead of
  // being lost.
  syncPending_ = false;
  // The container is created at the first sync and kept. Its layout has to remain a QVBoxLayout
  // for the cast below.
  if (!flow_) {
    auto* flow = new QWidget();
    flow->setObjectName(QStringLiteral("agentAPIConnectionFlow"));
    auto* layout = new QVBoxLayout(flow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    flowLayout_->addWidget(flow);
    flow_ = flow;
  }
  auto& layout = *static_cast<QVBoxLayout*>(flow_->layout());
  // The choose step exists whatever the model says, so index 0 is its place and index 1 belongs to
  // the connect step.
  place(chooseStep_, chooseStructure(), layout, 0,
        [this](Updates& updates) { return buildChooseStep(updates); });
  // An empty structure means that nothing is selected; the empty build function then makes place()
  // remove the step.
  const QString connect = connectStructure();
  place(connectStep_, connect, layout, 1,
        connect.isEmpty() ? std::function<QWidget*(Updates&)>()
                          : [this](Updates& updates) -> QWidget* {
          // The divider and the step share one holder, so they are inserted and retired together.
          auto* holder = new QWidget();
          auto* column = new QVBoxLayout(holder);
          column->setContentsMargins(0, 0, 0, 0);
          column->setSpacing(18);
          column->addWidget(hairlineRule(holder, RuleTone::neutralGrey, kAPIDivider));
          if (const auto selected = model_->selectedAgent())
            column->addWidget(buildConnectStep(*selected, updates));
          else
            column->addWidget(buildOtherAgentStep(updates));
          return holder;
        });
  // Comes after place() because a rebuilt choose step has registered its cards but created none of
  // them. The cards add updates to the step's list, which must not happen while place() is looping
  // over that list.
  extendAgentGrid();
  syncSections();
}

// Two visible agents a and b in three columns, with a status line for a alone and the button for
// more agents, give "1|3|a:1|b:0|1". Which card is selected is left out, because the cards' own
// updates set that without a rebuild.
QString AgentAPIStatusView::chooseStructure() const {
  // What decides which controls the step holds: the agents shown, the texts above them, the
  // cards with a status line, the grid's columns and the more-agents button.
  QStringList parts{onOff(model_->hasLoadedAgentResources()), QString::number(gridColumns())};
  const QList<AgentTarget> visible = model_->visibleAgentTargets();
  for (AgentTarget target : visible) {
    // The same test decides in the card builder whether a status line is created. The status
    // itself is not part of the string, so going from one configured state to another merely
    // changes text and colour.
    const bool line = model_->isStatusLoaded() &&
                      model_->agentConnectionSummary(target).status !=
                          AgentConnectionStatus::notConfigured;
    parts << targets::rawValue(target) + QLatin1Char(':') + onOff(line);
  }
  // Has to stay the same condition as the one that creates the button in buildChooseStep().
  parts << onOff(!model_->showsAllAgents() && visible.size() != defaultAgentOrder().size());
  return parts.join(QLatin1Char('|'));
}

// Three outcomes: empty for no selection, "other" for the other-agent step, else the fields of one
// agent joined by bars. Each field stands for a choice that buildConnectStep() makes once while
// building. A new conditional control there needs a field here, otherwise it would not appear or
// vanish until something else changed the string.
QString AgentAPIStatusView::connectStructure() const {
  const auto selected = model_->selectedAgent();
  if (!selected) return model_->isOtherAgentSelected() ? QStringLiteral("other") : QString();
  const AgentTarget target = *selected;
  const bool loaded = model_->isStatusLoaded();
  const AgentConnectionSummary summary = model_->agentConnectionSummary(target);
  const bool needsFolder = model_->needsDirectorySelection(target);
  // An agent that waits for a folder counts as reachable even when its runtime is not found, so
  // the user gets the connect button rather than the refresh row.
  const bool reachable = model_->isRuntimePresent(target) || needsFolder;
  const QStringList parts{
      targets::rawValue(target),
      onOff(loaded),
      onOff(loaded && summary.status == AgentConnectionStatus::configured),
      onOff(reachable),
      onOff(needsFolder),
      onOff(reachable && (!summary.componentsNeedingAction.isEmpty() || needsFolder)),
      onOff(reachable && loaded && summary.needsManualMCPSetup && !needsFolder),
      onOff(model_->connectionProblem(target).has_value()),
      onOff(summary.componentsNeedingAction.isEmpty() && summary.hasInstalledComponent),
      rowStructure(target)};
  return parts.join(QLatin1Char('|'));
}

// Covers the buttons of an agent row as five fields joined by commas. The skill title key is among
// them because that button is built with a fixed title, so a new title means a new row.
QString AgentAPIStatusView::rowStructure(AgentTarget target) const {
  // The MCP install button's title (it reads "working" while busy) is swapped in place.
  const SkillButtonsRule skill =
      skillButtons(model_->skillStatus(target), model_->isRuntimePresent(target));
  // Passes false for busy, so starting or ending an action does not rebuild the row under the
  // user's pointer.
  const MCPButtonsRule mcp = mcpButtons(model_->mcpStatus(target), model_->isRuntimePresent(target),
                                        model_->isMCPLauncherAvailable(), false);
  return QStringList{onOff(skill.showsRemove), onOff(skill.showsInstall), skill.installTitleKey,
                     onOff(mcp.showsRemove), onOff(mcp.showsInstall)}
      .join(QLatin1Char(','));
}

// Creates the heading, a message when needed, an empty grid and the list of functions that will
// make its cards. No card exists when this returns; extendAgentGrid() creates them row by row.
QWidget* AgentAPIStatusView::buildChooseStep(Updates& updates) {
  auto* step = new QWidget();
  step->setObjectName(QStringLiteral("agentAPIChooseStep"));
  auto* layout = new QVBoxLayout(step);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(12);
  layout->addWidget(
      keyLabel(QStringLiteral("agent_api.flow.choose"), 15, QFont::Bold, Tone::primary, step));
  const QList<AgentTarget> visible = model_->visibleAgentTargets();
  // While resources are loading the message says so; the text for no agents found is kept for a
  // finished load with an empty result.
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
  // Recorded for two later users: resizeEvent() compares it with the current count, and
  // extendAgentGrid() places cards by it.
  builtColumns_ = gridColumns();
  // Every counted column is as wide as the others, also those no card fills: each has the same
  // stretch and holds a blank that keeps its place (and the spacing beside it) while hidden.
  for (int column = 0; column < builtColumns_; ++column) {
    grid->setColumnStretch(column, 1);
    auto* blank = new QWidget(gridHost);
    QSizePolicy policy = blank->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    blank->setSizePolicy(policy);
    blank->hide();
    grid->addWidget(blank, 0, column);
  }
  // The old grid is on its way out, so the card functions, the number built and the measured
  // height all start over together. Keeping one of them would place cards wrongly or skip some.
  agentGrid_ = gridHost;
  agentCards_.clear();
  agentCardsBuilt_ = 0;
  agentGridHeight_ = 0;
  // The cards come later, as they scroll into view: they keep their updates with the step's.
  Updates* kept = &updates;
  for (AgentTarget target : visible)
    agentCards_.append([this, target, kept](QWidget* host) -> QWidget* {
      auto* button = new AgentAPIChoiceCard(true, host);
      button->setObjectName(objectKey("agentCard", target));
      // The model decides which card is checked. A click toggles the button by itself, so clicking
      // the selected card unchecks it until the next update sets it again.
      live(*kept, [this, button, target] { button->setChecked(model_->selectedAgent() == target); });
      auto* row = new QHBoxLayout(button);
      row->setContentsMargins(12, 12, 12, 12);
      row->setSpacing(8);
      row->addWidget(new AgentSkillLogoView(target, 22, button));
      auto* texts = new QVBoxLayout();
      texts->setSpacing(4);
      auto* name = apiLabel(agentDisplayName(target), 12, QFont::DemiBold, Tone::primary, button);
      name->setWordWrap(false);
      // Lets presses on the text fall through to the card, which is the button.
      name->setAttribute(Qt::WA_TransparentForMouseEvents);
      texts->addWidget(name);
      // Read when the card is created, which can be later than the step; the structure string
      // holds the same test per agent, so a change in it brings a new grid.
      if (model_->isStatusLoaded() && model_->agentConnectionSummary(target).status !=
                                          AgentConnectionStatus::notConfigured) {
        const auto status = [this, target] {
          return model_->agentConnectionSummary(target).status;
        };
        // Receives the label's refresh function from statusLabel(), which is then kept with the
        // other updates so the line follows the status.
        std::function<void()> show;
        QWidget* line = statusLabel([status] { return localizedString(statusKey(status())); },
                                    [status] { return statusColor(status(), isDarkScheme()); },
                                    5, 10, QFont::Medium, button, &show);
        kept->append(std::move(show));
        line->setObjectName(QStringLiteral("agentCardStatus"));
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* child : line->findChildren<QWidget*>())
          child->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(line);
      }
      row->addLayout(texts);
      row->addStretch(1);
      // Tells the model and leaves the other cards alone; their check marks change when the
      // updates run.
      connect(button, &QPushButton::clicked, this, [this, target] { model_->selectAgent(target); });
      return button;
    });
  // Added after the agents in every build, so the grid has at least this card even when no agent
  // is visible.
  agentCards_.append([this, kept](QWidget* host) -> QWidget* {
    auto* other = new AgentAPIChoiceCard(false, host);
    other->setObjectName(QStringLiteral("agentCard.other"));
    live(*kept, [this, other] { other->setChecked(model_->isOtherAgentSelected()); });
    {
      auto* row = new QHBoxLayout(other);
      row->setContentsMargins(12, 12, 12, 12);
      row->setSpacing(8);
      // The symbol in the scheme's ink, like the card texts beside it.
      auto* symbol = new QLabel(other);
      // The colour is part of the pixmap, so a change of look has to render the symbol again.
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
  // Offered while some agents of the default order are hidden; once the model shows all of them
  // the structure changes and the rebuilt step has no button.
  if (!model_->showsAllAgents() && visible.size() != defaultAgentOrder().size()) {
    auto* more =
        new QPushButton(localizedString(QStringLiteral("agent_api.flow.more_agents")), step);
    more->setObjectName(QStringLiteral("agentAPIMoreAgents"));
    more->setFlat(true);
    more->setCursor(Qt::PointingHandCursor);
    more->setFont(kitFont(more->font(), 12, QFont::Normal));
    // The accent colour is written into the style sheet text, so the sheet has to be composed
    // again when the theme changes.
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

// Creates cards until the grid reaches the bottom of the view, and goes on from there at later
// calls; cards already built stay. Does nothing before the first choose step exists.
void AgentAPIStatusView::extendAgentGrid() {
  if (!agentGrid_) return;
  auto* grid = static_cast<QGridLayout*>(agentGrid_->layout());
  const QWidget* viewport = scroll_->viewport();
  // The grid's top in view coordinates, which becomes negative once it has scrolled above the
  // edge. The grid has to be inside the viewport for this mapping, so it must have been inserted
  // in the page before the call.
  const int top = agentGrid_->mapTo(viewport, QPoint(0, 0)).y();
  const int columns = std::max(1, builtColumns_);
  // The check applies at row starts, so a row once begun is completed, and the first row is built
  // wherever the grid lies. With the top at 100, a view 600 high and rows of 58 plus 8, seven rows
  // end at 562 and an eighth is added; it ends at 628 and the loop stops.
  while (agentCardsBuilt_ < agentCards_.size()) {
    // A new row only while the rows built so far end inside the view.
    if (agentCardsBuilt_ % columns == 0 && agentCardsBuilt_ > 0 &&
        top + agentGridHeight_ >= viewport->height())
      return;
    int rowHeight = 0;
    // With three columns, card 4 goes to row 1, column 1. The cell also holds a hidden blank when
    // it is in row 0, which keeps the column width.
    const int row = static_cast<int>(agentCardsBuilt_ / columns);
    for (int column = 0; column < columns && agentCardsBuilt_ < agentCards_.size(); ++column) {
      QWidget* card = agentCards_[agentCardsBuilt_](agentGrid_);
      grid->addWidget(card, row, column);
      // The grid may be on screen already, where a newly created child stays hidden until shown.
      card->show();
      rowHeight = std::max(rowHeight, card->sizeHint().height());
      ++agentCardsBuilt_;
    }
    // Sums the size hints rather than asking the grid for its height, because the layout has not
    // yet placed the new cards at this point.
    agentGridHeight_ += rowHeight + grid->verticalSpacing();
  }
}

// Builds the step for one agent from top to bottom: status badge, notice or hint, connect button
// or refresh row, problem text, agent row and test step. Values read into locals decide what is
// created; the lambdas ask the model again each time, and they alone may feed texts, colours and
// enabled states.
QWidget* AgentAPIStatusView::buildConnectStep(AgentTarget target, Updates& updates) {
  auto* step = new QWidget();
  step->setObjectName(QStringLiteral("agentAPIConnectStep"));
  auto* layout = new QVBoxLayout(step);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(14);
  // Which pieces the step holds is fixed for its structure; their texts, colours and enabled
  // states follow the model below.
  const bool loaded = model_->isStatusLoaded();
  const AgentConnectionSummary summary = model_->agentConnectionSummary(target);
  const bool needsFolder = model_->needsDirectorySelection(target);
  const auto busy = [this, target] { return model_->isConnectionBusy(target); };
  const auto status = [this, target] { return model_->agentConnectionSummary(target).status; };

  auto* header = new QHBoxLayout();
  header->addWidget(keyLabel(QStringLiteral("agent_api.flow.connect_step"), 15, QFont::Bold,
                             Tone::primary, step));
  // The badge: the status with its dot once loaded, else only the checking text.
  const auto tint = [loaded, status] {
    return loaded ? statusColor(status(), isDarkScheme())
                  : tones::secondaryText(currentColorScheme());
  };
  auto* badgeBox =
      new AgentAPIFilledFrame([tint] { return withOpacity(tint(), 0.10); }, std::nullopt, step);
  badgeBox->setObjectName(QStringLiteral("agentAPIStatusBadgeBox"));
  auto* badgeRow = new QHBoxLayout(badgeBox);
  badgeRow->setContentsMargins(9, 5, 9, 5);
  badgeRow->setSpacing(6);
  // Stays null while the status is loading, so the update below has to test it.
  ColorDot* badgeDot = nullptr;
  if (loaded) {
    badgeDot = new ColorDot(tint(), 6, badgeBox);
    badgeRow->addWidget(badgeDot, 0, Qt::AlignVCenter);
  }
  auto* badge = apiLabel(QString(), 12, QFont::DemiBold, Tone::primary, badgeBox);
  badge->setObjectName(QStringLiteral("agentAPIStatusBadge"));
  badge->setWordWrap(false);
  liveLook(badge, updates, [badge, badgeBox, badgeDot, tint, loaded, status] {
    badge->setText(loaded ? localizedString(statusKey(status()))
                          : localizedString(QStringLiteral("agent_api.flow.checking")));
    setTextColor(*badge, tint());
    if (badgeDot) badgeDot->setColor(tint());
    // The box computes its fill while painting and is not told about a new status, so it is
    // repainted here along with the text and the dot.
    badgeBox->update();
  });
  badgeRow->addWidget(badge);
  header->addWidget(badgeBox);
  header->addStretch(1);
  layout->addLayout(header);

  // A configured agent gets the green notice; otherwise a hint explains the setup, worded
  // differently for agents that the MCP installer does not support.
  if (loaded && summary.status == AgentConnectionStatus::configured) {
    const auto green = [] {
      return statusColor(AgentConnectionStatus::configured, isDarkScheme());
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

  // The same condition as the reachable field of connectStructure(). If it fails there is nothing
  // to connect to, and the step offers a refresh instead.
  if (model_->isRuntimePresent(target) || needsFolder) {
    if (needsFolder) {
      layout->addWidget(keyLabel(target == AgentTarget::cursor
                                     ? QStringLiteral("agent_api.directory.cursor_hint")
                                     : QStringLiteral("agent_api.directory.hermes_hint"),
                                 12, QFont::Normal, Tone::secondary, step));
    }
    // A missing folder brings up the button even when no component is reported as needing action,
    // so the user has a way to choose the folder.
    if (!summary.componentsNeedingAction.isEmpty() || needsFolder) {
      auto* connectButton = prominentButton(connectButtonKey(busy(), summary.status),
                                            QStringLiteral("link"), step);
      connectButton->setObjectName(QStringLiteral("agentAPIConnectButton"));
      connectButton->setDefault(true);
      // The title depends on the busy mark and the status, neither of which has to alter the
      // structure, so it is swapped in place. Comparing the key kept on the button avoids setting
      // the same text again at each update.
      live(updates, [this, connectButton, busy, status] {
        const QString key = connectButtonKey(busy(), status());
        if (connectButton->property("textKey").toString() != key) {
          connectButton->setProperty("textKey", key);
          connectButton->setText(localizedString(key));
        }
        // Blocks a second start while a connection is running, and a start before the status is
        // known.
        connectButton->setEnabled(model_->isStatusLoaded() && !busy());
      });
      connect(connectButton, &QPushButton::clicked, this,
              [this, target] { model_->connectAgent(target); });
      layout->addWidget(connectButton, 0, Qt::AlignLeft);
    }
    // Held back while a folder is missing, so the user sees one instruction at a time.
    if (loaded && summary.needsManualMCPSetup && !needsFolder) {
      layout->addWidget(keyLabel(QStringLiteral("agent_api.flow.manual_needed"), 12, QFont::Normal,
                                 Tone::secondary, step));
    }
  } else {
    auto* row = new QHBoxLayout();
    auto* missing = keyLabel(QStringLiteral("agent_api.flow.select_missing"), 12, QFont::Normal,
                             Tone::secondary, step);
    missing->setObjectName(QStringLiteral("agentAPISelectMissing"));
    // As wide as the text on one line, and narrower (wrapping) only in a narrower row: a wrapping
    // label would otherwise ask for half of that.
    missing->setMaximumWidth(
        missing->fontMetrics().size(Qt::TextSingleLine, missing->text()).width() + 2);
    row->addWidget(missing, 1);
    // Placed directly in this branch because an agent installed in the meantime is noticed only
    // after the model has looked again.
    auto* refresh = compactButton(QStringLiteral("agent_api.flow.refresh"),
                                  QStringLiteral("arrow.clockwise"), step);
    refresh->setObjectName(QStringLiteral("agentAPIRefresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { model_->startRefresh(); });
    row->addWidget(refresh);
    // The button follows the text; the row's spare width stays after it.
    row->addStretch();
    layout->addLayout(row);
  }
  // Whether there is a problem is part of the structure; its wording is not and follows through
  // the update. Should the problem clear before the step is rebuilt, the label shows an empty
  // text.
  if (model_->connectionProblem(target)) {
    auto* text = apiLabel(QString(), 12, QFont::Normal, Tone::secondary, step);
    text->setObjectName(QStringLiteral("agentAPIConnectionProblem"));
    live(updates, [this, text, target] {
      text->setText(model_->connectionProblem(target).value_or(QString()));
    });
    layout->addWidget(text);
  }
  QWidget* row = buildAgentRow(target, updates);
  // Disabling the row also disables the buttons inside it, whatever their own updates say, because
  // Qt enables a child only while its parents are enabled.
  live(updates, [this, row, busy] { row->setEnabled(model_->isStatusLoaded() && !busy()); });
  layout->addWidget(row);
  layout->addWidget(hairlineRule(step, RuleTone::neutralGrey, kAPIDivider));
  // The two arguments differ on purpose. With one component installed and another still needing
  // action, the first is false and the second can be true: the copy button is then usable but not
  // prominent.
  layout->addWidget(buildTestStep(
      summary.componentsNeedingAction.isEmpty() && summary.hasInstalledComponent,
      [this, target, busy] {
        return model_->isStatusLoaded() && !busy() &&
               model_->agentConnectionSummary(target).hasInstalledComponent;
      },
      updates));
  return step;
}

// Needs nothing from the model but the two copy actions, so its contents do not vary; the test
// step gets a constant true and stays enabled.
QWidget* AgentAPIStatusView::buildOtherAgentStep(Updates& updates) {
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
  layout->addWidget(buildTestStep(false, [] { return true; }, updates));
  return step;
}

// The ready flag picks the button's style once, at build time, which is why connectStructure() has
// a field for it. The enabled function is asked again at each update.
QWidget* AgentAPIStatusView::buildTestStep(bool ready, std::function<bool()> enabled,
                                           Updates& updates) {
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
  // The two helpers return different button classes, so one side is cast to the common base to
  // give the conditional a single type.
  QAbstractButton* copy = ready ? static_cast<QAbstractButton*>(prominentButton(key, symbol, step))
                                : compactButton(key, symbol, step);
  copy->setObjectName(QStringLiteral("agentAPICopyTestMessage"));
  connect(copy, &QAbstractButton::clicked, this, [this] { model_->copyTestMessage(); });
  layout->addWidget(copy, 0, Qt::AlignLeft);
  // Applies to the whole step, so the heading and hint are disabled along with the button.
  live(updates, [step, enabled = std::move(enabled)] { step->setEnabled(enabled()); });
  return step;
}

// Serves two places: inside the connect step of the selected agent and as the separate row for
// shared agents. The caller owns the result and inserts it; its updates go into the list of
// whichever part it belongs to, and its structure is described by rowStructure().
QWidget* AgentAPIStatusView::buildAgentRow(AgentTarget target, Updates& updates) {
  auto* row = card(objectKey("agentRow", target), nullptr);
  auto* margins = new QVBoxLayout(row);
  margins->setContentsMargins(14, 12, 14, 12);
  auto* inner = new QWidget(row);
  margins->addWidget(inner);
  auto* layout = new AgentConnectionLayout(12, 240, inner);
  // These two values decide which buttons are created. The updates below read the model again
  // instead of using them, so the row does not keep showing an old status.
  const bool present = model_->isRuntimePresent(target);
  const auto skill = model_->skillStatus(target);
  const auto busy = [this, target] { return model_->isConnectionBusy(target); };

  auto* status = new QWidget(inner);
  auto* statusRow = new QHBoxLayout(status);
  statusRow->setContentsMargins(0, 0, 0, 0);
  statusRow->setSpacing(12);
  statusRow->addWidget(new AgentSkillLogoView(target, 26, status));
  auto* dot = new ColorDot(Qt::gray, 8, status);
  dot->setObjectName(QStringLiteral("agentStatusDot"));
  // The dot depends on the model and also on the dark or light look, so it is refreshed for both.
  liveLook(dot, updates, [this, dot, target] {
    const AgentStatusDot shown = agentStatusDot(
        model_->isRuntimePresent(target), model_->skillStatus(target), model_->mcpStatus(target));
    dot->setColor(agentStatusDotColor(shown, isDarkScheme()));
  });
  statusRow->addWidget(dot);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  texts->addWidget(apiLabel(agentDisplayName(target), 14, QFont::Bold, Tone::primary, status));
  if (target == AgentTarget::sharedAgents) {
    texts->addWidget(keyLabel(QStringLiteral("agent_api.skill.shared_hint"), 11, QFont::Medium,
                              Tone::tertiary, status));
  }
  auto* skillLine = apiLabel(QString(), 12, QFont::Medium, Tone::secondary, status);
  skillLine->setObjectName(QStringLiteral("agentSkillLine"));
  // The line is composed anew at each update, since a missing folder, a missing runtime and the
  // skill status all feed into the one text.
  live(updates, [this, skillLine, target] {
    skillLine->setText(localizedFormat(
        QStringLiteral("agent_api.connect.skill_status"),
        skillStatusText(model_->needsDirectorySelection(target), model_->isRuntimePresent(target),
                        model_->skillStatus(target))
            .text()));
  });
  texts->addWidget(skillLine);
  // Three cases: a live MCP line for supported agents, a fixed note about manual setup for pi, and
  // no line for the rest.
  if (core::OndaraMCPInstaller::supports(target)) {
    auto* mcpLine = apiLabel(QString(), 12, QFont::Medium, Tone::secondary, status);
    mcpLine->setObjectName(QStringLiteral("agentMCPLine"));
    live(updates, [this, mcpLine, target] {
      mcpLine->setText(mcpStatusText(model_->needsDirectorySelection(target),
                                     model_->isRuntimePresent(target), model_->mcpStatus(target),
                                     model_->isMCPLauncherAvailable())
                           .text());
    });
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
  // Creating the layout with this parent installs it on the widget, and the MCP branch below
  // fetches it again through actions->layout(). Without MCP a plain row is installed there
  // instead, as a widget takes one layout.
  if (withMCP) new AgentConnectionLayout(16, std::nullopt, actions);
  auto* skillButtonsBox = new QWidget(actions);
  auto* skillRow = new QHBoxLayout(skillButtonsBox);
  skillRow->setContentsMargins(0, 0, 0, 0);
  skillRow->setSpacing(8);
  const SkillButtonsRule skillRule = skillButtons(skill, present);
  // Has no enabled rule of its own; the update on the surrounding box switches it off while the
  // agent is busy.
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
    // Availability can change without the button coming or going, so it is set by an update and
    // not by the structure.
    live(updates, [this, install, target] {
      setDimmed(*install, !skillButtons(model_->skillStatus(target),
                                        model_->isRuntimePresent(target))
                               .installEnabled);
    });
    connect(install, &QAbstractButton::clicked, this,
            [this, target] { model_->startSkillInstall(target); });
    skillRow->addWidget(install);
  }
  // One switch for both skill buttons, which keeps a removal and an install from being started
  // while a connection is busy.
  live(updates, [skillButtonsBox, busy] { skillButtonsBox->setEnabled(!busy()); });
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
    // Evaluates the rule from the model's present state, including the busy mark that
    // rowStructure() leaves out. The updates below hold copies of this function, not of its
    // result.
    const auto rule = [this, target, busy] {
      return mcpButtons(model_->mcpStatus(target), model_->isRuntimePresent(target),
                        model_->isMCPLauncherAvailable(), busy());
    };
    const MCPButtonsRule now = rule();
    if (now.showsRemove) {
      auto* remove = compactButton(QStringLiteral("agent_api.connect.remove_mcp"),
                                   QStringLiteral("trash"), mcpBox);
      remove->setObjectName(objectKey("mcpRemove", target));
      live(updates, [remove, rule] { remove->setEnabled(rule().removeEnabled); });
      connect(remove, &QAbstractButton::clicked, this,
              [this, target] { model_->startMCPAction(target, true); });
      actionRow->addWidget(remove);
    }
    if (now.showsInstall) {
      // The button's title follows the busy mark; a button keeps its title, so a new title
      // takes a new button in the same place.
      auto* slot = new QWidget(mcpBox);
      auto* slotRow = new QHBoxLayout(slot);
      slotRow->setContentsMargins(0, 0, 0, 0);
      // Remembers the current button between runs of the update. The shared pointer keeps that
      // memory common to copies of the function, and the QPointer turns null if the button is
      // deleted elsewhere, which leads to a new one at the next update.
      auto shown = std::make_shared<QPointer<AgentAPICompactButton>>();
      live(updates, [this, slot, slotRow, shown, rule, target] {
        const MCPButtonsRule current = rule();
        // True at the first run, when there is no button, and later whenever the wanted title key
        // differs from that of the button shown, for example when an action starts and again when
        // it ends.
        if (!*shown || (*shown)->property("textKey").toString() != current.installTitleKey) {
          // Retired before the new button is added, so the slot does not hold two at once; null at
          // the first run is accepted.
          retireWidget(*shown, this);
          auto* install =
              compactButton(current.installTitleKey, QStringLiteral("terminal"), slot);
          install->setObjectName(objectKey("mcpInstall", target));
          connect(install, &QAbstractButton::clicked, this,
                  [this, target] { model_->startMCPAction(target, false); });
          slotRow->addWidget(install);
          // On later runs the slot is already on screen, so the replacement has to be shown by
          // hand.
          install->show();
          *shown = install;
        }
        // Runs for kept and new buttons alike; the branch above has made sure that there is one to
        // dereference.
        setDimmed(**shown, !current.installEnabled);
      });
      actionRow->addWidget(slot);
    }
  }
  layout->addWidget(actions);
  return row;
}

}  // namespace ondara::app
