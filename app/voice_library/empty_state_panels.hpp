#pragma once
// The voice library's empty-state panel: an icon in a tinted circle, a title, a message and the
// row of buttons that lead out of the emptiness.

#include <QFrame>
#include <functional>

#include "app/voice_library/logic/voice_library_empty_state.hpp"

namespace ondara::app {

class VoiceLibraryEmptyStatePanel final : public QFrame {
  Q_OBJECT

 public:
  // The action run by each kind of button; an empty function does nothing.
  using Actions = std::function<void(EmptyStateButton)>;
  VoiceLibraryEmptyStatePanel(EmptyStatePanelContent content, Actions actions,
                              QWidget* parent = nullptr);

  const EmptyStatePanelContent& content() const { return content_; }

 private:
  EmptyStatePanelContent content_;
};

}  // namespace ondara::app
