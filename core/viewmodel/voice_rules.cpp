/*
 * Picks languages, origin models and names for new voices from fixed tables and from the lists of
 * ModelLanguageCatalog. Input text is trimmed or turned into a display name, then tried against
 * the lists in a fixed order, and the first hit decides. Most of the lookups end in a default,
 * such as the last name pool or English, so a caller gets a usable value even for an unknown
 * language. The tables are built on first use and not changed afterwards, so the results depend on
 * the arguments and the catalogue alone.
 */
#include "core/viewmodel/voice_rules.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdlib>

#include "core/lang/language_metadata.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/model_language_catalog.hpp"

namespace ondara::core {
namespace {

// The languages the two description-driven design models declare.
const QList<QString>& designModelLanguages(const QString& modelID) {
  // Any ID other than "voxcpm" gets the Qwen3 list, so a further design model needs its own case
  // here before catalogueAccepts can judge it.
  return modelID == QLatin1String("voxcpm") ? ModelLanguageCatalog::voxcpmLanguages()
                                            : ModelLanguageCatalog::qwen3Languages();
}

bool catalogueAccepts(const QString& modelID, const QString& language) {
  return ModelLanguageCatalog::supportsLanguage(language, modelID, designModelLanguages(modelID));
}

bool isAutoKey(const QString& language) {
  return LanguageMetadata::normalizedKey(language) == QLatin1String("auto");
}

// Splits at a comma followed by one space. Tables that run over several literals must therefore
// end each piece with ", ", or the last name of one line fuses with the first of the next.
QList<QString> splitNames(const char* names) {
  return QString::fromUtf8(names).split(QStringLiteral(", "));
}

struct NamePoolRow {
  QList<QString> languages;
  QList<QString> female;
  QList<QString> other;
};

const QList<NamePoolRow>& fallbackVoiceNamePools() {
  static const QList<NamePoolRow> rows = [] {
    // The size must equal the number of rows. With too few rows the remaining cells are null
    // pointers, which the loop below would dereference. The row without languages has to stay
    // last, because fallbackVoiceName starts from rows.back().
    const std::array<std::array<const char*, 3>, 14> table{{
        {"Chinese, Cantonese",
         "温柔旁白, 青春女声, 清澈少女, 温暖女声, 静雅旁白, 明快女声, 明亮新闻, 温暖播客, "
         "亲切教学, 柔和纪录, 柔和女声, 活力童声, 好奇童声, 认真童声, 甜美解说, 知识口播, "
         "亲切导览, 明媚主播, 故事姐姐, 治愈女声, 清新口播, 优雅旁白, 温暖讲述, 轻快女声",
         "明朗长辈, 亲切长辈, 稳重顾问, 自然男声, 阳光少年, 故事长辈, 播客男声, 知识讲解, "
         "深沉讲述, 生动故事, 纪录旁白, 专业导览, 沉稳男声, 新闻播报, 清晰讲解, 磁性男主持, "
         "科普男声, 幽默老哥, 雅痞大叔, 成熟男声, 温和讲师, 可靠顾问, 低沉旁白, 开朗少年"},
        {"Japanese", "Yuna, Aoi, Hana, Mio", "Haruto, Ren, Sota, Kaito"},
        {"Korean", "Minji, Soyeon, Hana, Jisoo", "Minho, Jisung, Hyunwoo, Jun"},
        {"French", "Camille, Lea, Manon, Claire", "Lucas, Hugo, Louis, Noah"},
        {"German", "Mia, Lena, Clara, Emilia", "Felix, Jonas, Leon, Noah"},
        {"Spanish", "Lucia, Sofia, Valeria, Clara", "Mateo, Diego, Leo, Nicolas"},
        {"Italian", "Giulia, Chiara, Sofia, Elena", "Luca, Matteo, Leonardo, Marco"},
        {"Portuguese", "Ana, Beatriz, Clara, Lia", "Joao, Miguel, Rafael, Tiago"},
        {"Russian", "Anya, Irina, Sofia, Nadia", "Mikhail, Nikita, Ivan, Alexei"},
        {"Hindi, Bengali, Gujarati, Kannada, Malayalam, Marathi, Tamil, Telugu, Urdu",
         "Asha, Anika, Mira, Priya", "Arjun, Rohan, Dev, Kiran"},
        {"Arabic, Persian", "Layla, Mariam, Noura, Sara", "Omar, Amir, Karim, Samir"},
        {"Thai", "Mali, Narin, Anong, Kanya", "Arun, Kiet, Niran, Somchai"},
        {"Vietnamese", "Linh, Mai, An, Thao", "Minh, Bao, Duc, Nam"},
        // Any other language.
        {"", "Lina, Maya, Clara, Ava", "Ryan, Alex, Noah, Evan"},
    }};
    QList<NamePoolRow> built;
    for (const auto& [languages, female, other] : table) {
      // An empty text is not split, since that would give a list holding one empty string instead
      // of an empty list.
      built.append({*languages ? splitNames(languages) : QList<QString>{}, splitNames(female),
                    splitNames(other)});
    }
    return built;
  }();
  return rows;
}

}  // namespace

const QList<QString>& voiceDesignExtraLanguageNames() {
  static const QList<QString> names = splitNames(
      "Arabic, Bengali, Cantonese, Catalan, Croatian, Czech, Danish, Dutch, Finnish, Ganda, "
      "Greek, Gujarati, Hebrew, Hindi, Hungarian, Indonesian, Kannada, Kazakh, Khmer, Lao, Malay, "
      "Malayalam, Marathi, Nepali, Norwegian, Panjabi, Persian, Polish, Romanian, Standard "
      "Arabic, Swahili, Swedish, Tagalog, Thai, Turkish, Urdu, Vietnamese");
  return names;
}

bool isVoiceDesignLanguage(const QString& language) {
  const QString name = LanguageMetadata::displayName(language);
  // The extra names are tried only after both catalogues, so a language listed there counts as
  // served even though neither description-driven model holds it.
  if (catalogueAccepts(kQwen3VoiceDesignModelID, name) || catalogueAccepts(kVoxCPMModelID, name)) {
    return true;
  }
  for (const QString& extra : voiceDesignExtraLanguageNames()) {
    if (LanguageMetadata::matches(extra, name)) return true;
  }
  return false;
}

bool voiceDesignOriginSupportsLanguage(const QString& modelID, const QString& language) {
  // Only the model ID is trimmed. A blank or unknown ID is not refused but judged by the Qwen3
  // list.
  const QString origin = text::trimmedWhitespaceAndNewlines(modelID);
  if (origin == kOmniVoiceModelID) return true;
  return catalogueAccepts(origin == kVoxCPMModelID ? kVoxCPMModelID : kQwen3VoiceDesignModelID,
                          language);
}

// Does not say whether the language is served at all: one that no list holds still gets
// "omnivoice". A caller that needs to know asks isVoiceDesignLanguage.
QString voiceDesignOrigin(const QString& language) {
  const QString name = LanguageMetadata::displayName(language);
  if (catalogueAccepts(kQwen3VoiceDesignModelID, name)) return kQwen3VoiceDesignModelID;
  if (catalogueAccepts(kVoxCPMModelID, name)) return kVoxCPMModelID;
  return kOmniVoiceModelID;
}

QString resolvedVoiceLanguage(const std::optional<QString>& target, const QString& current,
                              const std::function<bool(const QString&)>& supportsLanguage,
                              const QString& defaultLanguageName) {
  // An explicit target is not put to supportsLanguage. A blank one, or one whose key is "auto",
  // counts as no choice and falls through to the current language.
  if (target) {
    const QString trimmedTarget = text::trimmedWhitespaceAndNewlines(*target);
    if (!trimmedTarget.isEmpty() && !isAutoKey(trimmedTarget)) {
      return LanguageMetadata::displayName(trimmedTarget);
    }
  }
  const QString trimmedCurrent = text::trimmedWhitespaceAndNewlines(current);
  // The predicate is called only from here on, with the trimmed text and not the display name. It
  // must hold a function, because calling an empty std::function throws.
  if (!trimmedCurrent.isEmpty() && !isAutoKey(trimmedCurrent) && supportsLanguage(trimmedCurrent)) {
    return LanguageMetadata::displayName(trimmedCurrent);
  }
  if (supportsLanguage(defaultLanguageName) || isVoiceDesignLanguage(defaultLanguageName)) {
    return defaultLanguageName;
  }
  return ModelLanguageCatalog::firstExplicitLanguage(kQwen3VoiceDesignModelID,
                                                     designModelLanguages(kQwen3VoiceDesignModelID))
      .value_or(QStringLiteral("English"));
}

QString fallbackVoiceName(const QString& language, const QString& gender, const QString& seedText) {
  const QString trimmedLanguage = text::trimmedWhitespaceAndNewlines(language);
  const QString trimmedGender = text::trimmedWhitespaceAndNewlines(gender);
  const QList<NamePoolRow>& rows = fallbackVoiceNamePools();
  const NamePoolRow* row = &rows.back();
  // Languages are compared exactly with the English names in the table, so "Japanese" finds its
  // row while "ja" or "japanese" keeps the last row, the one for other languages.
  for (const NamePoolRow& candidate : rows) {
    if (candidate.languages.contains(trimmedLanguage)) {
      row = &candidate;
      break;
    }
  }
  const QList<QString>& pool = trimmedGender == QLatin1String("Female") ? row->female : row->other;
  // The same seed gives the same name each time. For "Hi" the sum is 72 + 105 = 177; with the four
  // female names of the last row, 177 % 4 = 1 picks "Maya". An empty seed sums to 0 and picks the
  // first name. No pool is empty, so the modulo has a divisor.
  qint64 sum = 0;
  for (const char32_t scalar : seedText.toUcs4()) sum += static_cast<qint64>(scalar);
  return pool.at(static_cast<qsizetype>(std::llabs(sum) % pool.size()));
}

QList<QString> voiceLanguages(const QString& language, const QString& text) {
  const QString trimmed = text::trimmedWhitespaceAndNewlines(language);
  if (!trimmed.isEmpty() && trimmed != QLatin1String("Automatic")) return {trimmed};
  // Walks whole code points, so an ideograph stored as a surrogate pair is recognised too. One
  // ideograph anywhere is enough: "Hello 你好" gives Chinese, while an empty text gives English.
  for (const char32_t scalar : text.toUcs4()) {
    if (u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_IDEOGRAPHIC)) {
      return {QStringLiteral("Chinese")};
    }
  }
  return {QStringLiteral("English")};
}

}  // namespace ondara::core
