// The overlay's source voices, language menu and empty states.
#include "core/viewmodel/voice_library/voice_library_presentation.hpp"

#include <gtest/gtest.h>

#include "support/voice_selection_fixtures.hpp"

namespace ondara::core {
namespace {

using Names = QList<QString>;
using Kind = SpeechVoiceAvailabilityIssue::Kind;
namespace Presentation = VoiceLibraryPresentationModel;

VoiceAsset presentedVoice(const QString& id, VoiceSourceType type, Names languages) {
  return test::managedVoice(id, type, std::nullopt, std::move(languages));
}

TTSModelOption presentedModel(const QString& id, Names languages) {
  return test::speechModel(id, ModelStatus::available, std::move(languages));
}

// "key(arg|arg)": shows which key was looked up with which arguments.
QString lookup(const QString& key, const QList<QString>& arguments) {
  // Stands in for the translated texts, so a test can see both the key and the order of its
  // arguments: `voices.empty.no_language_voices` with "German" gives
  // `voices.empty.no_language_voices(German)`.
  return arguments.isEmpty() ? key : key + "(" + QStringList(arguments).join("|") + ")";
}

// The order matters, because the tests below cut slices out of this list by position. Voices "b"
// and "c" name the same language as a code and as a word, which must give one menu entry, and "f"
// has no language and adds none.
const QList<VoiceAsset> kVoices = {
    presentedVoice("a", VoiceSourceType::cloned, {"ja"}),
    presentedVoice("b", VoiceSourceType::designed, {"en"}),
    presentedVoice("c", VoiceSourceType::preset, {"English"}),
    presentedVoice("d", VoiceSourceType::cloned, {"de"}),
    presentedVoice("e", VoiceSourceType::cloned, {"fr"}),
    presentedVoice("f", VoiceSourceType::cloned, {}),
};

TEST(VoiceLibraryOverlayLanguages, ModelAndSelectedLanguageLeadTheMenu) {
  using Ctx = VoiceLibrarySelectionContext;
  // The plain menu is "All" followed by the voices' languages in alphabetical order. The first
  // call shows that without a model the selected "fr" does not move to the front.
  const Names plain{"All", "English", "French", "German", "Japanese"};
  EXPECT_EQ(VoiceLibraryQuery::overlayAvailableLanguageFilters(kVoices, Ctx::speech, std::nullopt,
                                                               QStringLiteral("fr")),
            plain);
  // For a voice swap neither the model's "de" nor the selected "fr" changes the order.
  EXPECT_EQ(VoiceLibraryQuery::overlayAvailableLanguageFilters(
                kVoices, Ctx::voiceSwap, presentedModel("x", {"de"}), QStringLiteral("fr")),
            plain);
  // Selected language first, then the model's in its order, then the rest.
  EXPECT_EQ(VoiceLibraryQuery::overlayAvailableLanguageFilters(
                kVoices, Ctx::speech, presentedModel("x", {"auto", "de", "ko", "ja", "en"}),
                QStringLiteral("fr")),
            (Names{"All", "French", "German", "Japanese", "English"}));
  // A language no voice speaks is not offered; a blank selection does not lead.
  EXPECT_EQ(VoiceLibraryQuery::overlayAvailableLanguageFilters(
                kVoices, Ctx::speechRole, presentedModel("x", {"ko", "ja"}), QStringLiteral("  ")),
            (Names{"All", "Japanese", "English", "French", "German"}));
  // A model that lists no languages has nothing to put first, and a selected language that no
  // voice speaks is not added, so the plain menu comes back.
  EXPECT_EQ(VoiceLibraryQuery::overlayAvailableLanguageFilters(
                kVoices, Ctx::speech, presentedModel("omnivoice", {}), QStringLiteral("Klingon")),
            plain);
}

TEST(VoiceLibraryOverlaySources, ContextPicksTheListAndTheRestrictionFilters) {
  // The counters show which source was asked. Each context may call only its own, so a wrong or
  // extra call fails the test even where the voices would match.
  int browseCalls = 0;
  int scriptCalls = 0;
  const auto browse = [&](const TTSModelOption&) {
    ++browseCalls;
    // Voices "a" and "b". The script source returns "c" and "d", so the IDs alone tell where a
    // result came from.
    return kVoices.mid(0, 2);
  };
  const auto script = [&] {
    ++scriptCalls;
    return kVoices.mid(2, 2);
  };
  // From position 3 to the end: "d", "e" and "f". This is a ready list and not a function, so it
  // has no counter.
  const QList<VoiceAsset> swapTargets = kVoices.mid(3);
  using Ctx = VoiceLibrarySelectionContext;

  auto ids = [](const QList<VoiceAsset>& voices) {
    Names out;
    for (const auto& v : voices) out.append(v.id());
    return out;
  };
  // Without a model there is nothing to match voices against, so the whole library is returned and
  // the browse function is not called.
  EXPECT_EQ(ids(VoiceLibraryQuery::resolvedSourceVoices(std::nullopt, Ctx::speech, std::nullopt,
                                                        kVoices, browse, script, swapTargets)),
            (Names{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(browseCalls, 0);
  // With a model, plain speech takes its voices from the browse function, called exactly once.
  EXPECT_EQ(ids(VoiceLibraryQuery::resolvedSourceVoices(presentedModel("x", {}), Ctx::speech,
                                                        std::nullopt, kVoices, browse, script,
                                                        swapTargets)),
            (Names{"a", "b"}));
  EXPECT_EQ(browseCalls, 1);
  EXPECT_EQ(scriptCalls, 0);
  // The speech role context uses the script source instead, even though a model is given.
  EXPECT_EQ(ids(VoiceLibraryQuery::resolvedSourceVoices(presentedModel("x", {}), Ctx::speechRole,
                                                        std::nullopt, kVoices, browse, script,
                                                        swapTargets)),
            (Names{"c", "d"}));
  EXPECT_EQ(scriptCalls, 1);

  // A voice swap starts from the swap targets. All three are clones, so the restriction to clones
  // keeps them all, and neither function is called again.
  const OverlayFilterPresentation cloned =
      Presentation::overlayFilters(presentedModel("x", {}), Ctx::voiceSwap, VoiceSourceType::cloned,
                                   kVoices, std::nullopt, browse, script, swapTargets);
  EXPECT_EQ(ids(cloned.sourceVoices), (Names{"d", "e", "f"}));
  // The languages come from the resolved voices and not from the whole library: "d" gives German,
  // "e" gives French and "f" gives none.
  EXPECT_EQ(cloned.availableLanguageFilters, (Names{"All", "French", "German"}));
  // The source filters are the full list, although the overlay is restricted to clones here.
  EXPECT_EQ(cloned.availableSourceFilters, VoiceLibraryQuery::sourceFilters());
  EXPECT_EQ(browseCalls, 1);
  EXPECT_EQ(scriptCalls, 1);
}

TEST(VoiceLibraryOverlayEmptyState, RulesInOrder) {
  using Ctx = VoiceLibrarySelectionContext;
  using State = OverlayEmptyStatePresentation;
  // Fixes the current language as "Japanese" and the model name as "Qwen3 TTS", so these words in
  // an expected text show where each argument came from.
  const auto state = [](Ctx context, bool filters,
                        std::optional<SpeechVoiceAvailabilityIssue> issue, bool design) {
    return Presentation::overlayEmptyState(context, filters, issue, "Japanese", "Qwen3 TTS", design,
                                           lookup);
  };
  const SpeechVoiceAvailabilityIssue noVoices{Kind::noVoicesInLibrary};
  // Active filters come first: the list may be empty only because of them, so no empty state is
  // shown in any of the three contexts, whatever the issue.
  for (Ctx context : {Ctx::speech, Ctx::speechRole, Ctx::voiceSwap}) {
    EXPECT_EQ(state(context, true, noVoices, true), std::nullopt);
  }
  // The same result is expected with and without an issue, since a voice swap does not look at it.
  // The first flag stays false even though design is on offer.
  const State noTarget{"voices.empty.no_target", "voices.empty.vc_needs_managed_long", false, true,
                       false};
  EXPECT_EQ(state(Ctx::voiceSwap, false, noVoices, true), noTarget);
  EXPECT_EQ(state(Ctx::voiceSwap, false, std::nullopt, true), noTarget);
  // A speech role shows no empty state even with an issue, and plain speech shows none without
  // one.
  EXPECT_EQ(state(Ctx::speechRole, false, noVoices, true), std::nullopt);
  EXPECT_EQ(state(Ctx::speech, false, std::nullopt, true), std::nullopt);

  // `name` is printed when a row fails, as the loop would otherwise not tell which row it was.
  struct Case {
    const char* name;
    SpeechVoiceAvailabilityIssue issue;
    bool design;
    State expected;
  };
  // One row for each branch of the speech context. When the issue names no language the current
  // one, "Japanese", fills in, while "German" in the issue takes its place. Where design is not
  // offered, the first flag is false and these rows use the clone-only text. The model, engine and
  // variant rows turn off both the first and second flags even with design on offer.
  const std::vector<Case> cases = {
      {"library empty, clone only",
       noVoices,
       false,
       {"voices.empty.no_available", "speech.inspector.voice.no_voices_library_clone_only", false,
        true, false}},
      {"library empty, design offered",
       noVoices,
       true,
       {"voices.empty.no_available", "voices.empty.no_saved_for_setup", true, true, false}},
      {"model not downloaded",
       {Kind::modelUnavailable, ModelStatus::notDownloaded},
       true,
       {"voices.empty.model_needs_setup",
        "voices.empty.model_status_download(Qwen3 TTS|Not Downloaded)", false, false, true}},
      {"language without a name",
       {Kind::noVoicesForCurrentLanguage},
       true,
       {"voices.empty.no_language_voices(Japanese)",
        "voices.empty.speech_setup_language(Japanese|Japanese)", true, true, false}},
      {"language of the issue",
       {Kind::noVoicesForCurrentLanguage, std::nullopt, QStringLiteral("German")},
       false,
       {"voices.empty.no_language_voices(German)",
        "voices.empty.speech_setup_language_clone_only(German|German)", false, true, false}},
      {"incompatible",
       {Kind::incompatibleWithCurrentModel},
       false,
       {"voices.empty.model_incompatible",
        "speech.inspector.voice.model_no_voices_clone_only(Qwen3 TTS|Japanese)", false, true,
        false}},
      {"runtime assets",
       {Kind::runtimeAssetsMissing},
       true,
       {"voices.empty.matching_unavailable", "voices.empty.runtime_assets_missing(Japanese)", true,
        true, false}},
      {"no model",
       {Kind::noModel},
       true,
       {"voices.empty.select_engine", "voices.empty.choose_engine_first", false, false, false}},
      {"variant",
       {Kind::selectedVariantUnavailable},
       true,
       {"voices.empty.variant_unavailable", "voices.empty.download_variant", false, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state(Ctx::speech, false, c.issue, c.design), c.expected) << c.name;
  }
  // Checks the text of a status that no row above uses.
  EXPECT_EQ(Presentation::modelStatusText(ModelStatus::dependencyMissing), "Dependency Missing");
}

}  // namespace
}  // namespace ondara::core
