// Voice records: source types, the two engine conversions, the design draft's codec and the
// preset voice copies.
#include "core/api/voice_records.hpp"

#include <gtest/gtest.h>

#include "core/api/json_codec.hpp"
#include "core/viewmodel/display_records.hpp"
#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

// Takes voice records through JSON in both directions: engine answers are decoded and turned into
// application voices, while drafts and requests are encoded and, for the draft, read back. A
// document that breaks a record's rules has to end in codec::DecodeError. The fixture helpers
// edited and withGender rebuild a voice with some fields changed, so a test can level the known
// differences and let one whole-record comparison cover the rest.
VoiceAssetResponse decodeVoice(const std::string& text) {
  return codec::decodeDocument<VoiceAssetResponse>(QByteArray::fromStdString(text));
}

TEST(VoiceSourceTypeRaw, MatchesOnlyTheExactRawTexts) {
  EXPECT_EQ(voiceSourceTypeFromRaw("designed"), VoiceSourceType::designed);
  EXPECT_EQ(voiceSourceTypeFromRaw("factory"), VoiceSourceType::factory);
  // Neither case nor surrounding spaces are forgiven here, unlike in the gender rule below, and
  // the empty text is no source type.
  for (const char* text : {"Designed", " designed", "designed ", ""}) {
    EXPECT_FALSE(voiceSourceTypeFromRaw(QString::fromUtf8(text))) << text;
  }
  // Going out and back over the types also shows that no two of them share a raw text.
  for (VoiceSourceType type : {VoiceSourceType::preset, VoiceSourceType::factory,
                               VoiceSourceType::designed, VoiceSourceType::cloned}) {
    EXPECT_EQ(voiceSourceTypeFromRaw(rawText(type)), type);
  }
}

TEST(VoiceSourceTypeRaw, DecodesAndEncodesAsItsRawText) {
  EXPECT_EQ(codec::decodeDocument<VoiceSourceType>(R"("cloned")"), VoiceSourceType::cloned);
  // Decoded on its own, an unknown text is an error. Inside a voice record it is not: the source
  // type "odd" below decodes, and the conversion then picks a fallback.
  EXPECT_THROW(codec::decodeDocument<VoiceSourceType>(R"("Designed")"), codec::DecodeError);
  EXPECT_EQ(codec::encode(VoiceSourceType::factory), nlohmann::json("factory"));
}

// The rule holds for the function and for every voice built: the constructor stores the gender
// in its canonical form.
TEST(VoiceGender, CanonicalForms) {
  // Each pair is an input and its canonical form. White space is trimmed first; the three known
  // words match in any case and get one spelling, other text keeps its own ("nonbinary" gains no
  // capital), and a blank text counts as no gender.
  const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
      {QStringLiteral(" female \n"), QStringLiteral("Female")},
      {QStringLiteral("MALE"), QStringLiteral("Male")},
      {QStringLiteral(" nEUTRAL "), QStringLiteral("Neutral")},
      {QStringLiteral("   "), std::nullopt},
      {QStringLiteral("nonbinary "), QStringLiteral("nonbinary")},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input.value_or("<none>").toStdString());
    EXPECT_EQ(VoiceMetadata::canonicalGender(input), expected);
    // The gender is the eighteenth argument; the others are filler that only has to make a valid
    // voice.
    EXPECT_EQ(VoiceAsset(QStringLiteral("v"), QStringLiteral("A"), VoiceSourceType::cloned,
                         QStringLiteral("k"), std::nullopt, {}, {}, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, QStringLiteral("ready"), std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt, input, {},
                         std::nullopt, std::nullopt, std::nullopt)
                  .gender(),
              expected);
    // Changing the gender of an existing voice must end in the same canonical form as building one
    // with it.
    EXPECT_EQ(test::withGender(test::managedVoice(QStringLiteral("c")), input).gender(), expected);
  }
}

