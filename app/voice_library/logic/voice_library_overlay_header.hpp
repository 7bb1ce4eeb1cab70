#pragma once
// The voice library overlay's header for its entry context: the title key, the subtitle and what
// the embedded page gets (source filter, selection context). Widget-free.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/api/voice_records.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"

namespace ondara::app {

// What the header reads of the view model; the lists are asked for only where a context needs
// them.
struct VoiceLibraryOverlayHeaderSources {
  int voiceAssetsTotal = 0;
  int designedVoiceCount = 0;
  std::function<int()> voiceSwapTargetCount;
  // The selected speech model's display name; none without a model.
  std::optional<QString> selectedModelDisplayName;
  bool selectedModelSupportsManagedVoices = false;
  std::optional<QString> resolvedLanguage;
  std::function<int()> speechBrowseAllCount;
  std::function<int()> speechScriptOptionsCount;
  std::optional<QString> defaultLanguageFilterName;
};

struct VoiceLibraryOverlayHeader {
  QString titleKey;
  QString subtitle;
  // The "entry_context" logged and the speech count (speech context only).
  QString loggedContext;
  std::optional<int> speechContextVoiceCount;
};

VoiceLibraryOverlayHeader voiceLibraryOverlayHeader(
    core::VoiceLibraryEntryContext context, const VoiceLibraryOverlayHeaderSources& sources);

std::optional<core::VoiceSourceType> overlaySourceFilter(core::VoiceLibraryEntryContext context);
core::VoiceLibrarySelectionContext overlaySelectionContext(core::VoiceLibraryEntryContext context);

// Logs "voices.library.overlay_subtitle" for a computation that started at `startedAt`: from 50
// voices every time, below that when it took 8 ms or more.
void logOverlaySubtitle(const VoiceLibraryOverlayHeader& header, int voiceAssetsTotal,
                        double startedAt);

}  // namespace ondara::app
