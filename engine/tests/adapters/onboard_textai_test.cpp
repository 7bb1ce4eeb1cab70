/*
 * Tests a text adapter that lazily loads a local model, renders a chat prompt, and generates or
 * streams an answer, with the model runtime replaced by a scripted fake. The fixture hands the
 * adapter a set of runtime callbacks that read their script from one shared fake object and record
 * loads, penalties and prompts there. Tests set the script first, call the adapter, then compare
 * the answer, error or log text with those records. Callbacks look at the script when they run,
 * except that template behaviour is copied into the tokenizer during a load. The threaded test
 * uses the fake's mutex and condition variable to freeze a load midway.
 */
#include "ondara_sidecar/adapters/onboard_textai.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::adapters {
namespace {

namespace fs = std::filesystem;
using model_runtime::ChatTemplateOptions;
using model_runtime::LocalTextRuntime;
using model_runtime::TextModel;
using model_runtime::TextTokenizer;

// How the fake tokenizer's chat template behaves, and how often it was called.
struct TemplateBehaviour {
  bool takes_thinking = true;
  std::exception_ptr failure;              // thrown at every call when set
  nlohmann::json prompt;                   // null: the message texts, one per line
  // Shared through a pointer because the struct is copied into the tokenizer at load; the test's
  // copy and the tokenizer's copy then count in the same place.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
};

// Stands in for the tokenizer that a load returns. Its behaviour is fixed at construction, so
// later changes to the fixture's script reach it only through the shared call counter.
class FakeChatTokenizer final : public TextTokenizer {
 public:
  explicit FakeChatTokenizer(TemplateBehaviour behaviour) : behaviour_(std::move(behaviour)) {}
  nlohmann::json apply_chat_template(const nlohmann::ordered_json& messages,
                                     const ChatTemplateOptions& options) const override {
    // Counted before anything can throw, so failed attempts show up too and a retry would read as
    // 2.
    ++*behaviour_.calls;
    // Ignores the options, so a scripted failure would repeat on a retry without thinking.
    if (behaviour_.failure) std::rethrow_exception(behaviour_.failure);
    // Fails only while thinking is asked for, so a second call with the option off gets a prompt.
    // The message names enable_thinking, which is what makes the adapter retry.
    if (options.enable_thinking && !behaviour_.takes_thinking) {
      throw std::invalid_argument("unexpected keyword argument 'enable_thinking'");
    }
    if (!behaviour_.prompt.is_null()) return behaviour_.prompt;
    std::string prompt;
    // Each text gets a trailing newline: a single message "Hi" renders as "Hi\n".
    for (const auto& message : messages) prompt += message["content"].get<std::string>() + "\n";
    return prompt;
  }

 private:
  TemplateBehaviour behaviour_;
};

// A runtime whose load can be held until released, counting loads.
struct FakeTextRuntime {
  std::mutex mutex;
  // Serves two waits: the test waiting for loading to become true, and the held load waiting for
  // hold_load to become false. Hence notify_all and a predicate on both sides.
  std::condition_variable changed;
  bool hold_load = false;
  bool loading = false;
  int loads = 0;
  TemplateBehaviour chat_template;
  std::exception_ptr load_failure;  // thrown by load when set
  bool processors_as_list = true;
  // Size of the tuple that load returns; 2 is the model and tokenizer pair, other values imitate a
  // malformed answer.
  std::size_t parts = 2;
  std::vector<double> penalties;
  std::vector<std::string> prompts;

