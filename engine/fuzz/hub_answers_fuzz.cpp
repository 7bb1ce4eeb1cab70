// What a model hub answers: the bytes up to the first NUL are a repository listing, the rest the
// header lines of a file's HEAD answer. A listing is refused or names a 40-hex commit and only
// file names that stay inside a snapshot; the headers are refused or give a 40-hex commit, a
// 40- or 64-hex etag and no negative size.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "ondara_sidecar/models/hub_client_network.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ondara::sidecar::hub_client;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  try {
    const RepoListing listing = parse_repo_listing(input.substr(0, split));
    ondara::fuzz::check(is_commit_sha(listing.sha), "the listing's commit is 40 hex digits");
    for (const ListedFile& file : listing.files) {
      ondara::fuzz::check(is_safe_file_name(file.filename), "a listed name stays in the snapshot");
      ondara::fuzz::check(!file.size || *file.size >= 0, "a listed size is not negative");
    }
  } catch (const HubError&) {
  }
  if (split == std::string::npos) return 0;
  std::map<std::string, std::string> headers;
  std::size_t start = split + 1;
  while (start < input.size()) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string line = input.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) headers[line.substr(0, colon)] = line.substr(colon + 1);
    start = end + 1;
  }
  try {
    const FileFacts facts = file_facts(headers, headers.count("status") ? 302 : 200, "main", "u");
    ondara::fuzz::check(is_commit_sha(facts.commit), "the file's commit is 40 hex digits");
    ondara::fuzz::check(is_blob_etag(facts.etag), "the etag names a blob");
    ondara::fuzz::check(!facts.size || *facts.size >= 0, "the size is not negative");
  } catch (const HubError&) {
  }
  return 0;
}
