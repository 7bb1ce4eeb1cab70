/*
 * Calls the create and update body readers directly, with no server running, and checks what they
 * accept and what they refuse. Accepted bodies are checked through the returned fields; refused
 * ones go through problems_of, which flattens the raised OndaraError into pairs that one
 * expectation can compare. The readers show an absent optional member differently: create holds a
 * JSON null, while update leaves a field that tests false. The order of the pairs is compared too,
 * so reordering the checks inside a reader breaks these tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ondara_sidecar/routes/factory_voices.hpp"
#include "ondara_sidecar/support/errors.hpp"

namespace ondara::sidecar::routes::factory_voice_bodies {
namespace {

using Json = nlohmann::ordered_json;

// The smallest body create accepts. It is shared and const, so a test copies it before adding or
// breaking members.
const Json kRequired = {{"display_name", "Ada"},
                        {"language", "en"},
                        {"reference_text", "Hello."},
                        {"design_prompt", "Warm."},
                        {"summary", "A warm voice."}};

// The failure entries `read` raises for `body`, as [last loc member, type] pairs.
template <class Read>
std::vector<std::pair<std::string, std::string>> problems_of(Read read, const Json& body) {
  try {
    read(body);
  } catch (const OndaraError& error) {
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(error.status_code(), 422);
    EXPECT_EQ(error.code(), "invalid_request");
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : error.details()) {
      const Json& last = entry["loc"].back();
      // A failing list item has its index as the last loc member. That is a number, so dump()
      // gives "0"; a member name is taken with get, since dump() would keep its quotes.
      found.emplace_back(last.is_string() ? last.get<std::string>() : last.dump(),
                         entry["type"].get<std::string>());
    }
    return found;
  }
  // Reached when read returns normally. The failure is recorded and the empty list then fails the
  // caller's comparison as well.
  ADD_FAILURE() << "accepted: " << body.dump();
  return {};
}

TEST(FactoryVoiceBodies, CreateRequiresFiveTextsAndHoldsNullForAbsentOptionalOnes) {
  const auto fields = read_create_body(kRequired);
  EXPECT_EQ(fields.display_name, "Ada");
  EXPECT_EQ(fields.summary, "A warm voice.");
  for (const Json* value :
       {&fields.gender, &fields.style_tags, &fields.reference_audio_path, &fields.reference_text_zh,
        &fields.engine_model_id, &fields.omnivoice_age_tag, &fields.omnivoice_special_tag}) {
    EXPECT_TRUE(value->is_null());
  }
  Json full = kRequired;
  full["style_tags"] = {"calm", "low"};
  full["reference_text_zh"] = "你好";
  full["omnivoice_pitch_tag"] = "low";
  // An explicit null for an optional text is accepted and reads the same as leaving it out.
  full["gender"] = nullptr;
  const auto more = read_create_body(full);
  EXPECT_EQ(more.style_tags, Json({"calm", "low"}));
  EXPECT_EQ(more.reference_text_zh, "你好");
  EXPECT_EQ(more.omnivoice_pitch_tag, "low");
  EXPECT_TRUE(more.gender.is_null());

  using Problems = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(problems_of(read_create_body, Json::object()), (Problems{{"display_name", "missing"},
                                                                     {"language", "missing"},
                                                                     {"reference_text", "missing"},
                                                                     {"design_prompt", "missing"},
                                                                     {"summary", "missing"}}));
  Json wrong = kRequired;
  wrong.erase("design_prompt");
  wrong["reference_text_zh"] = 1;
  wrong["style_tags"] = "calm";
  // A required member that is present but null is a type failure, not a missing one.
  wrong["summary"] = nullptr;
  wrong["omnivoice_accent_tag"] = false;
  // One call reports all five problems, in the reader's own order: style_tags comes before
  // reference_text_zh although it was broken after it.
  EXPECT_EQ(problems_of(read_create_body, wrong),
            (Problems{{"design_prompt", "missing"},
                      {"summary", "string_type"},
                      {"style_tags", "list_type"},
                      {"reference_text_zh", "string_type"},
                      {"omnivoice_accent_tag", "string_type"}}));
}

TEST(FactoryVoiceBodies, UpdateTakesOnlyPresentMembersInItsOwnOrder) {
  const auto none = read_update_body(Json::object());
  EXPECT_FALSE(none.display_name || none.language || none.reference_text ||
               none.reference_text_zh || none.design_prompt || none.summary || none.gender ||
               none.style_tags || none.reference_audio_path || none.engine_model_id ||
               none.omnivoice_age_tag || none.omnivoice_pitch_tag || none.omnivoice_accent_tag ||
               none.omnivoice_special_tag);
  const auto some = read_update_body({{"summary", "New."},
                                      {"gender", nullptr},
                                      {"style_tags", Json::array()},
                                      {"omnivoice_special_tag", "whisper"}});
  EXPECT_EQ(some.summary, Json("New."));
  // Null and absent look the same to update, while the empty style_tags list below counts as
  // present.
  EXPECT_FALSE(some.gender);
  EXPECT_EQ(some.style_tags, Json::array());
  EXPECT_EQ(some.omnivoice_special_tag, Json("whisper"));
  EXPECT_FALSE(read_update_body({{"style_tags", nullptr}}).style_tags);

  using Problems = std::vector<std::pair<std::string, std::string>>;
  const Json wrong = {{"design_prompt", 1},
                      {"reference_text_zh", 2},
                      {"style_tags", {1}},
                      {"display_name", true},
                      {"omnivoice_age_tag", 3.5}};
  // Here reference_text_zh is reported before design_prompt, unlike in create. The bad item 1
  // inside style_tags appears as its index "0", not under the list's name.
  EXPECT_EQ(problems_of(read_update_body, wrong), (Problems{{"display_name", "string_type"},
                                                            {"reference_text_zh", "string_type"},
                                                            {"design_prompt", "string_type"},
                                                            {"0", "string_type"},
                                                            {"omnivoice_age_tag", "string_type"}}));
}

}  // namespace
}  // namespace ondara::sidecar::routes::factory_voice_bodies
