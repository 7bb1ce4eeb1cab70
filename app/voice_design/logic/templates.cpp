#include "app/voice_design/logic/templates.hpp"

#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_design/logic/voice_design_rules.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

VoiceTemplate make(const char* id, QList<QString> tags) {
  const QString name = QString::fromLatin1(id);
  QString stem = name;
  stem.replace(QLatin1Char('-'), QLatin1Char('_'));
  const QString prefix = QStringLiteral("voice_design.template.") + stem;
  return {name,
          prefix + QStringLiteral(".title"),
          prefix + QStringLiteral(".summary"),
          prefix + QStringLiteral(".prompt"),
          prefix + QStringLiteral(".script"),
          std::move(tags)};
}

}  // namespace

const QList<VoiceTemplate>& allVoiceTemplates() {
  static const QList<VoiceTemplate> templates{
      make("cinematic-storyteller", {"Warm", "Narration", "Expressive"}),
      make("premium-assistant", {"Professional", "Clear", "Calm"}),
      make("energetic-presenter", {"Bright", "Expressive", "Professional"}),
      make("soft-empathetic-guide", {"Warm", "Calm", "Conversational"}),
      make("authoritative-news-anchor", {"Professional", "Clear", "Narration"}),
      make("luxury-brand-narrator", {"Warm", "Professional", "Narration"}),
      make("technical-explainer", {"Clear", "Professional", "Conversational"}),
      make("panic-and-fear-reaction", {"Expressive", "Bright"}),
      make("documentary-host", {"Narration", "Calm", "Professional"}),
      make("meditation-coach", {"Calm", "Warm"}),
      make("sports-commentator", {"Bright", "Expressive", "Young"}),
      make("noir-detective", {"Narration", "Older", "Expressive"}),
      make("bedtime-parent", {"Warm", "Calm", "Story Teller"}),
      make("upbeat-streamer", {"Young", "Bright", "Conversational"}),
      make("corporate-trainer", {"Professional", "Clear", "Calm"}),
      make("sci-fi-computer", {"Clear", "Professional"}),
      make("fantasy-mage", {"Expressive", "Narration", "Older"}),
      make("luxury-concierge", {"Professional", "Warm", "Clear"}),
      make("sarcastic-comic", {"Conversational", "Expressive"}),
      make("teen-vlogger", {"Young", "Conversational", "Bright"}),
  };
  return templates;
}

