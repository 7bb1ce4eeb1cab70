/*
 * Checks a voice import request, then turns one recording into a stored cloned voice. from_json
 * reads and checks the body, and import_voice takes the result through cheap checks, a look-up by
 * key and fingerprint, sample normalisation and measurement, and the save. Slow work on the audio
 * runs with no lock held, so the clear epoch is read at the look-up and compared again under the
 * locks before the save. The WAV file is written inside the save's callback and removed again if
 * the import fails after that. A replayed and a fresh import both answer through import_result, so
 * their replies have the same form.
 */
#include "ondara_sidecar/voice_library/voice_intake.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include "ondara_sidecar/artifacts/artifacts.hpp"
#include "ondara_sidecar/jobs/repeat_guard.hpp"
#include "ondara_sidecar/media/media_intake.hpp"
#include "ondara_sidecar/models/languages.hpp"
#include "ondara_sidecar/store/maintenance_lock.hpp"
#include "ondara_sidecar/store/persistence.hpp"
#include "ondara_sidecar/store/store_metadata.hpp"
#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/field_reader.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/ids.hpp"
#include "ondara_sidecar/support/riff_wave.hpp"
#include "ondara_sidecar/support/timefmt.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"
#include "ondara_sidecar/voice_library/voice_kinds.hpp"
#include "ondara_sidecar/voice_library/voice_vault.hpp"

namespace ondara::sidecar::voice_intake {
namespace {

namespace fs = std::filesystem;
using field_reader::FieldReader;
using field_reader::Length;
using nlohmann::ordered_json;

constexpr const char* kCapability = "voice.clone";
// The refusal text in check_tag_lengths spells this number out, so the two must change together.
constexpr std::int64_t kMaxTagChars = 32;

OndaraError import_error(std::string code, std::string message, std::string suggestion = "",
                         int status = 400) {
  return OndaraError({.code = std::move(code),
                      .message = std::move(message),
                      .status_code = status,
                      .suggestion = std::move(suggestion)});
}

// False for an empty text as well, since no code point is visited.
bool has_visible_character(std::string_view text) {
  bool visible = false;
  unicode_text::for_each_code_point(text, [&](char32_t code_point, std::string_view) {
    if (!unicode_text::is_space(code_point)) visible = true;
  });
  return visible;
}

// The message of the first text rule a value breaks; absent when it passes.
std::optional<std::string> string_rule_refusal(std::string_view text, bool blank_allowed) {
  // The encoding is tested first, so the code point walk below only sees well-formed text.
  if (!unicode_text::is_valid_utf8(text)) return "Text is not valid UTF-8";
  if (!blank_allowed && !has_visible_character(text)) return "Provide nonblank strings";
  return std::nullopt;
}

// The member rules, run only on a member the body holds that passed its type checks.
class MemberRules {
 public:
  MemberRules(const ordered_json& body, FieldReader& reader) : body_(body), reader_(reader) {}

  // Reads the member with `read`, then applies the text rules to what it read.
  template <class Read>
  auto take(const char* key, Read&& read, bool blank_allowed = false) {
    // The problem count before the read tells whether this read failed. A member refused for its
    // type or length then gets no second problem from the text rules, and one that is absent or
    // null is not checked by them.
    const std::size_t before = reader_.problems().size();
    auto value = read();
    if (present(key) && reader_.problems().size() == before) check(key, value, blank_allowed);
    return value;
  }

  // Must run after the tags were read, because it looks for problems already filed against them.
  // Length is counted in code points: a tag of 32 two-byte letters is 64 bytes and passes. The
  // first tag that is too long files the one problem and ends the loop.
  void check_tag_lengths(const std::vector<std::string>& tags) {
    if (!present("style_tags") || failed("style_tags")) return;
    for (const std::string& tag : tags) {
      if (field_reader::code_point_count(tag) > kMaxTagChars) {
        refuse("style_tags", "Style tags must be at most 32 characters");
        return;
      }
    }
  }

