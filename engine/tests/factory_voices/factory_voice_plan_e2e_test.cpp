// Factory voice plans on the real engine binary, with a fake text-AI provider on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/unique_fd.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"
#include "support/eventually.hpp"
#include "support/fake_text_provider.hpp"
#include "support/response_json.hpp"
#include "support/support.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// One engine process with its own temporary home, config and text provider. Members are destroyed
// in reverse order, so the engine goes first, while the home and provider it uses still exist;
// keep engine declared last.
struct PlanEngine {
  explicit PlanEngine(const std::string& api_key = "sk-plan", const std::string& store_text = "",
                      const std::string& deadline_ms = "",
                      const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
    const std::string base_url = provider.base_url("/v1");
    // The consent scope is computed with the sidecar's own functions from the same URL that the
    // entry stores, so the two agree whatever port the provider got. Change the provider name or
    // URL in one place and the scope must follow.
    Json entry{{"api_key", api_key},
               {"base_url", base_url},
               {"model_id", "llama-3"},
               {"sharing_consent_scope",
                ondara::sidecar::textai_prefs::detail::_sharing_consent_scope(
                    "openai_compatible", ondara::sidecar::textai_prefs::resolve_external_base_url(
                                             "openai_compatible", base_url))}};
    const fs::path config = home.root() / "cfg" / "llm-config.json";
    fs::create_directories(config.parent_path());
    ondara::test::write_text(config,
                             Json{{"llm_provider", "external"},
                                  {"external_provider", "openai_compatible"},
                                  {"external_provider_configs", {{"openai_compatible", entry}}}}
                                 .dump());
    auto env = home.engine_environment();
    env["ONDARA_TEXTAI_PREFS_PATH"] = config.string();
    env["ONDARA_FACTORY_VOICE_STAGING_DIR"] = staging().string();
    env["ONDARA_FACTORY_VOICE_MANIFEST"] = (home.root() / "manifest" / "manifest.json").string();
    env["ONDARA_DEV_TOOLS"] = "1";
    // An empty deadline_ms leaves the variable untouched, whereas "0" is passed on as a real
    // value.
    if (!deadline_ms.empty()) env["ONDARA_FACTORY_VOICE_PLAN_DEADLINE_MS"] = deadline_ms;
    // Applied after the fixed variables, so a test can override one of them as well as add new
    // ones.
    for (const auto& [name, value] : extra_env) env[name] = value;
    // Without store text not even the staging folder is made here, which lets a test see whether
    // the engine created a store by itself.
    if (!store_text.empty()) {
      fs::create_directories(staging());
      ondara::test::write_text(store(), store_text);
    }
    // Started last, so the config and any store are on disk before the process exists. Provider
    // answers can still be scripted afterwards, as long as that happens before the plan call that
    // uses them.
    engine = std::make_unique<ondara::test::EngineProcess>(env, home.output_file("engine"));
  }
  fs::path staging() const { return home.root() / "staging"; }
  // Waits until the engine answers /health and learns its port.
  testing::AssertionResult wait_healthy() {
    testing::AssertionResult healthy = engine->wait_healthy();
    // Until this runs port is 0 and plan() has nowhere to connect, so tests call wait_healthy()
    // before their first plan.
    port = engine->port();
    return healthy;
  }
  fs::path store() const { return staging() / "factory-voice-staging.json"; }
  // The marker keeps a store that was never written apart from one that exists but is empty.
  std::string store_bytes() const {
    return fs::exists(store()) ? ondara::test::read_text(store()) : std::string("<none>");
  }
  // The result is empty when no response arrived, which is why callers test it before printing the
  // body.
  httplib::Result plan(const Json& body) {
    ondara::test::EngineClient client(port, home.token_file());
    return client.post("/dev/factory-voices/plan", body.dump());
  }

  ondara::test::FakeTextProvider provider;
  ondara::test::TempEngineHome home;
  int port = 0;  // once healthy
  std::unique_ptr<ondara::test::EngineProcess> engine;
};

using ondara::test::parsed_body;

