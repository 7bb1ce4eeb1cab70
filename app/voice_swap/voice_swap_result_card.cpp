/*
 * Lays out the latest result: a panel with playback and export side by side, and a caption below
 * when there is one. Both buttons start from the same look function, which keeps their height,
 * shape and text alike, and both reach the outside through the view's services.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"
#include "app/voice_swap/voice_swap_look.hpp"
#include "app/voice_swap/voice_swap_playback_buttons.hpp"
#include "app/voice_swap/voice_swap_workspace_view.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {

// Call it only while the state holds a last conversion: lastVoiceSwap is dereferenced for the
// caption without a test.
QWidget* VoiceSwapWorkspaceView::resultCard(QWidget* parent) {
  auto* host = new QWidget(parent);
  host->setObjectName(QStringLiteral("resultCard"));
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);
  auto* panel = new SwapPanel(20, withOpacity(Qt::white, currentSchemeIsLight() ? 0.5 : 0.03),
                              withOpacity(currentInk(), 0.06), host);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(14);
  // The test is passed on as it is; if the service is empty, the button reads as not playing.
  auto* play = new VoiceSwapResultPlaybackButton(
      services_.isPlayingLatestVoiceSwapResult,
      [this] {
        if (services_.toggleLatestVoiceSwapResultPlayback)
          services_.toggleLatestVoiceSwapResultPlayback();
      },
      panel);
  play->setObjectName(QStringLiteral("resultPlayback"));
  // Both buttons expand with a stretch of 1, so they share the panel's width equally.
  play->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(play, 1);
  // Asks for the resting look, so playback never changes the export button. Symbol, text, fill and
  // outline are then replaced, while height, corners, fonts and foreground stay shared.
  SymbolButtonLook exportLook = VoiceSwapResultPlaybackButton::lookFor(false);
  exportLook.symbol = QStringLiteral("square.and.arrow.down");
  exportLook.text = localizedString(QStringLiteral("voice_swap.action.export_audio"));
  exportLook.fill = withOpacity(currentAccentColor(), 0.08);
  exportLook.outline = withOpacity(currentAccentColor(), 0.4);
  exportLook.spacing = 10;
  exportLook.symbolPoints = 14;
  auto* exportButton = new SymbolButton(
      exportLook,
      [this] {
        if (services_.exportCurrentAudio) services_.exportCurrentAudio();
      },
      panel, HoverEffectStyle{OndaraHoverShape::rounded(14), 0.035, 0.1, 1.0, 0.12});
  exportButton->setObjectName(QStringLiteral("exportResult"));
  exportButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(exportButton, 1);
  column->addWidget(panel);
  // Without a caption no label is added, so the column's spacing of 18 leaves no gap under the
  // panel.
  if (const auto caption = voiceSwapResultCaption(*viewModel_.state().lastVoiceSwap,
                                                  viewModel_.state().voiceAssets)) {
    column->addWidget(
        swapText(*caption, 13, QFont::DemiBold, tones::mutedText(currentColorScheme()), host,
                 QStringLiteral("resultCaption")),
        0, Qt::AlignHCenter);
  }
  return host;
}

}  // namespace ondara::app
