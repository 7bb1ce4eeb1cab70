/*
 * Builds the fixed table of voice templates, works out their texts per language and finds which
 * template a description or script still holds. Ids become text keys, and keys become texts
 * through resolveTemplateContent, whose results the matcher keeps. A match first looks in the
 * recency cache, then in two indexes that map a text to its position in a flat list of contents.
 * That list follows the order of the template table and the language list, so a position can be
 * turned back into a template id. Relocalization and the recent row build on the same table.
 */
#include "app/voice_design/logic/templates.hpp"

#include <algorithm>
#include <iterator>

#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_design/logic/voice_design_rules.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::app {
namespace {

// The id keeps its dashes while the text keys use underscores: "noir-detective" gives
// "voice_design.template.noir_detective.title". Renaming an id therefore means renaming its keys
// too.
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

// The order matters beyond display: when texts fit several templates, the earlier entry wins the
// match.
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

// The pointer refers into the static table, so it stays valid after the call; an unknown id gives
// null.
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
  // A language found in the table but without this template still falls through to the key texts
  // below.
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

// At least one slot is kept, because matchedTemplateID reads the last list node once the size
// reaches the capacity; a capacity of 0 would make it read an empty list.
VoiceTemplateMatcher::VoiceTemplateMatcher(std::size_t matchCapacity)
    : capacity_(std::max<std::size_t>(1, matchCapacity)) {}

// The reference points into a hash that may move its values when it grows, so copy the result
// before calling anything that can resolve another template or language.
const TemplateContent& VoiceTemplateMatcher::content(const VoiceTemplate& voiceTemplate,
                                                     const QString& language) {
  const QString key = voiceTemplate.id + QLatin1Char('|') + language;
  auto found = contents_.find(key);
  if (found == contents_.end()) {
    found = contents_.insert(key, resolveTemplateContent(voiceTemplate, language));
  }
  return *found;
}

// The hash is taken from the member, since value has already been moved from; this relies on text
// being declared before hash.
VoiceTemplateMatcher::HashedText::HashedText(QString value)
    : text(std::move(value)), hash(qHash(QStringView(text), QHashSeed::globalSeed())) {}

void VoiceTemplateMatcher::resolveMatchingContents() {
  if (!matchingContents_.isEmpty()) return;
  for (const VoiceTemplate& entry : allVoiceTemplates()) {
    for (const QString& language : templateMatchingLanguages()) {
      matchingContents_.append(content(entry, language));
    }
  }
  // Insert only when absent, going upwards, so a text shared by several templates or languages
  // keeps its lowest position.
  for (qsizetype i = 0; i < matchingContents_.size(); ++i) {
    const HashedText prompt(matchingContents_[i].prompt);
    const HashedText script(matchingContents_[i].script);
    if (!firstPrompt_.contains(prompt)) firstPrompt_.insert(prompt, i);
    if (!firstScript_.contains(script)) firstScript_.insert(script, i);
  }
}

bool VoiceTemplateMatcher::isTemplatePrompt(const VoiceTemplate& voiceTemplate,
                                            const QString& description) {
  const QString text = core::text::trimmedWhitespaceAndNewlines(description);
  if (text.isEmpty()) return false;
  for (const QString& language : templateMatchingLanguages()) {
    // Only the user's text is trimmed, so a template text with outer whitespace would never be
    // equal to it.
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

std::optional<QString> VoiceTemplateMatcher::uncachedMatch(const HashedText& description,
                                                           const HashedText& script) {
  resolveMatchingContents();
  // The list size stands for "no match". Each text that is found can only lower it, so a
  // description from template 5 with a script from template 2 yields template 2.
  qsizetype first = matchingContents_.size();
  if (!description.text.isEmpty()) {
    if (const auto found = firstPrompt_.constFind(description); found != firstPrompt_.cend()) {
      first = std::min(first, *found);
    }
  }
  if (!script.text.isEmpty()) {
    if (const auto found = firstScript_.constFind(script); found != firstScript_.cend()) {
      first = std::min(first, *found);
    }
  }
  if (first == matchingContents_.size()) return std::nullopt;
  // Each template fills one run of positions as long as the language list. With 10 languages,
  // position 23 would be template 2, language 3, both counted from zero.
  return allVoiceTemplates()[first / templateMatchingLanguages().size()].id;
}

std::optional<QString> VoiceTemplateMatcher::matchedTemplateID(const QString& description,
                                                               const QString& script) {
  MatchKey key{HashedText(core::text::trimmedWhitespaceAndNewlines(description)),
               HashedText(core::text::trimmedWhitespaceAndNewlines(script))};
  if (auto found = matches_.find(MatchKeyRef{&key}); found != matches_.end()) {
    // Splicing relinks the node without moving it, so the stored iterator and the key pointer in
    // the index both stay valid.
    matchOrder_.splice(matchOrder_.begin(), matchOrder_, found->position);
    return found->result;
  }
  std::optional<QString> result = uncachedMatch(key.prompt, key.script);
  // The least recent pair makes room; its list node takes the new key.
  if (matchOrder_.size() >= capacity_) {
    // The index hashes and compares through the pointer, so the entry must go before the node's
    // key is overwritten.
    matches_.remove(MatchKeyRef{&matchOrder_.back()});
    matchOrder_.splice(matchOrder_.begin(), matchOrder_, std::prev(matchOrder_.end()));
    matchOrder_.front() = std::move(key);
  } else {
    matchOrder_.push_front(std::move(key));
  }
  // The index must point at the key inside the list node; the local key has been moved from and
  // ends with this call.
  matches_.emplace(MatchKeyRef{&matchOrder_.front()}, MatchEntry{result, matchOrder_.begin()});
  return result;
}

// Removing the id first avoids duplicates: applying b to [a, b] gives [b, a], and applying c then
// gives [c, b].
QList<QString> recordedRecentTemplates(const QList<QString>& recent, const QString& id) {
  QList<QString> next = recent;
  next.removeAll(id);
  next.prepend(id);
  if (next.size() > 2) next.resize(2);
  return next;
}

// Ids without a template are skipped and leave their place to a featured one. An empty list shows
// both featured templates; ["noir-detective"] shows that one and then "cinematic-storyteller".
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
  // Copied rather than referenced, because the checks below may add contents to the matcher.
  const TemplateContent texts = matcher.content(*entry, language);
  // Only a text that still is the template's own is replaced: overwriting a description (or
  // script) the user typed on a language switch would lose their text, an obvious fault fixed.
  if (originModelID != kOmniVoiceModelID && matcher.isTemplatePrompt(*entry, description)) {
    result.instructions = texts.prompt;
  }
  if (matcher.isTemplateScript(*entry, script)) result.inputText = texts.script;
  return result;
}

}  // namespace ondara::app
