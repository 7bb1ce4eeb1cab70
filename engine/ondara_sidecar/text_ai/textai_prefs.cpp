/*
 * Resolves the text-AI settings from environment variables, a JSON configuration file and a
 * keyring, and saves changes back to the last two. Each read or save builds a fresh Stored value:
 * _read_file loads the JSON, then _provider_configs adds one Entry per provider with its keyring
 * item. Reads lay environment values over the selected entry, then fall back to the provider's
 * defaults; saves start from the stored entries, so environment overrides are not persisted. File
 * and keyring are accessed together under config_lock(), and a save updates the keyring before it
 * rewrites the file.
 */
#include "ondara_sidecar/text_ai/textai_prefs.hpp"

#include <sys/stat.h>

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"
#include "ondara_sidecar/support/log.hpp"
#include "ondara_sidecar/support/paths.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::textai_prefs {
namespace fs = std::filesystem;
using credential_store::ReadState;
using nlohmann::ordered_json;

namespace {

constexpr const char* kEnvPrefsPath = "ONDARA_TEXTAI_PREFS_PATH";
constexpr const char* kEnvApiKey = "ONDARA_LLM_API_KEY";
constexpr const char* kEnvBaseUrl = "ONDARA_LLM_BASE_URL";
constexpr const char* kEnvModelId = "ONDARA_LLM_MODEL_ID";

struct ProviderDefaults {
  const char* name;
  const char* model_id;
  const char* base_url;
};

// Names must be lower case with underscores, because _normalize_external_provider turns hyphens
// into underscores before comparing; a row named with a hyphen could not be matched. The first row
// must stay "openai", the name the normaliser falls back to.
constexpr ProviderDefaults kProviders[] = {
    {"openai", "gpt-5.5", "https://api.openai.com/v1"},
    {"openai_compatible", "gpt-5.5", "https://api.openai.com/v1"},
    {"anthropic", "claude-sonnet-4-6", "https://api.anthropic.com"},
    {"deepseek", "deepseek-v4-flash", "https://api.deepseek.com"},
    {"openrouter", "openai/gpt-5.5", "https://openrouter.ai/api/v1"},
};

// Guards the configuration file within the process; never held while calling a public
// operation of TextaiPrefs.
std::mutex& config_lock() {
  // One lock serves all TextaiPrefs objects in the process, since several may point at the same
  // file. It is not recursive: a thread that takes it twice blocks itself.
  static std::mutex lock;
  return lock;
}

// The normaliser yields only names found in kProviders, so the loop finds a row for any input; for
// example, an absent provider becomes "openai" and gives the first row.
const ProviderDefaults& defaults_of(const std::optional<std::string>& provider) {
  const std::string name = detail::_normalize_external_provider(provider);
  for (const auto& row : kProviders) {
    if (name == row.name) return row;
  }
  return kProviders[0];
}

std::string json_text(const ordered_json& value) {
  // The replace handler substitutes invalid UTF-8 with U+FFFD, where the default handler would
  // throw in the middle of a read or save.
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// A member's text form: absent or null gives the default, a string itself, anything else its
// JSON text.
std::string _string_value(const ordered_json& object, const char* key,
                          const std::string& fallback = "") {
  if (!object.is_object()) return fallback;
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return fallback;
  // Returned without JSON quotes, whereas a number 5 in the file comes back as "5" and a boolean
  // as "true".
  if (found->is_string()) return found->get<std::string>();
  return json_text(*found);
}

std::string json_text_pretty(const ordered_json& value) {
  return value.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Saves are serialised by config_lock(); a leftover temporary (or a link planted in its place)
// is removed and the file created exclusively. The temporary is named after the file, its last
// extension replaced by ".tmp" (llm-config.tmp for the default).
void _write_file(const fs::path& path, const ordered_json& config) {
  // Mode 0600 gives read and write permission to the owner alone.
  files::atomic_write(path, json_text_pretty(config), 0600,
                      path.filename().replace_extension(".tmp").string());
}

std::string trim_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// One provider's entry as read: the stored key (item, else the file's clear key) and where the
// key came from.
struct Entry {
  std::string api_key;
  std::string base_url;
  std::string model_id;
  std::string sharing_consent_scope;
  std::string file_key;  // a key the file still holds in the clear
  ReadState item = ReadState::absent;
};

using Entries = std::vector<std::pair<std::string, Entry>>;

// The pointer refers into the vector, so it must not be kept across a set_entry call that may
// append.
Entry* find_entry(Entries& entries, const std::string& provider) {
  for (auto& [name, entry] : entries) {
    if (name == provider) return &entry;
  }
  return nullptr;
}

// Returns a copy, so later changes to the entries do not affect it. An unknown provider gives
// empty strings and an absent keyring item, which a save treats like a provider set up for the
// first time.
Entry _provider_config_for(const Entries& entries, const std::string& provider) {
  for (const auto& [name, entry] : entries) {
    if (name == provider) return entry;
  }
  return {};
}

// Replaces in place to keep the provider's position, and appends only new names, so each name
// occurs once and the order of the JSON output is stable.
void set_entry(Entries& entries, const std::string& provider, Entry entry) {
  if (Entry* found = find_entry(entries, provider)) {
    *found = std::move(entry);
  } else {
    entries.emplace_back(provider, std::move(entry));
  }
}

// `detail` is our own text; the keyring library's text goes to the log only.
[[noreturn]] void throw_store_failed(const std::string& detail) {
  OndaraErrorArgs args;
  args.code = "textai_credential_store_failed";
  args.message = "The system keyring could not store the API key.";
  args.status_code = 503;
  args.suggestion = "Unlock the desktop keyring, then save again.";
  args.details = ordered_json{{"reason", detail}};
  throw OndaraError(std::move(args));
}

// Here "configured" is the text "true" or "false", while the consent is a JSON boolean. Consent is
// recomputed from the entry's current base URL, so it holds only for the address it was given for.
ordered_json provider_view(const std::string& provider, const Entry& entry, bool reveal) {
  return ordered_json{
      {"api_key", reveal ? entry.api_key : mask_key(entry.api_key)},
      {"base_url", entry.base_url},
      {"model_id", entry.model_id},
      {"configured", entry.api_key.empty() ? "false" : "true"},
      {"external_sharing_consent",
       entry.sharing_consent_scope == detail::_sharing_consent_scope(provider, entry.base_url)},
  };
}

}  // namespace

ordered_json EffectiveTextaiPrefs::to_json() const {
  return ordered_json{
      {"api_key", api_key},
      {"base_url", base_url},
      {"model_id", model_id},
      {"llm_provider", llm_provider},
      {"external_provider", external_provider},
      {"onboard_textai_variant", onboard_textai_variant},
      {"external_sharing_consent", external_sharing_consent},
  };
}

namespace detail {

// " OpenAI-Compatible " becomes "openai_compatible", which is in the table. A name that is not
// there, such as "mistral", becomes "openai", as does an absent one.
std::string _normalize_external_provider(const std::optional<std::string>& provider) {
  std::string name = unicode_text::lower(unicode_text::strip(provider.value_or("")));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  for (const auto& row : kProviders) {
    if (name == row.name) return name;
  }
  return "openai";
}

}  // namespace detail

std::string default_external_model_id(const std::optional<std::string>& provider) {
  return defaults_of(provider).model_id;
}

std::string default_external_base_url(const std::optional<std::string>& provider) {
  return defaults_of(provider).base_url;
}

std::string resolve_external_model_id(const std::optional<std::string>& provider,
                                      const std::optional<std::string>& model_id) {
  std::string value = unicode_text::strip(model_id.value_or(""));
  return value.empty() ? default_external_model_id(provider) : value;
}

std::string resolve_external_base_url(const std::optional<std::string>& provider,
                                      const std::optional<std::string>& base_url) {
  std::string value = trim_trailing_slashes(unicode_text::strip(base_url.value_or("")));
  return value.empty() ? default_external_base_url(provider) : value;
}

namespace detail {

std::string _sharing_consent_scope(const std::string& provider, const std::string& base_url) {
  const std::string url = trim_trailing_slashes(unicode_text::strip(base_url));
  // The spacing and the leading 1 are part of the hashed text: changing them alters each digest,
  // and consents already saved would stop matching. JSON quoting keeps the provider and the URL
  // apart whatever characters they contain.
  const std::string text =
      "[1, " + json_text(ordered_json(provider)) + ", " + json_text(ordered_json(url)) + "]";
  return digest::sha256_hex(text);
}

}  // namespace detail

std::string mask_key(const std::string& key) {
  // Counts code points rather than bytes, so a multi-byte character is neither cut nor counted
  // twice. For "sk-abcdef", nine characters, the result is five asterisks and "cdef".
  std::vector<std::string_view> pieces;
  unicode_text::for_each_code_point(
      key, [&](char32_t, std::string_view piece) { pieces.push_back(piece); });
  if (pieces.empty()) return "";
  if (pieces.size() <= 4) return "****";
  std::string masked(pieces.size() - 4, '*');
  for (std::size_t i = pieces.size() - 4; i < pieces.size(); ++i) masked += pieces[i];
  return masked;
}

struct TextaiPrefs::Stored {
  fs::path path;
  ordered_json config = ordered_json::object();
  Entries entries;
};

TextaiPrefs::TextaiPrefs(std::shared_ptr<credential_store::CredentialStore> store, EnvLookup env)
    : store_(std::move(store)), env_(env ? std::move(env) : EnvLookup(paths::env)) {}

// A variable that is unset, empty or blank counts as absent, so callers can use value_or to fall
// back to the stored setting.
std::optional<std::string> TextaiPrefs::env(const char* name) const {
  std::optional<std::string> value = env_(name);
  if (!value) return std::nullopt;
  std::string trimmed = unicode_text::strip(*value);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

fs::path TextaiPrefs::_config_path() const {
  // Uses env_ directly instead of env(), so spaces around the path are kept as part of it.
  const std::optional<std::string> value = env_(kEnvPrefsPath);
  if (value && !value->empty()) return paths::expand_user(*value);
  return paths::product_dir() / "llm-config.json";
}

// Reads the file (no entries yet); the caller holds config_lock().
TextaiPrefs::Stored TextaiPrefs::_read_file() const {
  Stored stored;
  stored.path = _config_path();
  // No file (links followed, so a dangling link is none): the empty configuration, unlogged.
  std::error_code exists_error;
  // Only a missing file returns here. Other status failures go on to the read, where an exception
  // is logged and leaves the configuration empty.
  if (fs::status(stored.path, exists_error).type() == fs::file_type::not_found) return stored;
  try {
    const ordered_json parsed = ordered_json::parse(files::read_file(stored.path));
    if (parsed.is_object()) {
      for (const auto& [key, value] : parsed.items()) {
        // Null members are dropped, so they behave as if absent. Parsing has finished before the
        // first copy, so malformed JSON leaves no partial configuration.
        if (!value.is_null()) stored.config[key] = value;
      }
    }
  } catch (const std::exception&) {
    log::get()->warn("textai_prefs.read_failed path={}", stored.path.string());
  }
  return stored;
}

// Fills the provider entries of a read file, each with its keyring item read.
void TextaiPrefs::_provider_configs(Stored& stored) const {
  const auto configs = stored.config.find("external_provider_configs");
  if (configs == stored.config.end() || !configs->is_object()) return;
  // Keyring items are filed under the absolute, normalised path, so "./a.json" and "a.json" share
  // their items. save_textai_prefs must build the key in the same way or it would write items that
  // this read does not find.
  const std::string config_key = fs::absolute(stored.path).lexically_normal().string();
  for (const auto& [key, value] : configs->items()) {
    const std::string provider = detail::_normalize_external_provider(key);
    if (!value.is_object()) continue;
    Entry entry;
    entry.file_key = unicode_text::strip(_string_value(value, "api_key"));
    entry.base_url = _string_value(value, "base_url");
    entry.model_id = _string_value(value, "model_id");
    entry.sharing_consent_scope = _string_value(value, "sharing_consent_scope");
    const credential_store::ReadResult item = store_->read(config_key, provider);
    entry.item = item.state;
    // A present keyring item wins over the file's clear key, even if its secret is blank. The
    // file's key is used when the item is absent or unreadable; a save tells those two apart
    // through entry.item.
    entry.api_key =
        item.state == ReadState::present ? unicode_text::strip(item.secret) : entry.file_key;
    // Two file keys that normalise to one name, such as "openai-compatible" and
    // "openai_compatible", share an entry, and the later one replaces the earlier.
    set_entry(stored.entries, provider, std::move(entry));
  }
}

EffectiveTextaiPrefs TextaiPrefs::get_textai_prefs() const {
  Stored stored;
  {
    // The keyring items are read under the lock as well: read after it, a save in between could
    // pair the old file's base URL with the new key, sending that key to the replaced server.
    std::lock_guard<std::mutex> hold(config_lock());
    stored = _read_file();
    _provider_configs(stored);
  }
  EffectiveTextaiPrefs prefs;
  prefs.external_provider =
      detail::_normalize_external_provider(_string_value(stored.config, "external_provider"));
  const Entry selected = _provider_config_for(stored.entries, prefs.external_provider);
  prefs.api_key = env(kEnvApiKey).value_or(selected.api_key);
  prefs.base_url = resolve_external_base_url(prefs.external_provider,
                                             env(kEnvBaseUrl).value_or(selected.base_url));
  prefs.model_id = resolve_external_model_id(prefs.external_provider,
                                             env(kEnvModelId).value_or(selected.model_id));
  prefs.llm_provider = _string_value(stored.config, "llm_provider", "external");
  prefs.onboard_textai_variant =
      _string_value(stored.config, "onboard_textai_variant", kDefaultOnboardVariant);
  // Compared with the effective base URL: if the environment points to another server, the stored
  // consent does not carry over. An entry without a scope holds an empty string, which equals no
  // digest.
  prefs.external_sharing_consent =
      selected.sharing_consent_scope ==
              detail::_sharing_consent_scope(prefs.external_provider, prefs.base_url)
          ? "true"
          : "false";
  return prefs;
}

bool TextaiPrefs::is_textai_prefsured() const {
  const EffectiveTextaiPrefs prefs = get_textai_prefs();
  // The "local" routing needs no API key, so it counts as ready without one.
  return prefs.llm_provider == "local" || !prefs.api_key.empty();
}

ordered_json TextaiPrefs::masked() const { return view(false); }

ordered_json TextaiPrefs::revealed() const { return view(true); }

ordered_json TextaiPrefs::view(bool reveal) const {
  // Must run before the lock below is taken, because get_textai_prefs takes the same lock itself.
  const EffectiveTextaiPrefs cfg = get_textai_prefs();
  ordered_json view{
      {"api_key", reveal ? cfg.api_key : mask_key(cfg.api_key)},
      {"external_sharing_consent", cfg.external_sharing_consent == "true"},
      {"base_url", cfg.base_url},
      {"model_id", cfg.model_id},
      {"configured", cfg.api_key.empty() ? "false" : "true"},
      {"llm_provider", cfg.llm_provider},
      {"external_provider", cfg.external_provider},
      {"onboard_textai_variant", cfg.onboard_textai_variant},
  };
  Stored stored;
  {
    std::lock_guard<std::mutex> hold(config_lock());  // file and items together, as in get
    stored = _read_file();
    _provider_configs(stored);
  }
  // The selected provider's entry is overlaid with the effective values, so it agrees with the
  // top-level members even under environment overrides. It is added when the file has no such
  // entry; the other providers show what is stored.
  Entry selected = _provider_config_for(stored.entries, cfg.external_provider);
  selected.api_key = cfg.api_key;
  selected.base_url = cfg.base_url;
  selected.model_id = cfg.model_id;
  set_entry(stored.entries, cfg.external_provider, std::move(selected));
  ordered_json configs = ordered_json::object();
  for (const auto& [provider, entry] : stored.entries) {
    configs[provider] = provider_view(provider, entry, reveal);
  }
  view["external_provider_configs"] = std::move(configs);
  return view;
}

ordered_json TextaiPrefs::save_textai_prefs(const SaveRequest& request) {
  {
    std::lock_guard<std::mutex> hold(config_lock());
    Stored stored = _read_file();
    _provider_configs(stored);
    const std::string config_key = fs::absolute(stored.path).lexically_normal().string();

    const std::string provider = detail::_normalize_external_provider(
        request.external_provider && !request.external_provider->empty()
            ? *request.external_provider
            : _string_value(stored.config, "external_provider"));
    const Entry existing = _provider_config_for(stored.entries, provider);
    const std::string sent_key = unicode_text::strip(request.api_key);
    const std::string sent_base_url = unicode_text::strip(request.base_url);
    const std::string sent_model_id = unicode_text::strip(request.model_id);

    Entry updated = existing;
    // Clearing wins over a key sent in the same request, and an empty sent key keeps the stored
    // one.
    updated.api_key = request.clear_api_key ? "" : (sent_key.empty() ? existing.api_key : sent_key);
    updated.base_url = resolve_external_base_url(
        provider, sent_base_url.empty() ? existing.base_url : sent_base_url);
    updated.model_id = resolve_external_model_id(
        provider, sent_model_id.empty() ? existing.model_id : sent_model_id);
    // The old URL is resolved before comparing, so going from an empty stored URL to the
    // provider's default, or dropping a trailing slash, does not count as a change.
    const bool base_url_kept =
        updated.base_url == resolve_external_base_url(provider, existing.base_url);
    // With no consent in the request, the old scope survives only if the URL is unchanged. An
    // explicit true binds consent to the new URL; false erases it.
    if (!request.external_sharing_consent) {
      updated.sharing_consent_scope = base_url_kept ? existing.sharing_consent_scope : "";
    } else {
      updated.sharing_consent_scope =
          *request.external_sharing_consent
              ? detail::_sharing_consent_scope(provider, updated.base_url)
              : "";
    }

    // Keyring writes: the saved provider's item, and keys still held in the clear by the file.
    // An item that cannot be read is never overwritten or removed.
    struct Write {
      std::string provider;
      std::string key;  // empty: remove
    };
    // Writes are collected first, so an unreadable item that matters aborts the save before
    // anything has been changed.
    std::vector<Write> writes;
    if (!updated.api_key.empty()) {
      if (existing.item == ReadState::unreadable) throw_store_failed("item unreadable");
      // An unchanged key already in the keyring causes no write. A key that came from the file has
      // an absent item here, so it is moved to the keyring.
      if (existing.item != ReadState::present || existing.api_key != updated.api_key) {
        writes.push_back({provider, updated.api_key});
      }
    } else if (existing.item == ReadState::present) {
      writes.push_back({provider, ""});
    } else if (existing.item == ReadState::unreadable && request.clear_api_key) {
      throw_store_failed("item unreadable");
    }
    // The file is rewritten below with empty key fields, so a clear key of any other provider must
    // reach the keyring first or it would be lost.
    for (const auto& [name, entry] : stored.entries) {
      if (name == provider || entry.file_key.empty() || entry.item == ReadState::present) continue;
      if (entry.item == ReadState::unreadable) throw_store_failed("item unreadable");
      writes.push_back({name, entry.file_key});
    }
    set_entry(stored.entries, provider, std::move(updated));
    // The keyring comes before the file: if a write throws, the file still holds its clear keys
    // and the save can be repeated.
    try {
      for (const Write& write : writes) {
        if (write.key.empty()) {
          store_->remove(config_key, write.provider);
        } else {
          store_->put(config_key, write.provider, write.key);
        }
      }
    } catch (const credential_store::CredentialStoreError& error) {
      log::get()->warn("textai_prefs.keyring_failed error={}", error.what());
      throw_store_failed("keyring write failed");
    }

    ordered_json configs = ordered_json::object();
    for (const auto& [name, entry] : stored.entries) {
      configs[name] = ordered_json{
          {"api_key", ""},
          {"base_url", entry.base_url},
          {"model_id", entry.model_id},
          {"sharing_consent_scope", entry.sharing_consent_scope},
      };
    }
    // The file is built anew from these four members, so a new setting must be added here as well
    // as to the reads, or the next save drops it.
    const ordered_json file{
        {"llm_provider", request.llm_provider && !request.llm_provider->empty()
                             ? *request.llm_provider
                             : _string_value(stored.config, "llm_provider", "external")},
        {"external_provider", provider},
        {"external_provider_configs", std::move(configs)},
        {"onboard_textai_variant",
         request.onboard_textai_variant && !request.onboard_textai_variant->empty()
             ? *request.onboard_textai_variant
             : _string_value(stored.config, "onboard_textai_variant", kDefaultOnboardVariant)},
    };
    // A file that could not be read is replaced: the save started from the empty configuration.
    _write_file(stored.path, file);
  }
  // Called after the block has released config_lock(), since masked() takes it again. The result
  // includes environment overrides, so it can differ from what was just saved.
  return masked();
}

}  // namespace ondara::sidecar::textai_prefs
