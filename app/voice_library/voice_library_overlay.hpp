#pragma once
// The modal form of the voice library: a header (title and subtitle by entry context, a close
// control) over the library page in overlay mode. The header is computed, and its subtitle
// logged, at every publish of the view model.

#include <QWidget>
#include <functional>
#include <optional>

#include "app/shell/modal_state.hpp"
#include "app/voice_library/voices_workspace_view.hpp"
#include "core/viewmodel/voice_library/voice_library_query.hpp"

class QLabel;

namespace ondara::core {
class AppViewModel;
class AppViewModelBase;
}  // namespace ondara::core

namespace ondara::app {

class VoiceLibraryOverlay final : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void()> close;
    std::function<void(const QString& voiceID, bool flag)> useVoiceInSpeech;
    std::function<void()> openVoiceDesign;
    std::function<void()> openVoiceClone;
    std::function<void(const QString& voiceID)> selectVoiceForSpeechRole;
    std::function<void(const QString& voiceID)> selectVoiceForConversion;
    // The shell's modal state, on which the empty state's download-or-install button opens the
    // model library.
    ModalPresentationState* modal = nullptr;
    // The same button for a host without the modal state at hand.
    std::function<void()> openModelLibrary;
  };

  VoiceLibraryOverlay(VoiceLibraryEntryContext entryContext, core::AppViewModel& viewModel,
                      Actions actions, QWidget* parent = nullptr,
                      VoiceScreenEnvironment environment = {});

  VoiceLibraryEntryContext entryContext() const { return entryContext_; }
  const Actions& actions() const { return actions_; }
  QString title() const;
  QString subtitle() const;
  VoicesWorkspaceView& page() const { return *page_; }
  void closeOverlay();

 private:
  void refreshHeader();

  VoiceLibraryEntryContext entryContext_;
  core::AppViewModel& viewModel_;
  core::AppViewModelBase& shared_;
  Actions actions_;
  VoicesWorkspaceView* page_;
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace ondara::app
