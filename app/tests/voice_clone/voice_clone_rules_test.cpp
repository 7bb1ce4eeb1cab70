// The voice clone screen's and the new-voice panel's rules: save readiness, guidance and status
// lines, recent clones, duplicate names, the confirmation message, the transcript fill offer,
// the language menu, tag toggles, the level bars, the reading texts and the banner rule.
#include "app/voice_clone/logic/voice_clone_rules.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "app/new_voice/logic/new_voice_rules.hpp"
#include "app/ui_kit/omnivoice_languages.hpp"
#include "app/ui_kit/text_lookup.hpp"
#include "app/voice_clone/logic/reading_texts.hpp"
#include "core/viewmodel/display_state.hpp"
#include "support/stored_setting.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::app {
namespace {

using Mode = VoiceCloneInputMode;

const QUrl kFile = QUrl::fromLocalFile(QStringLiteral("/tmp/sample.wav"));

TEST(VoiceCloneRules, SaveNeedsEveryConditionAndTheInclusiveRange) {
  struct Case {
    const char* name;
    std::optional<QUrl> url;
    const char* text;
    const char* draft;
    std::optional<double> seconds;
    bool saving;
    bool recording;
    bool expected;
  };
  const Case cases[] = {
      {"all present", kFile, "hello", "Ann", 7.0, false, false, true},
      {"exactly 5", kFile, "hello", "Ann", 5.0, false, false, true},
      {"exactly 20", kFile, "hello", "Ann", 20.0, false, false, true},
      {"4.99", kFile, "hello", "Ann", 4.99, false, false, false},
      {"20.01", kFile, "hello", "Ann", 20.01, false, false, false},
      {"no duration", kFile, "hello", "Ann", std::nullopt, false, false, false},
      {"no audio", std::nullopt, "hello", "Ann", 7.0, false, false, false},
      {"blank transcript", kFile, " \n\t", "Ann", 7.0, false, false, false},
      {"blank name", kFile, "hello", "   ", 7.0, false, false, false},
      {"padded name", kFile, "hello", "  Ann  ", 7.0, false, false, true},
      {"saving", kFile, "hello", "Ann", 7.0, true, false, false},
      {"recording", kFile, "hello", "Ann", 7.0, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VoiceCloneSample sample{c.url, QString::fromUtf8(c.text), c.seconds};
    EXPECT_EQ(canSaveVoiceClone(sample, QString::fromUtf8(c.draft), c.saving, c.recording),
              c.expected);
  }
}

TEST(VoiceCloneRules, EachModeReadsItsOwnSample) {
  core::SidecarDisplayState state;
  state.voiceCloneUploadedAudioURL = QUrl::fromLocalFile("/u.wav");
  state.voiceCloneReferenceAudioURL = QUrl::fromLocalFile("/r.wav");
  state.voiceCloneSystemAudioURL = QUrl::fromLocalFile("/s.wav");
  state.voiceCloneUploadedReferenceText = QStringLiteral("u");
  state.voiceCloneRecordedReferenceText = QStringLiteral("r");
  state.voiceCloneSystemAudioReferenceText = QStringLiteral("s");
  state.voiceCloneLastRecordingDuration = 12.0;
  state.voiceCloneLastSystemAudioDuration = 3.0;
  const VoiceCloneSample upload = voiceCloneSample(state, Mode::upload, 8.0);
  EXPECT_EQ(upload.audioURL, QUrl::fromLocalFile("/u.wav"));
  EXPECT_EQ(upload.referenceText, "u");
  EXPECT_EQ(upload.duration, 8.0);
  const VoiceCloneSample record = voiceCloneSample(state, Mode::record, 8.0);
  EXPECT_EQ(record.audioURL, QUrl::fromLocalFile("/r.wav"));
  EXPECT_EQ(record.duration, 12.0);
  const VoiceCloneSample system = voiceCloneSample(state, Mode::systemAudio, 8.0);
  EXPECT_EQ(system.referenceText, "s");
  EXPECT_EQ(system.duration, 3.0);
}

TEST(VoiceCloneRules, GuidanceKeyAndToneByModeAndDuration) {
  struct Case {
    Mode mode;
    std::optional<double> seconds;
    const char* key;
    VoiceCloneGuidanceTone tone;
  };
  using Tone = VoiceCloneGuidanceTone;
  const Case cases[] = {
      {Mode::upload, std::nullopt, "voice_clone.guidance.upload_no_audio", Tone::secondary},
      {Mode::record, std::nullopt, "voice_clone.guidance.record_no_audio", Tone::secondary},
      {Mode::systemAudio, std::nullopt, "voice_clone.guidance.system_no_audio", Tone::secondary},
      {Mode::systemAudio, 3.0, "voice_clone.guidance.too_short_system", Tone::warning},
      {Mode::upload, 4.99, "voice_clone.guidance.too_short_upload", Tone::warning},
      {Mode::record, 5.0, "voice_clone.guidance.in_range", Tone::accent},
      {Mode::upload, 20.0, "voice_clone.guidance.in_range", Tone::accent},
      {Mode::record, 20.01, "voice_clone.guidance.too_long_record", Tone::warning},
      {Mode::upload, 60.0, "voice_clone.guidance.too_long_upload", Tone::warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(voiceCloneGuidanceKey(c.mode, c.seconds), QString::fromLatin1(c.key));
    EXPECT_EQ(voiceCloneGuidanceTone(c.seconds), c.tone);
  }
}

TEST(VoiceCloneRules, StatusAndElapsedLines) {
  EXPECT_EQ(voiceCloneStatusLine("ready", 7.0), QStringLiteral("ready \u00B7 7.0s"));
  EXPECT_EQ(voiceCloneStatusLine("ready", 12.04), QStringLiteral("ready \u00B7 12.0s"));
  EXPECT_EQ(voiceCloneStatusLine("ready", -1.0), QStringLiteral("ready \u00B7 0.0s"));
  EXPECT_EQ(voiceCloneStatusLine("ready", std::nullopt), QStringLiteral("ready"));
  const QDateTime start = QDateTime::fromSecsSinceEpoch(1'780'000'000);
  EXPECT_EQ(voiceCloneElapsedLabel("Stop", start, start.addMSecs(3'240)),
            QStringLiteral("Stop \u00B7 3.2s"));
  EXPECT_EQ(voiceCloneElapsedLabel("Stop", start, start.addSecs(-5)),
            QStringLiteral("Stop \u00B7 0.0s"));
  EXPECT_EQ(voiceCloneElapsedLabel("Stop", std::nullopt, start),
            QStringLiteral("Stop \u00B7 0.0s"));
  // The seconds keep their point and "s" in every interface language.
  for (const AppLanguage language : {AppLanguage::german, AppLanguage::russian,
                                     AppLanguage::japanese, AppLanguage::korean}) {
    test::StoredLanguage stored(language);
    ASSERT_EQ(currentAppLanguage(), language);
    EXPECT_EQ(voiceCloneStatusLine("ready", 12.04), QStringLiteral("ready \u00B7 12.0s"))
        << rawValue(language).toStdString();
    EXPECT_EQ(voiceCloneElapsedLabel("Stop", start, start.addMSecs(3'240)),
              QStringLiteral("Stop \u00B7 3.2s"))
        << rawValue(language).toStdString();
  }
}

core::VoiceAsset voice(const char* id, core::VoiceSourceType type, std::optional<QString> createdAt,
                       const char* name = "") {
  core::VoiceAsset v = core::test::edited(core::test::voiceAsset(QString::fromLatin1(id), type),
                                          [&](core::test::VoiceFields& f) {
                                            f.displayName = QString::fromUtf8(name);
                                            f.createdAt = std::move(createdAt);
                                          });
  return v;
}

TEST(VoiceCloneRules, RecentClonesAreTheFiveNewestClonedOnesUndatedLast) {
  using T = core::VoiceSourceType;
  const QList<core::VoiceAsset> voices = {
      voice("a", T::cloned, "2026-01-01"),   voice("p", T::preset, "2027-01-01"),
      voice("b", T::cloned, std::nullopt),   voice("c", T::cloned, "2026-03-01"),
      voice("d", T::designed, "2027-02-01"), voice("e", T::cloned, "2026-02-01"),
      voice("f", T::cloned, "2026-03-01"),   voice("g", T::cloned, "2026-04-01"),
      voice("h", T::cloned, std::nullopt),
  };
  QStringList ids;
  for (const auto& v : recentClonedVoices(voices)) ids << v.id();
  // Equal dates keep library order; of the undated ones only the first fits.
  EXPECT_EQ(ids, (QStringList{"g", "c", "f", "e", "a"}));
  QStringList few;
  for (const auto& v : recentClonedVoices({voices[1], voices[2], voices[0]})) few << v.id();
  EXPECT_EQ(few, (QStringList{"a", "b"}));
}

TEST(VoiceCloneRules, DuplicateNamesIgnoreCaseAndOuterBlanksOnly) {
  using T = core::VoiceSourceType;
  const QList<core::VoiceAsset> voices = {voice("p", T::preset, std::nullopt, "Ryan"),
                                          voice("c", T::cloned, std::nullopt, " Morning Voice ")};
  struct Case {
    const char* draft;
    const char* expected;
  };
  const Case cases[] = {{"ryan", "p"},          {"  RYAN\n", "p"}, {"morning voice", "c"},
                        {"morning  voice", ""}, {"   ", ""},       {"Ryan2", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draft);
    const auto found = duplicateVoiceName(QString::fromUtf8(c.draft), voices, "en");
    EXPECT_EQ(found ? found->id() : QString(), QString::fromLatin1(c.expected));
  }
}

TEST(VoiceCloneRules, ConfirmationMessageTrustsTheManagedFolderNotItsName) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString managed = root.filePath("caches/Ondara/voice-clone-recordings");
  const QString other = root.filePath("backup/voice-clone-recordings");
  QDir().mkpath(managed);
  QDir().mkpath(other);
  const auto touch = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return QUrl::fromLocalFile(path);
  };
  const QUrl take = touch(managed + "/voice-clone-1.wav");
  const QUrl foreign = touch(other + "/voice-clone-me.wav");
  const QUrl imported = touch(managed + "/mine.wav");
  const QString keep = QStringLiteral("voice_clone.save.confirmation_keep_recordings");
  const QString approved = QStringLiteral("voice_clone.save.confirmation_approved");
  EXPECT_EQ(voiceCloneSaveConfirmationKey(false, take, managed), keep);
  EXPECT_EQ(voiceCloneSaveConfirmationKey(true, take, managed), approved);
  EXPECT_EQ(voiceCloneSaveConfirmationKey(false, foreign, managed), approved);
  EXPECT_EQ(voiceCloneSaveConfirmationKey(false, imported, managed), approved);
  EXPECT_EQ(voiceCloneSaveConfirmationKey(false, std::nullopt, managed), approved);
  // A link named like a take inside the managed folder is not a take.
  const QString link = managed + "/voice-clone-link.wav";
  ASSERT_TRUE(QFile::link(foreign.toLocalFile(), link));
  EXPECT_EQ(voiceCloneSaveConfirmationKey(false, QUrl::fromLocalFile(link), managed), approved);
}

TEST(VoiceCloneRules, TranscriptFillFollowsTheRecognitionLanguages) {
  struct Case {
    const char* language;
    bool offered;
  };
  const Case cases[] = {{"", true},         {"  ", true},      {"English", true}, {"zh", true},
                        {"Japanese", true}, {"Arabic", false}, {"Swahili", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(offersVoiceCloneTranscriptFill(QString::fromUtf8(c.language)), c.offered);
  }
}

TEST(VoiceCloneRules, LanguageNeedsPreparationWhenBlankAutomaticOrUnknown) {
  struct Case {
    const char* language;
    bool needs;
  };
  const Case cases[] = {{"", true},      {"AUTO", true},     {" auto ", true},
                        {"Zzyzx", true}, {"English", false}, {"  Chinese  ", false},
                        {"en", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(cloneLanguageNeedsPreparation(QString::fromUtf8(c.language)), c.needs);
  }
}

TEST(VoiceCloneRules, LanguageMenuShowsEnglishForAutoAndInsertsAnUnlistedLanguageSecond) {
  EXPECT_EQ(currentCloneLanguage("").name, "English");
  EXPECT_EQ(currentCloneLanguage("  Auto ").name, "English");
  EXPECT_EQ(currentCloneLanguage("zh").name, "Chinese");
  const QList<QString> common = {"Chinese", "English", "Spanish"};
  const auto names = [](const QList<CloneLanguageOption>& options) {
    QStringList list;
    for (const auto& option : options) list << option.name;
    return list;
  };
  EXPECT_EQ(names(cloneLanguageOptions("auto", common)),
            (QStringList{"Chinese", "English", "Spanish"}));
  EXPECT_EQ(names(cloneLanguageOptions("english", common)),
            (QStringList{"Chinese", "English", "Spanish"}));
  EXPECT_EQ(names(cloneLanguageOptions("Swahili", common)),
            (QStringList{"Chinese", "Swahili", "English", "Spanish"}));
  // An empty catalogue gives the current language alone instead of an out-of-range insertion.
  EXPECT_EQ(names(cloneLanguageOptions("Swahili", {})), (QStringList{"Swahili"}));
  EXPECT_EQ(names(cloneLanguageOptions("Swahili", {"English"})),
            (QStringList{"English", "Swahili"}));
}

TEST(VoiceCloneRules, GenderKeysAndTagToggles) {
  EXPECT_EQ(cloneGenderLabelKey(""), "Select");
  EXPECT_EQ(cloneGenderLabelKey("Female"), "voices.gender.female");
  EXPECT_EQ(cloneGenderLabelKey("Male"), "voices.gender.male");
  EXPECT_EQ(cloneGenderLabelKey("female"), "voices.gender.male");
  struct Case {
    const char* tags;
    const char* tag;
    const char* expected;
  };
  const Case cases[] = {
      {"warm, Calm", "Warm", "Calm"},
      {"", "Deep", "Deep"},
      {"Deep", "Calm", "Deep, Calm"},
      {"Deep, nonsense, deep", "Soft", "Deep, Soft"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags);
    EXPECT_EQ(toggledCloneStyleTags(QString::fromUtf8(c.tags), QString::fromUtf8(c.tag)),
              QString::fromUtf8(c.expected));
  }
  EXPECT_TRUE(isCloneStyleTagSelected("warm, Calm", "Warm"));
  EXPECT_FALSE(isCloneStyleTagSelected("warm, Calm", "Deep"));
}

TEST(VoiceCloneRules, LevelBarSamples) {
  // Ten levels in 75 bars: 65 zeros in front, the newest last.
  QList<double> levels;
  for (int i = 1; i <= 10; ++i) levels << i / 10.0;
  const QList<double> idle = streamingWaveformSamples(levels, false, 75);
  ASSERT_EQ(idle.size(), 75);
  for (int i = 0; i < 64; ++i) EXPECT_DOUBLE_EQ(idle[i], 0.0) << i;
  EXPECT_GT(idle[64], 0.0);
  EXPECT_DOUBLE_EQ(idle[74], 1.0);  // the last value is never smoothed
  // While recording quiet input rests at 0 and loud input tops out at 0.9 (no smoothing with 2).
  const QList<double> mapped = streamingWaveformSamples({0.036, 0.56}, true, 2);
  EXPECT_DOUBLE_EQ(mapped[0], 0.0);
  EXPECT_DOUBLE_EQ(mapped[1], 0.9);
  EXPECT_DOUBLE_EQ(streamingWaveformSamples({1.7}, true, 1)[0], 0.9);
  EXPECT_EQ(streamingWaveformSamples({-2.0, 0.5}, false, 2), (QList<double>{0.0, 0.5}));
  // Three values smooth the middle one from the unsmoothed neighbours.
  const QList<double> three = streamingWaveformSamples({0.0, 1.0, 0.0}, false, 3);
  EXPECT_DOUBLE_EQ(three[1], 0.56);
  EXPECT_TRUE(streamingWaveformSamples({0.2}, false, 0).isEmpty());
}

TEST(VoiceCloneRules, LevelBarGeometry) {
  QList<double> levels;
  for (int i = 1; i <= 10; ++i) levels << i / 10.0;
  const QList<LevelBar> bars = streamingWaveformBars(levels, false, 75, 2.4, 600, 92);
  ASSERT_EQ(bars.size(), 75);
  const double floor = std::max(0.02 * 92, 2.0);
  for (int i = 0; i < 64; ++i) EXPECT_DOUBLE_EQ(bars[i].rect.height(), floor) << i;
  EXPECT_GT(bars[74].rect.height(), bars[70].rect.height());
  EXPECT_DOUBLE_EQ(bars[10].opacity, 0.2);
  EXPECT_DOUBLE_EQ(bars[10].rect.width(), 2.4);
  EXPECT_DOUBLE_EQ(bars[1].rect.left() - bars[0].rect.left(), 8.0);
  // No levels and not recording: one flat 2-point line across at 8 %.
  const QList<LevelBar> flat = streamingWaveformBars({}, false, 75, 2.4, 600, 92);
  ASSERT_EQ(flat.size(), 1);
  EXPECT_EQ(flat[0].rect, QRectF(0, 45, 600, 2));
  EXPECT_DOUBLE_EQ(flat[0].opacity, 0.08);
  EXPECT_DOUBLE_EQ(streamingWaveformBars({}, true, 75, 2.4, 600, 92)[0].opacity, 0.34);
  EXPECT_TRUE(streamingWaveformBars(levels, false, 75, 2.4, 0, 92).isEmpty());
  EXPECT_TRUE(streamingWaveformBars(levels, false, 0, 2.4, 600, 92).isEmpty());
}

TEST(VoiceCloneReadingTexts, LanguagesResolveToTheirSentence) {
  const QString english = *suggestedReadingText("English");
  EXPECT_TRUE(english.startsWith("In a quiet moment like this"));
  EXPECT_EQ(suggestedReadingText("en"), english);
  EXPECT_EQ(suggestedReadingText("  eng "), english);
  EXPECT_EQ(suggestedReadingText("zh")->left(6), QStringLiteral("在这样安静的"));
  EXPECT_FALSE(suggestedReadingText("Arabic"));
  EXPECT_FALSE(suggestedReadingText(""));
  EXPECT_FALSE(suggestedReadingText("auto"));
  EXPECT_TRUE(isSuggestedReadingText(english));
  EXPECT_FALSE(isSuggestedReadingText(english + "!"));
  // The rows outside the common languages are not taken for suggestions.
  for (const char* name : {"Swahili", "Swedish", "Ukrainian", "Uzbek"}) {
    const auto sentence = suggestedReadingText(QString::fromLatin1(name));
    ASSERT_TRUE(sentence) << name;
    EXPECT_FALSE(isSuggestedReadingText(*sentence)) << name;
  }
  // Every common language with a row reads a non-empty sentence.
  for (const QString& name : OmniVoiceLanguages::shared().commonLanguages()) {
    if (const auto sentence = suggestedReadingText(name)) {
      EXPECT_GT(sentence->size(), 40) << name.toStdString();
    }
  }
}

TEST(VoiceCloneReadingTexts, LanguageChangeReplacesOnlyASuggestionInRecordMode) {
  const QString english = *suggestedReadingText("English");
  const QString chinese = *suggestedReadingText("Chinese");
  const QString swahili = *suggestedReadingText("Swahili");
  struct Case {
    const char* name;
    Mode mode;
    QString recorded;
    const char* language;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"english to chinese", Mode::record, english, "Chinese", chinese},
      {"padded suggestion", Mode::record, "  " + english + "\n", "Chinese", chinese},
      {"to a language without a row", Mode::record, english, "Arabic", QString()},
      {"empty transcript", Mode::record, QString(), "Chinese", chinese},
      {"own text", Mode::record, QStringLiteral("My own words."), "Chinese", std::nullopt},
      {"edited suggestion", Mode::record, english + " Extra.", "Chinese", std::nullopt},
      {"swahili stays", Mode::record, swahili, "English", std::nullopt},
      {"upload mode", Mode::upload, english, "Chinese", std::nullopt},
      {"system mode", Mode::systemAudio, english, "Chinese", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(
        recordedScriptAfterLanguageChange(c.mode, c.recorded, QString::fromLatin1(c.language)),
        c.expected);
  }
}

TEST(NewVoiceRules, BannerShowsANewPresentationWithAMessage) {
  struct Case {
    std::optional<QString> id;
    std::optional<QString> dismissed;
    std::optional<QString> message;
    bool shown;
  };
  const Case cases[] = {
      {QStringLiteral("p1"), std::nullopt, QStringLiteral("Boom"), true},
      {QStringLiteral("p1"), QStringLiteral("p1"), QStringLiteral("Boom"), false},
      {QStringLiteral("p2"), QStringLiteral("p1"), QStringLiteral("Boom"), true},
      {QStringLiteral("p2"), QStringLiteral("p1"), std::nullopt, false},
      {std::nullopt, std::nullopt, QStringLiteral("Boom"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(showsNewVoiceErrorBanner(c.id, c.dismissed, c.message), c.shown);
  }
}

TEST(NewVoiceRules, BannerTextsAreTheApplicationsOwn) {
  // A code with texts of ours shows them.
  const auto known = newVoiceErrorBannerTexts(QStringLiteral(" sidecar_start_timeout "));
  EXPECT_EQ(known.suggestion, localizedString("errors.sidecar.sidecar_start_timeout.suggestion"));
  // A code without a text of ours, or none at all: the generic lines, never the engine's words.
  for (const std::optional<QString>& code :
       {std::optional<QString>(QStringLiteral("engine_code_without_text")),
        std::optional<QString>(QStringLiteral("  ")), std::optional<QString>()}) {
    const auto generic = newVoiceErrorBannerTexts(code);
    EXPECT_EQ(generic.message, localizedString("voices.new_voice.error.failed"));
    EXPECT_EQ(generic.suggestion, localizedString("voices.new_voice.error.retry"));
    EXPECT_NE(generic.message, QStringLiteral("voices.new_voice.error.failed"));
  }
}

// Every failure the view model itself publishes in the clone and design workflows has both lines.
TEST(NewVoiceRules, TheViewModelsOwnCodesHaveBannerTexts) {
  const char* const codes[] = {
      "voice_clone_recording_permission_denied", "voice_clone_recording_stop_failed",
      "voice_clone_recording_active", "voice_clone_reference_text_required",
      "voice_clone_name_required", "voice_clone_transcription_model_unavailable",
      "voice_clone_transcription_failed", "voice_clone_recording_start_failed",
      "voice_clone_system_audio_capture_start_failed", "voice_sample_save_failed",
      "voice_clone_failed", "reference_voice_duration_unavailable",
      "reference_voice_duration_too_short", "reference_voice_duration_too_long",
      "voice_design_sample_required", "voice_design_instructions_required",
      "voice_design_draft_missing", "voice_design_name_required", "voice_design_preview_required",
      "voice_design_preview_failed", "voice_design_save_failed", "voice_design_failed",
      "voice_design_model_unavailable"};
  for (const char* code : codes) {
    const auto texts = newVoiceErrorBannerTexts(QString::fromLatin1(code));
    const QString message = QStringLiteral("errors.sidecar.%1.message").arg(code);
    const QString suggestion = QStringLiteral("errors.sidecar.%1.suggestion").arg(code);
    EXPECT_NE(localizedString(message), message) << code;
    EXPECT_NE(localizedString(suggestion), suggestion) << code;
    EXPECT_EQ(texts.message, localizedString(message)) << code;
    EXPECT_EQ(texts.suggestion, localizedString(suggestion)) << code;
  }
}

TEST(NewVoiceRules, NoticeDurationCountsNegativeAndNonFiniteAsZero) {
  using std::chrono::milliseconds;
  EXPECT_EQ(newVoiceNoticeDuration(1.6), milliseconds(1600));
  EXPECT_EQ(newVoiceNoticeDuration(0), milliseconds(0));
  EXPECT_EQ(newVoiceNoticeDuration(-3), milliseconds(0));
  EXPECT_EQ(newVoiceNoticeDuration(std::nan("")), milliseconds(0));
  EXPECT_EQ(newVoiceNoticeDuration(INFINITY), milliseconds(0));
  EXPECT_EQ(newVoiceNoticeDuration(1e300), milliseconds(86'400'000));
}

}  // namespace
}  // namespace ondara::app
