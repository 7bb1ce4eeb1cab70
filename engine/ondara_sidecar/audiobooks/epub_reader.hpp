#pragma once
// EPUB books of the import: the archive read from memory within its size, count and ratio
// limits, the package found through META-INF/container.xml, and its spine pages cut into
// chapters.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ondara_sidecar/audiobooks/import_text.hpp"

namespace ondara::sidecar::audiobooks::importing {

// An archive entry that could not be read after the archive was opened (damaged data, a
// checksum mismatch, an unsupported method, encryption, more bytes than it declares). Not an
// OndaraError: callers meet it as an unexpected failure.
class EpubEntryReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The chapters of the spine pages in order, and the warnings "epub_spine_manifest_refs_missing"
// and "epub_spine_files_missing" (each at most once, in this order).
std::pair<std::vector<ImportedChapter>, std::vector<std::string>> _epub_chapters(
    std::string_view data, const std::string& fallback_title);

// The member path: "/"-separated, empty and "." segments dropped ("." when none is left);
// unsafe_epub for an absolute name or one with a ".." segment.
std::string _safe_member(std::string_view name);

// The element name without its "{namespace}" part.
std::string _local_name(std::string_view tag);

// Every "%" with two hex digits replaced by its byte, the result read as UTF-8 (U+FFFD for
// invalid sequences); other "%" and "+" stay.
std::string percent_decode(std::string_view text);

}  // namespace ondara::sidecar::audiobooks::importing