 private:
  // An explicit null counts as absent. The tests run in this order because at() throws when the
  // key is missing.
  bool present(const char* key) const {
    return reader_.is_object() && body_.contains(key) && !body_.at(key).is_null();
  }
  // A problem's "loc" is a path such as ["body", "style_tags"], so the member name sits at index
  // 1. Shorter paths concern the body as a whole and match no member.
  bool failed(const char* key) const {
    for (const ordered_json& problem : reader_.problems()) {
      if (problem.at("loc").size() >= 2 && problem.at("loc").at(1) == key) return true;
    }
    return false;
  }
  // Adds to the reader's problems instead of throwing, so one refusal can report the faults of
  // several members.
  void refuse(const char* key, const std::string& message) {
    reader_.problems().push_back(field_reader::problem(ordered_json::array({"body", key}),
                                                       "Value error, " + message, "value_error"));
  }
  void check(const char* key, const std::string& value, bool blank_allowed) {
    if (auto refusal = string_rule_refusal(value, blank_allowed)) refuse(key, *refusal);
  }
  void check(const char* key, const std::optional<std::string>& value, bool blank_allowed) {
    if (value) check(key, *value, blank_allowed);
  }
  // Stops at the first bad entry, so a list yields at most one text problem however many entries
  // break a rule.
  void check(const char* key, const std::vector<std::string>& values, bool blank_allowed) {
    for (const std::string& value : values) {
      if (auto refusal = string_rule_refusal(value, blank_allowed)) {
        refuse(key, *refusal);
        return;
      }
    }
  }

