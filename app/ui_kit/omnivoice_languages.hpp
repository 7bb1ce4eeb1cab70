#pragma once
// The OmniVoice language catalogue from the bundled table "OmniVoice/lang_id_name_map.tsv"
// (a header line, then id, English name, ISO 639-3 code and training hours per line), ranked by
// training hours; the lookup by any of a language's names; the common languages offered first;
// and the language lists of the speech models. Built once, on first use.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace ondara::app {

struct OmniVoiceLanguageOption {
  QString id;
  QString displayName;
  QString iso6393;
  double trainDataDurationHours = 0;
  int rank = 0;

  bool operator==(const OmniVoiceLanguageOption&) const = default;
};

inline size_t qHash(const OmniVoiceLanguageOption& option, size_t seed = 0) {
  return qHashMulti(seed, option.id, option.displayName, option.iso6393,
                    option.trainDataDurationHours, option.rank);
}

// The table's options, ranked; an empty list for a readable table without rows.
QList<OmniVoiceLanguageOption> parseOmniVoiceLanguageTable(const QString& text);
// The catalogue of the table at `path`, or the ten-language fallback when it is missing or
// unreadable.
QList<OmniVoiceLanguageOption> loadOmniVoiceLanguageCatalog(const QString& path);
const QList<OmniVoiceLanguageOption>& fallbackOmniVoiceLanguageCatalog();

// The lists derived from one catalogue.
class OmniVoiceLanguages {
 public:
  explicit OmniVoiceLanguages(QList<OmniVoiceLanguageOption> catalog);

  // The catalogue of the application's resources.
  static const OmniVoiceLanguages& shared();

  const QList<OmniVoiceLanguageOption>& catalog() const { return catalog_; }
  const QHash<QString, OmniVoiceLanguageOption>& lookup() const { return lookup_; }
  const QList<QString>& catalogNames() const { return catalogNames_; }
  const QList<QString>& commonLanguages() const { return commonLanguages_; }
  // The Qwen3, VoxCPM and catalogue names, each language once.
  const QList<QString>& knownSpeechLanguageNames() const { return knownNames_; }
  const QSet<QString>& knownSpeechLanguageKeys() const { return knownKeys_; }

  bool isCatalogLanguage(const QString& language) const;
  QString flag(const QString& language) const;
  QString label(const QString& language) const;
  // The languages offered for a speech model; for "omnivoice" "600+" and the common ones.
  QList<QString> speechLanguageOptions(const QString& modelID, const QList<QString>& fallback,
                                       const std::optional<QString>& current) const;

 private:
  const OmniVoiceLanguageOption* find(const QString& language) const;

  QList<OmniVoiceLanguageOption> catalog_;
  QHash<QString, OmniVoiceLanguageOption> lookup_;
  QList<QString> catalogNames_;
  QList<QString> commonLanguages_;
  QList<QString> knownNames_;
  QSet<QString> knownKeys_;
};

// The flag as shown before a language's name: the emoji where it draws, else the language's code
// in capitals ("EN"), empty for a language without one.
QString shownLanguageFlag(const QString& flag, const QString& language);

// The shared catalogue's answers; the flag as shownLanguageFlag gives it.
bool isOmniVoiceCatalogLanguage(const QString& language);
QString omniVoiceLanguageFlag(const QString& language);
QString omniVoiceLanguageLabel(const QString& language);
QList<QString> speechLanguageOptions(const QString& modelID, const QList<QString>& fallback,
                                     const std::optional<QString>& current);

}  // namespace ondara::app
