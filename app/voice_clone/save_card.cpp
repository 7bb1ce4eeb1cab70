// The right column of the clone screen: tips, the save card with its summary and save flow, and
// the recent cloned voices.
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui_kit/color_dot.hpp"
#include "app/ui_kit/detached_task.hpp"
#include "app/ui_kit/jobs_rows.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/surfaces.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/voice_clone_parts.hpp"
#include "app/voice_clone/voice_clone_workspace_view.hpp"
#include "app/voice_library/your_voices_sidebar_section.hpp"
#include "core/text/unicode.hpp"
#include "core/viewmodel/voice_clone/voice_clone_workspace_model.hpp"
#include "core/viewmodel/voice_library/voice_library_workspace_model.hpp"

namespace ondara::app {

QWidget* VoiceCloneWorkspaceView::tipsCard(QWidget* parent) {
  auto* frame = voice_clone_parts::sectionCard(parent, QStringLiteral("tipsCard"),
                                               QStringLiteral("lightbulb"),
                                               QStringLiteral("voice_clone.tips.title"));
  // The tips are a stack of their own, closer than the card's.
  auto* column = new QVBoxLayout();
  column->setSpacing(10);
  // The card's frame has to carry a QVBoxLayout: the cast gives null for another kind of layout,
  // and the result is used unchecked.
  qobject_cast<QVBoxLayout*>(frame->layout())->addLayout(column);
  for (const char* key : {"voice_clone.tips.best_results", "voice_clone.tips.clean_sample",
                          "voice_clone.tips.review_script", "voice_clone.tips.find_voice"}) {
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    auto* dot = new ColorDot(withOpacity(currentAccentColor(), 0.9), 6, frame);
    // The dot is given a plain colour, not a function, so the accent has to be set again when the
    // look changes.
    followLook(*dot, [dot] { dot->setColor(withOpacity(currentAccentColor(), 0.9)); });
    auto* dotColumn = new QVBoxLayout();
    // The top margin and the stretch below hold the dot beside the tip's first line, even when the
    // tip wraps onto several.
    dotColumn->setContentsMargins(0, 5, 0, 0);
    dotColumn->addWidget(dot);
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    auto* tip = voice_clone_parts::lookTextLabel(localizedString(QString::fromLatin1(key)), 12,
                                                 QFont::Medium, voice_clone_parts::secondaryInk,
                                                 frame, true);
    row->addWidget(tip, 1);
    column->addLayout(row);
  }
  return frame;
}

// Builds the card once with empty values and leaves the changing parts to syncSaveCard(), which is
// called at the end and can be called again without rebuilding anything.
QWidget* VoiceCloneWorkspaceView::saveCard(QWidget* parent) {
  auto* frame = voice_clone_parts::sectionCard(parent, QStringLiteral("saveCard"),
                                               QStringLiteral("square.and.arrow.down"),
                                               QStringLiteral("voice_clone.save.card_title"));
  // The content is a stack of its own, closer than the card's.
  auto* column = new QVBoxLayout();
  column->setSpacing(12);
  qobject_cast<QVBoxLayout*>(frame->layout())->addLayout(column);
  const QString names[] = {QStringLiteral("voice"), QStringLiteral("audio"),
                           QStringLiteral("script"), QStringLiteral("binding"),
                           QStringLiteral("next_step")};
  // The list holds pointers to the labels of the card being built. Entries from an earlier card
  // would make syncSaveCard() write to that card's labels too.
  summaryValues_.clear();
  for (qsizetype index = 0; index < std::ssize(names); ++index) {
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    // A fixed 72 wide; a longer label wraps inside it.
    auto* label = voice_clone_parts::lookTextLabel(
        localizedString(QStringLiteral("voice_clone.info.") + names[index]), 12, QFont::DemiBold,
        voice_clone_parts::secondaryInk, frame, true);
    label->setObjectName(QStringLiteral("summaryLabel:") + names[index]);
    label->setFixedWidth(72);
    row->addWidget(label, 0, Qt::AlignTop);
    auto* shown = voice_clone_parts::lookTextLabel(
        QString(), 13, QFont::DemiBold, [] { return withOpacity(currentInk(), 0.92); }, frame,
        true);
    shown->setObjectName(QStringLiteral("summary:") + names[index]);
    row->addWidget(shown, 1);
    column->addLayout(row);
    // The name ties the row together: "audio" gives the label key "voice_clone.info.audio", the
    // object name "summary:audio" and the branch that picks its value in syncSaveCard(). A new
    // name needs a branch there, or it gets the next step's text.
    summaryValues_.append({names[index], shown});
  }
  approvalWarning_ = voice_clone_parts::lookTextLabel(
      localizedString(QStringLiteral("voice_clone.info.save_requires_approved")), 12,
      QFont::DemiBold, [] { return system_colors::orange(); }, frame, true);
  approvalWarning_->setObjectName(QStringLiteral("approvalWarning"));
  column->addWidget(approvalWarning_);
  // Reads the saving state on each call, so a change of appearance during a save keeps the saving
  // text on the button.
  const auto look = [this] {
    return voice_clone_parts::wideButtonLook(
        QStringLiteral("square.and.arrow.down"),
        localizedString(viewModel_.state().isSavingVoiceClone
                            ? QStringLiteral("voice_clone.action.saving_voice")
                            : QStringLiteral("voice_clone.action.save_voice")),
        1.0);
  };
  auto* save = new SymbolButton(
      look(), [this] { pressSave(); }, frame,
      HoverEffectStyle{OndaraHoverShape::rounded(14), 0.04, 0, 1, 0});
  voice_clone_parts::followButtonLook(*save, look);
  save->setObjectName(QStringLiteral("saveVoice"));
  save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(save);
  // Set after the summary labels and the warning, because syncSaveCard() takes a non-null
  // saveButton_ as the sign that the whole card exists. It must also come before the call below,
  // which would otherwise return at once and leave the values empty.
  saveButton_ = save;
  syncSaveCard();
  return frame;
}

// Brings the summary, warning and button in line with the sample, the name draft and the model's
// state. Before the card is built it does nothing.
void VoiceCloneWorkspaceView::syncSaveCard() {
  if (!saveButton_) return;
  const VoiceCloneSample sample = currentSample();
  const auto key = [](const char* name) { return localizedString(QString::fromLatin1(name)); };
  // A name of blanks or line breaks counts as missing, and the script is judged the same way
  // below. The trimmed text serves only for this test: a draft of " Ann " is shown with its
  // spaces.
  const bool hasName = !core::text::trimmedWhitespaceAndNewlines(cloneNameDraft_).isEmpty();
  for (const auto& [name, shown] : summaryValues_) {
    QString value;
    if (name == QLatin1String("voice")) {
      value = hasName ? cloneNameDraft_ : key("voice_clone.info.required_before_save");
    } else if (name == QLatin1String("audio")) {
      value = sample.audioURL ? key("voice_clone.info.managed_after_save")
                              : key("voice_clone.info.not_attached");
    } else if (name == QLatin1String("script")) {
      value = !core::text::trimmedWhitespaceAndNewlines(sample.referenceText).isEmpty()
                  ? key("voice_clone.info.ready_for_reuse")
                  : key("voice_clone.info.required_before_save");
    } else if (name == QLatin1String("binding")) {
      value = key("voice_clone.info.binding_custom");
    } else {
      value = key("voice_clone.info.use_in_speech");
    }
    if (shown->text() != value) shown->setText(value);
  }
  // Without audio there is no duration to judge, so the warning stays hidden and the audio row
  // says that nothing is attached.
  approvalWarning_->setVisible(sample.audioURL && !isApprovedReferenceDuration(sample.duration));
  // The cast is unchecked, so saveButton_ must point to a SymbolButton, as saveCard() sets it.
  auto* save = static_cast<SymbolButton*>(saveButton_);
  const QString text = key(viewModel_.state().isSavingVoiceClone ? "voice_clone.action.saving_voice"
                                                                 : "voice_clone.action.save_voice");
  // Changes the text on a copy of the present look, which keeps its colours and shape, and skips
  // setLook() when the text is already right.
  if (save->look().text != text) {
    SymbolButtonLook look = save->look();
    look.text = text;
    save->setLook(look);
  }
  save->setEnabled(canSave());
}

// Takes the recent voices as they are now. The actions capture this view, so they must not be
// called after it is gone; the playback ones pass the voice's id to the library model.
QWidget* VoiceCloneWorkspaceView::recentList(QWidget* parent) {
  YourVoicesSidebarSection::Actions actions;
  actions.isPlaying = [this](const core::VoiceAsset& voice) {
    return voiceLibrary_.isPlayingVoiceAssetPreview(voice.id());
  };
  actions.onTogglePreview = [this](const core::VoiceAsset& voice) {
    startDetached(voiceLibrary_.toggleVoiceAssetPreview(voice.id()));
  };
  actions.onDelete = [this](const core::VoiceAsset& voice) { requestDelete(voice); };
  actions.onUseInSpeech = [this](const core::VoiceAsset& voice) { requestUseInSpeech(voice); };
  auto* section = new YourVoicesSidebarSection(
      viewModel_.playbackSession(), recentVoices(), YourVoicesSidebarSection::Style::cloned,
      localizedString(QStringLiteral("voice_clone.empty.no_cloned_voices")), std::move(actions),
      parent);
  section->setObjectName(QStringLiteral("recentClonedVoices"));
  // A long description stays inside the column instead of widening it.
  if (section->layout()) section->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  // With the Ignored policy the section's width hint has no say, and the column decides the width.
  // The height still follows the content.
  section->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return section;
}

// Runs the checks in turn, then either opens the confirmation, which goes on in confirmSave(), or
// starts the save directly. Both ways end in startSave().
void VoiceCloneWorkspaceView::pressSave() {
  const VoiceCloneSample sample = currentSample();
  // Checked again at the press instead of relying on the button's enabled state. The audio test
  // also guarantees that the URL dereferenced further down has a value.
  if (!sample.audioURL || !canSave()) return;
  // The draft is committed before the duplicate check, which reads the draft and the model's
  // voices.
  commitCloneNameDraft();
  if (duplicateVoiceName(cloneNameDraft_, viewModel_.state().voiceAssets,
                         localeIdentifier(currentAppLanguage()))) {
    const QString name = core::text::trimmedWhitespaceAndNewlines(cloneNameDraft_);
    host_.notify(localizedFormat(QStringLiteral("voice_library.notice.duplicate_name"), name),
                 OndaraAppNotice::Style::warning, 1.6);
    // Leaves before a pending URL is set or a sheet opened, so the user can change the name and
    // press again.
    return;
  }
  // Remembers the audio chosen at the press, so confirmSave() saves that file even if the current
  // sample has changed while the question was open.
  pendingSaveURL_ = sample.audioURL;
  if (asksForConfirmation()) {
    showingSaveConfirmation_ = true;
    syncSheets();
  } else {
    startSave(*pendingSaveURL_);
  }
}

void VoiceCloneWorkspaceView::confirmSave() {
  // The flag is cleared before syncSheets(), which reflects it, and the sheets are brought up to
  // date before the save begins.
  showingSaveConfirmation_ = false;
  syncSheets();
  if (pendingSaveURL_) startSave(*pendingSaveURL_);
}

void VoiceCloneWorkspaceView::startSave(const QUrl& url) {
  // The script and the keep setting are read when the save starts, which on the confirmed path is
  // after the question has been answered.
  const QString text = currentSample().referenceText;
  const bool keep = keepsSourceRecordings();
  // The task holds no pointer to the screen: the notice goes through the host, which drops it
  // once its panel is gone, and shows it on the shell otherwise.
  [](core::VoiceCloneWorkspaceModel& model, QUrl audio, QString script, bool keepSource,
     VoiceWorkspaceHostActions host) -> QCoro::Task<void> {
    // The values this needs are parameters, not captures: parameters are copied into the
    // coroutine's frame and last through the wait, while captures would sit in the lambda, a
    // temporary that ends with this statement. The model comes by reference and must outlive the
    // task.
    const bool saved = co_await model.saveVoiceCloneToLibrary(audio, script, keepSource);
    // A save that reports false ends without a notice from here.
    if (saved) {
      host.notify(localizedString(QStringLiteral("voice_clone.notice.voice_saved")),
                  OndaraAppNotice::Style::success, 1.0);
    }
  }(viewModel_, url, text, keep, host_);
}

}  // namespace ondara::app
