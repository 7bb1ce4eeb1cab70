/*
 * Lays out the discovery block and the capability cards once, in the constructor. After that, the
 * model's stateChanged signal runs sync(), which switches the manifest button and the hint, while
 * AppearanceContext::changed reruns the colour callbacks registered through followAppearance. Copy
 * actions read the model when triggered, so the base URL they use is the current one and not that
 * of construction. Clipboard and notices go through callbacks in the panel context, which are
 * tested before use because they may be empty.
 */
#include "app/agent_api_status_view/capability_panels.hpp"

#include <qcoro/qcorotask.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "app/agent_api_status_view/agent_api_panel_texts.hpp"
#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/hover.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/symbols.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "core/viewmodel/agents/agents_workspace_model.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {

namespace {

// Runs `look` now and again at every appearance change while `widget` lives.
void followAppearance(QWidget& widget, const std::function<void()>& look) {
  // The signal reports later changes only, so the first colours have to be set by a direct call.
  look();
  // The widget is the connection's context object, so Qt drops the connection when it is
  // destroyed. The callbacks capture raw label pointers and depend on this.
  QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, &widget, look);
}

// The view model is dereferenced without a test, so the context must carry a non-null one.
core::AgentsWorkspaceModel& capabilityAgents(core::AppViewModel* viewModel) {
  return core::viewModelPart<core::AgentsWorkspaceModel>(*viewModel);
}

QLabel* capabilityLabel(const QString& text, double points, QFont::Weight weight, bool secondary,
                        QWidget* parent, bool wraps = true) {
  QLabel* label = plainTextLabel(text, parent, wraps);
  label->setFont(kitFont(label->font(), points, weight));
  // Explicit tones: the chips' style sheets would otherwise hand their labels the
  // application's palette instead of the window's.
  followAppearance(*label, [label, secondary] {
    setTextColor(*label, secondary ? tones::secondaryText(currentColorScheme())
                                   : tones::strongText(currentColorScheme()));
  });
  return label;
}

// Size and weight are kept from capabilityLabel; family and hint are changed on a copy of the
// font, which has to be set again to take effect. The style hint lets Qt pick another fixed-pitch
// font when no family of that name is installed.
QLabel* monospacedLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent) {
  QLabel* label = capabilityLabel(text, points, weight, false, parent, false);
  QFont font = label->font();
  font.setFamily(QStringLiteral("monospace"));
  font.setStyleHint(QFont::Monospace);
  label->setFont(font);
  return label;
}

// The chips' and cards' rounded surface (radius 14, faint fill and outline), painted in the
// appearance shown, so a change needs no new style sheet (which would reset the labels' inks).
class ChipSurface final : public QFrame {
 public:
  explicit ChipSurface(QWidget* parent) : QFrame(parent) {
    QObject::connect(&AppearanceContext::shared(), &AppearanceContext::changed, this,
                     [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Colours are worked out at each paint and not stored, which is why the update() in the
    // constructor is enough to follow an appearance change.
    paintRoundedSurface(painter, QRectF(rect()), 14,
                        agentAPIContrast(currentColorScheme(), 0.025),
                        agentAPIContrast(currentColorScheme(), 0.08));
  }
};

// Endpoint chips and capability cards share one class, so the object name is what tells them
// apart.
QFrame* chipFrame(const QString& name, QWidget* parent) {
  auto* frame = new ChipSurface(parent);
  frame->setObjectName(name);
  return frame;
}

}  // namespace

AgentAPICapabilitiesPanel::AgentAPICapabilitiesPanel(AgentAPIPanelContext context,
                                                     QList<core::AgentCapabilityManifestItem> items,
                                                     QWidget* parent)
    : AgentAPIPanel(AgentAPIContentBuilder(), parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("agent_api.capabilities_panel"));
  QVBoxLayout& column = *contentLayout();
  column.addWidget(capabilityLabel(localizedString(QStringLiteral("agent_api.capabilities.title")),
                                   17, QFont::Bold, false, this));
  column.addWidget(
      capabilityLabel(localizedString(QStringLiteral("agent_api.capabilities.subtitle")), 13,
                      QFont::Medium, true, this));

  auto* discovery = new QVBoxLayout;
  discovery->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->addWidget(
      capabilityLabel(localizedString(QStringLiteral("agent_api.capabilities.discovery.label")), 12,
                      QFont::Bold, true, this, false));
  header->addStretch(1);
  slim_ = new AgentAPICompactButton(
      QStringLiteral("agent_api.action.copy_slim_manifest"), QStringLiteral("doc.on.doc"),
      [this] { copySlimManifest(); }, this);
  slim_->setObjectName(QStringLiteral("agent_api.action.copy_slim_manifest"));
  header->addWidget(slim_);
  discovery->addLayout(header);
  // Starts empty; sync() supplies the text at the end of the constructor.
  hint_ = capabilityLabel(QString(), 12, QFont::Medium, true, this);
  discovery->addWidget(hint_);
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  const QList<agent_api_panels::EndpointChip>& chips = agent_api_panels::discoveryEndpoints();
  // Fills the grid two to a row: index 0 goes to row 0, column 0, index 1 to row 0, column 1, and
  // index 2 to row 1, column 0.
  for (qsizetype i = 0; i < chips.size(); ++i)
    grid->addWidget(endpointChip(localizedString(chips[i].titleKey), chips[i].path),
                    static_cast<int>(i / 2), static_cast<int>(i % 2));
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  discovery->addLayout(grid);
  column.addLayout(discovery);

