#include "ondara_sidecar/text_ai/textai_prefs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ondara_sidecar/support/errors.hpp"
#include "support/engine_home.hpp"
#include "support/fake_credential_store.hpp"
#include "support/log_capture.hpp"

namespace ondara::sidecar::textai_prefs {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class TextaiPrefsTest : public testing::Test {
 protected:
  TextaiPrefsTest() { env_["ONDARA_TEXTAI_PREFS_PATH"] = path().string(); }

  fs::path path() const { return home_.root() / "cfg" / "llm-config.json"; }
  TextaiPrefs prefs() {
    return TextaiPrefs(store_, [this](const char* name) -> std::optional<std::string> {
      const auto found = env_.find(name);
      if (found == env_.end()) return std::nullopt;
      return found->second;
    });
  }
  ordered_json file() const { return ordered_json::parse(test::read_text(path())); }
  std::vector<std::string> folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  SaveRequest openai_key(const std::string& key) {
    SaveRequest request;
    request.api_key = key;
    return request;
  }

  test::TempEngineHome home_;
  std::map<std::string, std::string> env_;
  std::shared_ptr<test::FakeCredentialStore> store_ = std::make_shared<test::FakeCredentialStore>();
};

TEST_F(TextaiPrefsTest, NoFileGivesTheDefaults) {
  test::LogCapture log;
  const EffectiveTextaiPrefs cfg = prefs().get_textai_prefs();
  EXPECT_EQ(cfg.to_json(), ordered_json::parse(R"({"api_key": "",
    "base_url": "https://api.openai.com/v1", "model_id": "gpt-5.5", "llm_provider": "external",
    "external_provider": "openai",
    "onboard_textai_variant": "mlx-community/Qwen3.5-2B-MLX-4bit",
    "external_sharing_consent": "false"})"));
  EXPECT_FALSE(prefs().is_textai_prefsured());
  EXPECT_EQ(prefs().masked().dump(), ordered_json::parse(R"({"api_key": "",
    "external_sharing_consent": false, "base_url": "https://api.openai.com/v1",
    "model_id": "gpt-5.5", "configured": "false", "llm_provider": "external",
    "external_provider": "openai", "onboard_textai_variant": "mlx-community/Qwen3.5-2B-MLX-4bit",
    "external_provider_configs": {"openai": {"api_key": "",
      "base_url": "https://api.openai.com/v1", "model_id": "gpt-5.5", "configured": "false",
      "external_sharing_consent": false}}})")
                                         .dump());
  // Nothing at the path, or a link to nothing, is no file: nothing is logged.
  fs::create_directories(path().parent_path());
  fs::create_symlink(home_.root() / "missing.json", path());
  EXPECT_EQ(prefs().get_textai_prefs().external_provider, "openai");
  EXPECT_FALSE(log.contains("textai_prefs.read_failed"));
}

TEST_F(TextaiPrefsTest, PathRule) {
  env_["ONDARA_TEXTAI_PREFS_PATH"] = "relative/x.json";
  EXPECT_EQ(prefs()._config_path(), fs::path("relative/x.json"));
  env_["ONDARA_TEXTAI_PREFS_PATH"] = "~/x.json";
  EXPECT_EQ(prefs()._config_path(), fs::path(getenv("HOME")) / "x.json");
  env_["ONDARA_TEXTAI_PREFS_PATH"] = "";
  EXPECT_EQ(prefs()._config_path().filename(), "llm-config.json");
  EXPECT_EQ(prefs()._config_path().parent_path().filename(), "Ondara");
}

TEST_F(TextaiPrefsTest, ProviderNamesAndResolution) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case c : std::vector<Case>{{"OpenAI-Compatible", "openai_compatible"},
                                        {" OpenRouter ", "openrouter"},
                                        {"open-router", "openai"},
                                        {"", "openai"},
                                        {"anthropic", "anthropic"},
                                        {"DEEPSEEK", "deepseek"}}) {
    EXPECT_EQ(detail::_normalize_external_provider(std::string(c.in)), c.out) << c.in;
  }
  EXPECT_EQ(resolve_external_base_url("anthropic", "  https://x/v1//  "), "https://x/v1");
  EXPECT_EQ(resolve_external_base_url("anthropic", "///"), "https://api.anthropic.com");
  EXPECT_EQ(resolve_external_base_url("openrouter", std::nullopt), "https://openrouter.ai/api/v1");
  EXPECT_EQ(resolve_external_model_id("deepseek", " "), "deepseek-v4-flash");
  EXPECT_EQ(resolve_external_model_id("openrouter", " m "), "m");
  EXPECT_EQ(default_external_model_id(), "gpt-5.5");
}

