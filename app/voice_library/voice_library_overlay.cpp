#include "app/voice_library/voice_library_overlay.hpp"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_kit/modal_controls.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/ui_kit/theme.hpp"
#include "app/voice_library/logic/voice_library_overlay_header.hpp"
#include "app/voice_library/voice_library_sources.hpp"
#include "core/diagnostics/diagnostics_log.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/view_model_parts.hpp"

namespace ondara::app {
namespace {

// The shell's entry contexts and the core's list the same cases in the same order.
core::VoiceLibraryEntryContext coreContext(VoiceLibraryEntryContext context) {
  return static_cast<core::VoiceLibraryEntryContext>(static_cast<int>(context));
}

}  // namespace

VoiceLibraryOverlay::VoiceLibraryOverlay(VoiceLibraryEntryContext entryContext,
                                         core::AppViewModel& viewModel, Actions actions,
                                         QWidget* parent, VoiceScreenEnvironment environment)
    : QWidget(parent),
      entryContext_(entryContext),
      viewModel_(viewModel),
      shared_(core::viewModelPart<core::AppViewModelBase>(viewModel)),
      actions_(std::move(actions)) {
  setObjectName(QStringLiteral("VoiceLibraryOverlay"));
  setMinimumSize(1100, 780);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* card = new AppModalCard(1100, 780, this);
  outer->addWidget(card);
  auto* column = qobject_cast<QVBoxLayout*>(card->layout());
  column->setContentsMargins(20, 14, 20, 18);
  column->setSpacing(12);
  auto* header = new QHBoxLayout();
  header->setSpacing(18);
  auto* texts = new QHBoxLayout();
  texts->setSpacing(10);
  title_ = plainTextLabel(QString(), card, false);
  title_->setObjectName(QStringLiteral("overlayTitle"));
  // The platform has no rounded design of the system font: the title keeps the system design.
  title_->setFont(kitFont(title_->font(), 22, QFont::Bold));
  texts->addWidget(title_, 0, Qt::AlignTop);
  subtitle_ = plainTextLabel(QString(), card, false);
  subtitle_->setObjectName(QStringLiteral("overlaySubtitle"));
  subtitle_->setFont(kitFont(subtitle_->font(), 12, QFont::Medium));
  texts->addWidget(subtitle_, 0, Qt::AlignTop);
  // Qt's box layouts ignore Qt::AlignBaseline: both labels sit at the row's top and the
  // subtitle moves down until its first baseline is the title's.
  const int baselineGap =
      QFontMetrics(title_->font()).ascent() - QFontMetrics(subtitle_->font()).ascent();
  subtitle_->setContentsMargins(0, std::max(0, baselineGap), 0, 0);
  header->addLayout(texts);
  // At least 20 before the dismiss control, with the row's 18 on both sides of it: a spacer
  // takes no spacing of its own, so it gives the row's spacing once more.
  header->addStretch(1);
  header->addSpacing(20 + 18);
  header->addWidget(new AppModalDismissControl([this] { closeOverlay(); }, card), 0, Qt::AlignTop);
  column->addLayout(header);
  auto* divider = new QFrame(card);
  divider->setObjectName(QStringLiteral("overlayDivider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);
  // The header's inks follow the appearance.
  const auto paintHeader = [this, divider] {
    const ColorScheme scheme = AppearanceContext::shared().scheme();
    setTextColor(*title_, tones::strongText(scheme));
    setTextColor(*subtitle_, tones::secondaryText(scheme));
    divider->setStyleSheet(
        QStringLiteral("background: %1;")
            .arg(styleSheetColor(withOpacity(adaptiveForegroundColor(scheme), 0.06))));
  };
  paintHeader();
  connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, paintHeader);

  VoiceLibraryPageInputs inputs;
  inputs.useVoiceInSpeech = actions_.useVoiceInSpeech;
  inputs.embeddedInOverlay = true;
  inputs.overlaySourceFilter = overlaySourceFilter(coreContext(entryContext));
  inputs.overlaySelectionContext = overlaySelectionContext(coreContext(entryContext));
  inputs.openVoiceDesign = actions_.openVoiceDesign;
  inputs.openVoiceClone = actions_.openVoiceClone;
  inputs.selectVoiceForSpeechRole = actions_.selectVoiceForSpeechRole;
  inputs.selectVoiceForConversion = actions_.selectVoiceForConversion;
  inputs.modal = actions_.modal;
  inputs.openModelLibrary = actions_.openModelLibrary;
  page_ = new VoicesWorkspaceView(viewModel_, std::move(inputs), environment, card);
  page_->setActive(true);
  column->addWidget(page_, 1);

  connect(&shared_, &core::AppViewModelBase::stateChanged, this, [this] { refreshHeader(); });
  refreshHeader();
}

void VoiceLibraryOverlay::closeOverlay() {
  if (actions_.close) actions_.close();
}

QString VoiceLibraryOverlay::title() const { return title_->text(); }
QString VoiceLibraryOverlay::subtitle() const { return subtitle_->text(); }

// Every publish of the view model computes (and logs) the header anew.
void VoiceLibraryOverlay::refreshHeader() {
  const double startedAt = core::RuntimeDiagnosticsLogger::absoluteTime();
  const VoiceLibraryOverlayHeaderSources sources = voiceLibraryOverlayHeaderSources(viewModel_);
  const VoiceLibraryOverlayHeader header =
      voiceLibraryOverlayHeader(coreContext(entryContext_), sources);
  logOverlaySubtitle(header, sources.voiceAssetsTotal, startedAt);
  title_->setText(localizedString(header.titleKey));
  subtitle_->setText(header.subtitle);
  subtitle_->setVisible(!header.subtitle.isEmpty());
}

}  // namespace ondara::app