// A whole seed as the text AI would return it. The language is passed through as given, so a test
// can use a code such as "de" or a name such as "German".
Json seed(const std::string& name, const std::string& language = "en") {
  return Json{{"display_name", name},
              {"language", language},
              {"reference_text", "Good morning and welcome to the show."},
              {"design_prompt", "A bright voice with an easy pace."},
              {"summary", "A bright and friendly voice."},
              {"reference_text_zh", "早上好，欢迎收看节目。"}};
}

// A store holding one draft. Its fixed, old updated_at matters: any rewrite that stamps the
// current time is sure to differ from it.
std::string store_with(const std::string& name) {
  return Json{{"schema_version", 1},
              {"records", Json::array({Json{{"id", "draft-0123456789abcdef0123456789abcdef"},
                                            {"display_name", name},
                                            {"status", "draft"}}})},
              {"updated_at", "2026-01-01T00:00:00+00:00"}}
      .dump(2);
}

bool is_draft_id(const std::string& id) {
  // 38 is the 6 characters of "draft-" plus 32 hex digits. Checking the size first also keeps
  // substr(6) from being empty, which would pass the digit test. Uppercase digits are refused.
  if (id.size() != 38 || !id.starts_with("draft-")) return false;
  return id.substr(6).find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Counts how often a file of `folder` named `name` was opened since the counter was made.
class OpenCounter {
 public:
  // The folder is watched rather than the file, since a watch on a file follows the inode and
  // would miss a new file renamed into its place. The folder must already exist.
  OpenCounter(const fs::path& folder, std::string name)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(std::move(name)) {
    EXPECT_GE(fd_.get(), 0);
    // Closes are watched too: inotify merges an event into an identical unread one before it.
    EXPECT_GE(::inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN | IN_CLOSE), 0);
  }
  // Reading consumes the events, so a second call would count only the opens that came after the
  // first. The descriptor is non-blocking: once the queue is empty read fails, and the loop ends
  // instead of waiting.
  int count() const {
    int opened = 0;
    // The alignment makes the cast to inotify_event valid. The kernel returns whole events only,
    // and 4096 bytes hold at least one event with the longest file name.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
      if (got <= 0) return opened;
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events about the folder itself carry no name and have len 0. A name is padded with null
        // bytes, so it is compared as a C string and not by len.
        if ((event->mask & IN_OPEN) != 0 && event->len > 0 && name_ == event->name) ++opened;
        // Events vary in length. For the 26-character store name the kernel pads the name to 32
        // bytes, so the step is 16 + 32 = 48.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  ondara::sidecar::UniqueFd fd_;
  std::string name_;
};

TEST(FactoryVoicePlan, TwoEnglishDraftsAppendedInOneWrite) {
  PlanEngine setup("sk-plan", store_with("Kept Record"));
  // The seeds arrive inside a Markdown code fence, so this also covers unwrapping the answer
  // before it is parsed.
  setup.provider.script(
      {.content =
           "```json\n" + Json::array({seed("Amelia News"), seed("Oscar Guide")}).dump() + "\n```"});
  ASSERT_TRUE(setup.wait_healthy());
  // Made once the engine is healthy, so opens during start-up don't count. The count must also be
  // taken before the test calls store_bytes(), which opens the same file.
  const OpenCounter opens(setup.staging(), "factory-voice-staging.json");
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 2}});
  ASSERT_EQ(ondara::test::status_of(answer), 200) << (answer ? answer->body : "");
  // The store is read twice (names in use, then the records to append to) and written once.
  EXPECT_EQ(opens.count(), 2);
  const Json body = parsed_body(answer);
  EXPECT_EQ(body["object"], "list");
  EXPECT_EQ(body["generation_source"], "llm");
  ASSERT_EQ(body["data"].size(), 2u);
  for (const auto& record : body["data"]) {
    EXPECT_EQ(record["status"], "draft");
    // The request said "en" and so did the seeds; the record holds the canonical name.
    EXPECT_EQ(record["language"], "English");
    EXPECT_EQ(record["engine_model_id"], "qwen3-tts-voice-design");
    EXPECT_TRUE(is_draft_id(record["id"])) << record["id"];
  }
  EXPECT_EQ(body["data"][0]["display_name"], "Amelia News");

  const Json file = Json::parse(setup.store_bytes());
  ASSERT_EQ(file["records"].size(), 3u);
  EXPECT_EQ(file["records"][0]["display_name"], "Kept Record");
  // The batch follows the existing record in answer order, and the ids returned to the caller are
  // the ones stored.
  EXPECT_EQ(file["records"][1]["id"], body["data"][0]["id"]);
  EXPECT_EQ(file["records"][2]["id"], body["data"][1]["id"]);

  const auto requests = setup.provider.requests();
  // One request covers the whole batch, and since no name collided none was sent for a
  // replacement.
  ASSERT_EQ(requests.size(), 1u);
  const Json sent = Json::parse(requests[0].body);
  ASSERT_EQ(sent["messages"].size(), 2u);
  EXPECT_EQ(sent["messages"][0]["role"], "system");
  EXPECT_EQ(sent["temperature"], 0.8);
  EXPECT_FALSE(sent.contains("max_tokens"));
  const std::string user = sent["messages"][1]["content"];
  // The genders alternate, but which one comes first is not fixed, so both orders pass.
  EXPECT_TRUE(user.find("Voice 1: Female, Voice 2: Male") != std::string::npos ||
              user.find("Voice 1: Male, Voice 2: Female") != std::string::npos)
      << user;
  // The kept record's name is already in the prompt, so the first of the two store reads comes
  // before the request goes out.
  EXPECT_NE(sent["messages"][0]["content"].get<std::string>().find(
                "Already used display names (do NOT reuse these): [\"Kept Record\"]"),
            std::string::npos);
  // The engine is stopped before its log is read, so everything it wrote up to its exit is there
  // to search.
  EXPECT_EQ(setup.engine->stop(), 0);
  const std::string log = ondara::test::read_text(setup.home.engine_log());
  EXPECT_NE(log.find("factory_voice.plan.completed source=llm engine=qwen3-tts-voice-design "
                     "elapsed_ms="),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("languages=['English'] count_per_language=2 records=2"), std::string::npos);
}

