#pragma once
// The text-AI settings: llm-config.json (routing, selected provider, one entry per external
// provider, local model reference) and the providers' API keys in the credential store. Every
// call reads the environment and the file again; nothing is cached.

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ondara_sidecar/text_ai/credential_store.hpp"

namespace ondara::sidecar::textai_prefs {

inline constexpr const char* kDefaultOnboardVariant = "mlx-community/Qwen3.5-2B-MLX-4bit";

// The value of an environment variable, absent when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct EffectiveTextaiPrefs {
  std::string api_key;
  std::string base_url;
  std::string model_id;
  std::string llm_provider;
  std::string external_provider;
  std::string onboard_textai_variant;
  std::string external_sharing_consent;  // "true" or "false"

  nlohmann::ordered_json to_json() const;
};

struct SaveRequest {
  std::string api_key;
  std::string base_url;
  std::string model_id;
  bool clear_api_key = false;
  std::optional<std::string> llm_provider;
  std::optional<std::string> external_provider;
  std::optional<std::string> onboard_textai_variant;
  std::optional<bool> external_sharing_consent;
};

std::string default_external_model_id(const std::optional<std::string>& provider = std::nullopt);
std::string default_external_base_url(const std::optional<std::string>& provider = std::nullopt);
std::string resolve_external_model_id(const std::optional<std::string>& provider,
                                      const std::optional<std::string>& model_id);
std::string resolve_external_base_url(const std::optional<std::string>& provider,
                                      const std::optional<std::string>& base_url);
// More than 4 characters: asterisks and the last four; 1 to 4: "****"; none: "".
std::string mask_key(const std::string& key);

namespace detail {

// Provider names: trimmed, lower-cased, hyphens to underscores; anything else is "openai".
std::string _normalize_external_provider(const std::optional<std::string>& provider);
// SHA-256 of [1, "<provider>", "<base url without trailing slashes>"].
std::string _sharing_consent_scope(const std::string& provider, const std::string& base_url);

}  // namespace detail

class TextaiPrefs {
 public:
  explicit TextaiPrefs(std::shared_ptr<credential_store::CredentialStore> store,
                       EnvLookup env = {});

  // ONDARA_TEXTAI_PREFS_PATH ("~" expanded) when not empty, else product_dir()/llm-config.json.
  std::filesystem::path _config_path() const;

  EffectiveTextaiPrefs get_textai_prefs() const;
  bool is_textai_prefsured() const;
  // The view clients see: every API key masked.
  nlohmann::ordered_json masked() const;
  // The same members with every key in clear, for the token-checked read only.
  nlohmann::ordered_json revealed() const;

  // Merges the change into the file and the keyring and returns the masked view. An empty key
  // keeps the stored one, whatever the base URL. A failing keyring is OndaraError 503
  // "textai_credential_store_failed" (the keyring failed or an item cannot be read where the save
  // must write); the file is then unchanged. A file that cannot be read is replaced, starting
  // from the empty configuration.
  nlohmann::ordered_json save_textai_prefs(const SaveRequest& request);

 private:
  struct Stored;
  Stored _read_file() const;
  void _provider_configs(Stored& stored) const;
  nlohmann::ordered_json view(bool reveal) const;
  std::optional<std::string> env(const char* name) const;

  std::shared_ptr<credential_store::CredentialStore> store_;
  EnvLookup env_;
};

}  // namespace ondara::sidecar::textai_prefs
