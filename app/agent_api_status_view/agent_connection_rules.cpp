/*
 * Turns raw install states, error objects and model lists into the values a screen shows:
 * statuses, text keys, colours, button rules, notices and a prefilled draft. The functions keep no
 * mutable state, so a result follows from the arguments plus what the localization, tone and core
 * lookups return. An absent MCP status is folded into unavailable before the summary, row text and
 * button rules branch on it. Failures arrive as exception pointers, are rethrown to learn their
 * type, and become keyed texts that the connect outcome joins into one notice. The draft defaults
 * are built in steps, model first, because variant, language and voice are checked against the
 * chosen model.
 */
#include "app/agent_api_status_view/agent_connection_rules.hpp"

#include <QCollator>
#include <algorithm>

#include "app/ui_kit/error_texts.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/agent/agent_directory_access.hpp"
#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

using core::OndaraMCPInstallStatus;
using MCPCode = core::OndaraMCPInstallerError::Code;
using SkillCode = core::OndaraAgentSkillInstallerError::Code;

// Lets the callers switch over plain enum values: a status not yet known is treated like one that
// cannot be used, so it never offers an install.
OndaraMCPInstallStatus orUnavailable(std::optional<OndaraMCPInstallStatus> mcp) {
  return mcp.value_or(OndaraMCPInstallStatus::unavailable);
}

// Tests equality, not order: with 1.3 installed and 1.2 bundled the skill counts as not current,
// just as 1.1 would. No installed version is not current either.
bool isSkillCurrent(const core::OndaraAgentSkillInstallStatus& skill) {
  return skill.installedVersion && *skill.installedVersion == skill.bundledVersion;
}

// Sorts its own copy, so the caller's list keeps its order. If no item has `selectedID`, the
// result is ordered by name alone; the stable sort leaves items with equal names in their incoming
// order.
template <typename Item, typename Id, typename Name>
QList<Item> selectedFirstByName(QList<Item> items, const QString& selectedID, Id id, Name name) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    const bool aSelected = id(a) == selectedID;
    const bool bSelected = id(b) == selectedID;
    // Decides only when exactly one of the two is selected. Two selected or two unselected items
    // go on to the name, which keeps the comparison a valid strict ordering even with duplicate
    // ids.
    if (aSelected != bSelected) return aSelected;
    return collator.compare(name(a), name(b)) < 0;
  });
  return items;
}

// Step 1 of the draft rules, shared by the speech and transcription models.
template <typename Item, typename Id>
QString defaultModelID(const std::optional<QString>& saved, const QList<Item>& options,
                       const QString& selected, Id id) {
  const auto has = [&](const QString& value) {
    return std::any_of(options.begin(), options.end(),
                       [&](const Item& item) { return id(item) == value; });
  };
  // A saved id counts only while it is still offered. With options b and c, saved a and selected
  // c, the saved id is dropped and c is returned; if c were not offered either, the first option
  // would be.
  if (saved && has(*saved)) return *saved;
  // Must come before the last line, which reads the first element. The empty id returned here
  // means no model.
  if (options.isEmpty()) return {};
  if (has(selected)) return selected;
  return id(options.first());
}

// Step 2 of the draft rules, shared by the speech and transcription variants.
template <typename Item, typename Known, typename Preferred>
QString defaultVariantRef(const std::optional<QString>& saved, const Item* model,
                          const QString& modelID, const QString& selectedModelID,
                          const std::optional<QString>& selectedVariant, Known known,
                          Preferred preferred) {
  // `known` rejects everything for a null model, so a saved reference from a model no longer
  // offered cannot slip through.
  if (saved && known(*saved, model)) return *saved;
  // The selected variant belongs to the selected model, so it is considered only when the draft
  // settled on that same model. If both ids are empty they compare equal, but the null model still
  // makes `known` refuse.
  if (modelID == selectedModelID) {
    if (const auto variant = trimmedNonEmpty(selectedVariant); variant && known(*variant, model)) {
      return *variant;
    }
  }
  // Last resort, the model's own preference. An empty reference is returned when there is no model
  // or it prefers nothing.
  if (model) {
    if (const auto variant = preferred(*model)) return *variant;
  }
  return {};
}