TEST(VoiceAssetConversion, ListedAndSavedDifferOnlyInTheUnknownSourceType) {
  const std::string text =
      R"({"id":"v","display_name":"Ava","source_type":"odd","kind":"k","gender":" male ",)"
      R"("style_tags":["Warm","Calm"],"primary_language":"en","languages":["en"],)"
      R"("summary_zh":"","created_at":"2026-01-01T00:00:00Z"})";
  // Both conversions start from the same text, so a difference between the two voices comes from
  // the conversion. The unknown "odd" becomes preset for a listed voice and designed for a saved
  // one.
  VoiceAsset listed = VoiceAsset::fromListed(decodeVoice(text));
  VoiceAsset saved = VoiceAsset::fromSaved(decodeVoice(text));
  EXPECT_EQ(listed.sourceType(), VoiceSourceType::preset);
  EXPECT_EQ(saved.sourceType(), VoiceSourceType::designed);
  // Only the list carries the primary language, the gender and the style tags.
  EXPECT_EQ(listed.primaryLanguage(), "en");
  EXPECT_EQ(listed.gender(), "Male");
  EXPECT_EQ(listed.styleTags(), (QList<QString>{"Warm", "Calm"}));
  EXPECT_EQ(saved.primaryLanguage(), std::nullopt);
  EXPECT_EQ(saved.gender(), std::nullopt);
  EXPECT_TRUE(saved.styleTags().isEmpty());
  // Source type, primary language and style tags are levelled here and the gender just below. The
  // comparison then fails if any other field, such as the languages or the creation time, is
  // converted differently.
  saved = test::edited(saved, [&](test::VoiceFields& f) {
    f.sourceType = listed.sourceType();
    f.primaryLanguage = listed.primaryLanguage();
    f.styleTags = listed.styleTags();
  });
  EXPECT_EQ(test::withGender(saved, listed.gender()), listed) << "the rest is converted alike";

  // Only the four required keys are present, which brings out the defaults: status "ready", no
  // languages and no summaryZh.
  VoiceAsset bare = VoiceAsset::fromListed(
      decodeVoice(R"({"id":"v","display_name":"A","source_type":"cloned","kind":"k"})"));
  EXPECT_EQ(bare.status(), "ready");
  EXPECT_TRUE(bare.languages().isEmpty());
  EXPECT_FALSE(bare.summaryZh());
  // An optional holding a null string is still a value, so it differs from an optional that holds
  // nothing.
  EXPECT_NE(bare, test::edited(bare, [](test::VoiceFields& f) { f.summaryZh = QString(); }));
  // The order of style tags counts: the same two tags swapped make a different voice.
  VoiceAsset reordered = test::edited(listed, [&](test::VoiceFields& f) {
    f.styleTags = {"Calm", "Warm"};
  });
  EXPECT_NE(reordered, listed);

  for (const char* missing : {"id", "display_name", "source_type", "kind"}) {
    // The record is built anew in each round, so exactly one key is missing at a time.
    nlohmann::json record = {
        {"id", "v"}, {"display_name", "A"}, {"source_type", "cloned"}, {"kind", "k"}};
    record.erase(missing);
    EXPECT_THROW(decodeVoice(record.dump()), codec::DecodeError) << missing;
  }
}

// The time ends in 250 ms so that a codec dropping fractions of a second would fail the round
// trip.
VoiceDesignDraft sampleDraft() {
  return {"Velvet",
          "A warm narrator",
          "Hello there.",
          "warm, low",
          "omnivoice",
          {"English", "Chinese"},
          QDateTime::fromMSecsSinceEpoch(1'766'000'000'250, Qt::UTC)};
}