TEST_F(TextaiPrefsTest, ConsentScopeIsTheDigestOfTheArrayText) {
  // Digests of the exact array text, computed apart from this code: a wrong separator or escape
  // would void every consent a correct writer stored.
  const struct {
    std::string provider;
    std::string base_url;
    std::string text;  // what is digested
    std::string digest;
  } cases[] = {
      {"openai", "https://api.openai.com/v1", R"([1, "openai", "https://api.openai.com/v1"])",
       "93fbd87c41f112acb4b77fcb0885524b5429f74db41e0c12f4080c5fa2f0bca3"},
      {"openai_compatible", " https://例え.jp/a\tb\"c\\d\001e// ",
       R"([1, "openai_compatible", "https://例え.jp/a\tb\"c\\d\u0001e"])",
       "da4398fb7df6512ebe716b7216df848408bf735fec173c90844f9e67eeb9fa4d"},
      {"deepseek", "", R"([1, "deepseek", ""])",
       "f9bcef558f8a6c86a15f2bc1628ac3b69a9aa51f5561675449579a7ce51db439"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detail::_sharing_consent_scope(c.provider, c.base_url), c.digest) << c.text;
  }
  EXPECT_EQ(detail::_sharing_consent_scope("openai", "https://api.openai.com/v1/ "),
            detail::_sharing_consent_scope("openai", "https://api.openai.com/v1"));
  EXPECT_EQ(detail::_sharing_consent_scope("openai", "https://api.openai.com/v1").size(), 64u);
  EXPECT_NE(detail::_sharing_consent_scope("openai", "https://a"),
            detail::_sharing_consent_scope("deepseek", "https://a"));
}

TEST_F(TextaiPrefsTest, MaskingTable) {
  EXPECT_EQ(mask_key("0123456789"), "******6789");
  EXPECT_EQ(mask_key("abcde"), "*bcde");
  EXPECT_EQ(mask_key("abcd"), "****");
  EXPECT_EQ(mask_key("a"), "****");
  EXPECT_EQ(mask_key(""), "");
  EXPECT_EQ(mask_key("ключ-абвг"), "*****абвг");
}

TEST_F(TextaiPrefsTest, SaveWritesThePrivateFileWithoutKeyAndPutsTheKeyInTheStore) {
  SaveRequest request = openai_key("  sk-secret-1234 ");
  request.base_url = " https://proxy.example/v1/ ";
  request.external_sharing_consent = true;
  const ordered_json view = prefs().save_textai_prefs(request);
  EXPECT_EQ(view["api_key"], "**********1234");
  EXPECT_EQ(view["configured"], "true");
  EXPECT_EQ(view["external_sharing_consent"], true);
  EXPECT_EQ(store_->secret_of("openai"), "sk-secret-1234");
  EXPECT_EQ(test::file_mode(path()), 0600u);
  EXPECT_EQ(folder_names(), std::vector<std::string>{"llm-config.json"});
  const std::string text = test::read_text(path());
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(text,
            "{\n  \"llm_provider\": \"external\",\n  \"external_provider\": \"openai\",\n"
            "  \"external_provider_configs\": {\n    \"openai\": {\n      \"api_key\": \"\",\n"
            "      \"base_url\": \"https://proxy.example/v1\",\n"
            "      \"model_id\": \"gpt-5.5\",\n      \"sharing_consent_scope\": \"" +
                detail::_sharing_consent_scope("openai", "https://proxy.example/v1") +
                "\"\n    }\n  },\n"
                "  \"onboard_textai_variant\": \"mlx-community/Qwen3.5-2B-MLX-4bit\"\n}\n");
  EXPECT_TRUE(prefs().is_textai_prefsured());
  EXPECT_EQ(prefs().get_textai_prefs().api_key, "sk-secret-1234");
}

TEST_F(TextaiPrefsTest, KeyIsKeptByAnEmptyKeyAndDroppedByClear) {
  prefs().save_textai_prefs(openai_key("sk-first-key"));
  prefs().save_textai_prefs(openai_key(""));
  EXPECT_EQ(prefs().get_textai_prefs().api_key, "sk-first-key");
  SaveRequest clear = openai_key("sk-ignored");
  clear.clear_api_key = true;
  prefs().save_textai_prefs(clear);
  EXPECT_EQ(prefs().get_textai_prefs().api_key, "");
  EXPECT_FALSE(store_->has("openai"));
}

