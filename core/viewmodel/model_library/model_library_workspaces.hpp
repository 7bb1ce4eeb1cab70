#pragma once
// What the model library asks of the transcription and voice conversion workspaces when the
// catalogue changes or a library model is used. Those parts implement them; the library reaches
// them through viewModelPart.

#include <QList>
#include <QString>

#include "core/api/model_catalog.hpp"

namespace ondara::core {

class ModelLibraryTranscriptionWorkspace {
 public:
  virtual void applyTranscriptionModels(const QList<TranscriptionModelOption>& models) = 0;
  virtual void normalizeLibrarySelection() = 0;
  virtual void selectTranscriptionModel(const QString& modelID) = 0;

 protected:
  ~ModelLibraryTranscriptionWorkspace() = default;
};

class ModelLibraryVoiceSwapWorkspace {
 public:
  virtual void selectVoiceSwapModel(const QString& modelID) = 0;

 protected:
  ~ModelLibraryVoiceSwapWorkspace() = default;
};

}  // namespace ondara::core
