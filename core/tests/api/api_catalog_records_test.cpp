// Catalogue, job, capability and download records: strict decoding of whole answers, the
// defaults of the conversions and the derived values.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/api/engine_status.hpp"
#include "core/api/job_records.hpp"
#include "core/api/json_codec.hpp"
#include "core/api/model_catalog.hpp"

namespace ondara::core {
namespace {

using nlohmann::json;

// The key path of the DecodeError decoding `document` as T, or "" when it decodes.
template <class T>
std::string catalogFailingPath(const json& document) {
  // The document goes through text and back, so the decoder sees bytes as it would in an answer.
  // Only DecodeError is caught; any other exception escapes and fails the test.
  try {
    codec::decodeDocument<T>(QByteArray::fromStdString(document.dump()));
    return "";
  } catch (const codec::DecodeError& error) {
    return error.path();
  }
}

template <class T>
T decodedJSON(const json& document) {
  // Nothing is caught here: a document that does not decode throws out of the test and fails it.
  return codec::decodeDocument<T>(QByteArray::fromStdString(document.dump()));
}

// Members given by the caller replace the defaults of the same name, so passing a null task really
// sends null instead of tts.speech.
json model(json members) {
  json entry = {{"id", "m"}, {"task", "tts.speech"}};
  entry.update(members);
  return entry;
}

// A well-formed entry comes first, which puts the entry under test at index 1. That is why the
// expected paths begin with $.data[1], and it shows that a good neighbour does not rescue the
// catalogue.
json catalogue(json entry) {
  return {{"data", json::array({model(json::object()), std::move(entry)})}};
}

// Each text is tried against all three enumerations, so a row also shows that it does not leak
// into the others: bundled is an install scope but no download policy, and bundled_only is the
// reverse. Case and hyphens count.
TEST(CatalogueEnumerations, OnlyTheExactRawTextsAreCases) {
  struct Case {
    const char* text;
    bool status, policy, scope;
  };
  const std::vector<Case> cases = {
      {"available", true, false, false},         {"dependency_missing", true, false, false},
      {"not_downloaded", true, false, false},    {"not_installed", true, false, false},
      {"Available", false, false, false},        {"not-downloaded", false, false, false},
      {"NOT_INSTALLED", false, false, false},    {"installed", false, false, false},
      {"bundled_only", false, true, false},      {"prompt_on_first_use", false, true, false},
      {"auto_on_first_use", false, true, false}, {"manual_only", false, true, false},
      {"Manual_only", false, false, false},      {"bundled", false, false, true},
      {"managed_data", false, false, true},      {"managed-data", false, false, false},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromLatin1(c.text);
    // The text has the same type for all three calls, so the tag argument is what selects the
    // enumeration.
    auto status = enumFromText(codec::EnumTag<ModelStatus>{}, text);
    auto policy = enumFromText(codec::EnumTag<RuntimeCapabilityDownloadPolicy>{}, text);
    auto scope = enumFromText(codec::EnumTag<RuntimeCapabilityInstallScope>{}, text);
    EXPECT_EQ(status.has_value(), c.status) << c.text;
    EXPECT_EQ(policy.has_value(), c.policy) << c.text;
    EXPECT_EQ(scope.has_value(), c.scope) << c.text;
    if (status) {
      // Writing the case back must give the text it was read from, so reading and writing cannot
      // drift apart.
      EXPECT_EQ(enumText(*status), text);
    }
    if (policy) {
      EXPECT_EQ(enumText(*policy), text);
    }
    if (scope) {
      EXPECT_EQ(enumText(*scope), text);
    }
  }
}

TEST(CatalogueDecoding, OneMalformedEntryFailsTheWholeCatalogue) {
  const json download = {
      {"job_id", "j"}, {"model_ref", "r"}, {"status", "queued"}, {"progress", 0}};
  // A copy with a single member removed, so that the missing progress is the only possible cause
  // of the failure.
  json noProgress = download;
  noProgress.erase("progress");
  // Only download_policy is faulty here. The other members are well formed, so the reported path
  // must point at the policy.
  const json runtime = {{"capability_id", "c"},   {"title", "T"},
                        {"description", "D"},     {"bundled", false},
                        {"download_policy", "x"}, {"install_scope", "bundled"}};
  struct Case {
    const char* name;
    json entry;
    // An empty path means that the catalogue decodes. Otherwise the path names the exact member,
    // with list indexes counted from 0.
    const char* failingPath;
  };
  // Leaving a member out, or sending null for status, variants or task, is accepted, while a wrong
  // type or an unknown text is not. Memory may be written as 16.0 but not as 1.5. Faults inside
  // nested variants, downloads and controls reach the top with their full path.
  const std::vector<Case> cases = {
      {"only an id", {{"id", "x"}}, ""},
      {"null optionals", model({{"status", nullptr}, {"variants", nullptr}, {"task", nullptr}}),
       ""},
      {"integral memory", model({{"recommended_min_memory_gb", 16.0}}), ""},
      {"no id", {{"task", "tts.speech"}}, "$.data[1].id"},
      {"capitalised status", model({{"status", "Available"}}), "$.data[1].status"},
      {"hyphenated status", model({{"status", "not-downloaded"}}), "$.data[1].status"},
      {"fractional memory", model({{"recommended_min_memory_gb", 1.5}}),
       "$.data[1].recommended_min_memory_gb"},
      {"text flag", model({{"requires_download", "true"}}), "$.data[1].requires_download"},
      {"languages not a list", model({{"languages", "en"}}), "$.data[1].languages"},
      {"unknown download policy", model({{"runtime_management", runtime}}),
       "$.data[1].runtime_management.download_policy"},
      {"variant without display name",
       model({{"variants", json::array({{{"model_ref", "r"}, {"status", "available"}}})}}),
       "$.data[1].variants[0].display_name"},
      {"variant download status with two l",
       model({{"variants", json::array({{{"model_ref", "r"},
                                         {"display_name", "R"},
                                         {"status", "available"},
                                         {"download",
                                          {{"job_id", "j"},
                                           {"model_ref", "r"},
                                           {"status", "cancelled"},
                                           {"progress", 0}}}}})}}),
       "$.data[1].variants[0].download.status"},
      {"download", model({{"download", download}}), ""},
      {"download without progress", model({{"download", noProgress}}),
       "$.data[1].download.progress"},
      {"forced aligner without enabled", model({{"forced_aligner", {{"model_ref", "a"}}}}),
       "$.data[1].forced_aligner.enabled"},
      {"speech control without id", model({{"speech_controls", json::array({{{"min", 0}}})}}),
       "$.data[1].speech_controls[0].id"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogFailingPath<ModelsResponse>(catalogue(c.entry)), c.failingPath) << c.name;
  }
  // The list itself is required: null in its place fails, while an empty list is a valid catalogue
  // without models.
  EXPECT_EQ(catalogFailingPath<ModelsResponse>({{"data", nullptr}}), "$.data");
  EXPECT_EQ(decodedJSON<ModelsResponse>({{"data", json::array()}}).data.size(), 0);
}

TEST(CatalogueConversion, DefaultsFillWhatTheEngineLeftOut) {
  // Only id and task are sent, so whatever else the option holds below comes from the conversion's
  // defaults.
  const ModelResponse bare =
      decodedJSON<ModelResponse>({{"id", "voice-swap"}, {"task", "audio.voice_swap"}});
  const std::optional<TTSModelOption> option = makeTTSModelOption(bare);
  ASSERT_TRUE(option);
  EXPECT_EQ(option->task, ModelLibraryTask::voiceSwap);
  // Without a display name the id takes its place, and without a status the model counts as not
  // installed.
  EXPECT_EQ(option->displayName, "voice-swap");
  EXPECT_EQ(option->status, ModelStatus::notInstalled);
  EXPECT_TRUE(option->languages.isEmpty());
  EXPECT_TRUE(option->voices.isEmpty());
  EXPECT_TRUE(option->capabilityTags.isEmpty());
  EXPECT_FALSE(option->download);
  // The task decides which conversion accepts a model. For a voice conversion model the
  // transcription and aligner conversions return nothing rather than an option with wrong
  // contents.
  EXPECT_FALSE(makeTranscriptionModelOption(bare));
  EXPECT_FALSE(makeAlignerModelOption(bare));

  // A null block stands for a model that has no speed_control member at all; the loop then leaves
  // the key out instead of sending null.
  struct Speed {
    json block;
    bool supported;
  };
  // Speed control counts as supported unless the block says false outright. A missing block, or
  // one holding only a mode, gives true.
  for (const Speed& s : std::vector<Speed>{{nullptr, true},
                                           {{{"mode", "native"}}, true},
                                           {{{"supported", false}}, false},
                                           {{{"supported", true}, {"note", "n"}}, true}}) {
    json entry = model(json::object());
    if (!s.block.is_null()) entry["speed_control"] = s.block;
    EXPECT_EQ(makeTTSModelOption(decodedJSON<ModelResponse>(entry))->speedControlSupported,
              s.supported)
        << s.block.dump();
  }

  // The first family block that has instructions wins; nothing is merged from later blocks.
  const auto instructed = makeTTSModelOption(decodedJSON<ModelResponse>(
      model({{"qwen3_tts", {{"instructions", {{"supported", true}}}}},
             {"voxcpm", {{"instructions", {{"required", true}, {"purpose", "p"}}}}},
             {"speech_controls", json::array({{{"id", "t"},
                                               {"label", "speech.control.label.temp"},
                                               {"min", 0.1},
                                               {"max", 1},
                                               {"default", 0.7},
                                               {"note", "n"}}})}})));
  // The qwen3_tts block supplies supported and nothing more. Although voxcpm says required and
  // gives the purpose p, required stays false and the purpose stays empty.
  EXPECT_TRUE(instructed->instructionsSupported);
  EXPECT_FALSE(instructed->instructionsRequired);
  EXPECT_FALSE(instructed->instructionsPurpose);
  ASSERT_EQ(instructed->speechControls.size(), 1);
  // The maximum was sent as the integer 1 beside a fractional minimum of 0.1, and both must be
  // accepted for the same control.
  EXPECT_EQ(instructed->speechControls[0],
            (SpeechControlOption{"t", "speech.control.label.temp", 0.1, 1, 0.7, "n"}));

  const auto aligner = makeAlignerModelOption(
      decodedJSON<ModelResponse>({{"id", "a"},
                                  {"task", "stt.align"},
                                  {"timestamp_granularity", {"word"}},
                                  {"variants", json::array({{{"model_ref", "r"},
                                                             {"display_name", "R"},
                                                             {"status", "available"},
                                                             {"has_broken_cache", true}}})}}));
  ASSERT_TRUE(aligner);
  // The member name is singular in the answer but its value is a list. The timestamp sources were
  // not sent and must come out as an empty list.
  EXPECT_EQ(aligner->timestampGranularities, QList<QString>{"word"});
  EXPECT_TRUE(aligner->timestampSources.isEmpty());
  EXPECT_TRUE(aligner->variants.at(0).hasBrokenCache);
}

TEST(RuntimeDescriptor, RequiredListNeverEmptyAndInAppInstallOnlyForManagedFirstUse) {
  using Policy = RuntimeCapabilityDownloadPolicy;
  using Scope = RuntimeCapabilityInstallScope;
  // Fixes the members that play no part here, so each call shows just the four inputs that decide
  // the results.
  auto make = [](std::optional<QList<QString>> required, bool bundled, Policy policy, Scope scope) {
    return RuntimeManagementDescriptor::make("mlx", std::move(required), {}, {}, "MLX", "d",
                                             bundled, policy, scope, std::nullopt, std::nullopt,
                                             std::nullopt, std::nullopt);
  };
  // With no required list, or an empty one, the capability requires itself, so mlx is returned. A
  // list that has entries is kept as given, and mlx is not added to it.
  EXPECT_EQ(make(std::nullopt, false, Policy::manualOnly, Scope::bundled).requiredCapabilityIDs,
            QList<QString>{"mlx"});
  EXPECT_EQ(make(QList<QString>{}, false, Policy::manualOnly, Scope::bundled).requiredCapabilityIDs,
            QList<QString>{"mlx"});
  EXPECT_EQ(make(QList<QString>{"a", "b"}, false, Policy::manualOnly, Scope::bundled)
                .requiredCapabilityIDs,
            (QList<QString>{"a", "b"}));

  struct Case {
    bool bundled;
    Policy policy;
    Scope scope;
    bool supports;
  };
  // An install from the app needs three things together: not bundled, a policy of automatic or
  // prompted first use, and managed data as the scope. Each refused row departs from the first row
  // in one of these, so every condition is tested by itself.
  const std::vector<Case> cases = {
      {false, Policy::autoOnFirstUse, Scope::managedData, true},
      {false, Policy::promptOnFirstUse, Scope::managedData, true},
      {false, Policy::manualOnly, Scope::managedData, false},
      {false, Policy::bundledOnly, Scope::managedData, false},
      {false, Policy::autoOnFirstUse, Scope::bundled, false},
      {true, Policy::autoOnFirstUse, Scope::managedData, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make(std::nullopt, c.bundled, c.policy, c.scope).supportsInAppRuntimeInstall(),
              c.supports)
        << c.bundled << " " << enumText(c.policy).toStdString() << " "
        << enumText(c.scope).toStdString();
  }
}

TEST(ModelRecords, VariantIdentityIsItsReferenceAndTasksHaveTitles) {
  const ModelVariant a{"r",          "One",       ModelStatus::available, std::nullopt, false,
                       std::nullopt, std::nullopt};
  // The copy differs in its display name alone. The id must stay equal because it comes from the
  // model reference, while comparing the whole records must still tell them apart.
  ModelVariant b = a;
  b.displayName = "Two";
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);