// Serves both the speech options and the library entries, which share the field names
// `activeVariant`, `variants` and `modelRef`.
template <typename Item>
std::optional<QString> preferredVariantReference(const Item& item) {
  // The active variant wins only if it is among the listed variants. With active x and variants y
  // and z, x is passed over: a non-blank `modelRef` is used, else y.
  if (item.activeVariant) {
    for (const auto& variant : item.variants) {
      if (variant.modelRef == *item.activeVariant) return *item.activeVariant;
    }
  }
  if (const auto reference = trimmedNonEmpty(item.modelRef)) return reference;
  if (!item.variants.isEmpty()) return item.variants.first().modelRef;
  return std::nullopt;
}

// Wider than the preference above: the active variant is accepted here even when the list lacks
// it, and so is the item's own `modelRef`. A saved reference may therefore be known without being
// the one that would be preferred.
template <typename Item>
bool knownVariant(const QString& reference, const Item* item) {
  if (!item) return false;
  for (const auto& variant : item->variants) {
    if (variant.modelRef == reference) return true;
  }
  return (item->activeVariant && *item->activeVariant == reference) ||
         (item->modelRef && *item->modelRef == reference);
}

}  // namespace

// Overrides the core name for one target and passes the rest through; messages in this code take
// the agent's name from here so that they agree.
QString agentDisplayName(AgentTarget target) {
  switch (target) {
    case AgentTarget::hermesAgent:
      return QStringLiteral("Hermes");
    default:
      return core::agent_targets::displayName(target);
  }
}

// Built once on first use and returned by reference. The order matters beyond display:
// `defaultAgentSelection` takes the first present entry, and a target left out here is neither
// listed nor picked automatically.
const QList<AgentTarget>& defaultAgentOrder() {
  static const QList<AgentTarget> order{
      AgentTarget::codex,  AgentTarget::claudeCode, AgentTarget::hermesAgent, AgentTarget::openClaw,
      AgentTarget::cursor, AgentTarget::openCode,   AgentTarget::pi};
  return order;
}

// With `showsAll` the presence callback is not called. Otherwise a selected agent stays listed
// even after it stops being present, but only if it belongs to the default order; an empty
// selection matches no target.
QList<AgentTarget> visibleAgentTargets(bool showsAll, const AgentPresence& present,
                                       const std::optional<AgentTarget>& selected) {
  if (showsAll) return defaultAgentOrder();
  QList<AgentTarget> visible;
  for (AgentTarget target : defaultAgentOrder()) {
    if (present(target) || selected == target) visible.append(target);
  }
  return visible;
}

// When the other-agent choice is active, `selected` is returned as it is, possibly empty, so that
// no detected agent replaces that choice. With nothing chosen and only cursor and pi present,
// cursor is returned because it comes first in the default order.
std::optional<AgentTarget> defaultAgentSelection(const std::optional<AgentTarget>& selected,
                                                 bool isOtherAgentSelected,
                                                 const AgentPresence& present) {
  if (selected || isOtherAgentSelected) return selected;
  for (AgentTarget target : defaultAgentOrder()) {
    if (present(target)) return target;
  }
  return std::nullopt;
}

