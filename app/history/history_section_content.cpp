// The content of the history screen's list sections: the page of entries and the closures
// through which their rows play, reuse, inspect and export.
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "app/history/history_section_views.hpp"
#include "app/history/history_workspace_view.hpp"
#include "app/ui_kit/look_follow.hpp"
#include "app/ui_kit/overlay_widgets.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "core/viewmodel/app_view_model_base.hpp"
#include "core/viewmodel/history/history_workspace_model.hpp"
#include "core/viewmodel/playback/playback_workspace_model.hpp"
#include "core/viewmodel/speech/speech_workspace_model.hpp"
#include "core/viewmodel/transcription/transcription_workspace_model.hpp"
#include "core/viewmodel/voice_swap/voice_swap_workspace_model.hpp"

namespace ondara::app {
namespace {

// A section of the export menu headed by its title, after a separator when items come before it.
// QMenu::addSection draws its title only where the style reports menu sections (Fusion does,
// Windows and others leave a bare separator), so the heading is a row of its own.
void addMenuHeading(QMenu& menu, const QString& title) {
  if (!menu.isEmpty()) menu.addSeparator();
  // The menu is the heading's parent and so deletes it; adding an action to a menu does not by
  // itself transfer ownership.
  auto* heading = new QWidgetAction(&menu);
  heading->setText(title);
  // Made without a parent because setDefaultWidget below hands it to the action, which then owns
  // it.
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("history.export_menu.heading"));
  label->setTextFormat(Qt::PlainText);
  QFont font = menu.font();
  font.setWeight(QFont::DemiBold);
  label->setFont(font);
  label->setContentsMargins(10, 6, 10, 3);
  setLookTextColor(*label, [] { return overlay::secondaryColor(); });
  heading->setDefaultWidget(label);
  // Not a choice: the keys pass over it and a click on it leaves the menu open.
  heading->setEnabled(false);
  menu.addAction(heading);
}

}  // namespace

