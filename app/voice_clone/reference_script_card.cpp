// The reference-script card's header of the clone screen: the title, the required badge and the
// transcript fill button, offered for the languages the recognition model declares.
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <cmath>
#include <numbers>

#include "app/ui_kit/continuous_surface.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "core/support/clock.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"

namespace ondara::app {

namespace {

// Three bars rising and falling out of step while a transcription runs, redrawn by the screen.
class ThreeBarIndicator final : public QWidget {
 public:
  // Holds the clock by reference, so the clock must outlive the widget. There is no timer here: a
  // bar moves only when something calls for a repaint.
  ThreeBarIndicator(core::Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    setFixedSize(14, 14);
    // Lets the pointer through to the button the indicator lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    repaintOnLookChange(*this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Seconds since 1 January 2001.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // The phase comes from wall time alone, with no counter kept between paints, so skipped or
    // extra repaints don't change the speed.
    const double t = static_cast<double>(reference.msecsTo(clock_.wallNow())) / 1000.0;
    for (int i = 0; i < 3; ++i) {
      // The sine keeps each height between 7 and 13, inside the 14 frame. One cycle takes 2π /
      // 5.8, about 1.08 seconds, and each bar runs 0.17 of a cycle ahead of the one before. At t =
      // 0 the heights are 10, about 12.6 and about 12.5.
      const double height = 7 + 3 * (1 + std::sin(5.8 * t + 2 * std::numbers::pi * 0.17 * i));
      // The three bars and their gaps (12.5) centred in the 14-wide frame.
      const double x = (14 - 12.5) / 2 + i * 5.0;
      // Bars start at x 0.75, 5.75 and 10.75, and the last ends at 13.25. The y offset centres
      // each one, so it grows up and down equally.
      painter.fillPath(continuousRoundedRect(QRectF(x, (14 - height) / 2, 2.5, height), 1.5),
                       currentAccentColor());
    }
  }

 private:
  core::Clock& clock_;
};

}  // namespace

// Builds the row for the state at the time of the call. Colours can be worked out again later
// through the look functions, but the presence of the fill button and its resting or transcribing
// form are fixed here, so a change of language or of the filling state needs a new header.
QWidget* VoiceCloneWorkspaceView::scriptHeader(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_clone.section.reference_script")), 15, QFont::Bold,
      [] { return currentInk(); }, row));
  auto* badge = kitTextLabel(localizedString(QStringLiteral("voice_clone.info.required")), 10,
                             QFont::Bold, system_colors::red(), row);
  badge->setObjectName(QStringLiteral("requiredBadge"));
  // A capsule in the appearance's red, a little stronger in the dark appearance.
  setContinuousSurface(*badge, kCapsuleRadius, [](const QWidget&) {
    const QColor red = system_colors::red();
    return SurfaceColors{withOpacity(red, currentSchemeIsLight() ? 0.10 : 0.16),
                         withOpacity(red, currentSchemeIsLight() ? 0.25 : 0.35)};
  });
  setLookStyleSheet(*badge, [] {
    return QStringLiteral("QLabel { border: 1px solid transparent; color: %1; padding: 1px 7px; }")
        .arg(styleSheetColor(system_colors::red()));
  });
  layout->addWidget(badge);
  layout->addStretch(1);
  // For a language without transcript fill the button is left out entirely, not shown disabled.
  if (offersVoiceCloneTranscriptFill(state.voiceCloneLanguage)) {
    const bool filling = state.isAutoFillingVoiceCloneTranscript;
    // Captures copies only, because the function is also handed to followButtonLook and must not
    // depend on this method's locals. Colours are read inside it, so each call gives those of the
    // current appearance.
    const auto buttonLook = [filling, font = row->font()] {
      SymbolButtonLook look;
      look.symbol = filling ? QString() : QStringLiteral("text.badge.plus");
      look.text = localizedString(filling ? QStringLiteral("voice_clone.action.transcribing")
                                          : QStringLiteral("voice_clone.action.fill_script"));
      look.foreground = filling ? currentAccentColor() : currentInk();
      // At rest the symbol is in the accent, the text in ink.
      if (!filling) look.symbolColor = currentAccentColor();
      look.fill = filling ? AppearanceContext::shared().themePalette().accentSoft
                          : withOpacity(currentInk(), 0.04);
      look.outline = filling ? currentAccentColor() : withOpacity(currentInk(), 0.08);
      look.shape = OndaraHoverShape::rounded(10);
      look.fontPoints = 12;
      // The label gives neither symbol nor text a weight.
      look.symbolWeight = QFont::Normal;
      if (filling) {
        // The indicator and the text are laid out inside the button, on its background.
        look.accessibleName = look.text;
        const QFont shown = kitFont(font, look.fontPoints, look.weight);
        // The text is about to be cleared, so the width it needs is reserved by hand. The 34
        // covers the 14 wide indicator and the gap of 6, with some to spare. A caption 80 wide
        // with an inset of 12 gives 80 + 34 + 24 = 138.
        look.minimumWidth = QFontMetrics(shown).horizontalAdvance(look.text) + 34 +
                            2 * look.horizontalInset;
        // Cleared last, after the accessible name and the width have been taken from it. Left in
        // place, the button's own text would be there as well as the caption laid over it.
        look.text.clear();
      }
      return look;
    };
    const SymbolButtonLook look = buttonLook();
    auto* button = new SymbolButton(
        look, [this] { fillScript(); }, row,
        HoverEffectStyle{OndaraHoverShape::rounded(10), 0.035, 0.1, 1, 0.12});
    voice_clone_parts::followButtonLook(*button, buttonLook);
    button->setObjectName(QStringLiteral("fillScript"));
    // Needs a sample to transcribe, and neither a recording nor another transcription under way.
    button->setEnabled(currentSample().audioURL && !state.isRecordingVoiceClone && !filling);
    if (filling) {
      // The layout uses the same insets as the look, and the stretches at both ends keep the
      // indicator and caption together in the middle.
      auto* face = new QHBoxLayout(button);
      face->setContentsMargins(look.horizontalInset, look.verticalInset, look.horizontalInset,
                               look.verticalInset);
      face->setSpacing(6);
      face->addStretch(1);
      auto* indicator = new ThreeBarIndicator(*environment_.clock, button);
      indicator->setObjectName(QStringLiteral("fillIndicator"));
      // The button is the indicator's parent and owns it; indicator_ is set only on this branch.
      indicator_ = indicator;
      face->addWidget(indicator);
      auto* caption = voice_clone_parts::lookTextLabel(
          localizedString(QStringLiteral("voice_clone.action.transcribing")), 12, QFont::Bold,
          [] { return currentAccentColor(); }, button);
      caption->setObjectName(QStringLiteral("fillScriptCaption"));
      caption->setAttribute(Qt::WA_TransparentForMouseEvents);
      face->addWidget(caption);
      face->addStretch(1);
    }
    QWidget* fill = button;
    layout->addWidget(fill);
  }
  return row;
}

// Reads the sample at the time of the press, so it works on the current audio and not on what was
// there when the header was built. Without audio it does nothing.
void VoiceCloneWorkspaceView::fillScript() {
  const std::optional<QUrl> url = currentSample().audioURL;
  if (!url) return;
  // Upload mode passes true. Other modes pass no value instead of false, which leaves the
  // preference unstated.
  const std::optional<bool> prefersUploaded =
      inputMode_ == VoiceCloneInputMode::upload ? std::optional<bool>(true) : std::nullopt;
  startDetached(viewModel_.autofillVoiceCloneReferenceTextFromAudio(*url, prefersUploaded));
}

}  // namespace ondara::app