TEST(FactoryVoicePlan, RefusalsLeaveTheStoreAlone) {
  PlanEngine setup("sk-plan", store_with("Kept Record"));
  // A single answer is enough: of all the plans below, only the first gets as far as the provider.
  setup.provider.script({.content = "I cannot do that."});
  ASSERT_TRUE(setup.wait_healthy());
  const std::string before = setup.store_bytes();

  // Prose without any JSON counts as a failed generation, which the caller may retry; the refusals
  // after it are about the request itself.
  const auto garbage = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 2}});
  EXPECT_EQ(ondara::test::status_of(garbage), 502);
  EXPECT_EQ(parsed_body(garbage)["error"]["code"], "factory_voice_seed_generation_failed");
  EXPECT_EQ(parsed_body(garbage)["error"]["retryable"], true);

  const auto thai = setup.plan(Json{{"languages", {"Thai"}}, {"count_per_language", 1}});
  EXPECT_EQ(ondara::test::status_of(thai), 400);
  EXPECT_EQ(parsed_body(thai)["error"]["code"], "factory_voice_language_unsupported");
  EXPECT_EQ(parsed_body(thai)["error"]["message"],
            "Factory Voice Studio engine 'qwen3-tts-voice-design' does not support: Thai.");
  EXPECT_EQ(parsed_body(thai)["error"]["suggestion"],
            "Choose a supported language for the selected engine, or switch to Qwen3-TTS, "
            "VoxCPM 2, or OmniVoice.");

  // A language that is blank once trimmed gets its own code and is not reported as unsupported.
  const auto blank = setup.plan(Json{{"languages", {" "}}, {"count_per_language", 1}});
  EXPECT_EQ(ondara::test::status_of(blank), 400);
  EXPECT_EQ(parsed_body(blank)["error"]["code"], "invalid_factory_voice_record");
  // Wrong JSON types are refused as 422, in contrast to the 400 for well-typed values that the
  // plan can't use. The bodies break the list, the count, a list item and the engine id in turn.
  for (const Json& body :
       {Json{{"languages", "en"}, {"count_per_language", 1}},
        Json{{"languages", {"en"}}, {"count_per_language", "two"}},
        Json{{"languages", {1}}, {"count_per_language", 1}},
        Json{{"languages", {"en"}}, {"count_per_language", 1}, {"engine_model_id", 5}}}) {
    const auto wrong = setup.plan(body);
    EXPECT_EQ(ondara::test::status_of(wrong), 422) << body.dump();
    EXPECT_EQ(parsed_body(wrong)["error"]["code"], "invalid_request");
  }
  // The one request is the garbage answer's, so the language and type refusals were made before
  // the text AI was asked.
  EXPECT_EQ(setup.provider.requests().size(), 1u);
  EXPECT_EQ(setup.store_bytes(), before);
  EXPECT_EQ(setup.engine->stop(), 0);
  const std::string log = ondara::test::read_text(setup.home.engine_log());
  EXPECT_EQ(log.find("factory_voice.plan.completed"), std::string::npos) << log;
}