  // Builds a new callback table on every call, but the tables share this object's script and
  // records. The callbacks capture this, so the fake must outlive every adapter that uses them.
  std::shared_ptr<const LocalTextRuntime> runtime() {
    auto runtime = std::make_shared<LocalTextRuntime>();
    runtime->load = [this](const std::string&) {
      std::unique_lock lock(mutex);
      // Counted before the hold and the failure, so a load that throws is included.
      ++loads;
      loading = true;
      changed.notify_all();
      // Waiting gives up the mutex, which lets the test observe loading and clear hold_load while
      // this thread is parked here.
      changed.wait(lock, [this] { return !hold_load; });
      loading = false;
      if (load_failure) std::rethrow_exception(load_failure);
      std::vector<model_runtime::LoadedPart> answer{
          std::make_shared<TextModel>(), std::make_shared<FakeChatTokenizer>(chat_template)};
      // With 2 parts nothing changes; with 3 an extra model is appended after the tokenizer.
      answer.resize(parts, std::make_shared<TextModel>());
      return answer;
    };
    runtime->make_sampler = [](double, double) { return model_runtime::RuntimeObject(); };
    runtime->make_logits_processors = [this](double penalty) {
      std::lock_guard lock(mutex);
      // Recorded before the answer is chosen, so the penalty is visible even when the result is no
      // list.
      penalties.push_back(penalty);
      if (!processors_as_list) return std::optional<std::vector<model_runtime::RuntimeObject>>();
      return std::optional(std::vector<model_runtime::RuntimeObject>{});
    };
    runtime->generate = [this](const TextModel&, const TextTokenizer&, const std::string& prompt,
                               const model_runtime::GenerateOptions& options) {
      std::lock_guard lock(mutex);
      prompts.push_back(prompt);
      // Echoes the token limit so tests can see that the request's value arrived: 1024 gives
      // "answer 1024".
      return "answer " + std::to_string(options.max_tokens);
    };
    runtime->stream_generate = [](const std::shared_ptr<TextModel>&,
                                  const std::shared_ptr<TextTokenizer>&, const std::string&,
                                  const model_runtime::GenerateOptions&) {
      // Two empty texts are mixed in to show that they are dropped, and the last entry carries
      // just the finish reason. The list and the position live behind shared pointers, so copies
      // of the callback continue one sequence.
      auto pieces = std::make_shared<std::vector<model_runtime::StreamResponse>>(
          std::vector<model_runtime::StreamResponse>{
              {"a", ""}, {"", ""}, {"b", ""}, {"", "length"}});
      auto next = std::make_shared<std::size_t>(0);
      return model_runtime::StreamResponses(
          [pieces, next]() -> std::optional<model_runtime::StreamResponse> {
            if (*next >= pieces->size()) return std::nullopt;
            return (*pieces)[(*next)++];
          });
    };
    return runtime;
  }
};

class OnboardTextaiTest : public testing::Test {
 protected:
  // The directory stays empty; it only has to exist for the path to count as a local model, since
  // the fake load reads no files.
  OnboardTextaiTest() { fs::create_directories(model_dir()); }
  fs::path model_dir() const { return home_.root() / "local-model"; }
  std::shared_ptr<MLXOnboardTextaiAdapter> adapter() {
    const auto runtime = fake_.runtime();
    return std::make_shared<MLXOnboardTextaiAdapter>(model_dir().string(),
                                                     [runtime] { return runtime; });
  }
  static OnboardTextaiRequest request() {
    OnboardTextaiRequest request;
    request.messages = nlohmann::ordered_json::array({{{"role", "user"}, {"content", "Hi"}}});
    return request;
  }
  // Reduces an adapter error to "code status", such as "mlx_lm_not_installed 503", and gives an
  // empty string when nothing is thrown. Other exception types pass through.
  static std::string code_of(const std::function<void()>& call) {
    try {
      call();
    } catch (const OndaraError& error) {
      return error.code() + " " + std::to_string(error.status_code());
    }
    return "";
  }