// Combines the skill and MCP states into one status plus the list of parts a connect run can act
// on. The two can differ: a current skill with an outdated MCP entry and no launcher gives
// needsUpdate with an empty action list and manual setup needed.
AgentConnectionSummary agentConnectionSummary(const core::OndaraAgentSkillInstallStatus& skill,
                                              std::optional<OndaraMCPInstallStatus> mcp,
                                              bool launcherAvailable, bool mcpSupported) {
  // An agent without MCP support counts as ready, so the skill alone can make it configured. With
  // support, an installed entry is not enough: the launcher must be available too.
  const OndaraMCPInstallStatus m = orUnavailable(mcp);
  const bool mcpReady =
      !mcpSupported || (m == OndaraMCPInstallStatus::installed && launcherAvailable);
  // Conflict and unavailable are left out on purpose of this test: they end in
  // `needsManualMCPSetup` instead of the action list.
  const bool mcpFixable =
      mcpSupported && launcherAvailable &&
      (m == OndaraMCPInstallStatus::notInstalled || m == OndaraMCPInstallStatus::needsUpdate);
  const bool mcpPresent =
      m == OndaraMCPInstallStatus::installed || m == OndaraMCPInstallStatus::needsUpdate;
  const bool installed = skill.installedVersion.has_value();
  const bool current = isSkillCurrent(skill);

  AgentConnectionSummary summary;
  // The skill is appended before MCP. A supported agent with neither part installed and a launcher
  // available yields skill, then MCP, with the status notConfigured.
  if (!current) summary.componentsNeedingAction.append(AgentConnectionComponent::skill);
  if (mcpFixable) summary.componentsNeedingAction.append(AgentConnectionComponent::mcp);
  using S = AgentConnectionStatus;
  if (installed && current) {
    // With a current skill, MCP decides: ready gives configured, an outdated entry needsUpdate,
    // anything else partial. An installed entry whose launcher is missing therefore shows as
    // partial.
    summary.status = mcpReady
                         ? S::configured
                         : (m == OndaraMCPInstallStatus::needsUpdate ? S::needsUpdate : S::partial);
  } else if (installed) {
    // An outdated skill sets needsUpdate whatever the MCP state is.
    summary.status = S::needsUpdate;
  } else if (!mcpSupported) {
    // From here on no skill is installed. Support is tested before the MCP state so that a status
    // passed for an unsupported agent cannot raise the result.
    summary.status = S::notConfigured;
  } else if (m == OndaraMCPInstallStatus::needsUpdate) {
    summary.status = S::needsUpdate;
  } else if (m == OndaraMCPInstallStatus::installed) {
    summary.status = S::partial;
  } else {
    summary.status = S::notConfigured;
  }
  // An MCP entry counts only for agents that support it; an outdated part still counts as
  // installed.
  summary.hasInstalledComponent = installed || (mcpSupported && mcpPresent);
  // True for conflict, for unavailable, and for any state without a launcher, since none of these
  // is ready or fixable. Without MCP support `mcpReady` is true, so this stays false.
  summary.needsManualMCPSetup = mcpSupported && !mcpReady && !mcpFixable;
  return summary;
}