// An answer without one whole seed: nothing left is still a plan, written and logged; a seed
// whose required text came back null fails the plan before anything is written.
TEST(FactoryVoicePlan, AnswersWithoutWholeSeeds) {
  PlanEngine setup("sk-plan", store_with("Kept Record"));
  // This seed lacks most of its keys and is dropped, which leaves an empty plan. The next one has
  // every key but a null design_prompt, and that fails the plan.
  setup.provider.script({.content = Json::array({Json{{"display_name", "Half Seed"}}}).dump()});
  Json nulled = seed("Oscar Guide");
  nulled["design_prompt"] = nullptr;
  setup.provider.script({.content = Json::array({nulled}).dump()});
  ASSERT_TRUE(setup.wait_healthy());
  // Compared as parsed JSON, because the empty plan still rewrites the file with a new updated_at
  // and the bytes can't match.
  const Json before = Json::parse(setup.store_bytes());

  const auto empty = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 1}});
  ASSERT_EQ(ondara::test::status_of(empty), 200) << (empty ? empty->body : "");
  EXPECT_EQ(parsed_body(empty)["data"], Json::array());
  EXPECT_EQ(parsed_body(empty)["generation_source"], "llm");
  const Json rewritten = Json::parse(setup.store_bytes());
  EXPECT_EQ(rewritten["records"], before["records"]);
  EXPECT_NE(rewritten["updated_at"], before["updated_at"]);

  // Taken again here, since the first plan has already changed the file. The failed plan must
  // leave exactly these bytes.
  const std::string kept = setup.store_bytes();
  const auto failed = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 1}});
  EXPECT_EQ(ondara::test::status_of(failed), 502) << (failed ? failed->body : "");
  EXPECT_EQ(parsed_body(failed)["error"]["code"], "factory_voice_seed_generation_failed");
  EXPECT_EQ(setup.store_bytes(), kept);

  EXPECT_EQ(setup.engine->stop(), 0);
  const std::string log = ondara::test::read_text(setup.home.engine_log());
  // The second search starts one past the first hit, so together they prove a single completion
  // line for two plans: the failed one logs none.
  const auto completed = log.find("factory_voice.plan.completed");
  ASSERT_NE(completed, std::string::npos) << log;
  EXPECT_EQ(log.find("factory_voice.plan.completed", completed + 1), std::string::npos) << log;
  EXPECT_NE(log.find("languages=['English'] count_per_language=1 records=0", completed),
            std::string::npos)
      << log;
}

TEST(FactoryVoicePlan, UnconfiguredTextAiSendsNothing) {
  PlanEngine setup("");
  ASSERT_TRUE(setup.wait_healthy());
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 1}});
  EXPECT_EQ(ondara::test::status_of(answer), 400);
  EXPECT_EQ(parsed_body(answer)["error"]["code"], "factory_voice_llm_not_configured");
  EXPECT_EQ(parsed_body(answer)["error"]["message"],
            "Text AI is required to generate factory voice draft records.");
  EXPECT_TRUE(setup.provider.requests().empty());
  EXPECT_EQ(setup.store_bytes(), "<none>");
  EXPECT_EQ(setup.engine->stop(), 0);
}

