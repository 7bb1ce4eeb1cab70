// The text-AI settings file: any bytes at its path are read into the effective settings and the
// masked view without failing; the view renders as JSON, names one of the five providers and
// shows no key in the clear.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/text_ai/credential_store.hpp"
#include "ondara_sidecar/text_ai/textai_prefs.hpp"

namespace {

using namespace ondara::sidecar;

// Every item present with one key, so the view has keys to mask.
class OneKeyStore : public credential_store::CredentialStore {
 public:
  // The names asked for are ignored, and put and remove do nothing, so no input can change the
  // keys seen by the next one.
  credential_store::ReadResult read(const std::string&, const std::string&) override {
    return {credential_store::ReadState::present, "sk-fuzz-secret-key"};
  }
  void put(const std::string&, const std::string&, const std::string&) override {}
  void remove(const std::string&, const std::string&) override {}
};

// The folder is made once per process and its file is reused for each input; separate processes
// get separate folders and do not overwrite each other. mkdtemp replaces the X characters in
// place, which is why it gets a writable string.
const std::filesystem::path& prefs_file() {
  static const std::filesystem::path file = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "textai-prefs-fuzz-XXXXXX");
    ondara::fuzz::check(::mkdtemp(folder.data()) != nullptr, "a temporary folder");
    return std::filesystem::path(folder) / "llm-config.json";
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    // The inner block closes the stream, and so flushes it, before the settings are read.
    // Truncating stops the tail of a longer earlier input from surviving behind a shorter one.
    std::ofstream out(prefs_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string path = prefs_file().string();
  // The lookup answers for the path variable alone and reports other names as unset, which keeps
  // the host's environment from steering the result through it. It captures path by reference, so
  // path must outlive prefs.
  textai_prefs::TextaiPrefs prefs(std::make_shared<OneKeyStore>(),
                                  [&](const char* name) -> std::optional<std::string> {
                                    if (std::string(name) == "ONDARA_TEXTAI_PREFS_PATH") {
                                      return path;
                                    }
                                    return std::nullopt;
                                  });
  const textai_prefs::EffectiveTextaiPrefs cfg = prefs.get_textai_prefs();
  // Normalising serves as the membership test: a provider that is already valid must come back
  // unchanged.
  ondara::fuzz::check(textai_prefs::detail::_normalize_external_provider(cfg.external_provider) ==
                          cfg.external_provider,
                      "the selected provider is one of the five");
  const nlohmann::ordered_json view = prefs.masked();
  // This text must stay the same as the key OneKeyStore returns, or the comparisons below would
  // expect the wrong mask. An empty key is accepted as well.
  const std::string masked = textai_prefs::mask_key("sk-fuzz-secret-key");
  const auto is_masked = [&](const nlohmann::ordered_json& key) {
    return key == masked || key == "";
  };
  ondara::fuzz::check(is_masked(view["api_key"]), "the key is masked");
  for (const auto& [provider, entry] : view["external_provider_configs"].items()) {
    ondara::fuzz::check(is_masked(entry["api_key"]), "every provider's key is masked");
  }
  (void)view.dump();
  ondara::fuzz::check(view["external_provider_configs"].contains(cfg.external_provider),
                      "the selected provider has a view");
  return 0;
}
