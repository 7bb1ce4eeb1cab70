#pragma once
// Small builders of catalogue entries and voice assets for the selection-rule tests, and a
// language resolver that answers from a table.

#include <QLocale>
#include <QString>
#include <map>
#include <optional>
#include <string>

#include "core/api/model_catalog.hpp"
#include "core/api/voice_records.hpp"
#include "core/viewmodel/speech_language.hpp"

namespace ondara::core::test {

inline ModelVariant variant(const QString& ref, ModelStatus status) {
  ModelVariant v;
  v.modelRef = ref;
  v.status = status;
  return v;
}

inline TTSModelOption speechModel(const QString& id, ModelStatus status = ModelStatus::available,
                                  QList<QString> languages = {}) {
  TTSModelOption m;
  m.id = id;
  m.displayName = id;
  m.status = status;
  m.languages = std::move(languages);
  return m;
}

inline TranscriptionModelOption transcriptionModel(const QString& id, ModelStatus status,
                                                   const QString& displayName = {}) {
  TranscriptionModelOption m;
  m.id = id;
  m.displayName = displayName.isEmpty() ? id : displayName;
  m.status = status;
  return m;
}

// A voice with only its id and source type: no name, no lists, every optional absent, "ready".
inline VoiceAsset voiceAsset(const QString& id, VoiceSourceType type = VoiceSourceType::preset) {
  return VoiceAsset(id, QString(), type, QString(), std::nullopt, {}, {}, std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, QStringLiteral("ready"), std::nullopt,
                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                    std::nullopt, std::nullopt, std::nullopt);
}

// `voice` built anew with `gender`, which the constructor canonicalises.
inline VoiceAsset withGender(const VoiceAsset& voice, std::optional<QString> gender) {
  return VoiceAsset(voice.id, voice.displayName, voice.sourceType, voice.kind, voice.runtimeVoiceID,
                    voice.compatibleModelIDs, voice.languages, voice.primaryLanguage,
                    voice.originModelID, voice.originKind, voice.previewText, voice.status,
                    voice.designText, voice.sampleText, voice.referenceText,
                    voice.referenceAudioPath, voice.sourceAudioNote, std::move(gender),
                    voice.styleTags, voice.summary, voice.summaryZh, voice.createdAt);
}

inline VoiceAsset managedVoice(const QString& id, VoiceSourceType type = VoiceSourceType::cloned,
                               std::optional<QString> primaryLanguage = std::nullopt,
                               QList<QString> languages = {}) {
  VoiceAsset a = voiceAsset(id, type);
  a.displayName = id;
  a.primaryLanguage = std::move(primaryLanguage);
  a.languages = std::move(languages);
  a.referenceAudioPath = QStringLiteral("/voices/") + id + QStringLiteral(".wav");
  a.referenceText = QStringLiteral("Reference words.");
  return a;
}

inline VoiceAsset presetVoice(const QString& id, QList<QString> compatibleModelIDs,
                              std::optional<QString> runtimeVoiceID,
                              std::optional<QString> primaryLanguage = std::nullopt) {
  VoiceAsset a = voiceAsset(id, VoiceSourceType::preset);
  a.displayName = id;
  a.compatibleModelIDs = std::move(compatibleModelIDs);
  a.runtimeVoiceID = std::move(runtimeVoiceID);
  a.primaryLanguage = std::move(primaryLanguage);
  return a;
}

// The ids in order, joined by ",", readable in a failure message.
inline std::string ids(const QList<VoiceAsset>& assets) {
  QList<QString> out;
  for (const VoiceAsset& a : assets) out.append(a.id);
  return out.join(QLatin1Char(',')).toStdString();
}

// Answers the current language of a model from a table (none for models not in it).
struct TableLanguageResolver {
  std::map<QString, QString> languageByModel;

  SpeechLanguageResolver resolver() const {
    return [this](const TTSModelOption& model, SpeechLanguageScope) -> std::optional<QString> {
      const auto found = languageByModel.find(model.id);
      if (found == languageByModel.end()) return std::nullopt;
      return found->second;
    };
  }
};

// Pins the user's locale for name comparisons and restores it afterwards.
class PinnedLocale {
 public:
  explicit PinnedLocale(const char* name = "en_US") : saved_(QLocale()) {
    QLocale::setDefault(QLocale(QString::fromLatin1(name)));
  }
  ~PinnedLocale() { QLocale::setDefault(saved_); }
  PinnedLocale(const PinnedLocale&) = delete;
  PinnedLocale& operator=(const PinnedLocale&) = delete;

 private:
  QLocale saved_;
};

}  // namespace ondara::core::test