TEST(VoiceDesignDraftCodec, RoundTripsAndRequiresEveryKey) {
  const VoiceDesignDraft draft = sampleDraft();
  const nlohmann::json encoded = draft.toJson();
  EXPECT_EQ(encoded.size(), 7u);
  EXPECT_EQ(encoded["originModelID"], "omnivoice");
  // The date is written in seconds, counted from a point 978,307,200 s after the Unix epoch:
  // 1,766,000,000.25 - 978,307,200 = 787,692,800.25.
  EXPECT_DOUBLE_EQ(encoded["generatedAt"].get<double>(), 1'766'000'000.25 - 978'307'200.0);
  EXPECT_EQ(codec::decodeDocument<VoiceDesignDraft>(QByteArray::fromStdString(encoded.dump())),
            draft);

  for (const char* key : {"suggestedName", "summary", "sampleText", "designText", "originModelID",
                          "languages", "generatedAt"}) {
    nlohmann::json partial = encoded;
    partial.erase(key);
    EXPECT_THROW(codec::decodeDocument<VoiceDesignDraft>(QByteArray::fromStdString(partial.dump())),
                 codec::DecodeError)
        << key;
    // The erased key comes back with a null value, which must be refused just like a missing key.
    partial[key] = nullptr;
    EXPECT_THROW(codec::decodeDocument<VoiceDesignDraft>(QByteArray::fromStdString(partial.dump())),
                 codec::DecodeError)
        << key;
  }
}

TEST(VoiceDesignDraftCodec, RefusesADateOutOfRange) {
  nlohmann::json encoded = sampleDraft().toJson();
  // This is a valid JSON number, but as milliseconds it is far beyond a 64-bit integer, so it has
  // to be refused before any conversion.
  encoded["generatedAt"] = 1e300;
  EXPECT_THROW(codec::decodeDocument<VoiceDesignDraft>(QByteArray::fromStdString(encoded.dump())),
               codec::DecodeError);
  encoded["generatedAt"] = "soon";
  EXPECT_THROW(codec::decodeDocument<VoiceDesignDraft>(QByteArray::fromStdString(encoded.dump())),
               codec::DecodeError);
}

TEST(VoiceRequestRecords, OptionalMembersAreLeftOutAndCompareUnequal) {
  VoiceDesignSaveRequest save;
  save.displayName = "Ava";
  const nlohmann::json body = save.toJson();
  for (const char* key : {"gender", "preview_audio_path", "steps", "cfg_scale"}) {
    EXPECT_FALSE(body.contains(key)) << key;
  }
  // The lists are not optional in this request: when empty they are sent as empty arrays, not left
  // out.
  EXPECT_EQ(body["style_tags"], nlohmann::json::array());
  EXPECT_EQ(body["languages"], nlohmann::json::array());
  VoiceDesignSaveRequest withSteps = save;
  // Zero is a value like any other. Whether the member is set decides if the key is written, not
  // whether it is non-zero.
  withSteps.steps = 0;
  EXPECT_NE(withSteps, save);
  EXPECT_EQ(withSteps.toJson()["steps"], 0);

  EXPECT_EQ(VoiceAssetUpdateRequest{}.toJson(), nlohmann::json::object());
  VoiceAssetUpdateRequest clearTags;
  // In an update the list is optional, so an unset list sends no key while a set but empty one
  // sends an empty array. The two must stay distinct.
  clearTags.styleTags = QList<QString>{};
  EXPECT_EQ(clearTags.toJson(), (nlohmann::json{{"style_tags", nlohmann::json::array()}}));
}

TEST(PresetVoiceCopies, ReplaceOnlyTheirMembers) {
  PresetVoiceInfo voice;
  voice.id = "preset:a";
  voice.hasSampleAudio = true;
  voice.sampleAudioPath = "/samples/a.wav";
  voice.sampleText = "old";
  voice.sampleTextZh = "旧";

  // Without a new path the old one stays, even when the flag is turned off.
  PresetVoiceInfo cleared = voice.withHasSampleAudio(false, std::nullopt);
  EXPECT_FALSE(cleared.hasSampleAudio);
  EXPECT_EQ(cleared.sampleAudioPath, "/samples/a.wav");
  PresetVoiceInfo kept = voice.withHasSampleAudio(true, std::nullopt);
  EXPECT_EQ(kept, voice);
  PresetVoiceInfo moved = voice.withHasSampleAudio(true, QStringLiteral("/samples/b.wav"));
  EXPECT_EQ(moved.sampleAudioPath, "/samples/b.wav");

  PresetVoiceInfo texts = voice.withSampleTextUpdated("new", "新");
  EXPECT_EQ(texts.sampleText, "new");
  EXPECT_EQ(texts.sampleTextZh, "新");
  // With the old texts put back, equality shows that the copy changed nothing else.
  texts.sampleText = voice.sampleText;
  texts.sampleTextZh = voice.sampleTextZh;
  EXPECT_EQ(texts, voice);
}

}  // namespace
}  // namespace ondara::core
