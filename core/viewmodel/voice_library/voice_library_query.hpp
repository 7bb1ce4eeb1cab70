#pragma once
// The voice library's model: favourite voices kept in the user defaults, and the query that turns
// the voices and the screen's search, menus and order into the visible voices and menu options.

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"

namespace ondara::core {

class UserDefaults;

enum class VoiceLibrarySortOption { recommended, alphabetical, recent };
// What a picked voice is for.
enum class VoiceLibrarySelectionContext { speech, speechRole, voiceSwap };
// Where the library was opened from.
enum class VoiceLibraryEntryContext { library, speech, speechRole, voiceSwap, voiceDesign };

// Raw values (the case names; "recommended", ...) and back, exact match only.
QString rawValue(VoiceLibrarySortOption option);
QString rawValue(VoiceLibrarySelectionContext context);
QString rawValue(VoiceLibraryEntryContext context);
std::optional<VoiceLibrarySortOption> voiceLibrarySortOptionFromRaw(const QString& text);
std::optional<VoiceLibrarySelectionContext> voiceLibrarySelectionContextFromRaw(
    const QString& text);
std::optional<VoiceLibraryEntryContext> voiceLibraryEntryContextFromRaw(const QString& text);
// "voices.sort.recommended", ...
QString titleKey(VoiceLibrarySortOption option);
const QList<VoiceLibrarySortOption>& allVoiceLibrarySortOptions();

namespace VoiceLibraryVoiceSourceTitle {
// "Model Voices", "Ondara Voices", "Designed", "Cloned".
QString title(VoiceSourceType type);
}  // namespace VoiceLibraryVoiceSourceTitle

// The favourite voice ids, stored as one line-feed-joined text in code-point order; no key when
// there are none.
class VoiceLibraryPreferences {
 public:
  explicit VoiceLibraryPreferences(UserDefaults& userDefaults) : userDefaults_(&userDefaults) {}
  static VoiceLibraryPreferences& standard();

  QSet<QString> favoriteVoiceIDs() const;
  void setFavoriteVoiceIDs(const QSet<QString>& ids) const;
  // Removes the id when stored, else adds it; gives the new set.
  QSet<QString> toggleFavoriteVoiceID(const QString& id) const;

  static QSet<QString> decodeFavoriteVoiceIDs(const QString& text);
  static QString encodeFavoriteVoiceIDs(const QSet<QString>& ids);

 private:
  UserDefaults* userDefaults_;
};

struct VoiceLibraryQueryResult {
  QList<VoiceAsset> visibleVoices;
  QList<QString> availableSourceFilters;
  QList<QString> availableGenderFilters;
  QList<QString> availableStyleTagFilters;
  QList<QString> availableLanguageFilters;
  bool hasActiveFilters = false;

  bool operator==(const VoiceLibraryQueryResult&) const = default;
};

struct VoiceLibraryQuery {
  using VoicePredicate = std::function<bool(const VoiceAsset&)>;

  QList<VoiceAsset> sourceVoices;
  QString searchText;
  QString selectedSourceFilter = QStringLiteral("All");
  QString selectedGenderFilter = QStringLiteral("All");
  QString selectedStyleTagFilter = QStringLiteral("All");
  QString selectedLanguageFilter = QStringLiteral("All");
  bool favoritesOnly = false;
  QSet<QString> favoriteVoiceIDs;
  VoiceLibrarySortOption sortOption = VoiceLibrarySortOption::recommended;
  bool embeddedInOverlay = false;
  VoiceLibrarySelectionContext selectionContext = VoiceLibrarySelectionContext::speech;
  std::optional<VoiceSourceType> overlaySourceFilter;
  VoicePredicate isSelected = [](const VoiceAsset&) { return false; };
  VoicePredicate isSelectable = [](const VoiceAsset&) { return true; };
  VoicePredicate isRecommended = [](const VoiceAsset&) { return false; };

  // The visible voices in order, the four menus' options and whether a filter is active.
  VoiceLibraryQueryResult result() const;
  QList<VoiceAsset> visibleVoices() const { return result().visibleVoices; }
  bool hasActiveFilters() const;
  QList<QString> availableGenderFilters() const;
  QList<QString> availableStyleTagFilters() const;
  QList<QString> availableLanguageFilters() const;

  // "All", "Model Voices", "Ondara Voices", "Designed", "Cloned".
  static const QList<QString>& sourceFilters();

  // The voices the overlay offers for its purpose, restricted to one source when given.
  static QList<VoiceAsset> resolvedSourceVoices(
      const std::optional<TTSModelOption>& selectedModel,
      VoiceLibrarySelectionContext selectionContext,
      const std::optional<VoiceSourceType>& overlaySourceFilter, const QList<VoiceAsset>& allVoices,
      const std::function<QList<VoiceAsset>(const TTSModelOption&)>& speechBrowseAllVoiceAssets,
      const std::function<QList<VoiceAsset>()>& speechScriptVoiceAssetOptions,
      const QList<VoiceAsset>& voiceSwapAvailableVoiceAssets);
  // The overlay's language menu: "All", then the selected language and the model's languages
  // that the voices speak, then the voices' other languages.
  static QList<QString> overlayAvailableLanguageFilters(
      const QList<VoiceAsset>& sourceVoices, VoiceLibrarySelectionContext selectionContext,
      const std::optional<TTSModelOption>& selectedModel,
      const std::optional<QString>& selectedLanguage);
};

}  // namespace ondara::core
