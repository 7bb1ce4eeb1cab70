// ondara-dictionary-pack <dictionary folder> <package folder>: packs a MeCab dictionary folder's
// files and a mecabrc into <package folder>/ondara-dictionary.zip (stored, not compressed) and
// writes its manifest ondara-dictionary.json beside it. Both are published by rename.

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "ondara_sidecar/support/digest.hpp"
#include "ondara_sidecar/support/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ondara::sidecar;

constexpr const char* kMembers[] = {"sys.dic", "matrix.bin", "char.bin", "unk.dic", "dicrc"};
const std::string kMecabrc = "; MeCab settings of Ondara's Japanese dictionary\n";

// Throws `what` with libzip's message unless `ok` holds. The archive is touched only on failure,
// so passing the pointer that a successful zip_close has just freed does no harm.
void check(bool ok, zip_t* archive, const std::string& what) {
  if (ok) return;
  throw std::runtime_error(what + ": " + (archive ? zip_strerror(archive) : "libzip"));
}

void add_member(zip_t* archive, const std::string& name, zip_source_t* source) {
  check(source != nullptr, archive, "cannot read " + name);
  const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
  // A source that zip_file_add refuses still belongs to the caller, so it is freed before the
  // check throws; after a successful add the archive owns it.
  if (index < 0) zip_source_free(source);
  check(index >= 0, archive, "cannot add " + name);
  check(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) == 0,
        archive, "cannot store " + name);
}

void pack(const fs::path& source, const fs::path& package) {
  fs::create_directories(package);
  const fs::path archive_path = package / "ondara-dictionary.zip";
  const fs::path building = package / (".ondara-dictionary.zip.part-" + std::to_string(getpid()));
  // A file left under this name by an earlier process with the same id would make ZIP_EXCL refuse
  // the open.
  fs::remove(building);
  int error = 0;
  zip_t* archive = zip_open(building.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + building.string());
  nlohmann::ordered_json files = nlohmann::ordered_json::object();
  try {
    for (const char* member : kMembers) {
      const fs::path file = source / member;
      // libzip reads the file's data at zip_close, so the dictionary files must not change before
      // then, or the size and hash taken below would not match the archive.
      add_member(archive, member, zip_source_file(archive, file.c_str(), 0, -1));
      files[member] = {{"size", fs::file_size(file)}, {"sha256", digest::sha256_file_hex(file)}};
    }
    // With the last argument 0 libzip does not free the buffer, which has to live until zip_close;
    // the namespace-scope constant does.
    add_member(archive, "mecabrc", zip_source_buffer(archive, kMecabrc.data(), kMecabrc.size(), 0));
    files["mecabrc"] = {{"size", kMecabrc.size()}, {"sha256", digest::sha256_hex(kMecabrc)}};
    check(zip_close(archive) == 0, archive, "cannot write " + building.string());
  } catch (...) {
    // A failed zip_close leaves the archive open, so this covers that case too.
    zip_discard(archive);
    fs::remove(building);
    throw;
  }
  // The archive's bytes are complete only after zip_close, hence the hash here.
  const nlohmann::ordered_json manifest = {
      {"format", 1}, {"files", files}, {"archive_sha256", digest::sha256_file_hex(building)}};
  // The part file lies in the package folder itself, so the rename stays within one file system.
  fs::rename(building, archive_path);
  files::atomic_write(package / "ondara-dictionary.json", manifest.dump(2) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ondara-dictionary-pack <dictionary folder> <package folder>\n");
    return 2;
  }
  try {
    pack(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "ondara-dictionary-pack: %s\n", error.what());
    return 1;
  }
}