  // Cards follow the order of the list, and an empty list leaves the discovery block alone.
  for (const core::AgentCapabilityManifestItem& item : items)
    column.addWidget(capabilityCard(item));

  connect(&capabilityAgents(context_.viewModel), &core::AppViewModelBase::stateChanged, this,
          [this] { sync(); });
  // Has to come after slim_ and hint_ are created, since sync() dereferences both. Without this
  // call the button and hint would stay unset until the first state change.
  sync();
}

QWidget* AgentAPICapabilitiesPanel::endpointChip(const QString& title, const QString& path) {
  QFrame* chip = chipFrame(QStringLiteral("agentAPIEndpointChip"), this);
  // All endpoint chips have the same object name, so the path is kept as a property to identify
  // each one.
  chip->setProperty("path", path);
  auto* row = new QHBoxLayout(chip);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* name = capabilityLabel(title, 12, QFont::Bold, false, chip, false);
  name->setObjectName(QStringLiteral("agent_api.chip.title"));
  texts->addWidget(name);
  QLabel* route = monospacedLabel(QStringLiteral("GET ") + path, 11, QFont::Medium, chip);
  // capabilityLabel has already registered a strong-text callback on this label. Qt runs slots in
  // the order they were connected, so this later one decides the colour, both now and after each
  // change.
  followAppearance(*route,
                   [route] { setTextColor(*route, tones::secondaryText(currentColorScheme())); });
  texts->addWidget(route);
  row->addLayout(texts, 1);
  // The path is captured by value because the click comes long after this function has returned.
  // The base URL is left out of the capture and looked up on click.
  QAbstractButton* copy = agentAPIIconButton(
      QStringLiteral("doc.on.doc"), [this, path] { copyEndpointURL(path); }, chip);
  copy->setObjectName(QStringLiteral("agent_api.chip.copy"));
  row->addWidget(copy);
  return chip;
}

QWidget* AgentAPICapabilitiesPanel::capabilityCard(const core::AgentCapabilityManifestItem& item) {
  QFrame* card = chipFrame(QStringLiteral("agentAPICapabilityCard"), this);
  card->setProperty("capabilityID", item.id);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(14);
  const QString symbol = agent_api_panels::capabilityIcon(item.id);
  const bool known = agent_api_panels::isKnownCapability(item.id);
  // 24 semibold, in the accent for the known capabilities, else the secondary tone.
  QLabel* icon = overlay::symbolLabel(
      symbol, 24,
      [known] {
        // The tone is given as a function and not as a fixed colour, because both the accent and
        // the secondary tone depend on the current appearance.
        return known ? AppearanceContext::shared().themePalette().accent
                     : tones::secondaryText(currentColorScheme());
      },
      card, QFont::DemiBold);
  icon->setObjectName(QStringLiteral("agent_api.capability.icon"));
  icon->setProperty("symbol", agent_api_panels::capabilityIcon(item.id));
  // A fixed width lines up the text of all cards however wide the symbol is: 14 margin, 44 icon
  // and 14 spacing start it 72 pixels from the card's left edge.
  icon->setFixedWidth(44);
  icon->setAlignment(Qt::AlignCenter);
  row->addWidget(icon, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  QLabel* title =
      capabilityLabel(agent_api_panels::capabilityTitle(item), 15, QFont::Bold, false, card, false);
  title->setObjectName(QStringLiteral("agent_api.capability.title"));
  header->addWidget(title);
  auto* pill = new AgentAPIPill(item.sync ? QStringLiteral("Sync") : QStringLiteral("Async"), card);
  pill->setObjectName(QStringLiteral("agent_api.capability.sync"));
  header->addWidget(pill);
  QLabel* methods =
      monospacedLabel(item.methods.join(QStringLiteral(", ")), 11, QFont::DemiBold, card);
  methods->setObjectName(QStringLiteral("agent_api.capability.methods"));
  followAppearance(
      *methods, [methods] { setTextColor(*methods, tones::secondaryText(currentColorScheme())); });
  header->addWidget(methods);
  header->addStretch(1);
  texts->addLayout(header);
  QLabel* description =
      capabilityLabel(agent_api_panels::capabilityDescription(item), 12, QFont::Medium, true, card);
  description->setObjectName(QStringLiteral("agent_api.capability.description"));
  texts->addWidget(description);
  QLabel* endpoint = monospacedLabel(item.endpoint, 12, QFont::Medium, card);
  // Registered after the label's own strong-text callback, so this softer contrast wins.
  followAppearance(*endpoint, [endpoint] {
    setTextColor(*endpoint, agentAPIContrast(currentColorScheme(), 0.82));
  });
  // Lets the bare route be selected by hand, since the card's button copies a whole example
  // instead.
  endpoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(endpoint);
  row->addLayout(texts, 1);

  auto* copy =
      new QPushButton(localizedString(QStringLiteral("agent_api.action.copy_example")), card);
  copy->setObjectName(QStringLiteral("agent_api.action.copy_example"));
  copy->setFlat(true);
  copy->setFont(kitFont(copy->font(), 11, QFont::Bold));
  // A capsule: half its height round.
  const int capsule = copy->fontMetrics().height() + 2 * 7;
  // The height comes from the metrics of the font set just above, so the font must be set first. A
  // font height of 14 gives 14 + 2 * 7 = 28.
  copy->setFixedHeight(capsule);
  // The capsule fill and the text colour both derive from the accent, so they are renewed
  // together. The style sheet keeps the button's own background transparent so that it does not
  // cover the fill.
  followAppearance(*copy, [copy] {
    const QColor accent = AppearanceContext::shared().themePalette().accent;
    setContinuousSurface(*copy, kCapsuleRadius, withOpacity(accent, 0.1), Qt::transparent);
    copy->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; "
                       "padding: 0px 10px; }")
            .arg(styleSheetColor(accent)));
  });
  OndaraHoverEffect::apply(*copy, {OndaraHoverShape::rounded(8), 0.035, 0.1, 1.0, 0.12});
  pointingCursor(*copy);
  // item must be captured by value: the reference points into the constructor's list parameter,
  // which is gone once construction ends.
  connect(copy, &QPushButton::clicked, this, [this, item] { copyExample(item); });
  row->addWidget(copy, 0, Qt::AlignTop);
  return card;
}