TEST_F(TextaiPrefsTest, ConsentKeptOnlyForTheSameEndpoint) {
  SaveRequest request = openai_key("sk-key-0001");
  request.external_sharing_consent = true;
  prefs().save_textai_prefs(request);
  EXPECT_EQ(prefs().get_textai_prefs().external_sharing_consent, "true");
  prefs().save_textai_prefs(openai_key(""));
  EXPECT_EQ(prefs().get_textai_prefs().external_sharing_consent, "true");

  env_["ONDARA_LLM_BASE_URL"] = "https://elsewhere.example";
  EXPECT_EQ(prefs().get_textai_prefs().external_sharing_consent, "false");
  EXPECT_EQ(prefs().masked()["external_provider_configs"]["openai"]["external_sharing_consent"],
            false);
  env_.erase("ONDARA_LLM_BASE_URL");
  EXPECT_EQ(prefs().get_textai_prefs().external_sharing_consent, "true");

  SaveRequest moved = openai_key("sk-key-0001");
  moved.base_url = "https://other.example/v1";
  prefs().save_textai_prefs(moved);
  EXPECT_EQ(prefs().get_textai_prefs().external_sharing_consent, "false");
  request.base_url = "https://other.example/v1";
  prefs().save_textai_prefs(request);
  SaveRequest withdrawn;
  withdrawn.external_sharing_consent = false;
  prefs().save_textai_prefs(withdrawn);
  EXPECT_EQ(prefs().get_textai_prefs().external_sharing_consent, "false");
}

TEST_F(TextaiPrefsTest, BaseUrlChangeWithoutTheKeyKeepsTheStoredKey) {
  SaveRequest first = openai_key("sk-stored-key");
  first.external_provider = "openai_compatible";
  first.base_url = "https://one.example/v1";
  first.external_sharing_consent = true;
  prefs().save_textai_prefs(first);
  // Only the endpoint is edited; a later save naming only the routing keeps the moved endpoint.
  SaveRequest moved;
  moved.base_url = "https://two.example/v1/";
  SaveRequest routing;
  routing.llm_provider = "local";
  for (const SaveRequest& request : {moved, routing}) {
    EXPECT_NO_THROW(prefs().save_textai_prefs(request));
    const EffectiveTextaiPrefs cfg = prefs().get_textai_prefs();
    EXPECT_EQ(cfg.external_provider, "openai_compatible");
    EXPECT_EQ(cfg.base_url, "https://two.example/v1");
    EXPECT_EQ(cfg.api_key, "sk-stored-key");
    // The consent was given for the old endpoint only.
    EXPECT_EQ(cfg.external_sharing_consent, "false");
    EXPECT_EQ(store_->secret_of("openai_compatible"), "sk-stored-key");
  }
  EXPECT_EQ(prefs().get_textai_prefs().llm_provider, "local");
}

TEST_F(TextaiPrefsTest, SwitchingProvidersKeepsEachEntry) {
  SaveRequest openai = openai_key("sk-openai-1");
  openai.model_id = "gpt-x";
  prefs().save_textai_prefs(openai);
  SaveRequest anthropic;
  anthropic.external_provider = "Anthropic";
  prefs().save_textai_prefs(anthropic);
  EffectiveTextaiPrefs cfg = prefs().get_textai_prefs();
  EXPECT_EQ(cfg.external_provider, "anthropic");
  EXPECT_EQ(cfg.base_url, "https://api.anthropic.com");
  EXPECT_EQ(cfg.model_id, "claude-sonnet-4-6");
  EXPECT_EQ(cfg.api_key, "");
  const ordered_json view = prefs().masked();
  EXPECT_EQ(view["external_provider_configs"].size(), 2u);
  EXPECT_EQ(view["external_provider_configs"].begin().key(), "openai");
  EXPECT_EQ(view["external_provider_configs"]["openai"]["api_key"], "*******ai-1");
  EXPECT_EQ(view["external_provider_configs"]["openai"]["model_id"], "gpt-x");
  SaveRequest back;
  back.external_provider = "openai";
  prefs().save_textai_prefs(back);
  cfg = prefs().get_textai_prefs();
  EXPECT_EQ(cfg.model_id, "gpt-x");
  EXPECT_EQ(cfg.api_key, "sk-openai-1");
}

