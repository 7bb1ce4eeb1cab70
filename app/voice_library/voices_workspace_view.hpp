#pragma once
// The voice library page, on its own as the voices workspace (page mode) and embedded in the
// voice library overlay (overlay mode): the controls bar above a scrolling grid of voice cards or
// an empty-state panel, the sheets, and the actions behind the cards. It keeps view-local state
// only (filters, drafts, pending confirmations) and a render state cached under the signature of
// everything the query reads.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/ui_kit/workspace_page.hpp"
#include "app/voice_common/voice_screen_environment.hpp"
#include "app/voice_library/logic/voice_library_render_state.hpp"
#include "app/voice_library/voice_library_cards.hpp"
#include "app/voice_library/voice_sheets.hpp"
#include "core/settings/settings.hpp"
#include "core/support/clock.hpp"

class QDialog;
class QGridLayout;
class QScrollArea;

namespace ondara::core {
class AppViewModel;
class VoiceLibraryWorkspaceModel;
}  // namespace ondara::core

namespace ondara::app {

class ModalPresentationState;
class VoiceLibraryCard;
class VoicesWorkspaceControlsBar;

struct VoiceLibraryPageInputs {
  std::function<void(const QString& voiceID, bool flag)> useVoiceInSpeech;
  bool embeddedInOverlay = false;
  std::optional<core::VoiceSourceType> overlaySourceFilter;
  core::VoiceLibrarySelectionContext overlaySelectionContext =
      core::VoiceLibrarySelectionContext::speech;
  std::function<void()> openVoiceDesign;
  std::function<void()> openVoiceClone;
  std::function<void(const QString& voiceID)> selectVoiceForSpeechRole;
  std::function<void(const QString& voiceID)> selectVoiceForConversion;
  // The shell's modal state. The empty state's download-or-install button opens the model library
  // on it, at its start, whoever hosts the page.
  ModalPresentationState* modal = nullptr;
  // The same button for a host without the modal state at hand.
  std::function<void()> openModelLibrary;
};

class VoicesWorkspaceView final : public WorkspacePage {
  Q_OBJECT

 public:
  VoicesWorkspaceView(core::AppViewModel& viewModel, VoiceLibraryPageInputs inputs,
                      VoiceScreenEnvironment environment = {}, QWidget* parent = nullptr);
  ~VoicesWorkspaceView() override;

  const VoiceLibraryPageInputs& inputs() const { return inputs_; }
  VoiceLibraryPageSetting setting() const;
  const VoiceLibraryFilters& filters() const { return filters_; }
  VoiceLibraryFilters& mutableFilters() { return filters_; }
  // After a change of the filters from outside the bar.
  void filtersDidChange();

  // The render state drawn now, and how many times the query ran.
  const VoiceLibraryRenderState& shownRenderState() const { return shown_; }
  int renderStateBuildCount() const { return builds_; }
  const VoiceLibraryRenderCache& renderCache() const { return cache_; }
  std::uint64_t renderStateSignature() const;
  VoiceLibraryRenderState renderState();

  VoicesWorkspaceControlsBar& controlsBar() const { return *bar_; }
  QScrollArea& scrollArea() const { return *scroll_; }
  QList<VoiceLibraryCard*> cards() const { return cards_; }
  VoiceLibraryCard* card(const QString& voiceID) const;
  int gridColumnCount() const { return columns_; }
  QWidget* emptyStatePanel() const { return emptyState_; }

  // The page's actions.
  void selectVoice(const core::VoiceAsset& voice);
  void commitVoiceSelection(const core::VoiceAsset& voice);
  void togglePreview(const core::VoiceAsset& voice);
  void toggleFavorite(const QString& voiceID);
  void beginEditing(const core::VoiceAsset& voice);
  void saveVoiceEdits(const core::VoiceAsset& voice);
  void requestDelete(const core::VoiceAsset& voice);
  void confirmDelete(const QString& voiceID);
  void resetFilterSelections();
  void clearFilters();
  void resetOverlayFilters();
  std::optional<QString> defaultOverlayLanguageFilter();
  void showNewVoiceChooser(bool showing);
  void showFactoryVoiceStudio(bool showing);

  // The open sheets (null while closed).
  QDialog* openSheet() const { return sheet_; }
  const std::optional<core::VoiceAsset>& editingVoice() const { return editingVoice_; }
  const std::optional<core::VoiceAsset>& pendingDeleteVoice() const { return pendingDelete_; }
  const std::optional<core::VoiceAsset>& pendingUseClonedVoice() const { return pendingUseCloned_; }
  VoiceEditDraft& editDraft() { return draft_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  VoiceLibrarySources sources();
  bool draws() const;
  // The change handlers: the cached state when its signature matches, else a fresh one stored.
  void inputsDidChange();
  void storeFresh();
  void present(const VoiceLibraryRenderState& render, std::uint64_t signature);
  void rebuildGrid();
  void placeCards();
  void updateCardFacts();
  VoiceCardFacts factsFor(const core::VoiceAsset& voice) const;
  void refreshBar();
  void syncSheets();
  void closeSheet();
  void readFavorites();

  core::AppViewModel& viewModel_;
  core::VoiceLibraryWorkspaceModel& voiceLibrary_;
  VoiceLibraryPageInputs inputs_;
  VoiceScreenEnvironment environment_;
  VoiceLibraryFilters filters_;
  VoiceEditDraft draft_;
  std::optional<core::VoiceAsset> editingVoice_;
  std::optional<core::VoiceAsset> pendingDelete_;
  std::optional<core::VoiceAsset> pendingUseCloned_;
  bool showingNewVoiceChooser_ = false;
  bool showingFactoryVoiceStudio_ = false;
  VoiceLibraryRenderCache cache_;
  VoiceLibraryRenderState shown_;
  std::optional<std::uint64_t> shownSignature_;
  int builds_ = 0;
  int columns_ = 1;

  QWidget* content_;
  VoicesWorkspaceControlsBar* bar_;
  QScrollArea* scroll_;
  QWidget* gridHost_;
  QGridLayout* grid_;
  QWidget* emptyState_ = nullptr;
  QList<VoiceLibraryCard*> cards_;
  QPointer<QDialog> sheet_;
  QString sheetKind_;
};

}  // namespace ondara::app