  // Both are references: the body and the reader must outlive this object, as they do in
  // from_json.
  const ordered_json& body_;
  FieldReader& reader_;
};

// The clear epoch as stored; "0" when absent or empty.
std::string clear_epoch(persistence::StateStore& store) {
  // Absent and empty both read as "0", so a change from one to the other does not look like a
  // clear to import_voice.
  const auto value = store_metadata::StateStoreMetadata(store).get_metadata(CLEAR_EPOCH_KEY);
  return value && !value->empty() ? *value : "0";
}

// The sample bytes and their media type: the upload, or the stored artifact's content.
std::pair<std::string, std::optional<std::string>> sample_of(
    const VoiceImportRequest& payload, std::optional<std::string> upload,
    const std::optional<std::string>& media_type) {
  // The upload wins when present. Otherwise source_artifact_id is dereferenced unchecked, which
  // relies on import_voice having refused a request with neither source.
  if (upload) return {std::move(*upload), media_type};
  auto stored = artifacts::read_stored_artifact_bytes(
      *payload.source_artifact_id,
      {.fallback_capability = kCapability,
       .max_bytes = static_cast<std::int64_t>(MAX_VOICE_IMPORT_BYTES)});
  return {std::move(stored.data), std::move(stored.media_type)};
}

void remove_quietly(const fs::path& path) {
  // The error_code overload reports failure without throwing, so a failed removal cannot replace
  // the import error that the caller is about to rethrow.
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

VoiceImportRequest VoiceImportRequest::from_json(const ordered_json& body) {
  // Collects the problems of all members; nothing is thrown for them until the test at the end.
  ordered_json problems = ordered_json::array();
  FieldReader in(body, ordered_json::array({"body"}), problems);
  MemberRules rules(body, in);
  VoiceImportRequest out;
  out.display_name = rules.take("display_name", [&] {
    return in.required_string("display_name", Length{1, 80});
  });
  out.reference_text = rules.take("reference_text", [&] {
    return in.required_string("reference_text", Length{1, 2000});
  });
  out.language = rules.take("language", [&] {
    return in.required_string("language", Length{1, 80});
  });
  out.idempotency_key = rules.take("idempotency_key", [&] {
    return in.required_string("idempotency_key", Length{1, 128});
  });
  out.source_artifact_id = rules.take("source_artifact_id", [&] {
    return in.optional_string("source_artifact_id", Length{1, 120});
  });
  out.summary = rules.take(
      "summary",
      [&] {
        return in.string("summary", "", Length{std::nullopt, 280});
      },
      /*blank_allowed=*/true);
  out.gender = rules.take("gender", [&] { return in.optional_string("gender", Length{1, 24}); });
  // The limit of 8 here counts tags; the length of each tag is checked separately below.
  out.style_tags = rules.take("style_tags", [&] {
    return in.string_list("style_tags", Length{std::nullopt, 8});
  });
  rules.check_tag_lengths(out.style_tags);
  // Has to follow all the reads above, since a declared member that was not read yet would be
  // refused as unknown.
  in.refuse_unread_members();
  if (!problems.empty()) field_reader::raise_invalid(std::move(problems));
  return out;
}

// Absent optionals become null and defaults are written out, so a body that omits "summary" and
// one that sends "" give the same JSON and hence the same import identity.
ordered_json VoiceImportRequest::to_json() const {
  const auto optional = [](const std::optional<std::string>& value) {
    return value ? ordered_json(*value) : ordered_json();
  };
  return ordered_json{{"display_name", display_name},
                      {"reference_text", reference_text},
                      {"language", language},
                      {"idempotency_key", idempotency_key},
                      {"source_artifact_id", optional(source_artifact_id)},
                      {"summary", summary},
                      {"gender", optional(gender)},
                      {"style_tags", style_tags}};
}

// Header and frame data are read in separate steps so that each failure gets its own message: an
// unreadable header gives the general media error, missing frame data the truncation error.
ReferenceSampleFacts _reference_sample_facts(std::string_view wav_bytes) {
  support::WavHeader header;
  try {
    header = support::read_wav_header(wav_bytes);
  } catch (const support::WavParseError&) {
    throw media_intake::_invalid_media_error(kCapability);
  }
  // A rate of zero gives no length; without this the division would fail.
  if (header.frame_rate == 0) throw media_intake::_invalid_media_error(kCapability);
  std::string_view frames;
  try {
    frames = support::wav_sample_bytes(wav_bytes, header);
  } catch (const support::WavParseError&) {
    throw import_error("invalid_media", "Reference WAV is truncated.");
  }
  ReferenceSampleFacts facts;
  // Both counts are converted before dividing, which keeps the fraction: 120000 frames at 24000
  // per second give exactly 5.0, and 119999 frames fall just short of the minimum.
  facts.duration = static_cast<double>(header.frame_count) / static_cast<double>(header.frame_rate);
  // Only exact zeros count as silence; a single non-zero byte clears the flag. Empty frame data
  // counts as silent too, but import_voice refuses its zero duration first.
  facts.silent = std::all_of(frames.begin(), frames.end(), [](char byte) { return byte == 0; });
  return facts;
}

ordered_json _import_identity(const VoiceImportRequest& payload,
                              const std::optional<std::string>& upload) {
  // The key is dropped because it names the attempt, not its content. An upload is represented by
  // its hash, an artifact only by its id, and the declared media type plays no part. Texts enter
  // untrimmed, so a display name with an extra space makes a different request.
  ordered_json identity = payload.to_json();
  identity.erase("idempotency_key");
  if (upload) identity["upload_sha256"] = digest::sha256_hex(*upload);
  return identity;
}

ordered_json import_result(const ordered_json& asset) {
  ordered_json result = voice_kinds::slim_voice_dict(asset);
  const auto sample = asset.find("reference_sample");
  // The member is set in either case, so clients find the key even for a record without sample
  // facts.
  result["reference_sample"] = sample == asset.end() ? ordered_json() : *sample;
  return result;
}

ordered_json import_voice(const VoiceImportRequest& payload, std::optional<std::string> upload,
                          const std::optional<std::string>& media_type,
                          const std::set<std::string>& reserved_names,
                          const std::function<void()>& before_commit) {
  // 1-3: the checks that need no audio.
  if (upload.has_value() == payload.source_artifact_id.has_value()) {
    // The equality above holds when both sources are given and when neither is, so exactly one
    // remains after this check.
    throw import_error("invalid_voice_source", "Provide a file or source_artifact_id, not both.");
  }
  // Tested before the upload is hashed. A sample of exactly 16777216 bytes passes.
  if (upload && upload->size() > MAX_VOICE_IMPORT_BYTES) {
    throw import_error("request_body_too_large", "Voice sample exceeds 16MiB.", "", 413);
  }
  // Must be computed while the upload is still intact; it is moved away further down.
  const std::string fingerprint =
      repeat_guard::request_fingerprint(_import_identity(payload, upload));

  // 4: replay or the epoch, under the maintenance lock.
  auto& store = persistence::get_default_state_store();
  std::string epoch;
  {
    // The look-up and the epoch reading share one hold of the lock, so no clear made under this
    // lock can fall between them.
    std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
    // A replay returns before the language and the sample are looked at, so it does not need the
    // source artifact to be readable any more.
    if (auto earlier = store.find_voice_import(payload.idempotency_key, fingerprint)) {
      return import_result(*earlier);
    }
    epoch = clear_epoch(store);
  }

  // 5-12: language, sample and its checks, without any lock.
  const auto language = languages::canonical_voice_language(payload.language);
  if (!language) {
    throw import_error("voice_language_unknown", "Provide a known, explicit sample language.",
                       "Use language discovery; auto is not a voice language.");
  }
  // Empties the caller's upload; only the sample is used from here on.
  auto [sample, sample_type] = sample_of(payload, std::move(upload), media_type);
  const std::string reference =
      media_intake::normalize_voice_reference_bytes(std::move(sample), sample_type);
  const ReferenceSampleFacts facts = _reference_sample_facts(reference);
  // Measured on the normalised bytes, not on those received. Both bounds are included, so 5.0 and
  // 20.0 seconds pass.
  if (facts.duration < MIN_SAMPLE_SECONDS || facts.duration > MAX_SAMPLE_SECONDS) {
    throw import_error("voice_sample_duration_invalid", "Reference audio must be 5–20 seconds.",
                       "Prepare a 5–20 second sample with matching text; no auto-trimming.");
  }
  if (facts.silent) {
    throw import_error("voice_sample_silent", "Reference audio contains only digital silence.");
  }
  // The name is brought to the same form as the reserved set, trimmed and then case-folded: " Ana
  // " is looked up as "ana".
  if (reserved_names.contains(unicode_text::casefold(unicode_text::strip(payload.display_name)))) {
    throw import_error("voice_duplicate_name", "A built-in voice already uses this name.", "", 409);
  }
  // One random value names both the file and the voice id, so either can be found from the other.
  const std::string digits = ids::uuid4_hex();
  const fs::path reference_file =
      voice_vault::voice_reference_audio_dir("cloned") / (digits + ".wav");
  if (before_commit) before_commit();

  // 13: publish inside the store's transaction, under the edit mutex and the maintenance lock.
  bool published = false;
  // Runs as the save's callback. The flag is set only once the write has returned, so the cleanup
  // below never touches the path when the write itself failed or the callback was not called.
  const auto build = [&] {
    files::atomic_write(reference_file, reference);
    published = true;
    const std::string reference_text = unicode_text::strip(payload.reference_text);
    voice_kinds::VoiceAsset asset{.id = "cloned:" + digits,
                                  .display_name = unicode_text::strip(payload.display_name),
                                  .source_type = "cloned",
                                  .kind = "cloned_voice_recipe",
                                  .languages = {*language},
                                  .primary_language = *language,
                                  .origin_model_id = "qwen3-tts",
                                  .origin_kind = "voice_clone",
                                  .preview_text = reference_text,
                                  .status = "ready",
                                  .sample_text = reference_text,
                                  .reference_text = reference_text,
                                  .reference_audio_path = reference_file.string(),
                                  .gender = payload.gender,
                                  .style_tags = payload.style_tags,
                                  .summary = unicode_text::strip(payload.summary),
                                  .created_at = timefmt::iso_utc_now()};
    ordered_json record = asset.to_dict();
    // VoiceAsset has no field for these facts, so they are added to its JSON. The hash covers the
    // normalised bytes as written to the file, not the upload, which may differ.
    record["reference_sample"] = {{"duration", facts.duration},
                                  {"audio_sha256", digest::sha256_hex(reference)}};
    return record;
  };
  ordered_json stored;
  try {
    // Code that needs both locks must take them in this order, or two threads could each wait for
    // the other.
    std::lock_guard edit(voice_vault::voice_library_edit_mutex());
    std::lock_guard maintenance(maintenance_lock::AUDIOBOOK_MAINTENANCE_LOCK);
    // The slow steps ran unlocked, so local data may have been cleared meanwhile. If the epoch was
    // "0" at the look-up and is anything else now, saving would bring a voice back into a cleared
    // library.
    if (clear_epoch(store) != epoch) {
      throw import_error("voice_import_interrupted", "Local data was cleared during import.",
                         "Retry only if the voice is still wanted.", 409);
    }
    stored =
        store.save_voice_import(payload.idempotency_key, fingerprint, payload.display_name, build);
  } catch (...) {
    // 14: the locks are released here; a published file of a failed import goes.
    if (published) remove_quietly(reference_file);
    throw;
  }
  // Built outside the try block: the locks are free, and a failure here cannot delete the file
  // that the saved record refers to.
  return import_result(stored);
}

}  // namespace ondara::sidecar::voice_intake