// The answer's languages are canonicalised, not matched against the request.
TEST(FactoryVoicePlan, SeedsInAnotherLanguageAreKept) {
  PlanEngine setup;
  // Two spellings of one language, "de" and "German", while the request asks for English. Both
  // seeds must come out as "German".
  setup.provider.script(
      {.content = Json::array({seed("Hans News", "de"), seed("Petra News", "German")}).dump()});
  ASSERT_TRUE(setup.wait_healthy());
  const auto answer = setup.plan(Json{{"languages", {"English"}}, {"count_per_language", 2}});
  ASSERT_EQ(ondara::test::status_of(answer), 200) << (answer ? answer->body : "");
  const Json drafts = parsed_body(answer)["data"];
  ASSERT_EQ(drafts.size(), 2u) << drafts.dump();
  for (const auto& draft : drafts) EXPECT_EQ(draft["language"], "German") << draft.dump();
  EXPECT_EQ(Json::parse(setup.store_bytes())["records"].size(), 2u);
  EXPECT_EQ(setup.engine->stop(), 0);
}

TEST(FactoryVoicePlan, CollidingNamesAreReplaced) {
  PlanEngine setup("sk-plan", store_with("Amelia News"));
  // Answers are used in the order scripted: the batch, then one replacement name for each of the
  // two colliding seeds.
  setup.provider.script(
      {.content = Json::array({seed("Amelia News"), seed("Amelia News")}).dump()});
  setup.provider.script({.content = "\"Nora Guide\""});
  setup.provider.script({.content = "Amelia News"});
  ASSERT_TRUE(setup.wait_healthy());
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 2}});
  ASSERT_EQ(ondara::test::status_of(answer), 200) << (answer ? answer->body : "");
  const Json data = parsed_body(answer)["data"];
  ASSERT_EQ(data.size(), 2u);
  // The replacement came wrapped in quotes, which are stripped before it is used as a name.
  EXPECT_EQ(data[0]["display_name"], "Nora Guide");
  // The second replacement is itself the taken name. No further request is made; a number is
  // appended instead, giving "Amelia News2".
  EXPECT_EQ(data[1]["display_name"], "Amelia News2");
  const auto requests = setup.provider.requests();
  ASSERT_EQ(requests.size(), 3u);
  const Json replacement = Json::parse(requests[1].body);
  // A replacement is asked for with a single message and a higher temperature than the 0.8 of the
  // batch request.
  EXPECT_EQ(replacement["messages"].size(), 1u);
  EXPECT_EQ(replacement["temperature"], 0.9);
  EXPECT_EQ(setup.engine->stop(), 0);
}