TEST_F(TextaiPrefsTest, EnvironmentOverridesApplyToTheSelectedProviderAndAreNeverStored) {
  env_["ONDARA_LLM_API_KEY"] = "   ";
  EXPECT_EQ(prefs().get_textai_prefs().api_key, "");
  env_["ONDARA_LLM_API_KEY"] = "  sk-env-key ";
  env_["ONDARA_LLM_MODEL_ID"] = "env-model";
  EXPECT_EQ(prefs().get_textai_prefs().api_key, "sk-env-key");
  EXPECT_EQ(prefs().get_textai_prefs().model_id, "env-model");
  const ordered_json view = prefs().masked();
  EXPECT_EQ(view["configured"], "true");
  EXPECT_EQ(view["external_provider_configs"]["openai"]["api_key"], "******-key");
  prefs().save_textai_prefs(SaveRequest{});
  EXPECT_EQ(test::read_text(path()).find("env"), std::string::npos);
  EXPECT_FALSE(store_->has("openai"));
}

TEST_F(TextaiPrefsTest, LocalRoutingCountsAsConfiguredOnlyInItsExactCase) {
  SaveRequest local;
  local.llm_provider = "Local";
  prefs().save_textai_prefs(local);
  EXPECT_FALSE(prefs().is_textai_prefsured());
  local.llm_provider = "local";
  prefs().save_textai_prefs(local);
  EXPECT_TRUE(prefs().is_textai_prefsured());
  EXPECT_EQ(prefs().masked()["configured"], "false");
}

TEST_F(TextaiPrefsTest, HandEditedFileIsReadLeniently) {
  test::write_text(path(), R"({"llm_provider": null, "api_key": "top", "external_provider": "x",
    "onboard_textai_variant": 7, "other": 1,
    "external_provider_configs": {"OpenAI": {"base_url": "https://one"}, "deepseek": 3,
      "openai": {"base_url": "https://two", "model_id": null, "api_key": " sk-clear-key ",
                 "extra": true}}})");
  EffectiveTextaiPrefs cfg = prefs().get_textai_prefs();
  EXPECT_EQ(cfg.llm_provider, "external");
  EXPECT_EQ(cfg.onboard_textai_variant, "7");
  EXPECT_EQ(cfg.base_url, "https://two");
  EXPECT_EQ(cfg.model_id, "gpt-5.5");
  EXPECT_EQ(cfg.api_key, "sk-clear-key");
  // The next save moves the clear key into the store and drops every unknown member.
  prefs().save_textai_prefs(SaveRequest{});
  EXPECT_EQ(store_->secret_of("openai"), "sk-clear-key");
  EXPECT_EQ(file(), ordered_json::parse(R"({"llm_provider": "external",
    "external_provider": "openai", "external_provider_configs": {"openai": {"api_key": "",
    "base_url": "https://two", "model_id": "gpt-5.5", "sharing_consent_scope": ""}},
    "onboard_textai_variant": "7"})"));
}

// Both views over a hand-written file: the provider views in stored order with the selected one
// showing the values in force; the masked view differs from the revealed one only in its keys.
TEST_F(TextaiPrefsTest, ViewsOfAHandWrittenFile) {
  const auto provider = [](const std::string& key, const std::string& base_url,
                           const std::string& model_id) {
    return ordered_json{{"api_key", key},
                        {"base_url", base_url},
                        {"model_id", model_id},
                        {"configured", key.empty() ? "false" : "true"},
                        {"external_sharing_consent", false}};
  };
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> env_key;
    std::string api_key;        // the top level's, revealed
    ordered_json configs;       // revealed
    std::size_t read_warnings;  // per view
  };
  const std::vector<Case> cases = {
      {"a selected provider without an entry comes last with the values in force",
       R"({"external_provider": "deepseek", "external_provider_configs": {
         "openai": {"api_key": "sk-openai-stored", "model_id": "gpt-x"},
         "anthropic": {"base_url": "https://api.anthropic.com"}}})",
       std::nullopt,
       "",
       {{"openai", provider("sk-openai-stored", "", "gpt-x")},
        {"anthropic", provider("", "https://api.anthropic.com", "")},
        {"deepseek", provider("", "https://api.deepseek.com", "deepseek-v4-flash")}},
       0},
      {"the environment's key shows only in the selected provider",
       R"({"external_provider": "openai", "external_provider_configs": {
         "anthropic": {"api_key": "sk-ant-stored-1"}, "openai": {"model_id": "gpt-x"}}})",
       "sk-env-key-9",
       "sk-env-key-9",
       {{"anthropic", provider("sk-ant-stored-1", "", "")},
        {"openai", provider("sk-env-key-9", "https://api.openai.com/v1", "gpt-x")}},
       0},
      {"an invalid file gives the defaults and is warned about at both reads",
       R"({"external_provider": "anthropic", )",
       std::nullopt,
       "",
       {{"openai", provider("", "https://api.openai.com/v1", "gpt-5.5")}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_text(path(), c.file);
    env_.erase("ONDARA_LLM_API_KEY");
    if (c.env_key) env_["ONDARA_LLM_API_KEY"] = *c.env_key;
    for (const bool reveal : {false, true}) {
      SCOPED_TRACE(reveal ? "revealed" : "masked");
      test::LogCapture log;
      const ordered_json view = reveal ? prefs().revealed() : prefs().masked();
      const auto shown = [reveal](const std::string& key) { return reveal ? key : mask_key(key); };
      ordered_json configs = c.configs;
      for (ordered_json& entry : configs) {
        entry["api_key"] = shown(entry["api_key"].get<std::string>());
      }
      EXPECT_EQ(view["api_key"], shown(c.api_key));
      EXPECT_EQ(view["configured"], c.api_key.empty() ? "false" : "true");
      EXPECT_EQ(view["external_provider_configs"].dump(), configs.dump());
      const std::vector<std::string> messages = log.messages();
      EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                              [](const std::string& message) {
                                return message.find("textai_prefs.read_failed") !=
                                       std::string::npos;
                              }),
                static_cast<std::ptrdiff_t>(c.read_warnings));
    }
  }
}

