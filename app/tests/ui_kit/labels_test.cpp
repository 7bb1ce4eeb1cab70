/*
 * Pins down how raw identifiers and user text become labels. Known values give a localized string,
 * compared through the same lookup so the test does not depend on a language. Unknown values fall
 * back to the input or to a given text, and the cases show how much each function tidies it first.
 * The last test covers the text keys of the missing-model alert.
 */
#include "app/ui_kit/labels.hpp"

#include <gtest/gtest.h>

#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

TEST(Labels, VoiceLanguageGenderAndTag) {
  // Spaces around the word and its letter case do not matter for a known value.
  EXPECT_EQ(voiceLanguageLabel(QStringLiteral("  Auto ")),
            localizedString("voices.language.automatic"));
  EXPECT_EQ(voiceLanguageLabel(QStringLiteral("automatic")),
            localizedString("voices.language.automatic"));
  EXPECT_EQ(voiceLanguageLabel(QStringLiteral(" EN ")), QStringLiteral("EN"));
  EXPECT_EQ(voiceLanguageLabel(QStringLiteral("   ")), QString());

  EXPECT_EQ(voiceGenderLabel(QStringLiteral(" Female ")), localizedString("voices.gender.female"));
  EXPECT_EQ(voiceGenderLabel(QStringLiteral("neutral")),
            localizedString("factory_studio.label.neutral"));
  // An unknown gender comes back untouched, with its spaces, unlike an unknown language or tag.
  EXPECT_EQ(voiceGenderLabel(QStringLiteral(" other ")), QStringLiteral(" other "));

  // A tag is trimmed; without a text of its own it shows trimmed, its letter case kept.
  EXPECT_EQ(voiceTagLabel(QStringLiteral("Warm-Bright tone")), QStringLiteral("Warm-Bright tone"));
  EXPECT_EQ(voiceTagLabel(QStringLiteral(" Warm-Bright tone\n")),
            QStringLiteral("Warm-Bright tone"));
  EXPECT_EQ(voiceTagLabel(QStringLiteral(" \t")), QString());
  EXPECT_EQ(voiceTagLabel(QString()), QString());
}

TEST(Labels, StudioStatusAndCapabilities) {
  // An underscore does not start a new word here, so only the first letter is raised.
  EXPECT_EQ(factoryStudioStatusLabel(QStringLiteral("needs_review")),
            QStringLiteral("Needs_review"));
  // The rest of each word is lowered, and the tab between words survives as it was.
  EXPECT_EQ(factoryStudioStatusLabel(QStringLiteral("in REVIEW\tnow")),
            QStringLiteral("In Review\tNow"));
  EXPECT_EQ(factoryStudioStatusLabel(QStringLiteral("  ")), QStringLiteral("  "));
  // Every Unicode space starts a new word, as a line break does.
  for (const char16_t space : {u'\u00A0', u'\u2009', u'\u3000', u'\u2028'}) {
    const QString gap(QChar(static_cast<ushort>(space)));
    EXPECT_EQ(factoryStudioStatusLabel(QStringLiteral("needs") + gap + QStringLiteral("REVIEW")),
              QStringLiteral("Needs") + gap + QStringLiteral("Review"))
        << int(space);
  }
  // Case changes by code point: a letter beyond the Basic Multilingual Plane, and one whose upper
  // case is two letters.
  EXPECT_EQ(factoryStudioStatusLabel(QStringLiteral("\U00010428x \U00010400Y")),
            QStringLiteral("\U00010400x \U00010400y"));
  // The sharp s is raised to SS, and the e after it stays small because the word has already
  // begun.
  EXPECT_EQ(factoryStudioStatusLabel(QStringLiteral("\u00DFe")), QStringLiteral("SSe"));

  EXPECT_EQ(modelCapabilityLabel(QStringLiteral("TRANSCRIBE")),
            localizedString("model_library.capability.transcription"));
  EXPECT_EQ(modelCapabilityLabel(QStringLiteral("waveform_timbre_conversion")),
            localizedString("model_library.capability.waveform_timbre"));
  // Unlike the status label, an unknown capability has its underscore turned into a space before
  // the words are capitalized.
  EXPECT_EQ(modelCapabilityLabel(QStringLiteral("speaker_diarization")),
            QStringLiteral("Speaker Diarization"));

  // For an unknown id the second argument is the text shown.
  EXPECT_EQ(runtimeCapabilityTitle(QStringLiteral("no-such"), QStringLiteral("Engine title")),
            QStringLiteral("Engine title"));
  EXPECT_EQ(runtimeCapabilityDescription(QStringLiteral("no-such"), QStringLiteral("About")),
            QStringLiteral("About"));
  EXPECT_EQ(modelLibraryTaskLabel(core::ModelLibraryTask::transcription),
            localizedString("status.task.speech_to_text"));
  EXPECT_EQ(modelLibraryTaskLabel(core::ModelLibraryTask::llm),
            localizedString("status.task.local_text_ai"));
}

TEST(Labels, MissingModelAlertKeys) {
  using core::ModelLibraryTask;
  using core::ModelStatus;
  // The status picks the middle of the key and the task its end. Both available and notDownloaded
  // lead to missing_model, while llm and voiceClone share the speech texts.
  const struct {
    ModelStatus status;
    ModelLibraryTask task;
    const char* stem;
  } cases[] = {
      {ModelStatus::notInstalled, ModelLibraryTask::transcription,
       "alert.missing_runtime.transcribe"},
      {ModelStatus::available, ModelLibraryTask::speech, "alert.missing_model.speech"},
      {ModelStatus::notDownloaded, ModelLibraryTask::llm, "alert.missing_model.speech"},
      {ModelStatus::dependencyMissing, ModelLibraryTask::voiceSwap,
       "alert.missing_dependency.voice_swap"},
      {ModelStatus::notInstalled, ModelLibraryTask::voiceClone, "alert.missing_runtime.speech"},
  };
  // The three keys differ only in their suffix, so one stem per case is enough.
  for (const auto& c : cases) {
    const auto keys = missingModelAlertKeys(c.status, c.task);
    const QString stem = QString::fromLatin1(c.stem);
    EXPECT_EQ(keys.title, stem + QStringLiteral(".title"));
    EXPECT_EQ(keys.message, stem + QStringLiteral(".message"));
    EXPECT_EQ(keys.suggestion, stem + QStringLiteral(".suggestion"));
  }
}

}  // namespace
}  // namespace ondara::app
