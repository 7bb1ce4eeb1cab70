/*
 * Picks the symbol, texts and buttons of an empty voice list by a fixed chain of early returns, so
 * the first matching case wins. On the page only the filter flag counts; in the overlay a ready
 * presentation goes first, then the filter flag, then the selection context. Fixed texts are
 * looked up from keys here, while a presentation's title and message are taken as they come.
 * Buttons are carried as enum values, which the two functions at the end map to a label key and a
 * symbol name.
 */
#include "app/voice_library/logic/voice_library_empty_state.hpp"

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

EmptyStatePanelContent keyed(const QString& symbol, const QString& titleKey,
                             const QString& messageKey, QList<EmptyStateButtonSpec> buttons) {
  return {symbol, localizedString(titleKey), localizedString(messageKey), std::move(buttons)};
}

// Shared by the page and the overlay, so active filters lead to the same panel in both.
EmptyStatePanelContent noMatch() {
  return keyed(
      QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("voices.empty.no_match"),
      QStringLiteral("voices.empty.try_clear_filters"), {{EmptyStateButton::clearFilters, true}});
}

}  // namespace

EmptyStatePanelContent emptyStatePanelContent(
    bool embeddedInOverlay, bool hasActiveFilters,
    const std::optional<core::OverlayEmptyStatePresentation>& presentation,
    core::VoiceLibrarySelectionContext context) {
  if (!embeddedInOverlay) {
    if (hasActiveFilters) return noMatch();
    return keyed(QStringLiteral("waveform.badge.plus"), QStringLiteral("voices.empty.library"),
                 QStringLiteral("voices.empty.create_hint"), {{EmptyStateButton::newVoice, false}});
  }
  // Checked ahead of hasActiveFilters: with a presentation set, the no-match panel is not reached
  // even while filters are active.
  if (presentation) {
    EmptyStatePanelContent content{
        QStringLiteral("magnifyingglass.circle"), presentation->title, presentation->message, {}};
    // Design is offered only together with clone. With both, design comes first untinted and clone
    // second tinted; clone alone is untinted.
    if (presentation->suggestsVoiceClone) {
      if (presentation->suggestsVoiceDesign) {
        content.buttons.push_back({EmptyStateButton::design, false});
        content.buttons.push_back({EmptyStateButton::clone, true});
      } else {
        content.buttons.push_back({EmptyStateButton::clone, false});
      }
    }
    if (presentation->suggestsModelSetup) {
      content.buttons.push_back({EmptyStateButton::downloadOrInstall, true});
    }
    return content;
  }
  if (hasActiveFilters) return noMatch();
  if (context == core::VoiceLibrarySelectionContext::voiceSwap) {
    return keyed(QStringLiteral("waveform.badge.plus"), QStringLiteral("voices.empty.no_managed"),
                 QStringLiteral("voices.empty.vc_needs_managed"), {});
  }
  return keyed(QStringLiteral("waveform.badge.plus"),
               QStringLiteral("voices.empty.no_match_speech_setup"),
               QStringLiteral("voices.empty.switch_speech_setup"), {});
}

QString emptyStateButtonTitleKey(EmptyStateButton button) {
  switch (button) {
    case EmptyStateButton::newVoice:
      return QStringLiteral("voices.new_voice");
    case EmptyStateButton::clearFilters:
      return QStringLiteral("voices.clear_filters");
    case EmptyStateButton::design:
      return QStringLiteral("voices.new_voice.method.design_title");
    case EmptyStateButton::clone:
      return QStringLiteral("voices.new_voice.method.clone_title");
    case EmptyStateButton::downloadOrInstall:
      return QStringLiteral("voices.action.go_download_install");
  }
  // Reached only for a value outside the enumerators, since each case returns.
  return {};
}

QString emptyStateButtonSymbol(EmptyStateButton button) {
  switch (button) {
    case EmptyStateButton::newVoice:
      return QStringLiteral("plus");
    case EmptyStateButton::clearFilters:
      return QStringLiteral("xmark.circle");
    case EmptyStateButton::design:
      return QStringLiteral("sparkles");
    case EmptyStateButton::clone:
      return QStringLiteral("waveform.badge.plus");
    case EmptyStateButton::downloadOrInstall:
      return QStringLiteral("arrow.down.circle");
  }
  return {};
}

}  // namespace ondara::app
