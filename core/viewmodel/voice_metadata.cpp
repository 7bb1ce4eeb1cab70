/*
 * Turns the raw tags, languages and gender of a voice into clean lists for display, and builds the
 * descriptive text for a designed voice. normalizeStyleTags is the centre of the tag side: it maps
 * typed spellings to one fixed vocabulary, and effectiveStyleTags filters its output for the
 * functions that pick or list tags. The omniVoice tables are separate from that vocabulary and set
 * the word order in omniVoiceDesignText. The tables are function-local statics, built on first use
 * and only read afterwards.
 */
#include "core/viewmodel/voice_metadata.hpp"

#include <QHash>
#include <algorithm>
#include <array>
#include <utility>

#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"

namespace ondara::core::VoiceMetadata {
namespace {

QString trimmed(const QString& value) { return text::trimmedWhitespaceAndNewlines(value); }

// The literals include Chinese text, so they are decoded as UTF-8 explicitly.
QList<QString> literalList(std::initializer_list<const char*> texts) {
  QList<QString> list;
  list.reserve(static_cast<qsizetype>(texts.size()));
  for (const char* item : texts) list.append(QString::fromUtf8(item));
  return list;
}

// Lookup key of a typed tag: folded, "_" and "-" read as blanks, lower-cased.
QString aliasKey(const QString& trimmedTag) {
  // "Young_Adult" and "young-adult" both end as "young adult", so one table key serves these
  // spellings.
  QString key = text::folded(trimmedTag);
  key.replace(QLatin1Char('_'), QLatin1Char(' '));
  key.replace(QLatin1Char('-'), QLatin1Char(' '));
  return text::lowercased(key);
}

// Maps a lookup key to the tag that is shown, so "crisp" gives "Clear". The tags are the same 24
// as in recommendedStyleTags; a new one belongs in both, and the array size has to grow with it.
const QHash<QString, QString>& aliasTable() {
  static const QHash<QString, QString> table = [] {
    // Each tag with its "|"-separated lookup keys.
    const std::array<std::pair<const char*, const char*>, 24> groups{{
        {"Warm", "warm|gentle|温暖"},
        {"Conversational", "conversational|conversation|dialogue|dialog|对话"},
        {"Professional", "professional|polished|operations|service|luxury|elegant|专业"},
        {"Narration", "narration|narrator|audiobook|旁白"},
        {"Calm", "calm|composed|steady|measured|平静"},
        {"Bright", "bright|upbeat|明亮"},
        {"Clear", "clear|crisp|precise|direct|清晰"},
        {"Expressive", "expressive|dramatic|cinematic|expressive storyteller|富有表现力"},
        {"Podcast", "podcast|播客"},
        {"News", "news|新闻"},
        {"Education", "education|tutor|tutorial|patient|教学"},
        {"Documentary", "documentary|纪录片"},
        {"Guide", "guide|product|briefing|creator|social|导览"},
        {"Friendly", "friendly|encouraging|coach|mentor|motivational|友好"},
        {"Confident", "confident|analyst|analysis|thoughtful|自信"},
        {"Deep", "deep|low|低沉"},
        {"Soft", "soft|meditation|wellness|柔和"},
        {"child", "child|儿童"},
        {"teenager", "teenager|teen|青少年"},
        {"young adult", "young|young adult|青年|年轻"},
        {"middle-aged", "middle aged|middle-aged|中年"},
        {"Mature", "mature|成熟"},
        {"elderly", "older|elderly|老年|年长"},
        {"Story Teller", "story|storytelling|story teller|讲故事"},
    }};
    QHash<QString, QString> built;
    for (const auto& [tag, keys] : groups) {
      for (const QString& key : QString::fromUtf8(keys).split(QLatin1Char('|'))) {
        // insert overwrites, so a key listed under two tags would lead to the later one.
        built.insert(key, QString::fromUtf8(tag));
      }
    }
    return built;
  }();
  return table;
}

const QSet<QString>& hiddenSourceTags() {
  static const QSet<QString> tags = [] {
    QSet<QString> set;
    for (const QString& tag :
         literalList({"built-in", "builtin", "preset", "factory", "model voices", "ondara voices",
                      "内置", "预设", "出厂", "模型自带", "官方出厂"})) {
      set.insert(tag);
    }
    return set;
  }();
  return tags;
}

// A substring test on the lower-cased tag: "young adult" counts as an age because it contains
// "young".
bool namesAnAge(const QString& tag) {
  const QString lower = text::lowercased(tag);
  for (const char* word : {"young", "old", "older", "middle aged", "middle-aged", "middle_aged"}) {
    if (lower.contains(QLatin1String(word))) return true;
  }
  return false;
}

}  // namespace

// The order matters, since styleTagPlaceholder shows the first entries. normalizeStyleTags also
// accepts these exact spellings when the alias table has no match.
const QList<QString>& recommendedStyleTags() {
  static const QList<QString> tags = literalList(
      {"Warm",     "Conversational", "Professional", "Narration", "Calm",      "Bright",
       "Clear",    "Expressive",     "Podcast",      "News",      "Education", "Documentary",
       "Guide",    "Friendly",       "Confident",    "Deep",      "Soft",      "child",
       "teenager", "young adult",    "middle-aged",  "Mature",    "elderly",   "Story Teller"});
  return tags;
}

// Keeps the order of first appearance and drops what it does not know: {"gentle", "Warm", "xyz"}
// gives {"Warm"}, as "gentle" resolves to "Warm", the second is then a duplicate and the third has
// no match.
QList<QString> normalizeStyleTags(const QList<QString>& tags) {
  QList<QString> kept;
  QSet<QString> keptFolded;
  for (const QString& input : tags) {
    const QString tag = trimmed(input);
    if (tag.isEmpty()) continue;
    QString resolved = aliasTable().value(aliasKey(tag));
    // value() gives an empty string for a missing key, which here means "no alias". The fallback
    // compares the trimmed tag exactly, case included.
    if (resolved.isEmpty()) {
      if (!recommendedStyleTags().contains(tag)) continue;
      resolved = tag;
    }
    // Duplicates are judged on the resolved tag, not the typed one, so two aliases of one tag
    // count once.
    const QString foldedTag = text::folded(resolved);
    if (keptFolded.contains(foldedTag)) continue;
    keptFolded.insert(foldedTag);
    kept.append(resolved);
  }
  return kept;
}

// Only the ASCII comma separates tags; blanks around them are trimmed during normalizing. "warm,
// crisp" gives {"Warm", "Clear"}.
QList<QString> parseStyleTags(const QString& text) {
  return normalizeStyleTags(text.split(QLatin1Char(','), Qt::SkipEmptyParts));
}

// The primary language wins unless it is unset or blank; then the first non-blank listed language
// is used, and nullopt means there is none.
std::optional<QString> displayLanguage(const VoiceAsset& voice) {
  if (voice.primaryLanguage() && !trimmed(*voice.primaryLanguage()).isEmpty()) {
    return LanguageMetadata::displayName(trimmed(*voice.primaryLanguage()));
  }
  for (const QString& language : voice.languages()) {
    const QString candidate = trimmed(language);
    if (!candidate.isEmpty()) return LanguageMetadata::displayName(candidate);
  }
  return std::nullopt;
}

// Compares display names rather than the stored texts, so two entries that lead to the same name
// appear once. The primary language is not added unless the voice also lists it.
QList<QString> displayLanguages(const VoiceAsset& voice) {
  QList<QString> names;
  QSet<QString> keys;
  for (const QString& language : voice.languages()) {
    const QString candidate = trimmed(language);
    if (candidate.isEmpty()) continue;
    const QString name = LanguageMetadata::displayName(candidate);
    const QString key = LanguageMetadata::normalizedKey(name);
    if (keys.contains(key)) continue;
    keys.insert(key);
    names.append(name);
  }
  return names;
}

QList<QString> effectiveStyleTags(const VoiceAsset& voice) {
  QSet<QString> languageKeys;
  // A copy, so that adding the primary language leaves the voice unchanged. It need not be among
  // the listed languages, hence the extra entry.
  QList<QString> languages = voice.languages();
  if (voice.primaryLanguage()) languages.prepend(*voice.primaryLanguage());
  for (const QString& language : languages) {
    if (!trimmed(language).isEmpty())
      languageKeys.insert(LanguageMetadata::normalizedKey(language));
  }
  QList<QString> kept;
  // Tags are normalized before the comparison, so the keys are built from the resolved tags and a
  // typed alias is judged by the tag it stands for.
  for (const QString& tag : normalizeStyleTags(voice.styleTags())) {
    const QString key = LanguageMetadata::normalizedKey(tag);
    if (languageKeys.contains(key) || hiddenSourceTags().contains(key)) continue;
    kept.append(tag);
  }
  return kept;
}

QList<QString> metadataTags(const VoiceAsset& voice, bool includeGender) {
  QList<QString> tags;
  if (includeGender && voice.gender() && !trimmed(*voice.gender()).isEmpty()) {
    tags.append(trimmed(*voice.gender()));
  }
  for (const QString& tag : effectiveStyleTags(voice)) {
    // The effective tags are already distinct; this guards against a tag that equals the gender
    // placed first.
    if (!tags.contains(tag)) tags.append(tag);
  }
  return tags;
}

// Together with highlightStyleTag this splits one list in two: {"young adult", "Warm"} gives
// "young adult" here and "Warm" there. Either gives nullopt when its half is empty.
std::optional<QString> ageStyleTag(const VoiceAsset& voice) {
  for (const QString& tag : effectiveStyleTags(voice)) {
    if (namesAnAge(tag)) return tag;
  }
  return std::nullopt;
}

std::optional<QString> highlightStyleTag(const VoiceAsset& voice) {
  for (const QString& tag : effectiveStyleTags(voice)) {
    if (!namesAnAge(tag)) return tag;
  }
  return std::nullopt;
}

QString styleTagPlaceholder(int maxCount) {
  QStringList words;
  // A negative length would make mid() return the whole list, so it is raised to 0, which gives an
  // empty text. A count of 3 gives "warm, conversational, professional".
  for (const QString& tag : recommendedStyleTags().mid(0, std::max(0, maxCount))) {
    words.append(text::lowercased(tag));
  }
  return words.join(QStringLiteral(", "));
}

// omniVoiceDesignText matches the entries of these tables by exact text and writes them in table
// order, so changing a spelling or moving an entry changes its output.
const QList<QString>& omniVoiceAgeTagsEN() {
  static const QList<QString> tags =
      literalList({"child", "teenager", "young adult", "middle-aged", "elderly"});
  return tags;
}

// Runs parallel to the English ages, entry by entry. The wording is independent of the style tag
// aliases: the teenage entry is "少年" here but "青少年" there.
const QList<QString>& omniVoiceAgeTagsZH() {
  static const QList<QString> tags = literalList({"儿童", "少年", "青年", "中年", "老年"});
  return tags;
}

const QList<QString>& omniVoicePitchTagsEN() {
  static const QList<QString> tags = literalList(
      {"very low pitch", "low pitch", "moderate pitch", "high pitch", "very high pitch"});
  return tags;
}

const QList<QString>& omniVoicePitchTagsZH() {
  static const QList<QString> tags =
      literalList({"极低音调", "低音调", "中音调", "高音调", "极高音调"});
  return tags;
}

const QList<QString>& omniVoiceAccentTagsEN() {
  static const QList<QString> tags =
      literalList({"american accent", "australian accent", "british accent", "canadian accent",
                   "chinese accent", "indian accent", "japanese accent", "korean accent",
                   "portuguese accent", "russian accent"});
  return tags;
}

// Not a translation of the English accents: these are twelve Chinese dialects against ten accents,
// so the two lists cannot be paired by position.
const QList<QString>& omniVoiceAccentTagsZH() {
  static const QList<QString> tags =
      literalList({"东北话", "四川话", "河南话", "陕西话", "云南话", "宁夏话", "桂林话", "济南话",
                   "甘肃话", "石家庄话", "贵州话", "青岛话"});
  return tags;
}

const QList<QString>& omniVoiceSpecialTagsEN() {
  static const QList<QString> tags = literalList({"whisper"});
  return tags;
}

const QList<QString>& omniVoiceSpecialTagsZH() {
  static const QList<QString> tags = literalList({"耳语"});
  return tags;
}

// Builds one line from an unordered set, with table tags first and the rest after. {"whisper",
// "low pitch", "child"} with "English" and "Female" gives "child, low pitch, whisper, female".
QString omniVoiceDesignText(const QSet<QString>& tags, const QString& designLanguage,
                            const QString& gender) {
  // Both tests are exact: a language other than "Chinese" gets the English form, and a gender
  // other than "Female", an empty one included, is written as male.
  const bool chinese = designLanguage == QLatin1String("Chinese");
  const bool female = gender == QLatin1String("Female");
  // A working copy that is emptied below. Being a set, it also keeps the gender word from
  // appearing twice when the tags already hold it.
  QSet<QString> members = tags;
  if (chinese) {
    members.insert(female ? QStringLiteral("女") : QStringLiteral("男"));
  } else {
    members.insert(female ? QStringLiteral("female") : QStringLiteral("male"));
  }

  QStringList ordered;
  // A QSet has no dependable iteration order, so the tables are walked instead: age, pitch,
  // accent, then special, with English before Chinese in each.
  for (const QList<QString>* table :
       {&omniVoiceAgeTagsEN(), &omniVoiceAgeTagsZH(), &omniVoicePitchTagsEN(),
        &omniVoicePitchTagsZH(), &omniVoiceAccentTagsEN(), &omniVoiceAccentTagsZH(),
        &omniVoiceSpecialTagsEN(), &omniVoiceSpecialTagsZH()}) {
    for (const QString& tag : *table) {
      // remove() reports whether the tag was present, so one call both selects it and takes it
      // out; what stays in members is in none of the tables.
      if (members.remove(tag)) ordered.append(tag);
    }
  }
  QList<QString> rest(members.begin(), members.end());
  // The gender word and unknown tags end up here. Sorting them gives the same text for the same
  // set on each call.
  std::sort(rest.begin(), rest.end(), text::codePointLess);
  ordered.append(rest);
  // Chinese text is joined with the full-width comma and no blank: {"耳语", "青年"} for a male voice
  // gives "青年，耳语，男".
  return ordered.join(chinese ? QStringLiteral("，") : QStringLiteral(", "));
}

}  // namespace ondara::core::VoiceMetadata
