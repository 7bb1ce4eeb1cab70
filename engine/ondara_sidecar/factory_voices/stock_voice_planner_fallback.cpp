// Fallback seeds: drafts made from the built-in names, texts and style rotations, without the
// text AI.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/factory_voices/stock_voice_planner.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_planner_detail.hpp"
#include "ondara_sidecar/support/json_text.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::stock_voice_planner {

namespace {

namespace ut = unicode_text;

// Builds whole seeds by arithmetic on one running position, with no random choice, so equal
// languages, existing names and genders give equal drafts. _fallback_generate_seeds fixes the
// genders of the batch first, then walks the languages and hands _fallback_seed_for_index a
// running index and the set of names taken so far. That call searches for a free name and lets the
// position it settles on pick the tags, the text and the engine-specific fields too. Each finished
// name must enter the set before the next call, because the search consults nothing else.
std::string joined_lower(const std::vector<std::string>& tags) {
  std::string text;
  for (std::size_t i = 0; i < tags.size(); ++i) text += (i ? ", " : "") + tags[i];
  return ut::lower(text);
}

}  // namespace

namespace detail {

// For English, Female and the tags Warm and Narration this gives "English female voice with a
// warm, narration delivery."
std::string _summary_for(std::string_view language, const std::vector<std::string>& style_tags,
                         std::string_view gender) {
  return std::string(language) + " " + ut::lower(gender) + " voice with a " +
         joined_lower(style_tags) + " delivery.";
}

std::string _design_prompt_for(std::string_view language,
                               const std::vector<std::string>& style_tags, std::string_view gender,
                               std::string_view display_name) {
  return "Create " + std::string(display_name) + ", a " + std::string(language) + " " +
         ut::lower(gender) + " factory voice. The delivery should be " + joined_lower(style_tags) +
         ", studio-clean, steady in pacing, and suitable for product narration.";
}

// Needs a non-empty name row and text list for the language, since both sizes are used as
// divisors.
Json _fallback_seed_for_index(std::string_view language, std::int64_t index,
                              const std::set<std::string>& used_names,
                              std::string_view engine_model_id, std::string_view assigned_gender) {
  const std::string lowered = ut::lower(language);
  const bool chinese = lowered == "chinese";
  const auto names = _fallback_names_for_language(language, assigned_gender);
  const auto n = static_cast<std::int64_t>(names.size());
  // Wraps a position into 0..size-1. The second % keeps a negative value in range, as C++ gives -1
  // % 12 == -1, which becomes 11 here.
  const auto at = [](std::int64_t value, std::int64_t size) {
    return static_cast<std::size_t>(((value % size) + size) % size);
  };
  const auto tags_at = [&](std::int64_t position) {
    const auto& row = FALLBACK_STYLES[at(position, 12)];
    return std::vector<std::string>{row.first, row.second};
  };
  // A candidate is taken when its bare name or the name the role rule makes of it is used.
  const auto final_name = [&](const std::string& name, std::int64_t position) {
    // Chinese pool names already say the role, so they are used bare.
    if (chinese) return name;
    return _ensure_non_chinese_role_display_name(name, Json{{"style_tags", tags_at(position)}});
  };
  // Stays n when the loop finds no free name, which moves tags and text on by one full round of
  // the name row.
  std::int64_t offset = n;
  // The name for a used-up row. With all eight Korean names taken, index 8 gives "Jiwoo9"; p is
  // then 16, style row 4 holds Story Teller, and the final name is "Jiwoo9 Story".
  std::string name = names[at(index, n)] + std::to_string(index + 1);
  for (std::int64_t k = 0; k < n; ++k) {
    const std::string& candidate = names[at(index + k, n)];
    if (used_names.count(candidate) || used_names.count(final_name(candidate, index + k))) continue;
    name = candidate;
    offset = k;
    break;
  }
  // One position for name, tags and text: the suffix checked in the loop depends on the tags at
  // index + k, so other tags here could produce a name that was not checked. With "Amelia" used at
  // index 0, p is 1 and the result is "Nora Voice".
  const std::int64_t p = index + offset;
  const auto style_tags = tags_at(p);
  name = final_name(name, p);
  const auto texts = _fallback_texts_for_language(language);
  const std::string reference = texts[at(p, static_cast<std::int64_t>(texts.size()))];
  Json seed{{"display_name", name},
            {"language", std::string(language)},
            {"gender", std::string(assigned_gender)},
            {"style_tags", style_tags},
            {"reference_text", reference},
            {"reference_text_zh", chinese ? reference : std::string()}};
  const std::string summary = _summary_for(language, style_tags, assigned_gender);
  if (engine_model_id == OMNIVOICE_MODEL_ID) {
    static const std::vector<std::string> ages{"young adult", "middle-aged", "young adult",
                                               "elderly"};
    static const std::vector<std::string> pitches{"moderate pitch", "low pitch", "high pitch",
                                                  "moderate pitch"};
    static const std::vector<std::string> accents_en{"american accent", "british accent",
                                                     "australian accent"};
    static const std::vector<std::string> accents_zh{"东北话", "四川话", "河南话"};
    const std::string age = ages[at(p, 4)];
    const std::string pitch = pitches[at(p, 4)];
    std::string instruct =
        std::string(assigned_gender == "Male" ? "male" : "female") + ", " + age + ", " + pitch;
    std::optional<std::string> accent;
    // Every fifth position gets an accent, and then only for English or Chinese. For an English
    // male at p = 5 the prompt is "male, middle-aged, low pitch, australian accent" (5 % 4 = 1, 5
    // % 3 = 2).
    if (at(p, 5) == 0) {
      if (lowered == "english")
        accent = accents_en[at(p, 3)];
      else if (chinese)
        accent = accents_zh[at(p, 3)];
    }
    if (accent) instruct += ", " + *accent;
    seed["design_prompt"] = instruct;
    seed["summary"] = summary;
    seed["omnivoice_age_tag"] = age;
    seed["omnivoice_pitch_tag"] = pitch;
    if (accent) seed["omnivoice_accent_tag"] = *accent;
  } else {
    seed["design_prompt"] = _design_prompt_for(language, style_tags, assigned_gender, name);
    seed["summary"] = summary;
  }
  return seed;
}

std::vector<Json> _fallback_generate_seeds(const std::vector<std::string>& languages,
                                           std::int64_t count_per_language,
                                           const std::vector<std::string>& existing_names,
                                           std::string_view engine_model_id) {
  // The size is cast before multiplying so that a negative count gives a negative product, clamped
  // to 0, instead of a huge unsigned one.
  const std::int64_t total =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(languages.size()) * count_per_language);
  const auto genders = assign_genders(total);
  std::set<std::string> used(existing_names.begin(), existing_names.end());
  // Starting after the existing names carries the rotation on from them. The index also runs on
  // across languages, so a second language does not start again at the first style.
  auto index = static_cast<std::int64_t>(existing_names.size());
  std::size_t gender_index = 0;
  std::vector<Json> seeds;
  for (const auto& language : languages) {
    for (std::int64_t i = 0; i < count_per_language; ++i) {
      Json seed =
          _fallback_seed_for_index(language, index, used, engine_model_id, genders[gender_index]);
      // Must come before the move below, which empties the seed.
      used.insert(text_form(seed["display_name"]));
      seeds.push_back(std::move(seed));
      ++index;
      ++gender_index;
    }
  }
  Json listed = Json::array();
  for (const auto& seed : seeds) listed.push_back(seed["gender"]);
  log::get()->info("factory_voice.seeds.fallback engine={} total={} genders={}", engine_model_id,
                   seeds.size(), json_text::py_str(listed));
  return seeds;
}

}  // namespace detail
}  // namespace ondara::sidecar::stock_voice_planner