const VoiceTemplate* voiceTemplate(const QString& id) {
  for (const VoiceTemplate& entry : allVoiceTemplates()) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

const QList<QString>& featuredTemplateIDs() {
  static const QList<QString> ids{QStringLiteral("cinematic-storyteller"),
                                  QStringLiteral("premium-assistant")};
  return ids;
}

const QList<QString>& templateMatchingLanguages() {
  return core::ModelLanguageCatalog::qwen3Languages();
}

TemplateContent resolveTemplateContent(const VoiceTemplate& voiceTemplate,
                                       const QString& language) {
  const auto& tables = additionalLocalizedTemplateContent();
  if (const auto table = tables.constFind(language); table != tables.constEnd()) {
    if (const auto pair = table->constFind(voiceTemplate.id); pair != table->constEnd()) {
      return *pair;
    }
  }
  const QString code =
      language == QLatin1String("Chinese") ? QStringLiteral("zh-Hans") : QStringLiteral("en");
  return {localizedString(voiceTemplate.promptKey, code),
          localizedString(voiceTemplate.scriptKey, code)};
}

VoiceTemplateMatcher::VoiceTemplateMatcher(std::size_t matchCapacity)
    : capacity_(std::max<std::size_t>(1, matchCapacity)) {}

const TemplateContent& VoiceTemplateMatcher::content(const VoiceTemplate& voiceTemplate,
                                                     const QString& language) {
  const QString key = voiceTemplate.id + QLatin1Char('|') + language;
  auto found = contents_.find(key);
  if (found == contents_.end()) {
    found = contents_.insert(key, resolveTemplateContent(voiceTemplate, language));
  }
  return *found;
}

const QList<TemplateContent>& VoiceTemplateMatcher::matchingContents() {
  if (matchingContents_.isEmpty()) {
    for (const VoiceTemplate& entry : allVoiceTemplates()) {
      for (const QString& language : templateMatchingLanguages()) {
        matchingContents_.append(content(entry, language));
      }
    }
  }
  return matchingContents_;
}

bool VoiceTemplateMatcher::isTemplatePrompt(const VoiceTemplate& voiceTemplate,
                                            const QString& description) {
  const QString text = core::text::trimmedWhitespaceAndNewlines(description);
  if (text.isEmpty()) return false;
  for (const QString& language : templateMatchingLanguages()) {
    if (content(voiceTemplate, language).prompt == text) return true;
  }
  return false;
}

bool VoiceTemplateMatcher::isTemplateScript(const VoiceTemplate& voiceTemplate,
                                            const QString& script) {
  const QString text = core::text::trimmedWhitespaceAndNewlines(script);
  if (text.isEmpty()) return false;
  for (const QString& language : templateMatchingLanguages()) {
    if (content(voiceTemplate, language).script == text) return true;
  }
  return false;
}

std::optional<QString> VoiceTemplateMatcher::uncachedMatch(const QString& description,
                                                           const QString& script) {
  const QList<TemplateContent>& contents = matchingContents();
  const qsizetype languages = templateMatchingLanguages().size();
  for (qsizetype i = 0; i < contents.size(); ++i) {
    const TemplateContent& texts = contents[i];
    if ((!description.isEmpty() && texts.prompt == description) ||
        (!script.isEmpty() && texts.script == script)) {
      return allVoiceTemplates()[i / languages].id;
    }
  }
  return std::nullopt;
}

std::optional<QString> VoiceTemplateMatcher::matchedTemplateID(const QString& description,
                                                               const QString& script) {
  const QString prompt = core::text::trimmedWhitespaceAndNewlines(description);
  const QString sample = core::text::trimmedWhitespaceAndNewlines(script);
  const QString key = prompt + QStringLiteral("\n--\n") + sample;
  if (auto found = matches_.find(key); found != matches_.end()) {
    matchOrder_.splice(matchOrder_.begin(), matchOrder_, found->position);
    return found->result;
  }
  const std::optional<QString> result = uncachedMatch(prompt, sample);
  matchOrder_.push_front(key);
  matches_.insert(key, MatchEntry{result, matchOrder_.begin()});
  while (matchOrder_.size() > capacity_) {
    matches_.remove(matchOrder_.back());
    matchOrder_.pop_back();
  }
  return result;
}

QList<QString> recordedRecentTemplates(const QList<QString>& recent, const QString& id) {
  QList<QString> next = recent;
  next.removeAll(id);
  next.prepend(id);
  if (next.size() > 2) next.resize(2);
  return next;
}

QList<VoiceTemplate> visibleTemplates(const QList<QString>& recent) {
  QList<VoiceTemplate> shown;
  QList<QString> recentIDs;
  for (const QString& id : recent) {
    if (const VoiceTemplate* entry = voiceTemplate(id)) {
      shown.append(*entry);
      recentIDs.append(entry->id);
    }
  }
  for (const QString& id : featuredTemplateIDs()) {
    if (recentIDs.contains(id)) continue;
    if (const VoiceTemplate* entry = voiceTemplate(id)) shown.append(*entry);
  }
  if (shown.size() > 2) shown.resize(2);
  return shown;
}

TemplateRelocalization relocalizedTemplateTexts(VoiceTemplateMatcher& matcher,
                                                const QString& description, const QString& script,
                                                const QString& language,
                                                const QString& originModelID) {
  TemplateRelocalization result;
  const auto id = matcher.matchedTemplateID(description, script);
  if (!id) return result;
  const VoiceTemplate* entry = voiceTemplate(*id);
  if (!entry) return result;
  const TemplateContent texts = matcher.content(*entry, language);
  // An edited text is the user's own and stays.
  if (originModelID != kOmniVoiceModelID && matcher.isTemplatePrompt(*entry, description)) {
    result.instructions = texts.prompt;
  }
  if (matcher.isTemplateScript(*entry, script)) result.inputText = texts.script;
  return result;
}

}  // namespace ondara::app
