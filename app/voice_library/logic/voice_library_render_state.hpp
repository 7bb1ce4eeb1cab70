#pragma once
// The voice library page's render state: the query over the page's inputs, filters and the view
// model's voices, and the 64-bit signature of everything the query reads, under which the page
// caches the state between redraws. Widget-free.

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/display_state.hpp"
#include "core/viewmodel/voice_library/voice_library_presentation.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"

namespace ondara::app {

// The page's inputs from its host.
struct VoiceLibraryPageSetting {
  bool embeddedInOverlay = false;
  bool isActive = true;
  std::optional<core::VoiceSourceType> overlaySourceFilter;
  core::VoiceLibrarySelectionContext overlaySelectionContext =
      core::VoiceLibrarySelectionContext::speech;
};

// The page's search, menus, order and the stored favourites text.
struct VoiceLibraryFilters {
  QString searchText;
  QString selectedSourceFilter = QStringLiteral("All");
  QString selectedLanguageFilter = QStringLiteral("All");
  QString selectedGenderFilter = QStringLiteral("All");
  QString selectedStyleTagFilter = QStringLiteral("All");
  core::VoiceLibrarySortOption selectedSortOption = core::VoiceLibrarySortOption::recommended;
  bool libraryFavoritesOnly = false;
  QString favoriteVoiceIDsStorage;

  bool operator==(const VoiceLibraryFilters&) const = default;
  // The controls bar's clear: the four menus to "All".
  void resetMenus();
  // The empty states' clear: the menus, the search and favourites-only.
  void clearAll();
};

struct VoiceLibraryRenderState {
  QList<core::VoiceAsset> visibleVoices;
  QList<QString> availableSourceFilters;
  QList<QString> availableGenderFilters;
  QList<QString> availableStyleTagFilters;
  QList<QString> availableLanguageFilters;
  bool hasActiveFilters = false;
  std::optional<core::OverlayEmptyStatePresentation> overlayEmptyStatePresentation;

  bool operator==(const VoiceLibraryRenderState&) const = default;
};

// What the render state reads of the view model.
struct VoiceLibrarySources {
  const core::SidecarDisplayState* state = nullptr;
  std::optional<core::TTSModelOption> selectedModel;
  // The current-mode speech language of the selected model.
  std::optional<QString> resolvedLanguage;
  std::function<QList<core::VoiceAsset>(const core::TTSModelOption&)> speechBrowseAllVoiceAssets;
  std::function<QList<core::VoiceAsset>()> speechScriptVoiceAssetOptions;
  std::function<QList<core::VoiceAsset>()> voiceSwapAvailableVoiceAssets;
  std::function<bool(const core::VoiceAsset&)> matchesCurrentSpeechLanguage;
  std::optional<core::SpeechVoiceAvailabilityIssue> speechVoiceAvailabilityIssue;
  bool offersVoiceDesign = false;
};

// 64-bit signature of the page setting, the filters, the display state's selections and
// languages and every voice field the page shows. Stable within one run.
std::uint64_t voiceLibraryRenderStateSignature(const VoiceLibraryPageSetting& setting,
                                               const VoiceLibraryFilters& filters,
                                               const core::SidecarDisplayState& state);

VoiceLibraryRenderState buildVoiceLibraryRenderState(const VoiceLibraryPageSetting& setting,
                                                     const VoiceLibraryFilters& filters,
                                                     const VoiceLibrarySources& sources);

// The render state cache: the state drawn from while its signature matches.
class VoiceLibraryRenderCache {
 public:
  const VoiceLibraryRenderState* lookup(std::uint64_t signature) const;
  // The store rule of the change handlers: nothing when the same signature is stored.
  void store(const VoiceLibraryRenderState& state, std::uint64_t signature);
  // Stored without comparing (the overlay's appearance and activation).
  void replace(VoiceLibraryRenderState state, std::uint64_t signature);
  bool isEmpty() const { return !state_.has_value(); }
  std::optional<std::uint64_t> signature() const { return signature_; }

 private:
  std::optional<VoiceLibraryRenderState> state_;
  std::optional<std::uint64_t> signature_;
};

}  // namespace ondara::app
