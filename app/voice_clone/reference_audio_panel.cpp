// The reference-audio card of the clone screen: the input-mode picker, the sample panel of the
// chosen source (upload prompt, microphone recorder, system-audio recorder, or the finished
// sample's row) and the duration guidance under it.
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/logic/reading_texts.hpp"
#include "app/voice_clone/reference_playback_button.hpp"
#include "app/voice_clone/streaming_waveform.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"

namespace ondara::app {

namespace {

// The sample panel's background: dashed while it is the empty upload prompt.
class SamplePanel final : public QFrame {
 public:
  SamplePanel(bool dashed, QWidget* parent) : QFrame(parent), dashed_(dashed) {
    setObjectName(QStringLiteral("samplePanel"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(withOpacity(currentInk(), 0.025));
    QPen pen(dashed_ ? withOpacity(currentAccentColor(), 0.5) : withOpacity(currentInk(), 0.08), 1);
    if (dashed_) pen.setDashPattern({4, 4});
    painter.setPen(pen);
    painter.drawRoundedRect(area, 14, 14);
  }

 private:
  bool dashed_;
};

SymbolButtonLook circleLook(const QString& symbol) {
  SymbolButtonLook look;
  look.symbol = symbol;
  look.foreground = Qt::white;
  look.fill = currentAccentColor();
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::circle();
  look.symbolPoints = 24;
  look.fixedSide = 76;
  return look;
}

}  // namespace

QWidget* VoiceCloneWorkspaceView::referenceAudioCard(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  auto* frame = voice_clone_parts::card(parent, QStringLiteral("referenceAudioCard"));
  auto* column = qobject_cast<QVBoxLayout*>(frame->layout());
  auto* header = new QHBoxLayout();
  header->addWidget(
      kitTextLabel(localizedString(QStringLiteral("voice_clone.section.reference_audio")), 15,
                   QFont::Bold, currentInk(), frame));
  header->addStretch(1);
  auto* picker = new QWidget(frame);
  picker->setFixedWidth(390);
  auto* segments = new QHBoxLayout(picker);
  segments->setContentsMargins(0, 0, 0, 0);
  segments->setSpacing(0);
  const QString keys[] = {QStringLiteral("voice_clone.input_mode.upload"),
                          QStringLiteral("voice_clone.input_mode.record"),
                          QStringLiteral("voice_clone.input_mode.system_audio")};
  int index = 0;
  for (const VoiceCloneInputMode mode : kVoiceCloneInputModes) {
    const bool selected = mode == inputMode_;
    SymbolButtonLook look;
    look.text = localizedString(keys[index++]);
    look.foreground = selected ? QColor(Qt::white) : withOpacity(currentInk(), 0.82);
    look.fill = selected ? currentAccentColor() : QColor(Qt::transparent);
    look.outline = Qt::transparent;
    look.shape = OndaraHoverShape::rounded(10);
    look.fontPoints = 12;
    auto* segment = new SymbolButton(
        look, [this, mode] { selectInputMode(mode); }, picker);
    segment->setObjectName(QStringLiteral("mode:") + rawValue(mode));
    segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The source cannot change while it records.
    segment->setEnabled(!state.isRecordingVoiceClone);
    segments->addWidget(segment, 1);
  }
  header->addWidget(picker);
  column->addLayout(header);
  column->addWidget(samplePanel(frame));
  column->addWidget(guidanceRow(frame));
  return frame;
}

QWidget* VoiceCloneWorkspaceView::samplePanel(QWidget* parent) {
  const core::SidecarDisplayState& state = viewModel_.state();
  const bool emptyUpload =
      inputMode_ == VoiceCloneInputMode::upload && !state.voiceCloneUploadedAudioURL;
  auto* panel = new SamplePanel(emptyUpload, parent);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(12);
  switch (inputMode_) {
    case VoiceCloneInputMode::upload: {
      if (!state.voiceCloneUploadedAudioURL) {
        SymbolButtonLook look;
        look.symbol = QStringLiteral("arrow.up.circle");
        look.text = localizedString(QStringLiteral("voice_clone.upload.prompt"));
        look.foreground = currentAccentColor();
        look.fill = Qt::transparent;
        look.outline = Qt::transparent;
        look.minimumHeight = 120;
        look.fontPoints = 14;
        look.symbolPoints = 22;
        auto* choose = new SymbolButton(
            look, [this] { startDetached(viewModel_.chooseVoiceCloneReferenceAudio()); }, panel);
        choose->setObjectName(QStringLiteral("chooseUpload"));
        choose->setToolTip(localizedString(QStringLiteral("voice_clone.upload.click_anywhere")));
        column->addWidget(choose);
        auto* hint =
            kitTextLabel(localizedString(QStringLiteral("voice_clone.upload.click_anywhere")), 12,
                         QFont::Medium, currentMutedText(), panel);
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
      } else {
        const QUrl url = *state.voiceCloneUploadedAudioURL;
        column->addWidget(fileRow(
            url, QFileInfo(url.toLocalFile()).fileName(),
            localizedString(QStringLiteral("voice_clone.status.audio_ready")),
            [this] { viewModel_.deleteVoiceCloneUploadedAudio(); }, panel));
      }
      break;
    }
    case VoiceCloneInputMode::record: {
      auto* reading = new QFrame(panel);
      reading->setObjectName(QStringLiteral("readingPanel"));
      reading->setStyleSheet(
          QStringLiteral("QFrame#readingPanel { background: %1; border-radius: 12px; }")
              .arg(styleSheetColor(withOpacity(currentInk(), 0.03))));
      auto* readingColumn = new QVBoxLayout(reading);
      readingColumn->setContentsMargins(12, 10, 12, 10);
      const std::optional<QString> suggestion = suggestedReadingText(state.voiceCloneLanguage);
      auto* title = kitTextLabel(
          localizedString(suggestion ? QStringLiteral("voice_clone.record.read_this_text")
                                     : QStringLiteral("voice_clone.record.enter_and_read_text")),
          12, QFont::Bold, currentMutedText(), reading);
      title->setObjectName(QStringLiteral("readingTitle"));
      readingColumn->addWidget(title);
      auto* text = kitTextLabel(
          suggestion ? QLatin1Char('"') + *suggestion + QLatin1Char('"')
                     : localizedString(QStringLiteral("voice_clone.record.custom_text_help")),
          13, QFont::Medium, currentInk(), reading, true);
      text->setObjectName(QStringLiteral("readingText"));
      if (suggestion) {
        QFont font = text->font();
        font.setItalic(true);
        text->setFont(font);
        text->setAlignment(Qt::AlignCenter);
      }
      readingColumn->addWidget(text);
      column->addWidget(reading);
      column->addWidget(recorder(panel, false));
      break;
    }
    case VoiceCloneInputMode::systemAudio: {
      column->addWidget(recorder(panel, true));
      auto* hint =
          kitTextLabel(localizedString(QStringLiteral("voice_clone.system_audio.capture_hint")), 12,
                       QFont::Medium, currentMutedText(), panel, true);
      hint->setAlignment(Qt::AlignCenter);
      column->addWidget(hint);
      break;
    }
  }
  return panel;
}

QWidget* VoiceCloneWorkspaceView::recorder(QWidget* parent, bool systemAudio) {
  const core::SidecarDisplayState& state = viewModel_.state();
  auto* host = new QWidget(parent);
  host->setMinimumHeight(112);
  auto* stack = new QGridLayout(host);
  stack->setContentsMargins(0, 0, 0, 0);
  auto* bars =
      new VoiceCloneStreamingWaveform(currentAccentColor(), viewModel_.voiceCloneRecordingMeter(),
                                      state.isRecordingVoiceClone, 75, 2.4, host);
  bars->setFixedHeight(92);
  stack->addWidget(bars, 0, 0, Qt::AlignVCenter);
  const std::optional<QUrl> take =
      systemAudio ? state.voiceCloneSystemAudioURL : state.voiceCloneReferenceAudioURL;
  auto* front = new QWidget(host);
  auto* column = new QVBoxLayout(front);
  column->setSpacing(8);
  if (state.isRecordingVoiceClone) {
    auto* stop = new SymbolButton(
        circleLook(QStringLiteral("stop.fill")),
        [this] { startDetached(viewModel_.stopVoiceCloneRecording()); }, front);
    stop->setObjectName(QStringLiteral("stopRecording"));
    column->addWidget(stop, 0, Qt::AlignHCenter);
    elapsed_ = kitTextLabel(QString(), 12, QFont::Medium, currentMutedText(), front);
    elapsed_->setObjectName(QStringLiteral("elapsedLabel"));
    column->addWidget(elapsed_, 0, Qt::AlignHCenter);
  } else if (!take) {
    auto* start = new SymbolButton(
        circleLook(systemAudio ? QStringLiteral("desktopcomputer") : QStringLiteral("mic.fill")),
        [this, systemAudio] {
          startedCapture_ = true;
          startDetached(systemAudio ? viewModel_.startVoiceCloneSystemAudioCapture()
                                    : viewModel_.startVoiceCloneRecording());
        },
        front);
    start->setObjectName(systemAudio ? QStringLiteral("startCapture")
                                     : QStringLiteral("startRecording"));
    column->addWidget(start, 0, Qt::AlignHCenter);
    column->addWidget(
        kitTextLabel(localizedString(systemAudio ? QStringLiteral("voice_clone.system_audio.start")
                                                 : QStringLiteral("voice_clone.record.start")),
                     12, QFont::Medium, currentMutedText(), front),
        0, Qt::AlignHCenter);
  } else {
    const std::optional<double> seconds = systemAudio ? state.voiceCloneLastSystemAudioDuration
                                                      : state.voiceCloneLastRecordingDuration;
    column->addWidget(fileRow(
        *take,
        localizedString(systemAudio ? QStringLiteral("voice_clone.system_audio.captured")
                                    : QStringLiteral("voice_clone.record.complete")),
        voiceCloneStatusLine(localizedString(QStringLiteral("voice_clone.status.ready")), seconds),
        [this, systemAudio] {
          if (systemAudio) {
            viewModel_.deleteVoiceCloneSystemAudio();
          } else {
            viewModel_.deleteVoiceCloneRecordedAudio();
          }
        },
        front));
  }
  stack->addWidget(front, 0, 0);
  return host;
}

QWidget* VoiceCloneWorkspaceView::fileRow(const QUrl& url, const QString& title,
                                          const QString& status, std::function<void()> remove,
                                          QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("sampleRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(12);
  layout->addWidget(new VoiceCloneReferencePlaybackButton(viewModel_, url, row));
  auto* texts = new QVBoxLayout();
  texts->setSpacing(3);
  auto* titleLabel = kitTextLabel(title, 14, QFont::Bold, currentInk(), row);
  titleLabel->setObjectName(QStringLiteral("sampleTitle"));
  texts->addWidget(titleLabel);
  auto* statusLabel = kitTextLabel(status, 12, QFont::DemiBold, currentAccentColor(), row);
  statusLabel->setObjectName(QStringLiteral("sampleStatus"));
  texts->addWidget(statusLabel);
  layout->addLayout(texts, 1);
  SymbolButtonLook look;
  look.symbol = QStringLiteral("trash");
  look.foreground = currentMutedText();
  look.fill = withOpacity(currentInk(), 0.04);
  look.outline = Qt::transparent;
  look.shape = OndaraHoverShape::circle();
  look.fixedSide = 36;
  auto* deleteButton =
      new SymbolButton(look, std::move(remove), row,
                       HoverEffectStyle{OndaraHoverShape::circle(), 0.05, 0.14, 1, 0.12});
  deleteButton->setObjectName(QStringLiteral("deleteSample"));
  layout->addWidget(deleteButton);
  return row;
}

QWidget* VoiceCloneWorkspaceView::guidanceRow(QWidget* parent) {
  const std::optional<double> seconds = currentSample().duration;
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(2, 0, 2, 0);
  layout->setSpacing(6);
  const VoiceCloneGuidanceTone tone = voiceCloneGuidanceTone(seconds);
  const QColor color = tone == VoiceCloneGuidanceTone::secondary ? currentMutedText()
                       : tone == VoiceCloneGuidanceTone::accent  ? currentAccentColor()
                                                                 : QColor(0xFF, 0x95, 0x00);
  auto* label = kitTextLabel(localizedString(QStringLiteral("voice_clone.tip.label")), 12,
                             QFont::Bold, color, row);
  label->setObjectName(QStringLiteral("guidanceLabel"));
  layout->addWidget(label, 0, Qt::AlignTop);
  auto* text = kitTextLabel(localizedString(voiceCloneGuidanceKey(inputMode_, seconds)), 12,
                            QFont::Medium, currentMutedText(), row, true);
  text->setObjectName(QStringLiteral("guidanceText"));
  layout->addWidget(text, 1);
  return row;
}

}  // namespace ondara::app
