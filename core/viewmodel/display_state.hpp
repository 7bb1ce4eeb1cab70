#pragma once
// What every screen shows of the engine: its phase, address, health, the published failure, the
// model catalogue and the workspace languages.

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "core/api/engine_status.hpp"
#include "core/api/model_catalog.hpp"
#include "core/engine_control/sidecar_managing.hpp"

namespace ondara::core {

struct SidecarDisplayState {
  SidecarPhase phase = SidecarPhase::stopped;
  QUrl baseURL;
  std::optional<QString> version;
  std::optional<QString> requestID;
  std::optional<QString> errorCode;
  std::optional<QString> errorMessage;
  std::optional<QString> suggestion;
  // A new id for every published failure, so a repeated identical failure is told apart.
  std::optional<QString> errorPresentationID;
  bool hasLoadedModelCatalog = false;
  QList<TTSModelOption> models;
  QList<TranscriptionModelOption> transcriptionModels;
  QList<AlignerModelOption> alignerModels;
  std::optional<ResidualSidecarInfo> residualSidecarInfo;
  QString voiceDesignLanguage;
  QString voiceCloneLanguage;
  QString voiceSwapSpeechLanguage;
  QString transcriptionLanguage;
  QString voiceSwapTranscriptionLanguage;

  bool operator==(const SidecarDisplayState&) const = default;
};

}  // namespace ondara::core
