#include "app/transcribe/transcript_clip_modification_sheet.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

QString modeName(TranscriptClipModificationMode mode) {
  switch (mode) {
    case TranscriptClipModificationMode::text:
      return QStringLiteral("text");
    case TranscriptClipModificationMode::regenerate:
      return QStringLiteral("regenerate");
    case TranscriptClipModificationMode::rerecord:
      break;
  }
  return QStringLiteral("rerecord");
}

}  // namespace

TranscriptClipModificationSheet::TranscriptClipModificationSheet(core::AppViewModel&,
                                                                 TranscribeWorkspaceDraftStore&,
                                                                 Inputs inputs, QWidget* parent)
    : QFrame(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("transcribe.clipSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  layout->addWidget(plainTextLabel(
      QStringLiteral("#%1  %2").arg(inputs_.segment.id).arg(modeName(inputs_.selectedMode)), this));
  layout->addWidget(plainTextLabel(inputs_.textDraft, this));
  if (inputs_.recordedAudioURL)
    layout->addWidget(plainTextLabel(inputs_.recordedAudioURL->fileName(), this));
  auto* done = new QPushButton(localizedString(QStringLiteral("transcribe.action.cancel")), this);
  done->setObjectName(QStringLiteral("transcribe.clipSheet.close"));
  connect(done, &QPushButton::clicked, this, [this] { close(); });
  layout->addWidget(done);
}

void TranscriptClipModificationSheet::close() {
  if (inputs_.dismiss) inputs_.dismiss();
}

}  // namespace ondara::app