// A name the text AI repeats within one batch, and nobody else holds, is taken by its first seed;
// a replacement is taken too, for the seeds after it.
TEST(FactoryVoicePlan, NamesRepeatedWithinTheBatchAreReplaced) {
  PlanEngine setup("sk-plan", store_with("Kept Record"));
  // The first "Oscar Guide" stays. The second collides and gets "Nora Guide", which makes the
  // third seed's own "Nora Guide" a collision, so it becomes "Mila Story".
  setup.provider.script(
      {.content =
           Json::array({seed("Oscar Guide"), seed("Oscar Guide"), seed("Nora Guide")}).dump()});
  setup.provider.script({.content = "Nora Guide"});
  setup.provider.script({.content = "Mila Story"});
  ASSERT_TRUE(setup.wait_healthy());
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 3}});
  ASSERT_EQ(ondara::test::status_of(answer), 200) << (answer ? answer->body : "");
  const Json body = parsed_body(answer);
  std::vector<std::string> names;
  for (const auto& record : body["data"]) names.push_back(record["display_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Oscar Guide", "Nora Guide", "Mila Story"}));
  const Json file = Json::parse(setup.store_bytes());
  std::vector<std::string> stored;
  for (const auto& record : file["records"]) stored.push_back(record["display_name"]);
  EXPECT_EQ(stored,
            (std::vector<std::string>{"Kept Record", "Oscar Guide", "Nora Guide", "Mila Story"}));

  const auto requests = setup.provider.requests();
  ASSERT_EQ(requests.size(), 3u);
  const auto prompt = [&](std::size_t i) {
    return Json::parse(requests[i].body)["messages"][0]["content"].get<std::string>();
  };
  EXPECT_NE(prompt(1).find("The name 'Oscar Guide' is already taken."), std::string::npos)
      << prompt(1);
  EXPECT_NE(prompt(1).find("\"Oscar Guide\""), std::string::npos) << prompt(1);
  // Names are taken seed by seed: when the second seed is replaced, the third seed's "Nora Guide"
  // is not yet in the list, so the text AI is free to offer it.
  EXPECT_EQ(prompt(1).find("\"Nora Guide\""), std::string::npos) << prompt(1);
  EXPECT_NE(prompt(2).find("The name 'Nora Guide' is already taken."), std::string::npos)
      << prompt(2);
  EXPECT_NE(prompt(2).find("\"Nora Guide\""), std::string::npos) << prompt(2);
  EXPECT_EQ(setup.engine->stop(), 0);
}

// A preset voice's name is taken too; a name differing only in case is not.
TEST(FactoryVoicePlan, PresetNamesAreTaken) {
  // The name comes from a preset voice configured through the environment. There is no store text,
  // so the collision can't come from a stored record.
  PlanEngine setup("sk-plan", "", "", {{"ONDARA_KOKORO_VOICE", "Amelia News"}});
  setup.provider.script(
      {.content = Json::array({seed("Amelia News"), seed("AMELIA News")}).dump()});
  setup.provider.script({.content = "Nora Guide"});
  ASSERT_TRUE(setup.wait_healthy());
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 2}});
  ASSERT_EQ(ondara::test::status_of(answer), 200) << (answer ? answer->body : "");
  const Json data = parsed_body(answer)["data"];
  ASSERT_EQ(data.size(), 2u);
  EXPECT_EQ(data[0]["display_name"], "Nora Guide");
  EXPECT_EQ(data[1]["display_name"], "AMELIA News");
  const auto requests = setup.provider.requests();
  // One batch and one replacement: "AMELIA News" was kept without asking for another name.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(Json::parse(requests[1].body)["messages"][0]["content"].get<std::string>().find(
                "The name 'Amelia News' is already taken."),
            std::string::npos);
  EXPECT_EQ(setup.engine->stop(), 0);
}

// A record another operation adds while the text AI thinks stays, followed by the batch.
TEST(FactoryVoicePlan, RecordsAddedMeanwhileStayBeforeTheBatch) {
  PlanEngine setup("sk-plan", store_with("Kept Record"));
  // With hold set the provider keeps its answer back until release(), which opens a window between
  // the plan's two store reads.
  setup.provider.script({.content = Json::array({seed("Oscar Guide")}).dump(), .hold = true});
  ASSERT_TRUE(setup.wait_healthy());
  // A second thread is needed because the plan call below blocks until the provider answers.
  std::thread meanwhile([&] {
    // Once the request has arrived, the names in use have already been read. The write must then
    // finish before release(), or the engine could read the store again without the added record.
    ondara::test::eventually([&] { return !setup.provider.requests().empty(); });
    Json file = Json::parse(setup.store_bytes());
    file["records"].push_back(Json{{"id", "draft-fedcba9876543210fedcba9876543210"},
                                   {"display_name", "Added Meanwhile"},
                                   {"status", "draft"}});
    ondara::test::write_text(setup.store(), file.dump(2));
    setup.provider.release();
  });
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 1}});
  // Joined before the ASSERT, which returns from the test on failure; destroying a thread that is
  // still joinable would terminate the whole test program.
  meanwhile.join();
  ASSERT_EQ(ondara::test::status_of(answer), 200) << (answer ? answer->body : "");
  const Json data = parsed_body(answer)["data"];
  ASSERT_EQ(data.size(), 1u);
  const Json file = Json::parse(setup.store_bytes());
  std::vector<std::string> names;
  for (const auto& record : file["records"]) names.push_back(record["display_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Kept Record", "Added Meanwhile", "Oscar Guide"}));
  EXPECT_EQ(file["records"][2]["id"], data[0]["id"]);
  EXPECT_EQ(setup.engine->stop(), 0);
}