  QList<QString> titles;
  for (ModelLibraryTask task : allModelLibraryTasks()) titles.push_back(title(task));
  // The order is part of the expectation, since the check below picks a task by its position.
  EXPECT_EQ(titles, (QList<QString>{"TTS", "Voice Design", "Voice Clone", "Voice Conversion", "STT",
                                    "Aligner", "LLM"}));
  // The title and the raw text differ for this task: index 3 is shown as Voice Conversion but is
  // written as audio.voice_swap.
  EXPECT_EQ(enumText(allModelLibraryTasks().at(3)), "audio.voice_swap");
}

// A required member must be present even when its value says that nothing happened: removed may be
// false and cleared_count may be 0, but leaving out removed or model_refs fails the answer.
TEST(DownloadAnswers, RequiredMembersDecideWhetherTheAnswerDecodes) {
  EXPECT_EQ(
      catalogFailingPath<ModelDownloadCacheClearResponse>({{"model_ref", "r"}, {"removed", false}}),
      "");
  EXPECT_EQ(catalogFailingPath<ModelDownloadCacheClearResponse>({{"model_ref", "r"}}), "$.removed");
  EXPECT_EQ(catalogFailingPath<ModelDownloadCompletedClearResponse>(
                {{"cleared_count", 0}, {"model_refs", json::array()}}),
            "");
  EXPECT_EQ(catalogFailingPath<ModelDownloadCompletedClearResponse>({{"cleared_count", 0}}),
            "$.model_refs");
  EXPECT_EQ(decodedJSON<RuntimeInstallJobsResponse>({{"data", json::array()}}).data.size(), 0);
  // Install jobs read their status as strictly as models do, so the capitalised Queued fails at
  // its index in the list.
  EXPECT_EQ(catalogFailingPath<RuntimeInstallJobsResponse>(
                {{"data", json::array({{{"id", "j"},
                                        {"task", "runtime.install"},
                                        {"status", "Queued"},
                                        {"progress", 0}}})}}),
            "$.data[0].status");
}

// ---- job results --------------------------------------------------------------------------

json job(json result) {
  // The result is placed inside an otherwise valid job, so a failure found in the tests below must
  // lie under $.result.
  return {{"id", "job_1"},
          {"task", "media.apply_edits"},
          {"status", "completed"},
          {"progress", 100},
          {"result", std::move(result)}};
}

// The start is an integer and the end a fraction, so a segment with both spellings of a time has
// to decode.
const json kSegment = {{"id", 0}, {"start", 0}, {"end", 1.5}, {"text", "Hi"}};

TEST(JobResults, EveryGroupDecodesAndBadMembersFailTheJob) {
  // No member of the result is required: an empty object equals a default-constructed result.
  EXPECT_EQ(decodedJSON<JobResultResponse>(json::object()), JobResultResponse{});

  const JobResultResponse transcript = decodedJSON<JobResultResponse>(
      {{"segments", json::array()}, {"timing_units", json::array()}, {"text", "t"}});
  EXPECT_EQ(transcript.segments, QList<TranscriptSegmentResponse>{});
  EXPECT_EQ(transcript.timingUnits, QList<TranscriptSegmentResponse>{});

  // One result carries members from several kinds of job at once, which shows that the decoder
  // does not choose a group by the task.
  const JobResultResponse edit = decodedJSON<JobResultResponse>(
      {{"replacement_artifact", {{"id", "art_1"}, {"path", "/a.wav"}}},
       {"removed_duration", 2},
       {"output_duration", 8.5},
       {"remapped_transcript",
        {{"text", "t"},
         {"duration", 8.5},
         {"segments", {kSegment}},
         {"timing_units", json::array()}}},
       {"pipeline", "p"},
       {"routing_reason", "r"},
       {"capability_id", "mlx"},
       {"phase", "installed"},
       {"site_packages_path", "/sp"},
       {"source_artifact", nullptr}});
  EXPECT_EQ(edit.replacementArtifact->path, QStringLiteral("/a.wav"));
  // Sent as the integer 2 and read as a floating-point duration.
  EXPECT_EQ(edit.removedDuration, 2.0);
  // Asserted before the transcript is dereferenced below; going on without it would be undefined
  // behaviour.
  ASSERT_TRUE(edit.remappedTranscript);
  EXPECT_EQ(edit.remappedTranscript->segments.size(), 1);
  EXPECT_TRUE(edit.remappedTranscript->timingUnits.isEmpty());
  // The transcript was sent without a language, which leaves the field empty instead of failing
  // the job.
  EXPECT_FALSE(edit.remappedTranscript->language);
  EXPECT_EQ(edit.sitePackagesPath, QStringLiteral("/sp"));
  EXPECT_EQ(edit.routingReason, QStringLiteral("r"));
  // An explicit null for an optional artifact reads as no artifact.
  EXPECT_FALSE(edit.sourceArtifact);

  struct Case {
    const char* name;
    json result;
    const char* failingPath;
  };
  // Optional at the top does not mean lenient inside. Once a remapped transcript is sent, its
  // timing units must be there and its segments may not be null. An empty array in place of the
  // result object is refused as well, at $.result itself.
  const std::vector<Case> cases = {
      {"whole item count", {{"items_total", 2}}, ""},
      {"fractional item count", {{"items_total", 2.5}}, "$.result.items_total"},
      {"text duration", {{"output_duration", "8"}}, "$.result.output_duration"},
      {"remapped without timing units",
       {{"remapped_transcript", {{"text", "t"}, {"duration", 1}, {"segments", json::array()}}}},
       "$.result.remapped_transcript.timing_units"},
      {"remapped with null segments",
       {{"remapped_transcript",
         {{"text", "t"}, {"duration", 1}, {"segments", nullptr}, {"timing_units", json::array()}}}},
       "$.result.remapped_transcript.segments"},
      {"artifact as text", {{"merged_artifact", "/a.wav"}}, "$.result.merged_artifact"},
      {"result not an object", json::array(), "$.result"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(catalogFailingPath<JobResponse>(job(c.result)), c.failingPath) << c.name;
  }
}

TEST(JSONValues, DecodeInOrderAndCompareNumbersAsDoubles) {
  const JSONValue value = decodedJSON<JSONValue>(json::parse(R"([1, true, "a", null, {"k": []}])"));
  ASSERT_EQ(value.kind(), JSONValue::Kind::array);
  const JSONValue::Array& items = *value.arrayValue();
  // Asserted, not merely expected, because the fixed indexes below would run past the end of a
  // shorter array.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].kind(), JSONValue::Kind::number);
  // The boolean must keep its own kind and not turn into the number 1.
  EXPECT_EQ(items[1].kind(), JSONValue::Kind::boolean);
  EXPECT_EQ(items[2].kind(), JSONValue::Kind::string);
  EXPECT_EQ(items[3].kind(), JSONValue::Kind::null);
  ASSERT_EQ(items[4].kind(), JSONValue::Kind::object);
  EXPECT_EQ(items[4].objectValue()->at("k"), JSONValue::makeArray({}));
  // The same tree built by hand must compare equal, which checks nested values and order together.
  // A default-constructed value stands for null.
  EXPECT_EQ(value,
            JSONValue::makeArray({JSONValue::makeNumber(1), JSONValue::makeBool(true),
                                  JSONValue::makeString("a"), JSONValue(),
                                  JSONValue::makeObject({{"k", JSONValue::makeArray({})}})}));

  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  // Numbers compare by value, so 1 equals 1.0, but values of different kinds are unequal: true is
  // not 1, and the string 1 is not the number. Member order is ignored while array order counts,
  // and a member set to null differs from a missing one.
  const std::vector<Case> cases = {
      {"1", "1.0", true},
      {"true", "1", false},
      {"false", "0", false},
      {"0", "0.0", true},
      {"null", "null", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {"[1,2]", "[2,1]", false},
      {R"("1")", "1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        decodedJSON<JSONValue>(json::parse(c.left)) == decodedJSON<JSONValue>(json::parse(c.right)),
        c.equal)
        << c.left << " vs " << c.right;
  }
}

// ---- capabilities -------------------------------------------------------------------------

AgentCapabilitiesSnapshot snapshotOf(const json& manifest) {
  // The same bytes serve as the decoded document and as the raw body, so a test can compare the
  // stored text with what was sent.
  const QByteArray body = QByteArray::fromStdString(manifest.dump());
  return AgentCapabilitiesSnapshot::from(codec::decodeDocument<CapabilitiesResponse>(body),
                                         std::nullopt, body);
}

TEST(AgentCapabilities, SnapshotKeepsEntriesWithEndpointsAndFillsTheirDefaults) {
  const AgentCapabilitiesSnapshot empty = snapshotOf({{"service", "Ondara"}});
  EXPECT_TRUE(empty.capabilities.isEmpty());
  EXPECT_FALSE(empty.ttsEndpoint);
  EXPECT_FALSE(empty.sttEndpoint);
  // The raw text is the body as received, without spaces because dump writes none.
  EXPECT_EQ(empty.rawJSON, QStringLiteral(R"({"service":"Ondara"})"));

  // A body cut inside a multi-byte character has no text form.
  const QByteArray cut = QByteArray(R"({"service":"Ondara","x":")") + QByteArray("\xc3");
  // The decoded part comes from an intact document because the cut one would not parse. Only the
  // body passed for the raw text is damaged.
  const AgentCapabilitiesSnapshot partial = AgentCapabilitiesSnapshot::from(
      codec::decodeDocument<CapabilitiesResponse>(QByteArray(R"({"service":"Ondara"})")),
      std::nullopt, cut);
  EXPECT_FALSE(partial.rawJSON);

  const AgentCapabilitiesSnapshot snapshot = snapshotOf(
      {{"service", "Ondara"},
       {"capabilities", json::array({{{"id", "tts.speech"}, {"endpoint", "/v1/audio/speech"}},
                                     {{"id", "tts.speech"}, {"endpoint", "/second"}},
                                     {{"id", "empty"}, {"endpoint", ""}},
                                     {{"id", "stt.transcribe"},
                                      {"endpoint", "/t"},
                                      {"methods", json::array()},
                                      {"title", "STT"},
                                      {"description", nullptr},
                                      {"sync", true}}})}});
  // Two entries share the id tts.speech, and the first supplies the endpoint, so /second is not
  // used.
  EXPECT_EQ(snapshot.ttsEndpoint, QStringLiteral("/v1/audio/speech"));
  EXPECT_EQ(snapshot.sttEndpoint, QStringLiteral("/t"));
  // Of the four entries sent, the one with an empty endpoint is dropped. The repeated tts.speech
  // stays, which places stt.transcribe at index 2.
  ASSERT_EQ(snapshot.capabilities.size(), 3);
  // The entry had only an id and an endpoint. The id stands in for the title, the description is
  // empty, sync is false and the method is POST.
  EXPECT_EQ(snapshot.capabilities[0],
            (AgentCapabilityManifestItem{
                "tts.speech", "tts.speech", "", "/v1/audio/speech", false, {"POST"}}));
  // A methods list that was sent empty stays empty; POST fills in only when the member is missing.
  // The null description becomes an empty text.
  EXPECT_EQ(snapshot.capabilities[2],
            (AgentCapabilityManifestItem{"stt.transcribe", "STT", "", "/t", true, {}}));

  // The entry has no endpoint and so would not appear in a snapshot, yet its faulty sync still
  // fails the answer, because decoding comes before that filter.
  EXPECT_EQ(catalogFailingPath<CapabilitiesResponse>(
                {{"service", "Ondara"}, {"capabilities", {{{"id", "x"}, {"sync", "yes"}}}}}),
            "$.capabilities[0].sync");
}

TEST(AgentCapabilities, ProductCapabilitiesAreTheThreeMainRoutes) {
  const auto& items = AgentCapabilityManifestItem::productCapabilities();
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0], (AgentCapabilityManifestItem{
                          "tts.speech",
                          "Text to speech",
                          "Generate speech audio from text through the local Ondara service.",
                          "/v1/audio/speech",
                          true,
                          {"POST"}}));
  EXPECT_EQ(items[1].endpoint, "/v1/audio/transcriptions");
  EXPECT_TRUE(items[1].sync);
  // This is the asynchronous route: sync is false here, and the id says voice_swap while the path
  // says voice-conversion.
  EXPECT_EQ(items[2], (AgentCapabilityManifestItem{
                          "audio.voice_swap",
                          "Voice conversion",
                          "Convert local audio into a managed target voice using an async job.",
                          "/v1/jobs/audio/voice-conversion",
                          false,
                          {"POST"}}));
  // Comparing addresses shows that each call hands out the same list, so a reference kept by a
  // caller is not to a fresh copy.
  EXPECT_EQ(&items, &AgentCapabilityManifestItem::productCapabilities());
}

}  // namespace
}  // namespace ondara::core
