#pragma once
// Which empty-state panel the voice library shows when no voice is visible, with its texts and
// buttons. Widget-free.

#include <QList>
#include <QString>
#include <optional>

#include "core/viewmodel/voice_library/voice_library_presentation.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"

namespace ondara::app {

enum class EmptyStateButton { newVoice, clearFilters, design, clone, downloadOrInstall };

struct EmptyStateButtonSpec {
  EmptyStateButton button;
  bool tinted = false;

  bool operator==(const EmptyStateButtonSpec&) const = default;
};

struct EmptyStatePanelContent {
  QString symbol;
  QString title;    // already localized
  QString message;  // already localized
  QList<EmptyStateButtonSpec> buttons;

  bool operator==(const EmptyStatePanelContent&) const = default;
};

EmptyStatePanelContent emptyStatePanelContent(
    bool embeddedInOverlay, bool hasActiveFilters,
    const std::optional<core::OverlayEmptyStatePresentation>& presentation,
    core::VoiceLibrarySelectionContext context);

// The label key and symbol of a button.
QString emptyStateButtonTitleKey(EmptyStateButton button);
QString emptyStateButtonSymbol(EmptyStateButton button);

}  // namespace ondara::app
