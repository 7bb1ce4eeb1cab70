// The Hermes provider sheet's rules: language order and choice, variant labels and tags, and the
// draft's normalisation.

#include "app/agent/hermes_provider_install_rules.hpp"

#include <gtest/gtest.h>

#include "app/ui_kit/labels.hpp"
#include "app/ui_kit/text_lookup.hpp"

namespace ondara::app {
namespace {

using namespace hermes_sheet;
using core::HermesProviderInstallDraft;
using core::ModelLibraryEntry;
using core::ModelVariant;

// The id doubles as the display name. A model reference or active variant that is left out stays
// nullopt, which is a different case from a reference that is present but blank, as one entry
// below has.
ModelLibraryEntry entry(const QString& id, QList<QString> languages,
                        QList<ModelVariant> variants = {},
                        std::optional<QString> modelRef = std::nullopt,
                        std::optional<QString> active = std::nullopt) {
  ModelLibraryEntry e;
  e.modelID = id;
  e.displayName = id;
  e.languages = std::move(languages);
  e.variants = std::move(variants);
  e.modelRef = std::move(modelRef);
  e.activeVariant = std::move(active);
  return e;
}

// Only a null name falls back to the reference, and leaving the argument out gives a null one. An
// empty name that is not null is kept as it is, so a test can tell a variant without a name from
// one whose name is empty.
ModelVariant variant(const QString& ref, const QString& name = QString()) {
  ModelVariant v;
  v.modelRef = ref;
  v.displayName = name.isNull() ? ref : name;
  return v;
}

QList<QString> optionNames(const QList<HermesTranscriptionLanguageOption>& options) {
  QList<QString> result;
  for (const auto& option : options) result << option.name;
  return result;
}

// The model lists its codes as fr, en, zh, ar. Chinese and English come first whatever their place
// in that list, and the rest follow by name, Arabic before French. With no model there are no
// options.
TEST(HermesInstallRules, LanguagesChineseEnglishThenSorted) {
  const auto model = entry("asr", {"fr", "en", "zh", "ar"});
  const auto options = transcriptionLanguageOptions(model);
  EXPECT_EQ(optionNames(options), (QList<QString>{"Chinese", "English", "Arabic", "French"}));
  EXPECT_TRUE(transcriptionLanguageOptions(std::nullopt).isEmpty());

  HermesProviderInstallDraft draft;
  draft.sttModelID = "asr";
  // A stored language may be a code or an English name, and both fr and French find the option
  // with code fr. A code the model does not offer, such as xx, must not come back as the
  // selection.
  const struct {
    QString stored;
    QString code;
  } cases[] = {{"", ""}, {"  ", ""}, {"fr", "fr"}, {"French", "fr"}, {"xx", ""}};
  for (const auto& c : cases) {
    draft.sttLanguage = c.stored;
    EXPECT_EQ(selectedTranscriptionLanguage(draft, options).code, c.code) << c.stored.toStdString();
  }
  draft.sttLanguage = "";
  EXPECT_EQ(selectedTranscriptionLanguage(draft, options),
            HermesTranscriptionLanguageOption::automatic());
  EXPECT_EQ(HermesTranscriptionLanguageOption::automatic().flag, QString::fromUtf8("🌐"));
}

TEST(HermesInstallRules, VariantLabelsAndTags) {
  const QList<ModelLibraryEntry> models{
      entry("whisper", {"en"}, {variant("mlx-community/whisper-large-v3-turbo", "")},
            QString("mlx-community/whisper-large-v3-turbo")),
      entry("qwen3-asr", {"en", "fr"},
            {variant("org/Qwen3-ASR-1.7B-8bit", "Large"), variant("org/Qwen3-ASR-0.6B-4bit")},
            QString("  "), QString("org/unlisted")),
  };
  HermesProviderInstallDraft draft;
  draft.sttModelID = "whisper";
  // This reference is not among the model's variants and carries a further -q, yet the label must
  // still read Large V3 Turbo.
  draft.sttVariantRef = "other/whisper-large-v3-turbo-q";
  EXPECT_EQ(sttVariantLabel(draft, models[0]), "Large V3 Turbo");
  EXPECT_EQ(sttSummaryTags(draft, models), QList<QString>{});

  draft.sttModelID = "qwen3-asr";
  draft.sttVariantRef = "";
  // The active variant is not listed and the model reference is blank: the first variant.
  EXPECT_EQ(preferredVariantRef(models[1]), "org/Qwen3-ASR-1.7B-8bit");
  EXPECT_EQ(sttVariantLabel(draft, models[1]), "Large");
  draft.sttLanguage = "fr";
  // The first variant's display name, Large, holds neither 1.7B nor 8bit, so both tags can come
  // only from its reference, Qwen3-ASR-1.7B-8bit. The stored code fr is turned into the label for
  // French and comes last.
  EXPECT_EQ(sttSummaryTags(draft, models),
            (QList<QString>{"1.7B", "8bit", voiceLanguageLabel("French")}));
  draft.sttVariantRef = "org/Qwen3-ASR-0.6B-4bit";
  // This variant was made without a name, so its display name equals its reference. The label then
  // shortens to the size, 0.6B, and leaves out 4bit, whereas the variant named Large kept its own
  // name.
  EXPECT_EQ(sttVariantLabel(draft, models[1]), "0.6B");
  // A reference without a recognised part comes back unchanged. In the next check the owner before
  // the slash and the word whisper are dropped, and the rest is put in capitals and spaces.
  EXPECT_EQ(compactVariantLabel("Plain-Ref"), "Plain-Ref");
  EXPECT_EQ(compactVariantLabel("x/whisper-large-v3"), "Large V3");
}

HermesProviderInstallDraft sttDraft(const QString& model, const QString& variant,
                                    const QString& language) {
  HermesProviderInstallDraft draft;
  draft.sttModelID = model;
  draft.sttVariantRef = variant;
  draft.sttLanguage = language;
  return draft;
}

TEST(HermesInstallRules, NormalisationAndInstallButton) {
  const QList<ModelLibraryEntry> models{
      entry("qwen3-asr", {"en", "fr"}, {variant("org/a"), variant("org/b")}, QString("org/a")),
  };
  // The second case shows how normalising differs from reading: selectedTranscriptionLanguage
  // accepts the name French, but normalizeSTTLanguage keeps codes only and clears a name. The
  // unknown org/z falls back to org/a, which is also the entry's model reference.
  const struct {
    const char* name;
    HermesProviderInstallDraft before;
    QString variant;
    QString language;
  } cases[] = {
      {"known variant and code kept", sttDraft("qwen3-asr", "org/b", "fr"), "org/b", "fr"},
      {"unknown variant reset, name cleared", sttDraft("qwen3-asr", "org/z", "French"), "org/a",
       ""},
      {"model outside the list clears both", sttDraft("whisper", "org/a", "en"), "", ""},
  };
  for (const auto& c : cases) {
    // Both normalisers change the draft in place, so each case works on its own copy.
    HermesProviderInstallDraft draft = c.before;
    normalizeSTTVariant(draft, models);
    normalizeSTTLanguage(draft, models);
    EXPECT_EQ(draft.sttVariantRef, c.variant) << c.name;
    EXPECT_EQ(draft.sttLanguage, c.language) << c.name;
  }
  // Installing needs the first two flags set and the third clear. Each of the three refusals flips
  // one flag of the accepted case.
  EXPECT_TRUE(isInstallEnabled(true, true, false));
  EXPECT_FALSE(isInstallEnabled(true, true, true));
  EXPECT_FALSE(isInstallEnabled(false, true, false));
  EXPECT_FALSE(isInstallEnabled(true, false, false));
}

TEST(HermesInstallRules, EnglishTextsExist) {
  // A lookup that gives back the key itself counts as a missing text, so each key is compared with
  // its own result.
  for (const char* key :
       {"agent_api.plugin.configure.title", "agent_api.plugin.configure.subtitle",
        "agent_api.plugin.configure.engine_empty", "agent_api.plugin.configure.stt_engine_empty",
        "agent_api.plugin.tips", "agent_api.plugin.action.install",
        "agent_api.plugin.error.not_found", "agent_api.plugin.notice.starting",
        "agent_api.plugin.notice.success", "agent_api.plugin.notice.failed"}) {
    EXPECT_NE(localizedString(key, "en"), key);
  }
  // The placeholder must survive the lookup, or there would be no place left in the notice for its
  // detail.
  EXPECT_TRUE(localizedString("agent_api.plugin.notice.failed", "en").contains("%@"));
}

}  // namespace
}  // namespace ondara::app
