#pragma once
// Small builders of catalogue entries and voice assets for the selection-rule tests, and a
// language resolver that answers from a table.

#include <QLocale>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <utility>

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

// The fields of a voice, open for a test to change. voice() builds it anew, so the gender is
// canonicalised as on every other path.
struct VoiceFields {
  explicit VoiceFields(const VoiceAsset& voice)
      : id(voice.id()),
        displayName(voice.displayName()),
        sourceType(voice.sourceType()),
        kind(voice.kind()),
        runtimeVoiceID(voice.runtimeVoiceID()),
        compatibleModelIDs(voice.compatibleModelIDs()),
        languages(voice.languages()),
        primaryLanguage(voice.primaryLanguage()),
        originModelID(voice.originModelID()),
        originKind(voice.originKind()),
        previewText(voice.previewText()),
        status(voice.status()),
        designText(voice.designText()),
        sampleText(voice.sampleText()),
        referenceText(voice.referenceText()),
        referenceAudioPath(voice.referenceAudioPath()),
        sourceAudioNote(voice.sourceAudioNote()),
        gender(voice.gender()),
        styleTags(voice.styleTags()),
        summary(voice.summary()),
        summaryZh(voice.summaryZh()),
        createdAt(voice.createdAt()) {}

  VoiceAsset voice() const {
    return VoiceAsset(id, displayName, sourceType, kind, runtimeVoiceID, compatibleModelIDs,
                      languages, primaryLanguage, originModelID, originKind, previewText, status,
                      designText, sampleText, referenceText, referenceAudioPath, sourceAudioNote,
                      gender, styleTags, summary, summaryZh, createdAt);
  }

  QString id;
  QString displayName;
  VoiceSourceType sourceType;
  QString kind;
  std::optional<QString> runtimeVoiceID;
  QList<QString> compatibleModelIDs;
  QList<QString> languages;
  std::optional<QString> primaryLanguage;
  std::optional<QString> originModelID;
  std::optional<QString> originKind;
  std::optional<QString> previewText;
  QString status;
  std::optional<QString> designText;
  std::optional<QString> sampleText;
  std::optional<QString> referenceText;
  std::optional<QString> referenceAudioPath;
  std::optional<QString> sourceAudioNote;
  std::optional<QString> gender;
  QList<QString> styleTags;
  std::optional<QString> summary;
  std::optional<QString> summaryZh;
  std::optional<QString> createdAt;
};

// `voice` built anew after `change` has edited its fields.
template <typename Change>
VoiceAsset edited(const VoiceAsset& voice, Change&& change) {
  VoiceFields fields(voice);
  std::forward<Change>(change)(fields);
  return fields.voice();
}

// `voice` built anew with `gender`, which the constructor canonicalises.
inline VoiceAsset withGender(const VoiceAsset& voice, std::optional<QString> gender) {
  return edited(voice, [&](VoiceFields& f) { f.gender = std::move(gender); });
}

inline VoiceAsset managedVoice(const QString& id, VoiceSourceType type = VoiceSourceType::cloned,
                               std::optional<QString> primaryLanguage = std::nullopt,
                               QList<QString> languages = {}) {
  return edited(voiceAsset(id, type), [&](VoiceFields& f) {
    f.displayName = id;
    f.primaryLanguage = std::move(primaryLanguage);
    f.languages = std::move(languages);
    f.referenceAudioPath = QStringLiteral("/voices/") + id + QStringLiteral(".wav");
    f.referenceText = QStringLiteral("Reference words.");
  });
}

inline VoiceAsset presetVoice(const QString& id, QList<QString> compatibleModelIDs,
                              std::optional<QString> runtimeVoiceID,
                              std::optional<QString> primaryLanguage = std::nullopt) {
  return edited(voiceAsset(id, VoiceSourceType::preset), [&](VoiceFields& f) {
    f.displayName = id;
    f.compatibleModelIDs = std::move(compatibleModelIDs);
    f.runtimeVoiceID = std::move(runtimeVoiceID);
    f.primaryLanguage = std::move(primaryLanguage);
  });
}

// The ids in order, joined by ",", readable in a failure message.
inline std::string ids(const QList<VoiceAsset>& assets) {
  QList<QString> out;
  for (const VoiceAsset& a : assets) out.append(a.id());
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