TEST_F(TextaiPrefsTest, ArrayFileGivesDefaultsSilentlyAndBadJsonWarnsWithThePath) {
  test::LogCapture log;
  test::write_text(path(), "[1, 2]");
  EXPECT_EQ(prefs().get_textai_prefs().external_provider, "openai");
  EXPECT_FALSE(log.contains("textai_prefs.read_failed"));
  test::write_text(path(), "{\"llm_provider\": ");
  EXPECT_EQ(prefs().get_textai_prefs().llm_provider, "external");
  EXPECT_TRUE(log.contains("textai_prefs.read_failed path=" + path().string()));
}

TEST_F(TextaiPrefsTest, SaveOverAnUnreadableFileReplacesItFromTheEmptyConfiguration) {
  // Cut off before its last brace.
  test::write_text(path(), R"({"llm_provider": "local", "external_provider": "deepseek",
    "onboard_textai_variant": "mine",
    "external_provider_configs": {"deepseek": {"api_key": "sk-x"}})");
  prefs().save_textai_prefs(openai_key("sk-new-key"));
  EXPECT_EQ(folder_names(), std::vector<std::string>{"llm-config.json"});
  const ordered_json saved = file();
  EXPECT_EQ(saved["llm_provider"], "external");
  EXPECT_EQ(saved["external_provider"], "openai");
  EXPECT_EQ(saved["onboard_textai_variant"], kDefaultOnboardVariant);
  EXPECT_EQ(saved["external_provider_configs"].size(), 1u);
  EXPECT_EQ(prefs().get_textai_prefs().api_key, "sk-new-key");
  EXPECT_FALSE(store_->has("deepseek"));
}

TEST_F(TextaiPrefsTest, UnreadableItemSurvivesAnotherProvidersSave) {
  SaveRequest deepseek = openai_key("sk-deep-key");
  deepseek.external_provider = "deepseek";
  prefs().save_textai_prefs(deepseek);
  store_->set_unreadable("deepseek");
  SaveRequest openai = openai_key("sk-open-key");
  openai.external_provider = "openai";
  prefs().save_textai_prefs(openai);
  store_->set_unreadable("deepseek", false);
  EXPECT_EQ(store_->secret_of("deepseek"), "sk-deep-key");
  EXPECT_EQ(store_->secret_of("openai"), "sk-open-key");
}

TEST_F(TextaiPrefsTest, LeftoverTemporaryFileIsReplacedByTheNextSave) {
  const fs::path temporary = path().parent_path() / "llm-config.tmp";
  const fs::path outside = home_.root() / "outside.txt";
  test::write_text(outside, "untouched");
  for (const bool planted_link : {false, true}) {
    SCOPED_TRACE(planted_link ? "link" : "file");
    fs::create_directories(path().parent_path());
    fs::remove(temporary);
    if (planted_link) {
      fs::create_symlink(outside, temporary);
    } else {
      test::write_text(temporary, "{\"cut\": ");
    }
    prefs().save_textai_prefs(openai_key("sk-key-" + std::to_string(planted_link)));
    EXPECT_EQ(folder_names(), std::vector<std::string>{"llm-config.json"});
    EXPECT_EQ(file()["external_provider"], "openai");
    EXPECT_EQ(test::file_mode(path()), 0600u);
  }
  EXPECT_EQ(test::read_text(outside), "untouched");
}