TEST(FactoryVoicePlan, PastTheDeadlineNothingIsAppended) {
  // A deadline of "0" has passed by the time any answer arrives. The scripted seed is complete and
  // its name is free, so lateness is the one reason left for the plan to fail.
  PlanEngine setup("sk-plan", store_with("Kept Record"), "0");
  setup.provider.script({.content = Json::array({seed("Amelia News")}).dump(), .hold = true});
  ASSERT_TRUE(setup.wait_healthy());
  const std::string before = setup.store_bytes();
  std::thread releaser([&] {
    // The answer is released only after the request has been seen, so the test covers a late
    // answer and not a request that was never sent.
    ondara::test::eventually([&] { return !setup.provider.requests().empty(); });
    setup.provider.release();
  });
  const auto answer = setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 1}});
  releaser.join();
  EXPECT_EQ(ondara::test::status_of(answer), 502) << (answer ? answer->body : "");
  EXPECT_EQ(parsed_body(answer)["error"]["code"], "factory_voice_seed_generation_failed");
  EXPECT_EQ(setup.store_bytes(), before);
  EXPECT_EQ(setup.engine->stop(), 0);
}

}  // namespace

namespace {

TEST(FactoryVoicePlan, CountIsClampedAndEmptyLanguagesTakeTheEngines) {
  PlanEngine setup;
  // No answers are scripted and the plan results are ignored. What matters is the prompt each call
  // sends, which shows the count and languages after they were normalised.
  ASSERT_TRUE(setup.wait_healthy());
  setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 0}});
  setup.plan(Json{{"languages", {"en"}}, {"count_per_language", -3}});
  // Counts are clamped to 1 through 24: 0 and -3 both become 1, and 30 becomes 24.
  setup.plan(Json{{"languages", {"en"}}, {"count_per_language", 30}});
  setup.plan(
      Json{{"languages", Json::array()}, {"count_per_language", 1}, {"engine_model_id", ""}});
  // Here languages is left out altogether, which has the same effect as the empty list above.
  setup.plan(Json{{"count_per_language", 1}, {"engine_model_id", "voxcpm"}});
  // An engine id with no languages of its own still produces a plan, using a fallback pair with
  // English first.
  setup.plan(Json{{"languages", Json::array()},
                  {"count_per_language", 1},
                  {"engine_model_id", "engine-without-languages"}});
  const auto requests = setup.provider.requests();
  // Requests are matched to plans by position, so exactly one per plan must have arrived before
  // they are indexed.
  ASSERT_EQ(requests.size(), 6u);
  const auto user = [&](std::size_t i) {
    return Json::parse(requests[i].body)["messages"][1]["content"].get<std::string>();
  };
  EXPECT_TRUE(user(0).starts_with(
      "Generate 1 factory voice seeds for each language: English. Total: 1 voices."));
  EXPECT_TRUE(user(1).starts_with(
      "Generate 1 factory voice seeds for each language: English. Total: 1 voices."));
  EXPECT_TRUE(user(2).starts_with(
      "Generate 24 factory voice seeds for each language: English. Total: 24 voices."));
  EXPECT_TRUE(
      user(3).starts_with("Generate 1 factory voice seeds for each language: Chinese, English."));
  EXPECT_TRUE(
      user(4).starts_with("Generate 1 factory voice seeds for each language: Arabic, Burmese."));
  EXPECT_TRUE(
      user(5).starts_with("Generate 1 factory voice seeds for each language: English, Chinese."));
  EXPECT_EQ(setup.engine->stop(), 0);
}

}  // namespace