QString statusKey(AgentConnectionStatus status) {
  switch (status) {
    case AgentConnectionStatus::notConfigured:
      return QStringLiteral("agent_api.flow.not_configured");
    case AgentConnectionStatus::partial:
      return QStringLiteral("agent_api.flow.partial");
    case AgentConnectionStatus::needsUpdate:
      return QStringLiteral("agent_api.flow.needs_update");
    case AgentConnectionStatus::configured:
      return QStringLiteral("agent_api.flow.configured");
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new status has no key.
  return {};
}

// Partial and needsUpdate share one colour, so only the text from `statusKey` tells them apart.
// The light appearance uses darker shades than the dot colours do.
QColor statusColor(AgentConnectionStatus status, bool darkAppearance) {
  switch (status) {
    case AgentConnectionStatus::notConfigured:
      // The kit's secondary tone, as the badge shows while the statuses load.
      return tones::secondaryText(darkAppearance ? ColorScheme::dark : ColorScheme::light);
    case AgentConnectionStatus::partial:
    case AgentConnectionStatus::needsUpdate:
      return darkAppearance ? QColor(255, 159, 10) : QColor::fromRgbF(0.56f, 0.32f, 0.04f);
    case AgentConnectionStatus::configured:
      return darkAppearance ? QColor(48, 209, 88) : QColor::fromRgbF(0.08f, 0.42f, 0.24f);
  }
  return {};
}

// Fixed words, not looked up by key; `connectOutcome` inserts them into a localized line.
QString componentLabel(AgentConnectionComponent component) {
  return component == AgentConnectionComponent::skill ? QStringLiteral("Skill")
                                                      : QStringLiteral("MCP");
}

// The lookup happens at each call, so the stored value holds only the key and its arguments.
QString KeyedText::text() const {
  QString format = localizedString(key);
  // Returns the text unformatted, so a key whose text has placeholders must be given its
  // arguments.
  if (arguments.isEmpty()) return format;
  // Each count needs its own braced list. Three is the most that is passed on: a fourth argument
  // would be ignored, so longer texts need another case.
  switch (arguments.size()) {
    case 1:
      return formatText(format, {arguments[0]});
    case 2:
      return formatText(format, {arguments[0], arguments[1]});
    default:
      return formatText(format, {arguments[0], arguments[1], arguments[2]});
  }
}

// Presence is tested first, so a leftover skill of a missing tool still gives absent. Green means
// that some part is installed, current or not; a skill at 1.0 with 1.1 bundled is green here while
// the summary says needsUpdate.
AgentStatusDot agentStatusDot(bool runtimePresent, const core::OndaraAgentSkillInstallStatus& skill,
                              std::optional<OndaraMCPInstallStatus> mcp) {
  if (!runtimePresent) return AgentStatusDot::absent;
  if (skill.installedVersion) return AgentStatusDot::green;
  // Compares the optional directly: an empty one equals neither value and falls through to orange.
  if (mcp == OndaraMCPInstallStatus::installed || mcp == OndaraMCPInstallStatus::needsUpdate) {
    return AgentStatusDot::green;
  }
  return AgentStatusDot::orange;
}

QColor agentStatusDotColor(AgentStatusDot dot, bool darkAppearance) {
  // The platform's standard colours of each appearance; an absent tool in the kit's secondary
  // tone at 45 %.
  switch (dot) {
    case AgentStatusDot::absent:
      return withOpacity(
          tones::secondaryText(darkAppearance ? ColorScheme::dark : ColorScheme::light), 0.45);
    case AgentStatusDot::green:
      return darkAppearance ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case AgentStatusDot::orange:
      return darkAppearance ? QColor(255, 159, 10) : QColor(255, 149, 0);
  }
  return {};
}

// The checks run from the most basic obstacle down, and the first that applies is shown: a folder
// still to be chosen hides a missing tool, which hides the version state.
KeyedText skillStatusText(bool needsDirectorySelection, bool runtimePresent,
                          const core::OndaraAgentSkillInstallStatus& skill) {
  if (needsDirectorySelection) return {QStringLiteral("agent_api.directory.needs_folder"), {}};
  if (!runtimePresent) return {QStringLiteral("agent_api.skill.status.not_found"), {}};
  if (!skill.installedVersion) return {QStringLiteral("agent_api.skill.status.not_installed"), {}};
  // The version was tested above, so it can be read here. With 1.0 installed and 1.1 bundled the
  // update text gets 1.0 first and 1.1 second; the order must fit the placeholders of the
  // localized text.
  if (*skill.installedVersion == skill.bundledVersion) {
    return {QStringLiteral("agent_api.skill.status.installed"), {*skill.installedVersion}};
  }
  return {QStringLiteral("agent_api.skill.status.installed_update"),
          {*skill.installedVersion, skill.bundledVersion}};
}

KeyedText mcpStatusText(bool needsDirectorySelection, bool runtimePresent,
                        std::optional<OndaraMCPInstallStatus> mcp, bool launcherAvailable) {
  // Called on the spot, so each case can return its key directly and `key` is set once. The keys
  // are Latin-1 literals, converted at the end.
  const auto key = [&]() -> const char* {
    if (needsDirectorySelection) return "agent_api.directory.mcp_needs_folder";
    if (!runtimePresent) return "agent_api.connect.mcp_no_client";
    switch (orUnavailable(mcp)) {
      case OndaraMCPInstallStatus::notInstalled:
        // The launcher changes the text only when nothing is installed; an installed or outdated
        // entry reads the same without one.
        return launcherAvailable ? "agent_api.connect.mcp_not_installed"
                                 : "agent_api.connect.mcp_no_launcher";
      case OndaraMCPInstallStatus::installed:
        return "agent_api.connect.mcp_installed";
      case OndaraMCPInstallStatus::needsUpdate:
        return "agent_api.connect.mcp_update";
      case OndaraMCPInstallStatus::conflict:
        return "agent_api.connect.mcp_conflict";
      // Leaves the switch for the shared fallback key, which also covers an absent status.
      case OndaraMCPInstallStatus::unavailable:
        break;
    }
    return "agent_api.connect.mcp_unavailable";
  }();
  return {QString::fromLatin1(key), {}};
}

// Install and remove are independent: an outdated skill shows both, with the first titled as an
// update, while a current skill shows only remove. The title key stays empty when install is
// hidden.
SkillButtonsRule skillButtons(const core::OndaraAgentSkillInstallStatus& skill,
                              bool runtimePresent) {
  SkillButtonsRule rule;
  const bool installed = skill.installedVersion.has_value();
  rule.showsRemove = installed;
  rule.showsInstall = !isSkillCurrent(skill);
  if (rule.showsInstall) {
    rule.installTitleKey = installed ? QStringLiteral("agent_api.skill.action.update")
                                     : QStringLiteral("agent_api.skill.action.install");
  }
  // A missing runtime leaves the button visible but disabled. Removal has no such condition, so a
  // skill can still be removed after its tool is gone.
  rule.installEnabled = rule.showsInstall && runtimePresent;
  return rule;
}

// An outdated entry shows both buttons, an installed one only remove. Conflict and unavailable
// still show install, but disabled.
MCPButtonsRule mcpButtons(std::optional<OndaraMCPInstallStatus> mcp, bool runtimePresent,
                          bool launcherAvailable, bool busy) {
  const OndaraMCPInstallStatus status = orUnavailable(mcp);
  MCPButtonsRule rule;
  rule.showsRemove =
      status == OndaraMCPInstallStatus::installed || status == OndaraMCPInstallStatus::needsUpdate;
  rule.removeEnabled = rule.showsRemove && !busy;
  rule.showsInstall = status != OndaraMCPInstallStatus::installed;
  if (rule.showsInstall) {
    // Busy is tested first, so the working title replaces both the install and the update title
    // while the step runs.
    rule.installTitleKey = busy ? QStringLiteral("agent_api.connect.working")
                           : status == OndaraMCPInstallStatus::needsUpdate
                               ? QStringLiteral("agent_api.connect.update_mcp")
                               : QStringLiteral("agent_api.connect.install_mcp");
  }
  // Only notInstalled and needsUpdate can pass: installed hides the button, and the last two tests
  // exclude the remaining states. Runtime and launcher must both be there, since either one
  // missing blocks the install.
  rule.installEnabled = rule.showsInstall && runtimePresent && launcherAvailable && !busy &&
                        status != OndaraMCPInstallStatus::conflict &&
                        status != OndaraMCPInstallStatus::unavailable;
  return rule;
}

// Busy wins over the status. Every status other than needsUpdate gets the connect label,
// configured included.
QString connectButtonKey(bool busy, AgentConnectionStatus status) {
  if (busy) return QStringLiteral("agent_api.connect.working");
  if (status == AgentConnectionStatus::needsUpdate) return QStringLiteral("agent_api.flow.update");
  return QStringLiteral("agent_api.flow.connect");
}

KeyedText configuredNoticeText(AgentTarget target) {
  return {target == AgentTarget::cursor ? QStringLiteral("agent_api.flow.cursor_configured_notice")
                                        : QStringLiteral("agent_api.flow.configured_notice"),
          {agentDisplayName(target)}};
}

// Groups the codes by the message they share. The return after the switch gives the general
// failure text for a value outside the listed codes.
QString mcpInstallErrorKey(MCPCode code) {
  switch (code) {
    case MCPCode::unsupportedTarget:
    case MCPCode::launcherUnavailable:
      return QStringLiteral("agent_api.connect.failed");
    case MCPCode::configurationInvalid:
    case MCPCode::configurationChanged:
      return QStringLiteral("agent_api.connect.failed_invalid");
    case MCPCode::nameConflict:
      return QStringLiteral("agent_api.connect.failed_conflict");
    case MCPCode::commandUnavailable:
    case MCPCode::commandFailed:
      return QStringLiteral("agent_api.connect.failed_cli");
  }
  return QStringLiteral("agent_api.connect.failed");
}

KeyedText mcpInstallErrorText(MCPCode code, const QString& agentName) {
  return {mcpInstallErrorKey(code), {agentName}};
}

// Any other error, or none, selects the general folder text. The pointer is tested before the
// rethrow because rethrowing a null exception pointer is undefined.
KeyedText directoryProblemText(const std::exception_ptr& error, AgentTarget target) {
  bool invalid = false;
  try {
    if (error) std::rethrow_exception(error);
  } catch (const core::OndaraAgentDirectoryError& failure) {
    invalid = failure.code() == core::OndaraAgentDirectoryError::Code::invalidDirectory;
  } catch (...) {
  }
  return {agentDirectoryErrorKey(target, invalid), {}};
}

// Handlers are tried in order, so the specific types stand before `std::exception`; moved below
// it, they would lose their own texts if they derive from it. A null error throws nothing and
// reaches the final fallback.
KeyedText agentSkillErrorText(const std::exception_ptr& error, AgentTarget target) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const core::OndaraAgentDirectoryError&) {
    return directoryProblemText(error, target);
  } catch (const core::OndaraAgentSkillInstallerError& failure) {
    switch (failure.code()) {
      case SkillCode::agentRuntimeNotFound:
        // The target named by the error takes precedence over the one passed in, so the message
        // names the tool that was actually missing.
        return {QStringLiteral("agent_api.skill.install.runtime_not_found"),
                {agentDisplayName(failure.target().value_or(target))}};
      case SkillCode::installDirectoryUnavailable:
        return {QStringLiteral("agent_api.skill.error.folder"), {failure.message()}};
      case SkillCode::fileOperationFailed:
        return {QStringLiteral("agent_api.skill.error.install"), {failure.message()}};
      case SkillCode::bundledSkillNotFound:
        return {QStringLiteral("agent_api.skill.error.not_found"), {}};
    }
  } catch (const std::exception& failure) {
    return {QStringLiteral("agent_api.skill.error.install"), {QString::fromUtf8(failure.what())}};
  } catch (...) {
  }
  // An error that describes nothing of itself: the localized text of a failed connection of the
  // target stands for its description.
  return {QStringLiteral("agent_api.skill.error.install"),
          {localizedFormat(QStringLiteral("agent_api.connect.failed"), agentDisplayName(target))}};
}

