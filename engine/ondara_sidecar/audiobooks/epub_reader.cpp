/*
 * Turns the bytes of an EPUB held in memory into chapters plus warning codes. _epub_chapters lists
 * the archive and tests the declared sizes, paths and compression ratios before it expands an
 * entry. It then follows a chain: META-INF/container.xml names the package document, whose
 * manifest maps ids to files and whose spine orders those ids. Archive names and package links go
 * through the same _safe_member, so both end in one spelling and can be matched in the names map.
 * Broken archives and refused content end in fail_import, a failing entry in EpubEntryReadError,
 * while a spine reference that leads nowhere just adds a warning.
 */
#include "ondara_sidecar/audiobooks/epub_reader.hpp"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "ondara_sidecar/audiobooks/html_chapters.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "ondara_sidecar/support/percent_decoding.hpp"
#include "ondara_sidecar/support/unicode_text.hpp"

namespace ondara::sidecar::audiobooks::importing {
namespace {

// Expanded bytes allowed per compressed byte: an entry stored in 10 bytes may declare 2000, while
// 2001 is refused.
constexpr std::uint64_t MAX_COMPRESSION_RATIO = 200;

[[noreturn]] void unsafe_path() { fail_import("unsafe_epub", "The EPUB contains an unsafe path."); }
[[noreturn]] void location_missing() {
  fail_import("invalid_epub", "The EPUB package location is missing.");
}

// Splits at "/" and drops empty and "." parts, so "a//b/./c" gives a, b, c. The parts are views
// into name, whose characters must outlive them. ".." is kept for the caller to judge.
std::vector<std::string_view> segments(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

struct ArchiveCloser {
  // Closes the archive without writing anything back, and frees the source that the archive took
  // over when it was opened.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct Entry {
  zip_uint64_t index = 0;
  std::uint64_t size = 0;
};

// The entry's bytes; more than its declared size, or any reader failure, is a read error.
std::string read_entry(zip_t* archive, const Entry& entry) {
  std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) {
    throw EpubEntryReadError(std::string("EPUB entry could not be opened: ") +
                             zip_strerror(archive));
  }
  // One byte more than declared is asked for, so an overrun shows: an entry declaring 5 bytes gets
  // a buffer of 6, and filling all 6 is refused below. A shorter entry passes and is cut to what
  // arrived.
  std::string bytes(entry.size + 1, '\0');
  std::uint64_t filled = 0;
  while (filled < bytes.size()) {
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      throw EpubEntryReadError(std::string("EPUB entry could not be read: ") +
                               zip_file_strerror(file.get()));
    }
    if (got == 0) break;
    filled += static_cast<std::uint64_t>(got);
  }
  if (filled > entry.size) {
    throw EpubEntryReadError("EPUB entry holds more bytes than it declares");
  }
  bytes.resize(filled);
  return bytes;
}

struct DocumentCloser {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocumentCloser>;
struct ContextCloser {
  void operator()(xmlParserCtxt* context) const { xmlFreeParserCtxt(context); }
};

// A document type declaration stops the parse; nothing of it is read or loaded.
void refuse_internal_subset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  // libxml2 calls this when it meets a DOCTYPE. Stopping here sets the error number
  // XML_ERR_USER_STOP, by which _safe_xml tells a refusal from a plain syntax error.
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

[[noreturn]] void dtd_refused() {
  fail_import("unsafe_epub", "EPUB files with DTD or entities are not supported.");
}

// The parsed document; unsafe_epub when the bytes hold a DTD or entity declaration, also one
// the byte test cannot see (a document in UTF-16), invalid_epub when it is not well-formed.
Document _safe_xml(std::string_view data) {
  std::string lowered(data);
  // Lowers ASCII letters alone, independent of locale, so "<!DocType" is found too. The search
  // ignores context: the same characters inside an XML comment also refuse the document.
  for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lowered.find("<!doctype") != std::string::npos ||
      lowered.find("<!entity") != std::string::npos) {
    dtd_refused();
  }
  static std::once_flag initialised;
  std::call_once(initialised, [] { xmlInitParser(); });
  std::unique_ptr<xmlParserCtxt, ContextCloser> context(xmlNewParserCtxt());
  if (!context || !context->sax) throw std::bad_alloc();
  // Must be set before the read below, since the parser calls the handler while it is parsing.
  context->sax->internalSubset = &refuse_internal_subset;
  Document doc(xmlCtxtReadMemory(context.get(), data.data(), static_cast<int>(data.size()), nullptr,
                                 nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // Tested before well-formedness: a parse stopped at its DOCTYPE has no root element yet and
  // would otherwise be reported as invalid_epub.
  if (context->errNo == XML_ERR_USER_STOP) dtd_refused();
  if (!doc || !context->wellFormed || !context->nsWellFormed || !xmlDocGetRootElement(doc.get())) {
    fail_import("invalid_epub", "The EPUB package metadata is invalid.");
  }
  return doc;
}

// Every element of the document in document order, the root first.
std::vector<xmlNode*> elements(xmlDoc* doc) {
  std::vector<xmlNode*> found;
  // An explicit stack replaces recursion, so deep nesting does not use up the call stack.
  std::vector<xmlNode*> pending{xmlDocGetRootElement(doc)};
  while (!pending.empty()) {
    xmlNode* node = pending.back();
    pending.pop_back();
    found.push_back(node);
    std::vector<xmlNode*> children;
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE) children.push_back(child);
    }
    // Pushed in reverse so that the first child is popped first. A root with children a and c,
    // where a holds b, yields root, a, b, c.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return found;
}

std::string qualified_name(const xmlNode* node) {
  const std::string local = reinterpret_cast<const char*>(node->name);
  if (node->ns && node->ns->href) {
    return "{" + std::string(reinterpret_cast<const char*>(node->ns->href)) + "}" + local;
  }
  return local;
}

// Gives nullopt for a missing attribute and an empty string for one present without text.
// Attributes with a namespace prefix are not matched. libxml2 returns an allocated copy, which has
// to be freed here.
std::optional<std::string> attribute(xmlNode* node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return std::nullopt;
  std::string text(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

// The file name without its last "." part; a dot at either end of the name does not count.
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
    return std::string(name);
  }
  return std::string(name.substr(0, dot));
}

}  // namespace

std::string percent_decode(std::string_view text) {
  const std::string bytes = support::percent_decoded(text);
  // Valid bytes are returned untouched; the round trip through code points serves invalid
  // sequences alone.
  if (unicode_text::is_valid_utf8(bytes)) return bytes;
  return unicode_text::to_utf8(unicode_text::to_u32(bytes));
}

std::string _safe_member(std::string_view name) {
  // Has to come before the split: segments drops the empty part ahead of a leading "/", which
  // would turn "/a" into the accepted "a".
  if (!name.empty() && name.front() == '/') unsafe_path();
  std::string path;
  for (const std::string_view part : segments(name)) {
    // Any ".." is refused, even where it would stay inside the archive, as in "a/../b".
    if (part == "..") unsafe_path();
    if (!path.empty()) path += '/';
    path += part;
  }
  return path.empty() ? "." : path;
}

std::string _local_name(std::string_view tag) {
  // The last brace counts, as a namespace may itself contain one while an XML element name cannot:
  // "{urn:x}item" gives "item".
  const std::size_t brace = tag.rfind('}');
  return std::string(brace == std::string_view::npos ? tag : tag.substr(brace + 1));
}

std::pair<std::vector<ImportedChapter>, std::vector<std::string>> _epub_chapters(
    std::string_view data, const std::string& fallback_title) {
  // An archive holds at least its end-of-directory record; libzip takes no bytes as an empty one.
  constexpr std::size_t END_RECORD_BYTES = 22;
  if (data.size() < END_RECORD_BYTES) fail_import("invalid_epub", "The EPUB archive is invalid.");
  zip_error_t error;
  zip_error_init(&error);
  // The 0 leaves the buffer with the caller. libzip reads from it directly, so data must stay
  // valid as long as the archive is open.
  zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw std::bad_alloc();
  }
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) {
    // A failed open does not take over the source, so it is freed here; after a successful one the
    // archive owns it.
    zip_source_free(source);
    fail_import("invalid_epub", "The EPUB archive is invalid.");
  }

  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || count > MAX_EPUB_ENTRIES) {
    fail_import("epub_too_large", "The expanded EPUB is too large.");
  }
  struct Listed {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
  };
  std::vector<Listed> listed;
  listed.reserve(static_cast<std::size_t>(count));
  std::uint64_t expanded = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The strict flag reads names not marked as UTF-8 as CP437, as the ZIP format says, instead of
    // guessing their encoding.
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT, &stat) !=
        0) {
      throw EpubEntryReadError(std::string("EPUB entry could not be listed: ") +
                               zip_strerror(archive.get()));
    }
    Listed entry;
    if ((stat.valid & ZIP_STAT_NAME) && stat.name) entry.name = stat.name;
    if (stat.valid & ZIP_STAT_SIZE) entry.size = stat.size;
    if (stat.valid & ZIP_STAT_COMP_SIZE) entry.compressed = stat.comp_size;
    // The cap keeps the sum from wrapping. Uncapped, sizes of 2^64-1 and 1 would add up to 0;
    // capped at one above the limit, a single oversized entry still pushes the total over it.
    expanded += std::min<std::uint64_t>(entry.size,
                                        static_cast<std::uint64_t>(MAX_EPUB_EXPANDED_BYTES) + 1);
    listed.push_back(std::move(entry));
  }
  if (expanded > static_cast<std::uint64_t>(MAX_EPUB_EXPANDED_BYTES)) {
    fail_import("epub_too_large", "The expanded EPUB is too large.");
  }

  std::map<std::string, Entry> names;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const Listed& entry = listed[i];
    std::string name = _safe_member(entry.name);
    if (entry.size > static_cast<std::uint64_t>(MAX_SOURCE_BYTES)) {
      fail_import("epub_entry_too_large", "An EPUB entry is too large.");
    }
    // Requiring compressed to be no larger than size keeps a huge declared value from overflowing
    // the product.
    if (entry.compressed != 0 && entry.compressed <= entry.size &&
        entry.size > MAX_COMPRESSION_RATIO * entry.compressed) {
      fail_import("unsafe_epub", "The EPUB compression ratio is unsafe.");
    }
    // Names that normalise alike, such as "a//b" and "a/b", share one key and the later entry
    // wins. The position in listed is also the libzip index that read_entry needs.
    names[std::move(name)] = Entry{static_cast<zip_uint64_t>(i), entry.size};
  }

  // Entries are read within the archive's expanded limit in all, so a spine naming one page
  // many times cannot multiply it.
  std::uint64_t read_total = 0;
  const auto read = [&](const Entry& entry) {
    // The declared size is tested before reading, but the bytes really read are added. With 90 of
    // 100 used, an entry of 10 passes and one of 11 is refused.
    if (read_total + entry.size > static_cast<std::uint64_t>(MAX_EPUB_EXPANDED_BYTES)) {
      fail_import("epub_too_large", "The expanded EPUB is too large.");
    }
    std::string bytes = read_entry(archive.get(), entry);
    read_total += bytes.size();
    return bytes;
  };

  const auto container = names.find("META-INF/container.xml");
  if (container == names.end()) location_missing();
  std::optional<std::string> location;
  {
    const Document doc = _safe_xml(read(container->second));
    for (xmlNode* node : elements(doc.get())) {
      // Matching the local name makes the namespace prefix irrelevant. The first rootfile decides:
      // if it lacks full-path, the import fails without looking at later ones.
      if (_local_name(qualified_name(node)) == "rootfile") {
        location = attribute(node, "full-path");
        break;
      }
    }
  }
  if (!location || location->empty()) location_missing();
  const std::string package_path = _safe_member(*location);
  const auto package = names.find(package_path);
  if (package == names.end()) fail_import("invalid_epub", "The EPUB package document is missing.");

  std::map<std::string, std::string> manifest;
  std::vector<std::optional<std::string>> spine;
  {
    const Document doc = _safe_xml(read(package->second));
    const auto all = elements(doc.get());
    for (xmlNode* node : all) {
      if (_local_name(qualified_name(node)) != "item") continue;
      auto id = attribute(node, "id");
      auto href = attribute(node, "href");
      // Items without an id or href are left out, so spine references to them later count as
      // missing. For a repeated id the last item wins.
      if (id && href && !id->empty() && !href->empty()) manifest[*id] = *href;
    }
    for (xmlNode* node : all) {
      if (_local_name(qualified_name(node)) != "itemref") continue;
      // A missing linear attribute means "yes". Pages marked "no" are left out without a warning.
      if (attribute(node, "linear").value_or("yes") == "no") continue;
      spine.push_back(attribute(node, "idref"));
    }
  }

  const std::size_t slash = package_path.rfind('/');
  // Manifest links are relative to the package's folder: "OEBPS/content.opf" gives "OEBPS", a
  // package at the top level gives "".
  const std::string base = slash == std::string::npos ? "" : package_path.substr(0, slash);
  std::vector<ImportedChapter> chapters;
  std::size_t missing_manifest_refs = 0;
  std::size_t missing_spine_files = 0;
  for (const auto& idref : spine) {
    const auto item = idref ? manifest.find(*idref) : manifest.end();
    if (item == manifest.end()) {
      ++missing_manifest_refs;
      continue;
    }
    const std::string& href = item->second;
    // The fragment is cut before decoding, so an encoded "#" stays part of the name:
    // "a%23b.xhtml#p2" becomes "a#b.xhtml".
    const std::string link = percent_decode(std::string_view(href).substr(0, href.find('#')));
    // An absolute link is passed on without the base so that _safe_member refuses it. Joined as
    // "OEBPS//x", its leading slash would vanish among the empty segments.
    const std::string joined = !link.empty() && link.front() == '/' ? link
                               : base.empty()                       ? link
                                                                    : base + "/" + link;
    const std::string path = _safe_member(joined);
    const auto entry = names.find(path);
    if (entry == names.end()) {
      ++missing_spine_files;
      continue;
    }
    const auto [text, encoding] = _decode(read(entry->second));
    const auto parts = segments(link);
    std::string page_title = parts.empty() ? "" : stem_of(parts.back());
    // Reached when the link has no segment left, since stem_of returns a non-empty name for a
    // non-empty one.
    if (page_title.empty()) page_title = fallback_title;
    _HTMLChapters extractor(page_title);
    extractor.feed(text);
    // One page can yield several chapters; they are appended in spine order.
    for (auto& chapter : extractor.finish()) chapters.push_back(std::move(chapter));
  }
  std::vector<std::string> warnings;
  if (missing_manifest_refs != 0) warnings.emplace_back("epub_spine_manifest_refs_missing");
  if (missing_spine_files != 0) warnings.emplace_back("epub_spine_files_missing");
  // Warnings go back only with chapters; without any chapter the import fails and they are
  // dropped.
  if (chapters.empty()) fail_import("empty_epub", "No readable chapters were found in the EPUB.");
  return {std::move(chapters), std::move(warnings)};
}

}  // namespace ondara::sidecar::audiobooks::importing
