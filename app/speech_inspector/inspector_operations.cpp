#include "app/speech_inspector/inspector_operations.hpp"

#include <QUuid>
#include <algorithm>
#include <cmath>

#include "core/lang/language_metadata.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::app {
namespace {

template <typename Change>
void change(core::AppViewModel& viewModel, Change apply) {
  core::SidecarDisplayState state = viewModel.state();
  apply(state);
  if (state != viewModel.state()) viewModel.setState(std::move(state));
}

}  // namespace

void selectSpeechModel(core::AppViewModel& viewModel, const QString& modelID,
                       const std::optional<QString>& variantRef) {
  std::optional<core::ModelLibraryEntry> entry;
  for (const core::ModelLibraryEntry& candidate : viewModel.speechModelLibraryEntries()) {
    if (candidate.modelID == modelID) entry = candidate;
  }
  if (entry) {
    viewModel.useLibraryModel(*entry);
  } else {
    change(viewModel, [&modelID](core::SidecarDisplayState& state) {
      state.selectedModelID = modelID;
      state.selectedModelVariantRef.reset();
    });
  }
  if (variantRef) {
    change(viewModel, [&variantRef](core::SidecarDisplayState& state) {
      state.selectedModelVariantRef = variantRef;
    });
  }
}

void setSpeechLanguage(core::AppViewModel& viewModel, const std::optional<QString>& language,
                       core::SpeechLanguageScope scope) {
  const std::optional<core::TTSModelOption> model = viewModel.selectedModel();
  const std::optional<QString> canonical = core::LanguageMetadata::canonicalSelection(
      language, model ? model->languages : QList<QString>{});
  change(viewModel, [&canonical, scope](core::SidecarDisplayState& state) {
    core::setRawSpeechLanguageSelection(state, canonical, scope);
  });
  if (model) viewModel.syncSelectedVoiceSelection(*model);
}

void selectVoiceAsset(core::AppViewModel& viewModel, const QString& voiceAssetID) {
  change(viewModel, [&voiceAssetID](core::SidecarDisplayState& state) {
    const auto asset = std::find_if(state.voiceAssets.begin(), state.voiceAssets.end(),
                                    [&voiceAssetID](const core::VoiceAsset& candidate) {
                                      return candidate.id == voiceAssetID;
                                    });
    if (asset == state.voiceAssets.end()) return;
    state.selectedVoiceAssetID = asset->id;
    if (asset->runtimeVoiceID) state.selectedVoiceID = *asset->runtimeVoiceID;
    state.recentSpeechVoiceAssetIDs.removeAll(voiceAssetID);
    state.recentSpeechVoiceAssetIDs.prepend(voiceAssetID);
  });
}

void setSpeechControl(core::AppViewModel& viewModel, SpeechControlField field, double value) {
  change(viewModel, [field, value](core::SidecarDisplayState& state) {
    setSpeechControlValue(state, field, value);
  });
}

void setPreprocessingSwitch(core::AppViewModel& viewModel, PreprocessingSwitch which, bool on) {
  change(viewModel, [which, on](core::SidecarDisplayState& state) {
    setPreprocessingSwitchValue(state, which, on);
  });
}

void resetSelectedSpeechParameters(core::AppViewModel& viewModel) {
  const std::optional<core::TTSModelOption> model = viewModel.selectedModel();
  if (!model) return;
  change(viewModel, [&model](core::SidecarDisplayState& state) {
    for (const core::SpeechControlOption& control : model->speechControls) {
      const std::optional<SpeechControlField> field = speechControlField(control.id);
      if (!field || !speechControlRangeIsUsable(control) || !std::isfinite(control.defaultValue)) {
        continue;
      }
      setSpeechControlValue(state, *field,
                            std::clamp(control.defaultValue, control.minValue, control.maxValue));
    }
    state.speechInstructions.clear();
  });
}

std::optional<core::ModelVariant> selectedModelVariant(const core::AppViewModel& viewModel) {
  const std::optional<core::TTSModelOption> model = viewModel.selectedModel();
  if (!model || model->variants.isEmpty()) return std::nullopt;
  const auto find =
      [&model](const std::optional<QString>& ref) -> std::optional<core::ModelVariant> {
    if (!ref) return std::nullopt;
    for (const core::ModelVariant& variant : model->variants) {
      if (variant.modelRef == *ref) return variant;
    }
    return std::nullopt;
  };
  if (auto chosen = find(viewModel.state().selectedModelVariantRef)) return chosen;
  if (auto active = find(model->activeVariant)) return active;
  return model->variants.first();
}

void clearFailedSpeechGenerationQueueItems(core::AppViewModel& viewModel) {
  change(viewModel, [](core::SidecarDisplayState& state) {
    state.speechGenerationQueue.removeIf([](const core::SpeechGenerationQueueItem& item) {
      return item.status == core::SpeechGenerationQueueStatus::failed &&
             !item.submissionNeedsConfirmation();
    });
  });
}

bool speechScriptSpeakerIsInUse(const core::AppViewModel& viewModel, const QString& speakerID) {
  const auto& blocks = viewModel.state().speechScriptBlocks;
  return std::any_of(blocks.begin(), blocks.end(), [&speakerID](const core::SpeechScriptBlock& b) {
    return b.speakerID == speakerID;
  });
}

bool deleteSpeechScriptSpeaker(core::AppViewModel& viewModel, const QString& speakerID) {
  if (speechScriptSpeakerIsInUse(viewModel, speakerID) ||
      viewModel.state().speechScriptSpeakers.size() <= 1) {
    return false;
  }
  change(viewModel, [&speakerID](core::SidecarDisplayState& state) {
    state.speechScriptSpeakers.removeIf(
        [&speakerID](const core::SpeechScriptSpeaker& speaker) { return speaker.id == speakerID; });
  });
  return true;
}

void addSpeechScriptSpeaker(core::AppViewModel& viewModel) {
  change(viewModel, [](core::SidecarDisplayState& state) {
    state.speechScriptIsMultiBlockMode = true;
    core::SpeechScriptSpeaker speaker;
    speaker.id = QStringLiteral("speaker_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    speaker.displayName =
        QStringLiteral("Speaker ") + QString::number(state.speechScriptSpeakers.size() + 1);
    speaker.roleKind = QStringLiteral("character");
    speaker.voiceID =
        state.selectedVoiceID.isEmpty() ? QStringLiteral("default") : state.selectedVoiceID;
    if (!state.selectedVoiceAssetID.isEmpty()) speaker.voiceAssetID = state.selectedVoiceAssetID;
    state.speechScriptSpeakers.append(speaker);
  });
}

void setSpeechScriptSpeakerDisplayName(core::AppViewModel& viewModel, const QString& speakerID,
                                       const QString& displayName) {
  change(viewModel, [&speakerID, &displayName](core::SidecarDisplayState& state) {
    for (core::SpeechScriptSpeaker& speaker : state.speechScriptSpeakers) {
      if (speaker.id == speakerID) speaker.displayName = displayName;
    }
  });
}

}  // namespace ondara::app