// Only MCP installer errors are handled here. Anything else is swallowed and the same pointer
// handed on, which works because an exception pointer can be rethrown repeatedly.
QString componentFailureText(const std::exception_ptr& error, AgentTarget target) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const core::OndaraMCPInstallerError& failure) {
    return mcpInstallErrorText(failure.code(), agentDisplayName(target)).text();
  } catch (...) {
  }
  return agentSkillErrorText(error, target).text();
}

// Failures take precedence over `statusAfter`. Notices that ask for attention stay for 6 seconds,
// the success notice for 3.
ConnectOutcome connectOutcome(AgentTarget target, const QList<AgentConnectionComponent>& planned,
                              const QList<AgentConnectionComponent>& succeeded,
                              const QList<ComponentFailure>& failures,
                              AgentConnectionStatus statusAfter) {
  using Style = OndaraAppNotice::Style;
  ConnectOutcome outcome;
  if (!failures.isEmpty()) {
    QStringList lines;
    // Walking the plan, not the failures, gives the lines the planned order: if MCP fails before
    // the skill but the plan is skill, MCP, the skill line comes first. A failure whose component
    // is not in the plan adds no line.
    for (AgentConnectionComponent component : planned) {
      for (const auto& failure : failures) {
        if (failure.component != component) continue;
        lines.append(localizedFormat(QStringLiteral("agent_api.flow.component_problem"),
                                     componentLabel(component),
                                     componentFailureText(failure.error, target)));
      }
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    // The same text goes to both fields, so it remains in `problem` independently of the timed
    // notice. Without failures `problem` stays empty.
    outcome.problem = joined;
    outcome.notice =
        AgentScreenNotice{joined, succeeded.isEmpty() ? Style::error : Style::warning, 6.0};
    return outcome;
  }
  // No failure does not yet mean configured: a run that installs the skill while MCP is in
  // conflict succeeds, but its status is partial, so the warning is shown.
  if (statusAfter == AgentConnectionStatus::configured) {
    outcome.notice = AgentScreenNotice{configuredNoticeText(target).text(), Style::success, 3.0};
  } else {
    outcome.notice = AgentScreenNotice{
        localizedFormat(QStringLiteral("agent_api.flow.partial_notice"), agentDisplayName(target)),
        Style::warning, 6.0};
  }
  return outcome;
}

// -- Hermes plug-in draft --

QList<core::TTSModelOption> hermesSpeechModelOptions(const QList<core::TTSModelOption>& models,
                                                     const QString& selectedModelID) {
  QList<core::TTSModelOption> kept;
  for (const auto& model : models) {
    // The list mixes tasks, so speech is tested besides availability. A selected model that is not
    // available is dropped too, and then the result is in name order only.
    if (model.task == core::ModelLibraryTask::speech &&
        model.status == core::ModelStatus::available) {
      kept.append(model);
    }
  }
  return selectedFirstByName(
      kept, selectedModelID, [](const core::TTSModelOption& m) { return m.id; },
      [](const core::TTSModelOption& m) { return m.displayName; });
}

// Filters by availability alone; no task is tested, so the caller must pass transcription entries
// only.
QList<core::ModelLibraryEntry> hermesTranscriptionModelOptions(
    const QList<core::ModelLibraryEntry>& entries, const QString& selectedModelID) {
  QList<core::ModelLibraryEntry> kept;
  for (const auto& entry : entries) {
    if (entry.status == core::ModelStatus::available) kept.append(entry);
  }
  return selectedFirstByName(
      kept, selectedModelID, [](const core::ModelLibraryEntry& e) { return e.modelID; },
      [](const core::ModelLibraryEntry& e) { return e.displayName; });
}

// The positions are a contract: `defaultHermesProviderInstallDraft` reads these keys by index, 0
// to 6. Inserting or moving one shifts the meaning of each value after it.
const QStringList& hermesProviderRememberedKeys() {
  static const QStringList keys{
      QStringLiteral("agentAPI.hermesProvider.lastTTSModelID"),
      QStringLiteral("agentAPI.hermesProvider.lastTTSVariantRef"),
      QStringLiteral("agentAPI.hermesProvider.lastLanguage"),
      QStringLiteral("agentAPI.hermesProvider.lastSTTModelID"),
      QStringLiteral("agentAPI.hermesProvider.lastSTTVariantRef"),
      QStringLiteral("agentAPI.hermesProvider.lastSTTLanguage"),
      QStringLiteral("agentAPI.hermesProvider.lastVoiceValue"),
  };
  return keys;
}

// This and the next three functions give the file-local templates a typed entry point for each of
// the two model types.
std::optional<QString> preferredSpeechVariantRef(const core::TTSModelOption& model) {
  return preferredVariantReference(model);
}

bool isKnownSpeechVariantRef(const QString& reference, const core::TTSModelOption* model) {
  return knownVariant(reference, model);
}

std::optional<QString> preferredTranscriptionVariantRef(const core::ModelLibraryEntry& entry) {
  return preferredVariantReference(entry);
}

bool isKnownTranscriptionVariantRef(const QString& reference,
                                    const core::ModelLibraryEntry* entry) {
  return knownVariant(reference, entry);
}

// The draft stores and compares this value, not the asset id. A preset whose runtime id is blank
// falls back to its asset id, like a voice that is not a preset.
QString hermesVoiceValue(const core::VoiceAsset& voice) {
  if (voice.sourceType() == core::VoiceSourceType::preset) {
    if (const auto runtime = trimmedNonEmpty(voice.runtimeVoiceID())) return *runtime;
  }
  return voice.id();
}

// Each part tries the remembered value, then the present selection, then, except for languages, a
// default from the lists. A remembered value is used only if it still fits what is offered, so
// stale ones drop out one by one.
core::HermesProviderInstallDraft defaultHermesProviderInstallDraft(const HermesDraftInputs& in) {
  const auto& keys = hermesProviderRememberedKeys();
  // An unset callback reads as nothing remembered; calling an empty `std::function` would throw.
  const auto saved = [&](int index) -> std::optional<QString> {
    return in.remembered ? in.remembered(keys[index]) : std::nullopt;
  };
  core::HermesProviderInstallDraft draft;

  // Speech model, variant and language.
  draft.ttsModelID = defaultModelID(saved(0), in.speechOptions, in.selectedModelID,
                                    [](const core::TTSModelOption& m) { return m.id; });
  // Points into `in.speechOptions`, so it is valid only as long as the inputs are. It stays null
  // when no model was chosen, and the later steps test for that.
  const core::TTSModelOption* model = nullptr;
  for (const auto& option : in.speechOptions) {
    if (!draft.ttsModelID.isEmpty() && option.id == draft.ttsModelID) model = &option;
  }
  draft.ttsVariantRef = defaultVariantRef(
      saved(1), model, draft.ttsModelID, in.selectedModelID, in.selectedModelVariantRef,
      [](const QString& r, const core::TTSModelOption* m) { return knownVariant(r, m); },
      [](const core::TTSModelOption& m) { return preferredVariantReference(m); });
  const auto speechLanguageAccepted = [&](const QString& language) {
    if (!model) return false;
    // This model accepts any language, so its declared list is not consulted.
    if (model->id == QStringLiteral("omnivoice")) return true;
    // Found: the list's entry stands for the language (not the list's fallback default).
    const auto found = core::LanguageMetadata::canonicalSelection(language, model->languages);
    return found && core::LanguageMetadata::matches(*found, language);
  };
  // A remembered language that the model refuses does not end the search: the branch below still
  // tries the resolved one. That one belongs to the selected model, so it is used only if the
  // draft has the same model. If both fail, the language is left as constructed.
  if (const auto language = saved(2); language && model && speechLanguageAccepted(*language)) {
    draft.language = *language;
  } else if (draft.ttsModelID == in.selectedModelID) {
    if (const auto resolved = trimmedNonEmpty(in.resolvedSpeechLanguage);
        resolved && speechLanguageAccepted(*resolved)) {
      draft.language = *resolved;
    }
  }

  // Transcription model, variant and language.
  draft.sttModelID =
      defaultModelID(saved(3), in.transcriptionOptions, in.selectedTranscriptionModelID,
                     [](const core::ModelLibraryEntry& e) { return e.modelID; });
  // Same scheme as for speech: a pointer into the inputs, null without a chosen entry.
  const core::ModelLibraryEntry* entry = nullptr;
  for (const auto& option : in.transcriptionOptions) {
    if (!draft.sttModelID.isEmpty() && option.modelID == draft.sttModelID) entry = &option;
  }
  draft.sttVariantRef = defaultVariantRef(
      saved(4), entry, draft.sttModelID, in.selectedTranscriptionModelID,
      in.selectedTranscriptionModelVariantRef,
      [](const QString& r, const core::ModelLibraryEntry* e) { return knownVariant(r, e); },
      [](const core::ModelLibraryEntry& e) { return preferredVariantReference(e); });
  // Without an entry the list is empty, so no language can be accepted.
  const QList<QString> declared =
      entry ? core::ModelLanguageCatalog::declaredLanguages(entry->modelID, entry->languages)
            : QList<QString>{};
  // Compares exact strings, unlike the speech side with its canonical matching: a remembered code
  // spelled differently from the declared one is refused.
  if (const auto language = saved(5); language && entry && declared.contains(*language)) {
    draft.sttLanguage = *language;
  } else if (draft.sttModelID == in.selectedTranscriptionModelID) {
    if (const auto current = trimmedNonEmpty(in.transcriptionLanguage);
        current && entry && declared.contains(*current)) {
      draft.sttLanguage = *current;
    }
  }

  // Voice.
  const QList<core::VoiceAsset> voices =
      (model && in.voicesFor) ? in.voicesFor(*model) : QList<core::VoiceAsset>{};
  // Four sources in order: remembered value, selected asset id, selected voice id, first voice.
  // Each of the first three must match a voice of the chosen model; with no voices the value is
  // left as constructed.
  const auto rememberedVoice = saved(6);
  const auto assetID = trimmedNonEmpty(in.selectedVoiceAssetID);
  const auto voiceID = trimmedNonEmpty(in.selectedVoiceID);
  if (rememberedVoice && std::any_of(voices.begin(), voices.end(), [&](const core::VoiceAsset& v) {
        return hermesVoiceValue(v) == *rememberedVoice;
      })) {
    draft.voiceValue = *rememberedVoice;
  } else if (auto found = std::find_if(
                 voices.begin(), voices.end(),
                 [&](const core::VoiceAsset& v) { return assetID && v.id() == *assetID; });
             found != voices.end()) {
    // The match was made by asset id, but the draft needs the voice value, which differs for a
    // preset with a runtime id.
    draft.voiceValue = hermesVoiceValue(*found);
  } else if (voiceID && std::any_of(voices.begin(), voices.end(), [&](const core::VoiceAsset& v) {
               return hermesVoiceValue(v) == *voiceID;
             })) {
    draft.voiceValue = *voiceID;
  } else if (!voices.isEmpty()) {
    draft.voiceValue = hermesVoiceValue(voices.first());
  }
  return draft;
}

}  // namespace ondara::app