  test::TempEngineHome home_;
  FakeTextRuntime fake_;
};

TEST_F(OnboardTextaiTest, RequestDefaults) {
  const OnboardTextaiRequest defaults;
  EXPECT_EQ(defaults.max_tokens, 1024);
  EXPECT_DOUBLE_EQ(defaults.temperature, 0.7);
  EXPECT_DOUBLE_EQ(defaults.top_p, 1.0);
  EXPECT_DOUBLE_EQ(defaults.repetition_penalty, 1.0);
  EXPECT_FALSE(defaults.enable_thinking);
  EXPECT_EQ(MLXOnboardTextaiAdapter().id(), "qwen3.5-local-llm");
}

TEST_F(OnboardTextaiTest, TwoThreadsLoadOnce) {
  const test::LogCapture log;
  const auto local = adapter();
  {
    std::lock_guard lock(fake_.mutex);
    fake_.hold_load = true;
  }
  // Sized up front so that each thread writes its own element and the vector never reallocates
  // under them.
  std::vector<std::string> answers(2);
  std::thread first([&] { answers[0] = local->generate(request()).text; });
  {
    std::unique_lock lock(fake_.mutex);
    // Returns once the first thread is inside load, so the lock check below cannot run too early.
    fake_.changed.wait(lock, [this] { return fake_.loading; });
  }
  // While the model loads, the residency cannot take the adapter's lock.
  EXPECT_FALSE(local->own_lock()->try_acquire());
  // This thread may reach the adapter before or after the hold ends. Either way it must end up
  // using the first thread's model, so the load count stays 1.
  std::thread second([&] { answers[1] = local->generate(request()).text; });
  {
    // Changed under the mutex so that the load cannot miss the change between testing its
    // predicate and going to sleep.
    std::lock_guard lock(fake_.mutex);
    fake_.hold_load = false;
  }
  fake_.changed.notify_all();
  first.join();
  second.join();
  EXPECT_EQ(fake_.loads, 1);
  EXPECT_EQ(answers, (std::vector<std::string>{"answer 1024", "answer 1024"}));
  EXPECT_TRUE(log.contains("onboard_textai.load_started model_ref=" + model_dir().string() +
                           " source=local_path"));
  // A release empties both handles; the next call loads again.
  ASSERT_TRUE(local->own_lock()->try_acquire());
  EXPECT_TRUE(local->clear_slot({model_keeper::kModelSlot, ""}));
  // Given back before the next generate, which holds this lock while it loads.
  local->own_lock()->release();
  EXPECT_EQ(local->slot_model({model_keeper::kModelSlot, ""}), nullptr);
  local->generate(request());
  EXPECT_EQ(fake_.loads, 2);
}

TEST_F(OnboardTextaiTest, TemplateRetryAndProcessors) {
  fake_.chat_template.takes_thinking = false;
  const auto local = adapter();
  OnboardTextaiRequest thinking = request();
  thinking.enable_thinking = true;
  thinking.repetition_penalty = 1.1;
  // The fake returns text alone, so the finish reason "stop" comes from the adapter.
  EXPECT_EQ(local->generate(thinking).finish_reason, "stop");
  // The first template call throws on enable_thinking; this prompt can only come from the second
  // call without it.
  EXPECT_EQ(fake_.prompts.back(), "Hi\n");
  EXPECT_EQ(fake_.penalties, std::vector<double>{1.1});
  local->generate(request());  // 1.0: no processors asked for
  EXPECT_EQ(fake_.penalties.size(), 1u);
}

TEST_F(OnboardTextaiTest, StreamHandsOutNonEmptyPieces) {
  const test::LogCapture log;
  const auto local = adapter();
  { auto unused = local->generate_stream(request()); }
  EXPECT_EQ(fake_.loads, 0);  // never asked: nothing loaded
  // Loading starts when pieces are pulled, not when the stream is made. Of the four scripted
  // pieces "a", "", "b", "", two survive.
  auto stream = local->generate_stream(request());
  std::vector<std::string> pieces;
  while (auto piece = stream.next()) pieces.push_back(*piece);
  EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(log.contains("onboard_textai.generate_stream_completed finish_reason=length"));
}

TEST_F(OnboardTextaiTest, Failures) {
  const test::LogCapture log;
  EXPECT_EQ(
      code_of([] {
        std::make_shared<MLXOnboardTextaiAdapter>("org/not-downloaded-model")->generate(request());
      }),
      "mlx_lm_not_installed 503");  // this build has no runtime at all
  // Here a runtime exists, so the failure has to come from looking up the model; load is not
  // reached.
  const auto runtime = fake_.runtime();
  const auto missing = std::make_shared<MLXOnboardTextaiAdapter>("org/not-downloaded-model",
                                                                 [runtime] { return runtime; });
  EXPECT_EQ(code_of([&] { missing->generate(request()); }), "onboard_textai_model_not_found 504");
  EXPECT_TRUE(log.contains("source=model_ref"));
  EXPECT_FALSE(log.contains("onboard_textai.load_completed"));
  EXPECT_EQ(fake_.loads, 0);
  fake_.parts = 3;
  try {
    adapter()->generate(request());
    FAIL() << "no failure";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "onboard_textai_load_failed");
    EXPECT_EQ(
        error.message(),
        "Failed to load local LLM model: mlx-lm returned an unexpected model/tokenizer tuple");
  }
  // A copy of the table with one callback removed. The fake still returns 3 parts, so getting the
  // not-installed code shows that the gap is reported ahead of the bad tuple.
  auto partial = std::make_shared<LocalTextRuntime>(*runtime);
  partial->generate = nullptr;
  const auto without_generate = std::make_shared<MLXOnboardTextaiAdapter>(
      model_dir().string(), [partial] { return partial; });
  EXPECT_EQ(code_of([&] { without_generate->generate(request()); }), "mlx_lm_not_installed 503");
}

std::string what_of(const std::exception_ptr& failure) {
  if (!failure) return "<none>";
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    return error.what();
  }
}

