/*
 * Decides how each playback button looks while playing and at rest, and feeds that choice to one
 * shared base button. The base keeps a test and a function from the test's answer to a look; its
 * constructor and refresh() both run the pair, so a derived button adds just its look function and
 * hover effect. Nothing here watches the player: a change of state shows once refresh() is called.
 * Texts and colours are looked up anew each time a look is made.
 */
#include "app/voice_swap/voice_swap_playback_buttons.hpp"

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_common/symbol_button.hpp"

namespace ondara::app {

// The symbol and text name what a press will do, so a playing button shows pause. The fill depends
// on the scheme alone; playing is marked by the accent foreground and a stronger outline, in the
// light scheme 0.24 against 0.10 at rest.
SymbolButtonLook swapPlayLook(bool playing, const QString& playKey, const QString& pauseKey) {
  SymbolButtonLook look;
  look.symbol = playing ? QStringLiteral("pause.circle.fill") : QStringLiteral("play.circle.fill");
  look.text = localizedString(playing ? pauseKey : playKey);
  look.foreground = playing ? currentAccentColor()
                            : (currentSchemeIsLight() ? withOpacity(Qt::black, 0.86)
                                                      : withOpacity(currentInk(), 0.96));
  look.fill = withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.05 : 0.08);
  look.outline =
      withOpacity(currentAccentColor(),
                  currentSchemeIsLight() ? (playing ? 0.24 : 0.10) : (playing ? 0.34 : 0.14));
  look.shape = OndaraHoverShape::rounded(14);
  look.fontPoints = 14;
  look.weight = QFont::DemiBold;
  look.symbolPoints = 16;
  look.symbolWeight = QFont::DemiBold;
  look.spacing = 9;
  look.minimumWidth = 192;
  look.minimumHeight = 44;
  return look;
}

SymbolButtonLook swapPlayCircleLook(bool playing, int side, double symbolPoints,
                                    QFont::Weight weight, const QString& playKey,
                                    const QString& pauseKey) {
  SymbolButtonLook look =
      circleSymbolLook(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), weight,
                       Qt::white, currentAccentColor(), side);
  look.symbolPoints = symbolPoints;
  // The circle shows no text, so the action's name reaches assistive technology through this field
  // alone.
  look.accessibleName = localizedString(playing ? pauseKey : playKey);
  return look;
}

}  // namespace ondara::app

namespace ondara::app {
namespace {

// Calling an empty std::function throws, so an empty test counts as not playing. This is a free
// function because the base button needs the answer before isPlaying_ exists.
bool playsNow(const std::function<bool()>& isPlaying) { return isPlaying && isPlaying(); }

}  // namespace

// The base is initialised first, so the test and `lookFor` are called as parameters while they are
// still full, and only then moved into the members. `lookFor` is called unchecked here and in
// refresh(), so it must not be empty.
VoiceSwapPlaybackButton::VoiceSwapPlaybackButton(std::function<bool()> isPlaying, LookFor lookFor,
                                                 std::function<void()> action, QWidget* parent,
                                                 HoverEffectStyle hover)
    : SymbolButton(lookFor(playsNow(isPlaying)), std::move(action), parent, hover),
      isPlaying_(std::move(isPlaying)),
      lookFor_(std::move(lookFor)) {}

void VoiceSwapPlaybackButton::refresh() { setLook(lookFor_(isPlaying())); }

VoiceSwapSourcePlaybackButton::VoiceSwapSourcePlaybackButton(std::function<bool()> isPlaying,
                                                             std::function<void()> action,
                                                             QWidget* parent)
    : VoiceSwapPlaybackButton(
          std::move(isPlaying),
          [](bool playing) {
            // The look function captures nothing, as it first runs inside the base constructor,
            // before this class's own part exists.
            return swapPlayLook(playing, QStringLiteral("voice_swap.action.play_audio"),
                                QStringLiteral("voice_swap.action.pause_audio"));
          },
          std::move(action), parent,
          HoverEffectStyle{OndaraHoverShape::rounded(14), 0.025, 0, 1.0, 0}) {}

// Starts from the source button's look and keeps its symbol, text, shape and fonts. The foreground
// and fill are then the same in both states, so besides symbol and text only the outline tells
// them apart: accent while playing, faint ink at rest.
SymbolButtonLook VoiceSwapResultPlaybackButton::lookFor(bool playing) {
  SymbolButtonLook look = swapPlayLook(playing, QStringLiteral("voice_swap.action.play_result"),
                                       QStringLiteral("voice_swap.action.pause_result"));
  look.foreground = withOpacity(currentInk(), 0.95);
  look.fill = withOpacity(currentInk(), 0.05);
  look.outline = playing ? withOpacity(currentAccentColor(), currentSchemeIsLight() ? 0.3 : 0.42)
                         : withOpacity(currentInk(), 0.08);
  // Full width of its half and at least 48 high; no least width, so it shrinks in a narrow column.
  look.minimumWidth = 0;
  look.minimumHeight = 48;
  look.spacing = 10;
  look.symbolPoints = 14;
  return look;
}

// `lookFor` can be passed before the object exists because it is static.
VoiceSwapResultPlaybackButton::VoiceSwapResultPlaybackButton(std::function<bool()> isPlaying,
                                                             std::function<void()> action,
                                                             QWidget* parent)
    : VoiceSwapPlaybackButton(
          std::move(isPlaying), &VoiceSwapResultPlaybackButton::lookFor, std::move(action), parent,
          HoverEffectStyle{OndaraHoverShape::rounded(14), 0.035, 0.1, 1.0, 0.12}) {}

VoiceSwapTargetVoicePreviewButton::VoiceSwapTargetVoicePreviewButton(
    std::function<bool()> isPlaying, std::function<void()> action, QWidget* parent)
    : VoiceSwapPlaybackButton(
          std::move(isPlaying),
          [](bool playing) {
            return swapPlayCircleLook(playing, 36, 13, QFont::DemiBold,
                                      QStringLiteral("voice_swap.action.play_audio"),
                                      QStringLiteral("voice_swap.action.pause_audio"));
          },
          std::move(action), parent, circleHover()) {}

RecentVoiceSwapPlaybackButton::RecentVoiceSwapPlaybackButton(std::function<bool()> isPlaying,
                                                             std::function<void()> action,
                                                             QWidget* parent)
    : VoiceSwapPlaybackButton(
          std::move(isPlaying),
          [](bool playing) {
            // Same circle as the target preview with a smaller side and symbol; the bold weight
            // applies to the symbol, as there is no text.
            return swapPlayCircleLook(playing, 28, 10, QFont::Bold,
                                      QStringLiteral("voice_swap.action.play_result"),
                                      QStringLiteral("voice_swap.action.pause_result"));
          },
          std::move(action), parent,
          HoverEffectStyle{OndaraHoverShape::circle(), 0.04, 0.12, 1.0, 0.12}) {}

}  // namespace ondara::app