// The temporary is named after the file; a temporary of the default name beside another file is
// none of its business.
TEST_F(TextaiPrefsTest, TemporaryFileIsNamedAfterTheFile) {
  const struct {
    const char* file;
    const char* temporary;
  } cases[] = {
      {"prefs.json", "prefs.tmp"},
      {"prefs", "prefs.tmp"},
      {"a.b.json", "a.b.tmp"},
      {".hidden", ".hidden.tmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path folder = home_.root() / "named" / c.file;
    const fs::path target = folder / c.file;
    env_["ONDARA_TEXTAI_PREFS_PATH"] = target.string();
    fs::create_directories(folder);
    test::write_text(folder / c.temporary, "{\"cut\": ");
    test::write_text(folder / "llm-config.tmp", "unrelated");
    prefs().save_textai_prefs(openai_key("sk-named-key"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted = {c.file, "llm-config.tmp"};
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names, wanted);
    EXPECT_EQ(test::read_text(folder / "llm-config.tmp"), "unrelated");
    EXPECT_EQ(ordered_json::parse(test::read_text(target))["external_provider"], "openai");
    EXPECT_EQ(test::file_mode(target), 0600u);
  }
}

TEST_F(TextaiPrefsTest, KeyringFailuresRefuseTheSaveAndLeaveTheFile) {
  prefs().save_textai_prefs(openai_key("sk-old-key"));
  const std::string before = test::read_text(path());
  const auto expect_store_failed = [&](const SaveRequest& request) {
    try {
      prefs().save_textai_prefs(request);
      ADD_FAILURE() << "no refusal";
    } catch (const OndaraError& error) {
      EXPECT_EQ(error.code(), "textai_credential_store_failed");
      EXPECT_EQ(error.status_code(), 503);
      EXPECT_EQ(error.suggestion(), "Unlock the desktop keyring, then save again.");
    }
    EXPECT_EQ(test::read_text(path()), before);
  };
  {
    // The keyring library's own text is logged, never handed to the client.
    test::LogCapture log;
    store_->set_locked();
    expect_store_failed(openai_key("sk-new-key"));
    store_->set_locked(false);
    EXPECT_TRUE(log.contains("textai_prefs.keyring_failed error=collection is locked"));
  }
  store_->set_locked();
  try {
    prefs().save_textai_prefs(openai_key("sk-new-key"));
    ADD_FAILURE() << "no refusal";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.details().dump(), R"({"reason":"keyring write failed"})");
  }
  store_->set_locked(false);
  store_->set_unreadable("openai");
  SaveRequest clear;
  clear.clear_api_key = true;
  expect_store_failed(clear);
  expect_store_failed(openai_key("sk-new-key"));
  // A clear key in the file cannot migrate onto an unreadable item.
  store_->set_unreadable("openai", false);
  test::write_text(path(), R"({"external_provider": "deepseek", "external_provider_configs":
    {"openai": {"api_key": "sk-clear-key"}}})");
  store_->set_unreadable("openai");
  const std::string clear_file = test::read_text(path());
  try {
    prefs().save_textai_prefs(SaveRequest{});
    ADD_FAILURE() << "no refusal";
  } catch (const OndaraError& error) {
    EXPECT_EQ(error.code(), "textai_credential_store_failed");
  }
  EXPECT_EQ(test::read_text(path()), clear_file);
}

TEST_F(TextaiPrefsTest, ConcurrentSavesOfTwoProvidersLoseNothing) {
  std::vector<std::thread> threads;
  for (const char* provider : {"openai", "anthropic", "deepseek", "openrouter"}) {
    threads.emplace_back([this, provider] {
      for (int i = 0; i < 10; ++i) {
        SaveRequest request = openai_key(std::string("sk-") + provider);
        request.external_provider = provider;
        prefs().save_textai_prefs(request);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(prefs().masked()["external_provider_configs"].size(), 4u);
  EXPECT_EQ(store_->size(), 4u);
}

}  // namespace
}  // namespace ondara::sidecar::textai_prefs
