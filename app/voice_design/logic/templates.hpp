#pragma once
// The voice design templates: 20 ready-made voice characters with a description, a sample
// script and style tags, their texts in the matching languages, the row of recent and featured
// templates, and the matcher that tells which template the current texts still hold.

#include <QHash>
#include <QList>
#include <QString>
#include <cstddef>
#include <list>
#include <optional>

namespace ondara::app {

struct VoiceTemplate {
  QString id;
  QString titleKey;
  QString summaryKey;
  QString promptKey;
  QString scriptKey;
  QList<QString> styleTags;
};

struct TemplateContent {
  QString prompt;
  QString script;
  bool operator==(const TemplateContent&) const = default;
};

// The 20 templates, in table order.
const QList<VoiceTemplate>& allVoiceTemplates();
const VoiceTemplate* voiceTemplate(const QString& id);
// "cinematic-storyteller", "premium-assistant".
const QList<QString>& featuredTemplateIDs();
// Language name → template id → texts, for the seven languages the key tables do not hold.
const QHash<QString, QHash<QString, TemplateContent>>& additionalLocalizedTemplateContent();
// The languages a text is matched in, in order.
const QList<QString>& templateMatchingLanguages();

// The template's texts in a language: the table above, else the key texts in "zh-Hans" for
// "Chinese" and in "en" for any other name.
TemplateContent resolveTemplateContent(const VoiceTemplate& voiceTemplate, const QString& language);

// Resolved contents and match results, kept per screen. Contents are bounded by the tables. The
// match results are keyed by the whole description and script, so every keystroke in either adds
// an entry holding both texts: unbounded, the cache would grow with the square of the length typed
// for as long as the screen lives (the workspace page lives for the session). It keeps the most
// recently used `matchCapacity` pairs instead; an evicted pair is matched again, to the same result.
class VoiceTemplateMatcher {
 public:
  explicit VoiceTemplateMatcher(std::size_t matchCapacity = 300);

  const TemplateContent& content(const VoiceTemplate& voiceTemplate, const QString& language);
  // The first template (in table order, each in the matching languages) whose prompt equals the
  // trimmed description or whose script equals the trimmed script; blank texts match nothing.
  std::optional<QString> matchedTemplateID(const QString& description, const QString& script);
  // Whether the trimmed text equals the template's prompt (or script) in a matching language.
  bool isTemplatePrompt(const VoiceTemplate& voiceTemplate, const QString& description);
  bool isTemplateScript(const VoiceTemplate& voiceTemplate, const QString& script);

  std::size_t matchCacheSize() const { return matchOrder_.size(); }
  std::size_t matchCapacity() const { return capacity_; }

 private:
  // A text with its hash, computed once and reused by the indexes and the match cache.
  struct HashedText {
    QString text;
    std::size_t hash = 0;
    explicit HashedText(QString value);
    bool operator==(const HashedText& other) const {
      return hash == other.hash && text == other.text;
    }
  };
  struct MatchKey {
    HashedText prompt;
    HashedText script;
    bool operator==(const MatchKey&) const = default;
  };
  // The index refers to the key its recency list holds, so each pair of texts is stored once.
  struct MatchKeyRef {
    const MatchKey* key;
    bool operator==(const MatchKeyRef& other) const { return *key == *other.key; }
  };
  friend std::size_t qHash(const HashedText& text, std::size_t) { return text.hash; }
  friend std::size_t qHash(const MatchKeyRef& ref, std::size_t) {
    return ref.key->prompt.hash ^ (ref.key->script.hash * 0x9e3779b97f4a7c15ULL);
  }

  std::optional<QString> uncachedMatch(const HashedText& description, const HashedText& script);
  // Every template's texts in the matching languages, template by template, resolved once, and
  // for each text the first position holding it.
  void resolveMatchingContents();

  std::size_t capacity_;
  QHash<QString, TemplateContent> contents_;
  QList<TemplateContent> matchingContents_;
  QHash<HashedText, qsizetype> firstPrompt_;
  QHash<HashedText, qsizetype> firstScript_;
  struct MatchEntry {
    std::optional<QString> result;
    std::list<MatchKey>::iterator position;
  };
  QHash<MatchKeyRef, MatchEntry> matches_;
  std::list<MatchKey> matchOrder_;  // most recent first
};

// The recent list after applying `id`: the id first, at most two.
QList<QString> recordedRecentTemplates(const QList<QString>& recent, const QString& id);
// The row's templates: the recent ones, then the featured ones not among them, at most two.
QList<VoiceTemplate> visibleTemplates(const QList<QString>& recent);

// What a language change writes: each text only when it still is the matched template's own.
struct TemplateRelocalization {
  std::optional<QString> instructions;
  std::optional<QString> inputText;
  bool operator==(const TemplateRelocalization&) const = default;
};
TemplateRelocalization relocalizedTemplateTexts(VoiceTemplateMatcher& matcher,
                                                const QString& description, const QString& script,
                                                const QString& language,
                                                const QString& originModelID);

}  // namespace ondara::app