// Builds the widget for the selected section. Layout, selection and the page of entries are read
// once, here; what a row does later goes through the closures, which reach this view through a
// guarded pointer and the models through their own copy of the parts.
QWidget* HistoryWorkspaceView::makeSection(QWidget* parent) {
  HistorySectionCommon common;
  common.isGridLayout = layoutMode_ == HistoryLayoutMode::grid;
  common.gridColumns = gridColumns();
  common.selectedIDs = selectedIDs_;
  common.selectionMode = selectionMode_;
  common.emptyText = emptyText(selectedSection_);
  common.emptyIconName = symbolName(selectedSection_);
  // Becomes null when this view is destroyed, so a closure that runs after that can tell. Each
  // closure that captures it tests it before use.
  QPointer<HistoryWorkspaceView> self(this);
  common.toggleSelection = [self](const QString& id) {
    if (self) self->toggleSelection(id);
  };
  // The closures capture this copy by value rather than going through `this`, so their calls to
  // the models do not depend on the view still existing.
  const Parts model = parts_;
  const int page = shownPage();
  switch (selectedSection_) {
    case HistorySection::speech: {
      HistorySpeechSectionInputs in;
      in.common = common;
      // Filtering comes before slicing, so pages are cut from the entries that pass the filter,
      // not from the whole history.
      in.entries = historyPageSlice(filteredSpeechEntries(), page, pageSize);
      in.speechTitle = [](const core::SpeechHistoryEntry& entry) {
        return speechEntryTitle(entry);
      };
      // The title key here and the accent below come from the same speechModeChip call with the
      // same arguments. Change both together, or a chip could show one mode's title in another
      // mode's colour.
      in.speechModeTitleKey = [](const core::SpeechHistoryEntry& entry) {
        return speechModeChip(
                   entry.speechSegments,
                   core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(entry.speechSegments))
            .titleKey;
      };
      in.speechModeAccent = [](const core::SpeechHistoryEntry& entry) {
        return speechModeChip(
                   entry.speechSegments,
                   core::SpeechWorkspaceModel::speechSegmentsAreScriptBlocks(entry.speechSegments))
            .accent;
      };
      // An id with no matching option is shown as it is, so an entry whose model is not among the
      // options still has a name.
      in.modelName = [model](const QString& id) {
        const auto option = model.speech.speechModelOption(id);
        return option ? option->displayName : id;
      };
      // The path is optional: an entry without one counts as not playing, and toggling it below
      // does nothing.
      in.isPlaying = [model](const core::SpeechHistoryEntry& entry) {
        return entry.artifact.path && model.playback.isPlayingAudioArtifact(*entry.artifact.path);
      };
      in.togglePlayback = [model](const core::SpeechHistoryEntry& entry) {
        if (!entry.artifact.path) return;
        model.playback.toggleAudioArtifact(*entry.artifact.path,
                                           core::SpeechWorkspaceModel::speechGenerationDisplayTitle(
                                               entry.inputText, entry.speechSegments),
                                           true);
      };
      // Opens the speech screen first, when the view is alive and the host gave a callback. The
      // entry is selected in the model either way.
      in.reuse = [self, model](const core::SpeechHistoryEntry& entry) {
        if (self && self->inputs_.openSpeech) self->inputs_.openSpeech();
        model.history.selectSpeechHistoryEntry(entry, false);
      };
      // An entry that yields no query leaves the current audit query as it was, rather than
      // clearing it. The artifact lookup below follows the same rule, as do the other two
      // sections.
      in.openAudit = [self](const core::SpeechHistoryEntry& entry) {
        if (self)
          if (auto query = auditQuery(entry)) self->setAuditCenterQuery(query);
      };
      in.openArtifact = [self](const core::SpeechHistoryEntry& entry) {
        if (self)
          if (auto lookup = artifactLookup(entry)) self->setSelectedArtifactLookup(lookup);
      };
      in.exportEntry = [model](const core::SpeechHistoryEntry& entry) {
        model.playback.exportSpeechHistoryEntry(entry);
      };
      return new HistorySpeechSectionView(in, parent);
    }
    case HistorySection::voiceSwap: {
      // Unlike the speech and transcription cases, this one sets no reuse closure.
      HistoryVoiceSwapSectionInputs in;
      in.common = common;
      in.entries = historyPageSlice(filteredVoiceSwapEntries(), page, pageSize);
      in.voiceSwapModelName = [model](const QString& id) {
        return modelDisplayName(model.voiceSwap.voiceSwapAvailableModels(), id);
      };
      // Here a missing recording shows as an empty path, which is tested before playback is asked
      // about it.
      in.isPlaying = [model](const core::VoiceSwapHistoryEntry& entry) {
        const QString path = voiceSwapPlaybackPath(entry);
        return !path.isEmpty() && model.playback.isPlayingAudioArtifact(path);
      };
      // The whole entry goes to the voice swap model, with no path check here, whereas the speech
      // case hands a path and a title to playback itself.
      in.togglePlayback = [model](const core::VoiceSwapHistoryEntry& entry) {
        model.voiceSwap.toggleVoiceSwapHistoryPlayback(entry);
      };
      in.openAudit = [self](const core::VoiceSwapHistoryEntry& entry) {
        if (self)
          if (auto query = auditQuery(entry)) self->setAuditCenterQuery(query);
      };
      in.openArtifact = [self](const core::VoiceSwapHistoryEntry& entry) {
        if (self)
          if (auto lookup = artifactLookup(entry)) self->setSelectedArtifactLookup(lookup);
      };
      in.exportEntry = [model](const core::VoiceSwapHistoryEntry& entry) {
        model.playback.exportVoiceSwapHistoryEntry(entry);
      };
      return new HistoryVoiceSwapSectionView(in, parent);
    }
    case HistorySection::transcribe: {
      HistoryTranscribeSectionInputs in;
      in.common = common;
      in.entries = historyPageSlice(filteredTranscriptionEntries(), page, pageSize);
      in.isPreviewing = [model](const core::TranscriptionHistoryEntry& entry) {
        return model.transcription.isPreviewingTranscriptionHistoryEntry(entry);
      };
      in.isVideo = [](const core::TranscriptionHistoryEntry& entry) {
        return isVideoMediaType(entry.sourceInputMediaType);
      };
      in.transcriptionModelName = [model](const QString& id) {
        return modelDisplayName(model.shared.state().transcriptionModels, id);
      };
      // Without its source an entry has nothing to preview, and the call ends. A video is shown by
      // this view and so needs it alive; other media is toggled in the transcription model and
      // does not.
      in.preview = [self, model](const core::TranscriptionHistoryEntry& entry) {
        if (!entry.isSourceAvailable) return;
        if (isVideoMediaType(entry.sourceInputMediaType)) {
          if (self) self->previewTranscriptionSource(entry);
        } else {
          model.transcription.toggleTranscriptionHistoryPlayback(entry);
        }
      };
      in.reuse = [self, model](const core::TranscriptionHistoryEntry& entry) {
        // Checked before the screen is opened, so an entry without its source does not take the
        // user to the transcription screen with nothing selected.
        if (!entry.isSourceAvailable) return;
        if (self && self->inputs_.openTranscribe) self->inputs_.openTranscribe();
        model.transcription.selectTranscriptionHistoryEntry(entry);
      };
      in.openAudit = [self](const core::TranscriptionHistoryEntry& entry) {
        if (self)
          if (auto query = auditQuery(entry)) self->setAuditCenterQuery(query);
      };
      in.openArtifact = [self](const core::TranscriptionHistoryEntry& entry) {
        if (self)
          if (auto lookup = artifactLookup(entry)) self->setSelectedArtifactLookup(lookup);
      };
      // Fills the menu it is given with one group for the source and, if the entry has edited
      // media, a second for that. An audio entry with edited media and its transcript gets 1 + 4
      // items in each group, 10 in all; a video entry leaves out both media items and gets 8.
      in.exportMenu = [model](const core::TranscriptionHistoryEntry& entry, QMenu& menu) {
        const bool video = isVideoMediaType(entry.sourceInputMediaType);
        // Built on the first call and shared by later ones. Each pair is the text key of the item
        // and the format handed to the exporter; the list's order is the order in the menu.
        static const QList<QPair<QString, QString>> formats = {
            {QStringLiteral("history.export.format.txt"), QStringLiteral("text")},
            {QStringLiteral("history.export.format.srt"), QStringLiteral("srt")},
            {QStringLiteral("history.export.format.vtt"), QStringLiteral("vtt")},
            {QStringLiteral("history.export.format.json"), QStringLiteral("json")}};
        addMenuHeading(menu,
                       localizedString(QStringLiteral("transcribe.export.source_transcript")));
        if (!video)
          QObject::connect(
              menu.addAction(localizedString(QStringLiteral("transcribe.export.media"))),
              &QAction::triggered, &model.shared,
              [model, entry] { model.transcription.exportTranscriptionHistorySourceMedia(entry); });
        // The handlers run after this closure has returned, so each holds its own copy of the
        // entry and format. With the shared part as context, a connection ends when that object is
        // destroyed.
        for (const auto& [key, format] : formats)
          QObject::connect(menu.addAction(localizedString(key)), &QAction::triggered, &model.shared,
                           [model, entry, format] {
                             model.transcription.exportTranscriptionHistoryEntry(entry, format);
                           });
        if (!entry.editedMedia) return;
        addMenuHeading(menu, localizedString(QStringLiteral("transcribe.export.edited_media")));
        if (!video)
          QObject::connect(
              menu.addAction(localizedString(QStringLiteral("transcribe.export.media"))),
              &QAction::triggered, &model.shared,
              [model, entry] { model.transcription.exportEditedTranscriptionHistoryMedia(entry); });
        // The edited transcript is optional in its own right. When present it offers the same four
        // formats, but through the exporter for edited transcripts.
        if (entry.editedMedia->transcript)
          for (const auto& [key, format] : formats)
            QObject::connect(menu.addAction(localizedString(key)), &QAction::triggered,
                             &model.shared, [model, entry, format] {
                               model.transcription.exportEditedTranscriptionHistoryTranscript(
                                   entry, format);
                             });
      };
      return new HistoryTranscribeSectionView(in, parent);
    }
    case HistorySection::requestAudit:
      break;
  }
  // Reached for the request audit, which has no page of entries here: the caller gets an empty
  // widget rather than null.
  return new QWidget(parent);
}

}  // namespace ondara::app
