// Japanese text to katakana with MeCab, for the stand-in Kokoro's "ja" voice of espeak-ng (which
// reads kana, not kanji). One tagger per dictionary folder, under one lock.

#include <mecab.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model_runtime/speech_families.hpp"

namespace ondara::model_runtime::japanese_reader {
namespace {

namespace fs = std::filesystem;

// `folder` is what callers asked for and `tagger_folder` what is loaded; tagger_locked brings them
// together when text is next read. The mutex guards all the members.
struct Reader {
  std::mutex mutex;
  fs::path folder;
  fs::path tagger_folder;  // the folder `tagger` was made for
  std::unique_ptr<mecab_t, void (*)(mecab_t*)> tagger{nullptr, mecab_destroy};
};

Reader& reader() {
  static Reader held;
  return held;
}

// The n-th comma-separated field of a MeCab feature text; empty when it has fewer.
std::string field(const char* feature, int n) {
  std::string text(feature == nullptr ? "" : feature);
  std::size_t start = 0;
  // For "a,b,c" and n = 1 the loop leaves start at 2 and the result is "b"; for n = 3 no third
  // comma is found and the result is empty.
  for (int i = 0; i < n; ++i) {
    start = text.find(',', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  // For the last field find gives npos, and substr cuts the huge count at the end of the text.
  return text.substr(start, text.find(',', start) - start);
}

// Needs held.mutex. The old tagger is freed before the new one is made, so after a failure none is
// held and the next call tries again.
mecab_t* tagger_locked(Reader& held) {
  if (held.folder.empty()) throw GenerationError("no Japanese dictionary is set");
  if (held.tagger && held.tagger_folder == held.folder) return held.tagger.get();
  held.tagger.reset();
  std::string dicdir = held.folder.string();
  std::string rcfile = (held.folder / "mecabrc").string();
  // These pointers lead into dicdir and rcfile, which therefore have to outlive mecab_new.
  std::vector<char*> argv = {const_cast<char*>("mecab"), const_cast<char*>("-d"), dicdir.data(),
                             const_cast<char*>("-r"), rcfile.data()};
  mecab_t* made = mecab_new(static_cast<int>(argv.size()), argv.data());
  if (made == nullptr) {
    throw GenerationError(std::string("MeCab cannot read the Japanese dictionary: ") +
                          mecab_strerror(nullptr));
  }
  held.tagger.reset(made);
  held.tagger_folder = held.folder;
  return made;
}

}  // namespace

// Only records the folder, so an unusable dictionary shows up in to_kana, not here.
void set_dictionary(const fs::path& folder) {
  Reader& held = reader();
  std::lock_guard guard(held.mutex);
  held.folder = folder;
}

fs::path dictionary() {
  Reader& held = reader();
  std::lock_guard guard(held.mutex);
  return held.folder;
}

std::string to_kana(const std::string& text) {
  Reader& held = reader();
  std::lock_guard guard(held.mutex);
  mecab_t* tagger = tagger_locked(held);
  // The nodes belong to the tagger and last until its next parse, so the lock is held until the
  // output is built.
  const mecab_node_t* node = mecab_sparse_tonode2(tagger, text.data(), text.size());
  if (node == nullptr)
    throw GenerationError(std::string("MeCab failed: ") + mecab_strerror(tagger));
  std::string out;
  for (; node != nullptr; node = node->next) {
    if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
    // Field 7, counted from 0, is taken as the reading; a word without one keeps its written form.
    const std::string reading = field(node->feature, 7);
    if (!reading.empty() && reading != "*") {
      out += reading;
    } else {
      // The surface points into the input and has no terminator of its own, hence the length.
      out.append(node->surface, node->length);
    }
  }
  return out;
}

}  // namespace ondara::model_runtime::japanese_reader
