// Factory voice staging input: the bytes split at the first newline into a create body and an
// update body, each read by the shared field reader; the whole input is also read as a staging
// store file. Bodies are accepted or refused with "invalid_request"; the store reads as a list of
// objects, or fails only for text that is not UTF-8.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/factory_voices/stock_voice_shelf.hpp"
#include "ondara_sidecar/routes/factory_voices.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/files.hpp"

namespace {

const std::filesystem::path& staging_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "factory-voice-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ondara::fuzz::fail("no temporary folder");
    ::setenv("ONDARA_FACTORY_VOICE_STAGING_DIR", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return folder;
}

template <class Read>
void read_body(const std::string& text, Read read) {
  const auto body = nlohmann::ordered_json::parse(text, nullptr, false);
  if (body.is_discarded()) return;
  try {
    (void)read(body);
  } catch (const ondara::sidecar::OndaraError& error) {
    ondara::fuzz::check(error.code() == "invalid_request", "a refusal is a validation error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar;
  namespace bodies = routes::factory_voice_bodies;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  read_body(input.substr(0, newline), bodies::read_create_body);
  if (newline != std::string::npos) read_body(input.substr(newline + 1), bodies::read_update_body);

  files::atomic_write(staging_folder() / stock_voice_shelf::detail::STORE_FILE_NAME, input);
  try {
    for (const auto& record : stock_voice_shelf::detail::_read_records()) {
      ondara::fuzz::check(record.is_object(), "every record is an object");
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
