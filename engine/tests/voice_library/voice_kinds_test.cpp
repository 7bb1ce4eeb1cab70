// The voice record's JSON forms, the list envelope and the text normalisers.

#include "ondara_sidecar/voice_library/voice_kinds.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/json_keys.hpp"

namespace ondara::sidecar::voice_kinds {
namespace {

using nlohmann::ordered_json;

using test::keys_of;

// Sets 22 members. The JSON form adds "object" and "status", which makes the 24 counted below.
// Only the source type varies, because it decides whether the compatible models are written.
VoiceAsset full_asset(std::string source_type) {
  return VoiceAsset{.id = "v1",
                    .display_name = "Ann",
                    .source_type = std::move(source_type),
                    .kind = "k",
                    .runtime_voice_id = "r",
                    .compatible_model_ids = {"m1", "m2"},
                    .languages = {"English"},
                    .primary_language = "English",
                    .origin_model_id = "om",
                    .origin_kind = "ok",
                    .preview_text = "p",
                    .design_text = "d",
                    .sample_text = "s",
                    .reference_text = "rt",
                    .reference_audio_path = "/a.wav",
                    .source_audio_note = "n",
                    .gender = "Female",
                    .style_tags = {"warm"},
                    .summary = "sum",
                    .summary_zh = "zh",
                    .voice_description = "vd",
                    .created_at = "2026-01-01T00:00:00+00:00"};
}

// The keys are compared as a list, so a member that moves fails the test just as a missing one
// does. A new member has to be added here at its place, and the counts below adjusted.
TEST(VoiceAssetForm, FullPresetHasTwentyFourMembersInOrder) {
  const ordered_json dict = full_asset("preset").to_dict();
  EXPECT_EQ(keys_of(dict), (std::vector<std::string>{"id",
                                                     "object",
                                                     "display_name",
                                                     "source_type",
                                                     "kind",
                                                     "status",
                                                     "languages",
                                                     "compatible_model_ids",
                                                     "primary_language",
                                                     "runtime_voice_id",
                                                     "origin_model_id",
                                                     "origin_kind",
                                                     "preview_text",
                                                     "design_text",
                                                     "sample_text",
                                                     "reference_text",
                                                     "reference_audio_path",
                                                     "source_audio_note",
                                                     "gender",
                                                     "style_tags",
                                                     "summary",
                                                     "summary_zh",
                                                     "voice_description",
                                                     "created_at"}));
  EXPECT_EQ(dict.at("object"), "voice");
  // The slim form drops 7 of the 24 members.
  EXPECT_EQ(slim_voice_dict(dict).size(), 17u);
  // The designed voice is filled exactly like the preset, model list included, so the one member
  // fewer comes from its type and not from a missing value.
  EXPECT_EQ(full_asset("designed").to_dict().size(), 23u);
  EXPECT_FALSE(full_asset("designed").to_dict().contains("compatible_model_ids"));
}

TEST(VoiceAssetForm, AbsentLeftOutEmptyKept) {
  VoiceAsset preset{
      .id = "p", .display_name = "P", .source_type = "preset", .kind = "preset_voice"};
  // Set to an empty string, which is not the same as unset: the key must appear with "" as its
  // value, while the gender, never set, must not appear at all.
  preset.summary = "";
  const ordered_json dict = preset.to_dict();
  EXPECT_EQ(dict.at("summary"), "");
  // Languages are written even when there are none. The other empty lists, style tags and
  // compatible models, are left out, so readers must treat the two kinds differently.
  EXPECT_EQ(dict.at("languages"), ordered_json::array());
  EXPECT_EQ(dict.at("status"), "ready");
  for (const char* absent : {"compatible_model_ids", "style_tags", "gender", "created_at"}) {
    EXPECT_FALSE(dict.contains(absent)) << absent;
  }
  // An absent value shows as a missing key and never as null, so a reader has to test for the key
  // and not for null.
  for (const auto& [key, value] : dict.items()) EXPECT_FALSE(value.is_null()) << key;
}

// The two optional members are seen from both sides: the full view without filters names neither,
// and the slim view with one filter carries both, after the three fixed ones.
TEST(VoiceListEnvelope, FullViewWithEmptyFiltersHasThreeMembers) {
  const ordered_json assets = ordered_json::array({{{"id", "a"}}});
  EXPECT_EQ(keys_of(build_voice_list_response(assets, "full", ordered_json::object())),
            (std::vector<std::string>{"object", "data", "count"}));
  const ordered_json slim =
      build_voice_list_response(assets, "slim", ordered_json{{"status", "ready"}});
  EXPECT_EQ(keys_of(slim),
            (std::vector<std::string>{"object", "data", "count", "list_view", "filters"}));
  EXPECT_EQ(slim.at("count"), 1);
}

TEST(VoiceListFilter, StoredSourceTypeComparedCaseless) {
  // One record has its type written with a capital and the other has no type at all. The first
  // must match "designed" and the second must be dropped without an error.
  const ordered_json assets =
      ordered_json::array({{{"id", "d"}, {"source_type", "Designed"}}, {{"id", "x"}}});
  const auto kept =
      filter_voice_assets(assets, {.source_types = std::set<std::string>{"designed"}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].at("id"), "d");
  // Neither record holds a status, so none match. The filter works on the members present and does
  // not assume the "ready" that a voice record gets by default.
  EXPECT_EQ(filter_voice_assets(assets, {.status = "ready"}).size(), 0u);
}

TEST(VoiceTextNormalisers, WorkedCases) {
  const ordered_json blanks = "   ";
  const ordered_json zero = 0;
  // Zero is a value and not an absence, so it turns into the text "0". Only null and blank text
  // give nothing.
  EXPECT_EQ(optional_string(zero), "0");
  EXPECT_EQ(optional_string(blanks), std::nullopt);
  EXPECT_EQ(optional_string(nullptr), std::nullopt);
  // Booleans become "True" with a capital, not JSON's "true"; the vault's loaders give the same
  // text for such members.
  EXPECT_EQ(optional_string(ordered_json(true)), "True");

  const ordered_json languages = {" ", " French "};
  const ordered_json plain = "English";
  // The blank entry is skipped and the next one trimmed, so the answer is "French" and not an
  // empty string.
  EXPECT_EQ(first_language(&languages), "French");
  // A bare string is not taken as a list of one, so it yields no language; the style tags below
  // treat it the same way.
  EXPECT_EQ(first_language(&plain), std::nullopt);

  const ordered_json repeats = {"warm", "warm", " calm ", ""};
  // Entries are trimmed, blanks and repeats dropped, and the order of first appearance kept.
  EXPECT_EQ(normalize_style_tags(&repeats), (std::vector<std::string>{"warm", "calm"}));
  ordered_json ten = ordered_json::array();
  for (int i = 0; i < 10; ++i) ten.push_back("t" + std::to_string(i));
  // The list now has eleven entries and starts with "t0" twice. Repeats are removed before the cut
  // to eight, which gives t0 to t7; cutting first would leave only seven tags.
  ten.insert(ten.begin(), "t0");
  EXPECT_EQ(normalize_style_tags(&ten),
            (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"}));
  EXPECT_TRUE(normalize_style_tags(&plain).empty());
  // Here repeats are matched with case, so "A" and "a" both stay and only the second "A" goes. The
  // number is kept as text.
  const ordered_json cased = {"A", "a", "A", 3};
  EXPECT_EQ(normalize_string_list(&cased), (std::vector<std::string>{"A", "a", "3"}));
}

}  // namespace
}  // namespace ondara::sidecar::voice_kinds