// Joins the path to the base URL the model holds at this moment, and does nothing when no
// pasteboard callback was given.
void AgentAPICapabilitiesPanel::copyEndpointURL(const QString& path) {
  if (context_.copyToPasteboard)
    context_.copyToPasteboard(
        agent_api_panels::endpointURL(capabilityAgents(context_.viewModel).state().baseURL, path));
}

void AgentAPICapabilitiesPanel::copySlimManifest() {
  // The button is disabled in this state too, but the method is public and can be called without
  // it.
  if (!agent_api_panels::isEngineReady(capabilityAgents(context_.viewModel).state().phase)) return;
  // The lambda captures nothing and takes all it needs as parameters, because parameters are
  // copied into the coroutine frame while captures would die with the temporary lambda. The copied
  // callbacks thus stay valid even if the panel is destroyed during the fetch. The model is passed
  // as a raw pointer and must outlive it. The returned task is dropped, and the coroutine finishes
  // on its own.
  [](core::AgentsWorkspaceModel* viewModel, std::function<void(const QString&)> copy,
     AgentAPINoticePresenter notice) -> QCoro::Task<void> {
    // An empty optional stands for failure, so an exception from starting the fetch or from
    // awaiting it ends in the same error notice, with the pasteboard left untouched.
    std::optional<QString> manifest;
    try {
      auto fetch = viewModel->fetchAgentManifestSlimJSON();
      manifest = co_await fetch;
    } catch (const std::exception&) {
      manifest.reset();
    }
    if (!manifest) {
      if (notice)
        notice(localizedString(QStringLiteral("agent_api.notice.slim_manifest.copy_failed")),
               OndaraAppNotice::Style::error, 2.4);
      co_return;
    }
    if (copy) copy(*manifest);
    if (notice)
      notice(localizedString(QStringLiteral("agent_api.notice.slim_manifest.copied")),
             OndaraAppNotice::Style::success, 1.2);
  }(&capabilityAgents(context_.viewModel), context_.copyToPasteboard, context_.showNotice);
}

QString AgentAPICapabilitiesPanel::exampleSnippet(
    const core::AgentCapabilityManifestItem& item) const {
  // Base URL and snippet context come from the same state reference, used at once with no
  // suspension in between. Until the state carries a snippet context, the product defaults fill
  // in.
  const core::SidecarDisplayState& state = capabilityAgents(context_.viewModel).state();
  return agent_api_panels::exampleSnippet(item, state.baseURL,
                                          state.agentManifestSnippetContext.value_or(
                                              core::AgentManifestSnippetContext::productDefaults()),
                                          context_.resolvedStateDirectory());
}

void AgentAPICapabilitiesPanel::copyExample(const core::AgentCapabilityManifestItem& item) {
  // Without a pasteboard callback the snippet is not even built.
  if (context_.copyToPasteboard) context_.copyToPasteboard(exampleSnippet(item));
}

void AgentAPICapabilitiesPanel::sync() {
  // Uses the same readiness test as copySlimManifest(), so the button is enabled exactly when the
  // action would go ahead. Running it repeatedly is harmless, as it just sets values derived from
  // the current phase.
  const bool ready =
      agent_api_panels::isEngineReady(capabilityAgents(context_.viewModel).state().phase);
  slim_->setEnabled(ready);
  slim_->setDrawnOpacity(ready ? 1.0 : 0.45);
  hint_->setText(
      localizedString(ready ? QStringLiteral("agent_api.capabilities.discovery.hint")
                            : QStringLiteral("agent_api.capabilities.discovery.engine.hint")));
}

}  // namespace ondara::app
