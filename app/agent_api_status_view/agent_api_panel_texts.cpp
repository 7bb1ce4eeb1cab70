/*
 * Turns engine state, endpoints and agent capabilities into the text, icons and colours that the
 * status panels show. Capability lookups go through one constant table: an id found there gets
 * localized wording, an icon and a typed example target, while an unlisted id falls back to what
 * the manifest item carries or to a generic value. URLs and example snippets share one trimmed
 * form of the base URL, so joined paths do not double the slash. Nothing here keeps mutable state.
 */
#include "app/agent_api_status_view/agent_api_panel_texts.hpp"

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"

namespace ondara::app::agent_api_panels {

namespace {

struct KnownCapability {
  const char* id;
  const char* titleKey;
  const char* descriptionKey;
  const char* icon;
  core::AgentManifestExampleTarget::Kind target;
};

// Ids must equal the manifest's ids exactly, including case. The title and description columns
// hold lookup keys, not display text, so a new row needs both keys in the localized strings.
constexpr KnownCapability kKnown[] = {
    {"tts.speech", "shell.module.speech.title", "agent_api.capabilities.manifest.tts", "waveform",
     core::AgentManifestExampleTarget::Kind::speech},
    {"stt.transcribe", "shell.module.transcribe.title", "agent_api.capabilities.manifest.stt",
     "text.badge.checkmark", core::AgentManifestExampleTarget::Kind::transcribe},
    {"audio.voice_swap", "shell.module.voice_swap.title", "agent_api.capabilities.manifest.vc",
     "arrow.triangle.2.circlepath", core::AgentManifestExampleTarget::Kind::voiceSwap},
};

// Linear scan where the first match wins. The result points into the constant table, so callers
// don't own it, and they must handle null for an unlisted id.
const KnownCapability* known(const QString& id) {
  for (const KnownCapability& entry : kKnown)
    if (id == QLatin1String(entry.id)) return &entry;
  return nullptr;
}

}  // namespace

// Strips slashes from both ends of the encoded URL. The begin < end checks let an empty or
// all-slash text end as an empty string instead of indexing out of range.
QString serviceURLText(const QUrl& baseURL) {
  const QString text = baseURL.toString(QUrl::FullyEncoded);
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text[begin] == QLatin1Char('/')) ++begin;
  while (end > begin && text[end - 1] == QLatin1Char('/')) --end;
  return text.mid(begin, end - begin);
}

// Plain concatenation, so path has to bring its own leading slash: a base ending in "/" plus
// "/health" gives a single slash between them.
QString endpointURL(const QUrl& baseURL, const QString& path) {
  return serviceURLText(baseURL) + path;
}

bool isEngineReady(core::SidecarPhase phase) {
  return phase == core::SidecarPhase::running || phase == core::SidecarPhase::connectedExternal;
}

StatusTone statusTone(core::SidecarPhase phase) {
  if (isEngineReady(phase)) return StatusTone::green;
  if (phase == core::SidecarPhase::starting) return StatusTone::orange;
  return StatusTone::secondary;
}

// Reads the colour scheme on each call, so a colour stored by a caller goes stale when the
// appearance changes.
QColor statusColor(core::SidecarPhase phase) {
  // The platform's standard colours of the appearance shown now.
  const bool dark = currentColorScheme() == ColorScheme::dark;
  switch (statusTone(phase)) {
    case StatusTone::green:
      return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case StatusTone::orange:
      return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case StatusTone::secondary:
      // Leaves the switch for the theme's secondary text colour below.
      break;
  }
  return tones::secondaryText(currentColorScheme());
}

// Quoting keeps a launcher path with spaces as one shell argument.
QString mcpAddCommand(const QString& launcherPath) {
  return QStringLiteral("claude mcp add ondara -- ") +
         core::AgentLocalAPIExamples::shellQuote(launcherPath);
}

// Built on the first call and kept until exit, so the returned reference stays valid. Query
// strings are part of the path and pass through endpointURL unchanged.
const QList<EndpointChip>& discoveryEndpoints() {
  static const QList<EndpointChip> chips{
      {QStringLiteral("agent_api.chip.health"), QStringLiteral("/health")},
      {QStringLiteral("agent_api.chip.manifest"), QStringLiteral("/agent/manifest?view=slim")},
      {QStringLiteral("agent_api.chip.models"), QStringLiteral("/v1/models")},
      {QStringLiteral("agent_api.chip.voices"), QStringLiteral("/voices?view=slim")},
  };
  return chips;
}

QString capabilityTitle(const core::AgentCapabilityManifestItem& item) {
  const KnownCapability* entry = known(item.id);
  return entry ? localizedString(QLatin1String(entry->titleKey)) : item.title;
}

QString capabilityDescription(const core::AgentCapabilityManifestItem& item) {
  const KnownCapability* entry = known(item.id);
  return entry ? localizedString(QLatin1String(entry->descriptionKey)) : item.description;
}

QString capabilityIcon(const QString& capabilityID) {
  const KnownCapability* entry = known(capabilityID);
  return entry ? QLatin1String(entry->icon) : QStringLiteral("terminal");
}

bool isKnownCapability(const QString& capabilityID) { return known(capabilityID) != nullptr; }

core::AgentManifestExampleTarget exampleTarget(const QString& capabilityID) {
  const KnownCapability* entry = known(capabilityID);
  // An unlisted capability keeps its id inside the custom target; listed ones are identified by
  // kind alone.
  if (!entry) return core::AgentManifestExampleTarget::custom(capabilityID);
  return {entry->target, {}};
}

QString exampleSnippet(const core::AgentCapabilityManifestItem& item, const QUrl& baseURL,
                       const core::AgentManifestSnippetContext& context,
                       const QString& stateDirectory) {
  return core::AgentManifestExampleSnippets::code(core::AgentManifestExampleClient::curl,
                                                  serviceURLText(baseURL), exampleTarget(item.id),
                                                  context, stateDirectory);
}

}  // namespace ondara::app::agent_api_panels