// A load failure becomes the adapter's error with the failure as its cause; nothing is kept, so
// the next call loads again.
TEST_F(OnboardTextaiTest, LoadFailuresKeepTheirCause) {
  struct Case {
    std::string label;
    std::exception_ptr failure;
    std::string code;
    std::string message;
    bool retryable;
  };
  const fs::path weights = model_dir() / "model.safetensors";
  // Built ahead of the table because the expected message quotes its what() text.
  const fs::filesystem_error denied("open", weights,
                                    std::make_error_code(std::errc::permission_denied));
  for (const Case& c : std::vector<Case>{
           {"file not found",
            std::make_exception_ptr(fs::filesystem_error(
                "open", weights, std::make_error_code(std::errc::no_such_file_or_directory))),
            "onboard_textai_model_not_found 504", "Local LLM model not found: " + model_dir().string(),
            true},
           {"other file failure", std::make_exception_ptr(denied),
            "onboard_textai_load_failed 500",
            std::string("Failed to load local LLM model: ") + denied.what(), true},
           {"runtime failure", std::make_exception_ptr(std::runtime_error("weights are corrupt")),
            "onboard_textai_load_failed 500",
            "Failed to load local LLM model: weights are corrupt", true},
       }) {
    SCOPED_TRACE(c.label);
    const test::LogCapture log;
    fake_.load_failure = c.failure;
    const auto local = adapter();
    try {
      local->generate(request());
      ADD_FAILURE() << "no failure";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code() + " " + std::to_string(error.status_code()), c.code);
      EXPECT_EQ(error.message(), c.message);
      EXPECT_EQ(error.retryable(), c.retryable);
      EXPECT_EQ(what_of(error.cause()), what_of(c.failure));
    }
    EXPECT_FALSE(log.contains("onboard_textai.load_completed"));
    // The load callback reads this field at call time, so clearing it lets the same adapter
    // succeed on its next try.
    fake_.load_failure = nullptr;
    // Taken after the failed attempt, which was itself counted; exactly one more load must follow.
    const int loads = fake_.loads;
    EXPECT_EQ(local->generate(request()).text, "answer 1024");
    EXPECT_EQ(fake_.loads, loads + 1);
  }
}

// Only a type failure of the template that names enable_thinking is retried without it; any
// other failure of the prompt or the processors reaches the caller.
TEST_F(OnboardTextaiTest, PromptAndProcessorFailuresReachTheCaller) {
  // The invalid_argument handler must come first, since that type is also a std::exception; the
  // prefix records which kind arrived.
  const auto failure_of = [](const std::function<void()>& call) -> std::string {
    try {
      call();
    } catch (const std::invalid_argument& error) {
      return std::string("invalid_argument: ") + error.what();
    } catch (const std::exception& error) {
      return std::string("other: ") + error.what();
    }
    return "";
  };
  struct Case {
    std::string label;
    std::exception_ptr template_failure;
    nlohmann::json prompt;
    bool processors_as_list;
    std::string expected;
    int template_calls;
  };
  // A null prompt selects the default rendering. One template call is expected throughout: the
  // first two rows fail without a retry, and the last two get past the template and fail on its
  // result or on the processors.
  for (const Case& c : std::vector<Case>{
           {"type failure without the option's name",
            std::make_exception_ptr(std::invalid_argument("messages must alternate")), nullptr,
            true, "invalid_argument: messages must alternate", 1},
           {"other failure naming the option",
            std::make_exception_ptr(std::runtime_error("enable_thinking template broke")),
            nullptr, true, "other: enable_thinking template broke", 1},
           {"prompt that is no text", nullptr, nlohmann::json::array({1, 2}), true,
            "invalid_argument: Local LLM tokenizer must return a text prompt.", 1},
           {"processors that are no list", nullptr, nullptr, false,
            "invalid_argument: Local LLM logits processors must be a list.", 1},
       }) {
    SCOPED_TRACE(c.label);
    fake_.chat_template.failure = c.template_failure;
    fake_.chat_template.prompt = c.prompt;
    // A fresh counter per row, set before the adapter loads and copies the script.
    fake_.chat_template.calls = std::make_shared<std::atomic<int>>(0);
    fake_.processors_as_list = c.processors_as_list;
    const auto local = adapter();
    OnboardTextaiRequest asked = request();
    asked.enable_thinking = true;
    // Differs from 1.0 so that processors are requested; otherwise the last row would not reach
    // its failure.
    asked.repetition_penalty = 1.2;
    const std::size_t generated = fake_.prompts.size();
    EXPECT_EQ(failure_of([&] { local->generate(asked); }), c.expected);
    EXPECT_EQ(*fake_.chat_template.calls, c.template_calls);
    EXPECT_EQ(fake_.prompts.size(), generated);  // nothing generated
  }
}

}  // namespace
}  // namespace ondara::sidecar::adapters
