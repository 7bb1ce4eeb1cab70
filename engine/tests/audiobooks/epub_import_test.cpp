// EPUB books of the import: archive limits and names, the container and package documents,
// spine links, and a whole book previewed.

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ondara_sidecar/audiobooks/epub_reader.hpp"
#include "ondara_sidecar/audiobooks/importing.hpp"
#include "ondara_sidecar/support/errors.hpp"
#include "support/libzip_epub.hpp"

namespace ondara::sidecar::audiobooks::importing {
namespace {

using Chapters = std::vector<ImportedChapter>;

// One archive entry as written by `make_zip`; the declared sizes may lie about the data.
struct ZipEntry {
  // Written to the archive byte for byte, so a test can use separators, dot segments or non-UTF-8
  // bytes that a ZIP library might refuse or normalise.
  std::string name;
  std::string data;
  bool deflate = false;
  // Left empty, `make_zip` writes the real length of `data`. A value replaces it in both the local
  // header and the directory, while the data itself stays as it is.
  std::optional<std::uint64_t> size{};
  // Left empty, this is the length of the bytes stored, after deflating if `deflate` is set. A
  // value changes only the header fields, never the offsets, which come from the bytes really
  // written.
  std::optional<std::uint64_t> compressed{};
  bool utf8 = true;  // the name's UTF-8 flag; code page 437 without it
};

// ZIP numbers are little-endian, so the low byte goes first: 0x0800 becomes 00 08. Bits above the
// lowest sixteen are dropped silently.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, to keep the whole value little-endian: 0x04034b50 comes out as 50 4B 03 04, the
// "PK" mark of a local header.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // The negative window size asks for raw deflate data without the zlib header and checksum, which
  // is the form ZIP method 8 stores.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // `deflateBound` gives the largest possible output for this stream's settings, so one call with
  // `Z_FINISH` can take the whole input and must end in `Z_STREAM_END`. It has to follow
  // `deflateInit2`, whose settings it reads.
  std::string out(deflateBound(&stream, data.size()) + 16, '\0');
  // zlib's `next_in` is not const unless configured so; deflating only reads the input, so casting
  // the const away changes nothing.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case. Cutting it to `total_out` matters because `make_zip`
  // takes the string's length as the compressed size.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A ZIP archive written byte by byte.
std::string make_zip(const std::vector<ZipEntry>& entries) {
  // `out` collects the local headers with their data while `directory` grows beside it. The
  // directory must follow the last entry, and its records need offsets known only once each
  // entry's place is fixed.
  std::string out;
  std::string directory;
  for (const auto& entry : entries) {
    const std::string body = entry.deflate ? raw_deflate(entry.data) : entry.data;
    // ZIP checksums cover the uncompressed bytes, so this uses `entry.data` and not `body`. It
    // stays true to the data even when the declared sizes do not.
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size())));
    const auto size = static_cast<std::uint32_t>(entry.size.value_or(entry.data.size()));
    const auto compressed = static_cast<std::uint32_t>(entry.compressed.value_or(body.size()));
    // Taken before the local header is appended, because a directory record points at the header's
    // first byte and not at the data.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // The local header and the directory record share this run of fields in the same order, so one
    // writer serves both and the two copies cannot disagree. Only the signature, the directory's
    // extra version field before it and the directory's tail differ.
    const auto fields = [&](std::string& s) {
      put16(s, 20);
      // Bit 11 marks the name as UTF-8. Without it a reader falls back to code page 437.
      put16(s, entry.utf8 ? 0x0800 : 0);
      put16(s, entry.deflate ? 8 : 0);
      put16(s, 0);
      // A packed date: year 0 counted from 1980, month 1 shifted left by five, day 1, so 0x21 is 1
      // January 1980. A plain zero would give month and day 0, which is no valid date.
      put16(s, 0x21);
      put32(s, crc);
      put32(s, compressed);
      put32(s, size);
      put16(s, static_cast<std::uint32_t>(entry.name.size()));
      put16(s, 0);
    };
    put32(out, 0x04034b50);
    fields(out);
    out += entry.name;
    out += body;
    // Directory records open with their own signature and the version that made the archive, then
    // repeat the shared fields. The three lengths and attributes after them are fixed in size, and
    // the name comes last.
    put32(directory, 0x02014b50);
    put16(directory, 20);
    fields(directory);
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  // Read before the directory is appended, since the end record must give the place where the
  // directory begins.
  const auto directory_offset = static_cast<std::uint32_t>(out.size());
  out += directory;
  // The end record is 22 bytes when its comment is empty. The entry count appears twice, for this
  // disk and for the whole archive, and is 16 bits wide, so more than 65535 entries would wrap.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_offset);
  put16(out, 0);
  return out;
}

// The path goes into the attribute unescaped, so a quote, ampersand or angle bracket in it would
// break the XML.
std::string container_for(const std::string& full_path) {
  return R"(<?xml version="1.0"?><container version="1.0" )"
         R"(xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)"
         R"(<rootfile full-path=")" +
         full_path + R"(" media-type="application/oebps-package+xml"/></rootfiles></container>)";
}

// A package document with the given manifest items (id, href) and spine itemrefs (raw XML).
std::string package_with(const std::vector<std::pair<std::string, std::string>>& items,
                         const std::string& itemrefs) {
  // Ids and hrefs are pasted in unescaped, and hrefs are relative to the package's folder. An item
  // may name a page the archive lacks, and `itemrefs` an id the manifest lacks; the spine tests
  // depend on both.
  std::string opf = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                    R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0"><manifest>)";
  for (const auto& [id, href] : items) {
    opf += "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>";
  }
  return opf + "</manifest><spine>" + itemrefs + "</spine></package>";
}

// The head title is there to be ignored: the expected chapters take their title from a heading or
// from the file's stem, never "Page title".
std::string page(const std::string& body) {
  return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Page title</title></head>"
         "<body>" +
         body + "</body></html>";
}

// An EPUB of OEBPS/content.opf whose pages are given by name (below OEBPS/) and content.
std::string epub(const std::vector<std::pair<std::string, std::string>>& pages,
                 const std::string& itemrefs,
                 const std::vector<std::pair<std::string, std::string>>& items) {
  // The container is stored and the package and pages are deflated, so each book built here
  // exercises both ways of reading an entry.
  std::vector<ZipEntry> entries{{"mimetype", "application/epub+zip"},
                                {"META-INF/container.xml", container_for("OEBPS/content.opf")},
                                {"OEBPS/content.opf", package_with(items, itemrefs), true}};
  for (const auto& [name, content] : pages) entries.push_back({"OEBPS/" + name, content, true});
  return make_zip(entries);
}

// Flattens an error to "code: message" so that one string comparison checks both. No error gives
// an empty string, and exceptions of other types pass through to fail the test.
std::string failure_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const OndaraError& error) {
    return error.code() + ": " + error.message();
  }
  return "";
}

// The chapters are dropped. A book that unexpectedly reads gives an empty string, which matches
// none of the expected failures.
std::string epub_failure(const std::string& data) {
  return failure_of([&] { _epub_chapters(data, "Book"); });
}

const std::string UNSAFE_PATH = "unsafe_epub: The EPUB contains an unsafe path.";
// The archive tests also use this as their sign of success: an archive without a container fails
// with it only after its entries have passed the count, size, ratio and name checks.
const std::string NO_LOCATION = "invalid_epub: The EPUB package location is missing.";
const std::string TOO_LARGE = "epub_too_large: The expanded EPUB is too large.";
const std::string DTD = "unsafe_epub: EPUB files with DTD or entities are not supported.";
const std::string INVALID_XML = "invalid_epub: The EPUB package metadata is invalid.";
const std::string EMPTY = "empty_epub: No readable chapters were found in the EPUB.";

// Entries that pass every archive test but leave the book without a container.
std::vector<ZipEntry> filler(std::size_t count) {
  std::vector<ZipEntry> entries;
  for (std::size_t i = 0; i < count; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  return entries;
}

TEST(EpubImport, EntryCountAndDeclaredSizeLimits) {
  // The count is tested before any name: an unsafe name in a too-large archive is not reached.
  auto most = filler(static_cast<std::size_t>(MAX_EPUB_ENTRIES));
  // Exactly the maximum is allowed, so reading goes on until the container turns out to be absent.
  EXPECT_EQ(epub_failure(make_zip(most)), NO_LOCATION);
  most.push_back({"../escape", "x"});
  EXPECT_EQ(epub_failure(make_zip(most)), TOO_LARGE);

  // Declared sizes only: nothing of these entries is ever inflated.
  const auto declared = [](std::uint64_t last) {
    // Four entries of 20 MiB declare 80 MiB, which leaves the last to reach or pass 100 MiB.
    // Declaring 200,000 compressed bytes keeps each ratio near 105, below the limit of 200, so
    // that the ratio check stays out of the way.
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 4; ++i) {
      entries.push_back({"big" + std::to_string(i), "x", false,
                         static_cast<std::uint64_t>(MAX_SOURCE_BYTES), 200'000});
    }
    entries.push_back({"big4", "x", false, last, 200'000});
    return make_zip(entries);
  };
  EXPECT_EQ(epub_failure(declared(MAX_SOURCE_BYTES)), NO_LOCATION);  // exactly 100 MiB
  // The last entry is now also one byte over the limit for a single entry, yet the total is what
  // gets reported, so the running total is tested before the entry's own size.
  EXPECT_EQ(epub_failure(declared(MAX_SOURCE_BYTES + 1)), TOO_LARGE);
}

TEST(EpubImport, EntrySizeRatioAndNameTests) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    std::string failure;
  };
  const std::uint64_t largest = MAX_SOURCE_BYTES;
  // Limits are tried on both sides: 20,000 over 100 is a ratio of exactly 200 and passes, 20,001
  // fails. A compressed size of zero passes without a ratio. Backslashes do not separate segments,
  // entry names are case-sensitive, and an earlier entry's unsafe name is reported before a later
  // entry's size.
  const std::vector<Case> cases{
      {"largest entry", {{"a", "x", false, largest, 200'000}}, NO_LOCATION},
      {"entry too large",
       {{"a", "x", false, largest + 1, 200'000}},
       "epub_entry_too_large: An EPUB entry is too large."},
      {"ratio 200", {{"a", "x", false, 20'000, 100}}, NO_LOCATION},
      {"ratio 200.01",
       {{"a", "x", false, 20'001, 100}},
       "unsafe_epub: The EPUB compression ratio is unsafe."},
      {"no compressed size", {{"a", "", false, 1'000, 0}}, NO_LOCATION},
      {"absolute name", {{"mimetype", "x"}, {"/etc/passwd", "x"}}, UNSAFE_PATH},
      {"dot-dot segment", {{"OEBPS/../../x", "x"}}, UNSAFE_PATH},
      {"dot-dot alone", {{"..", "x"}}, UNSAFE_PATH},
      {"dot-dot between backslashes", {{"a\\..\\b", "x"}}, NO_LOCATION},
      {"unsafe name before a large entry",
       {{"../a", "x"}, {"b", "x", false, largest + 1, 200'000}},
       UNSAFE_PATH},
      {"container in lower case",
       {{"meta-inf/container.xml", container_for("content.opf")}},
       NO_LOCATION},
  };
  for (const auto& c : cases) EXPECT_EQ(epub_failure(make_zip(c.entries)), c.failure) << c.name;
  EXPECT_EQ(epub_failure("not a zip at all"), "invalid_epub: The EPUB archive is invalid.");
  EXPECT_EQ(epub_failure(""), "invalid_epub: The EPUB archive is invalid.");
  // An archive without entries is just the 22-byte end record, so 21 bytes cut off its last byte.
  EXPECT_EQ(epub_failure(make_zip({}).substr(0, 21)), "invalid_epub: The EPUB archive is invalid.");
}

TEST(EpubImport, MemberPathsAndPercentDecoding) {
  // A leading dot segment, doubled slashes and a trailing slash all vanish, so different spellings
  // of a name meet at one key. A path with nothing left becomes ".".
  EXPECT_EQ(_safe_member("./META-INF//container.xml"), "META-INF/container.xml");
  EXPECT_EQ(_safe_member("OEBPS/Text/"), "OEBPS/Text");
  EXPECT_EQ(_safe_member("./"), ".");
  EXPECT_EQ(_safe_member("a\\..\\b"), "a\\..\\b");
  // Dot-dot is refused wherever it stands, not resolved: "a/../b" fails although it would stay
  // inside the archive.
  for (const char* unsafe : {"/a", "a/../b", "..", "a/.."}) {
    EXPECT_EQ(failure_of([&] { _safe_member(unsafe); }), UNSAFE_PATH) << unsafe;
  }
  EXPECT_EQ(_local_name("{http://www.idpf.org/2007/opf}item"), "item");
  EXPECT_EQ(_local_name("rootfile"), "rootfile");
  EXPECT_EQ(percent_decode("chapter%201.xhtml"), "chapter 1.xhtml");
  // Hex digits count in either case, a plus sign stays a plus, and sequences that are malformed or
  // cut short are kept as written.
  EXPECT_EQ(percent_decode("%E2%82%ac+%zz%4"), "\xE2\x82\xAC+%zz%4");
  // A decoded byte that is not valid UTF-8 becomes U+FFFD. The expected literal is split because
  // the "b" of "byte" is a hex digit and would be read as part of the escape before it.
  EXPECT_EQ(percent_decode("bad%FFbyte"),
            "bad\xEF\xBF\xBD"
            "byte");
}

TEST(EpubImport, ContainerAndPackageDocuments) {
  const std::string opf = package_with({{"c1", "c1.xhtml"}}, R"(<itemref idref="c1"/>)");
  const std::string body = page("<h1>One</h1><p>Text one.</p>");
  // An empty `package` stands for the good `opf`, so each case spoils only the document it is
  // about.
  const auto book = [&](const std::string& container, const std::string& package = "") {
    return make_zip({{"META-INF/container.xml", container},
                     {"OEBPS/content.opf", package.empty() ? opf : package},
                     {"OEBPS/c1.xhtml", body}});
  };
  // The heading becomes the title and is not repeated in the text.
  const Chapters one{{"One", "Text one."}};
  struct Case {
    const char* name;
    std::string data;
    std::string failure;  // empty: the book reads as `one`
  };
  // The first rootfile decides: without a path it fails even when a second one has it. The check
  // for document types is a plain, case-insensitive byte search, so it also fires inside comments.
  // Both truncated documents end within the root element's xmlns value, which leaves XML that
  // cannot be parsed.
  const std::vector<Case> cases{
      {"rootfile outside rootfiles, prefixed",
       book(
           R"(<c:container xmlns:c="urn:x"><c:rootfile full-path="OEBPS/content.opf"/></c:container>)"),
       ""},
      {"first rootfile without full-path",
       book(R"(<container><rootfile/><rootfile full-path="OEBPS/content.opf"/></container>)"),
       NO_LOCATION},
      {"empty full-path", book(R"(<container><rootfile full-path=""/></container>)"), NO_LOCATION},
      {"no rootfile", book("<container/>"), NO_LOCATION},
      {"unsafe full-path", book(container_for("../content.opf")), UNSAFE_PATH},
      {"package missing", book(container_for("OEBPS/other.opf")),
       "invalid_epub: The EPUB package document is missing."},
      {"doctype inside a comment",
       book("<!-- <!DocType x> -->" + container_for("OEBPS/content.opf")), DTD},
      {"entity in the package",
       book(container_for("OEBPS/content.opf"), "<!-- <!ENTITY e 'x'> -->" + opf), DTD},
      {"truncated container", book(container_for("OEBPS/content.opf").substr(0, 60)), INVALID_XML},
      {"truncated package", book(container_for("OEBPS/content.opf"), opf.substr(0, 80)),
       INVALID_XML},
      {"unbound prefix", book("<x:container/>"), INVALID_XML},
  };
  for (const auto& c : cases) {
    if (c.failure.empty()) {
      EXPECT_EQ(_epub_chapters(c.data, "Book").first, one) << c.name;
    } else {
      EXPECT_EQ(epub_failure(c.data), c.failure) << c.name;
    }
  }

  // A document type the byte test cannot see (UTF-16) is refused all the same.
  const std::string doctyped =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?><!DOCTYPE c [<!ENTITY e "
      "\"x\">]><container><rootfile full-path=\"OEBPS/content.opf\"/>"
      "</container>";
  // These two bytes are the little-endian UTF-16 byte order mark. Each ASCII character then
  // becomes itself followed by a zero byte, so no run of letters matches a byte search and the
  // refusal has to come from parsing.
  std::string utf16 = "\xFF\xFE";
  for (const char c : doctyped) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(epub_failure(book(utf16)), DTD);
}

TEST(EpubImport, SpineLinksAndWarnings) {
  // No heading here, so the expected titles below are file stems.
  const auto text_page = [](const std::string& text) { return page("<p>" + text + "</p>"); };
  struct Case {
    const char* name;
    std::string data;
    Chapters chapters;
    std::vector<std::string> warnings;
  };
  // Only the exact value "no" skips a page. A missing idref, an unknown id and an empty href all
  // count as missing references and share one warning; a manifest link to no entry gives the files
  // warning. The order of warnings is fixed, not that of the spine: "gone" comes before "ghost",
  // yet the reference warning is first. "#top" is not empty, but without its fragment it names
  // just the folder.
  const std::vector<Case> cases{
      {"percent-encoded href with a fragment",
       epub({{"Text/chapter 1.xhtml", text_page("Hello")}}, R"(<itemref idref="c"/>)",
            {{"c", "Text/chapter%201.xhtml#start"}}),
       {{"chapter 1", "Hello"}},
       {}},
      {"linear no skipped, NO and absent read",
       epub(
           {{"a.xhtml", text_page("A")}, {"b.xhtml", text_page("B")}, {"c.xhtml", text_page("C")}},
           R"(<itemref idref="a" linear="no"/><itemref idref="b" linear="NO"/><itemref idref="c"/>)",
           {{"a", "a.xhtml"}, {"b", "b.xhtml"}, {"c", "c.xhtml"}}),
       {{"b", "B"}, {"c", "C"}},
       {}},
      {"missing references counted once",
       epub({{"a.xhtml", text_page("A")}},
            R"(<itemref/><itemref idref="ghost"/><itemref idref="e"/><itemref idref="a"/>)",
            {{"a", "a.xhtml"}, {"e", ""}}),
       {{"a", "A"}},
       {"epub_spine_manifest_refs_missing"}},
      {"both warnings in order",
       epub({{"a.xhtml", text_page("A")}},
            R"(<itemref idref="gone"/><itemref idref="ghost"/><itemref idref="a"/>)",
            {{"a", "a.xhtml"}, {"gone", "gone.xhtml"}}),
       {{"a", "A"}},
       {"epub_spine_manifest_refs_missing", "epub_spine_files_missing"}},
      {"fragment alone is the package folder",
       epub({{"a.xhtml", text_page("A")}}, R"(<itemref idref="f"/><itemref idref="a"/>)",
            {{"a", "a.xhtml"}, {"f", "#top"}}),
       {{"a", "A"}},
       {"epub_spine_files_missing"}},
      {"the same page twice",
       epub({{"a.xhtml", text_page("A")}}, R"(<itemref idref="a"/><itemref idref="a"/>)",
            {{"a", "a.xhtml"}}),
       {{"a", "A"}, {"a", "A"}},
       {}},
      {"stem of a dotted name",
       epub({{"ch.1.html", text_page("A")}, {".hidden", text_page("B")}},
            R"(<itemref idref="a"/><itemref idref="b"/>)", {{"a", "ch.1.html"}, {"b", ".hidden"}}),
       {{"ch.1", "A"}, {".hidden", "B"}},
       {}},
  };
  for (const auto& c : cases) {
    const auto [chapters, warnings] = _epub_chapters(c.data, "Book");
    EXPECT_EQ(chapters, c.chapters) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }

  // A package document at the root resolves links from the root; duplicate names read the later.
  const auto root_book =
      make_zip({{"META-INF/container.xml", container_for("content.opf")},
                {"content.opf", package_with({{"a", "a.xhtml"}}, R"(<itemref idref="a"/>)")},
                {"a.xhtml", text_page("first")},
                {"./a.xhtml", text_page("second")}});
  // "./a.xhtml" reduces to the same name as "a.xhtml", so the two entries collide and the one
  // written last wins.
  EXPECT_EQ(_epub_chapters(root_book, "Book").first, (Chapters{{"a", "second"}}));

  // A name without the UTF-8 flag is read as code page 437 ("\x81" is "ü").
  const auto cp437 =
      make_zip({{"META-INF/container.xml", container_for("content.opf")},
                {"content.opf", package_with({{"u", "%C3%BC.xhtml"}}, R"(<itemref idref="u"/>)")},
                {"\x81.xhtml", text_page("umlaut"), false, std::nullopt, std::nullopt, false}});
  // The href decodes to the UTF-8 bytes C3 BC while the archive holds the single byte 81, so the
  // page is found only if the entry name is converted to UTF-8 first.
  EXPECT_EQ(_epub_chapters(cp437, "Book").first, (Chapters{{"\xC3\xBC", "umlaut"}}));

  // A full-path with a percent sequence is looked up as written.
  const auto literal =
      make_zip({{"META-INF/container.xml", container_for("my%20book.opf")},
                {"my%20book.opf", package_with({{"a", "a.xhtml"}}, R"(<itemref idref="a"/>)")},
                {"a.xhtml", text_page("A")}});
  // This differs from manifest hrefs, which are percent-decoded before the lookup.
  EXPECT_EQ(_epub_chapters(literal, "Book").first, (Chapters{{"a", "A"}}));

  // The second href would lead back to the existing page if resolved, but a link with a dot-dot
  // segment or a leading slash is refused outright. That fails the whole book instead of adding a
  // warning.
  for (const char* href : {"/OEBPS/a.xhtml", "../OEBPS/a.xhtml", "Text/../../a.xhtml"}) {
    EXPECT_EQ(
        epub_failure(epub({{"a.xhtml", text_page("A")}}, R"(<itemref idref="a"/>)", {{"a", href}})),
        UNSAFE_PATH)
        << href;
  }

  // Skipped, missing and textless pages do no harm alone, but a book left with no chapter is an
  // error and its warnings are not returned. Script content and blanks do not count as text.
  const std::vector<std::pair<const char*, std::string>> empty_books{
      {"empty spine", epub({{"a.xhtml", text_page("A")}}, "", {{"a", "a.xhtml"}})},
      {"all non-linear", epub({{"a.xhtml", text_page("A")}}, R"(<itemref idref="a" linear="no"/>)",
                              {{"a", "a.xhtml"}})},
      {"all missing", epub({}, R"(<itemref idref="a"/><itemref idref="b"/>)", {{"a", "a.xhtml"}})},
      {"no text", epub({{"a.xhtml", page("<script>x</script>  ")}}, R"(<itemref idref="a"/>)",
                       {{"a", "a.xhtml"}})},
  };
  for (const auto& [name, data] : empty_books) EXPECT_EQ(epub_failure(data), EMPTY) << name;

  // A page that cannot be decoded stops the import; it is not passed over like a missing one.
  EXPECT_EQ(
      epub_failure(epub({{"a.xhtml", "\xFF"}}, R"(<itemref idref="a"/>)", {{"a", "a.xhtml"}})),
      "unsupported_text_encoding: The text encoding is not supported.");
}

TEST(EpubImport, RepeatedSpinePagesReadWithinTheExpandedLimit) {
  // A 20 MiB page named four times fits the archive's 100 MiB with the other documents; named
  // five times it does not, although it is declared once.
  const std::string big = "<head>" + std::string(MAX_SOURCE_BYTES - 6, ' ');
  const auto spine = [&](int times) {
    std::string refs;
    for (int i = 0; i < times; ++i) refs += R"(<itemref idref="big"/>)";
    return make_zip({{"META-INF/container.xml", container_for("content.opf")},
                     {"content.opf", package_with({{"big", "big.xhtml"}, {"a", "a.xhtml"}},
                                                  refs + R"(<itemref idref="a"/>)")},
                     {"big.xhtml", big},
                     {"a.xhtml", page("<p>A</p>")}});
  };
  // Four readings come to 80 MiB plus the small documents.
  EXPECT_EQ(_epub_chapters(spine(4), "Book").first, (Chapters{{"a", "A"}}));
  // Five readings are exactly 100 MiB, so the container, package and last page push the total
  // over.
  EXPECT_EQ(epub_failure(spine(5)), TOO_LARGE);
}

TEST(EpubImport, EntryReadFailuresAreNotTranslated) {
  const std::string html = page("<p>" + std::string(5000, 'a') + "</p>");
  const auto with_page = [&](ZipEntry entry) {
    return make_zip({{"META-INF/container.xml", container_for("content.opf")},
                     {"content.opf", package_with({{"a", "a.xhtml"}}, R"(<itemref idref="a"/>)")},
                     std::move(entry)});
  };
  // Inflates to 5000-odd bytes but declares 100 (a ratio the tests still allow).
  const std::string bomb = with_page({"a.xhtml", html, true, 100, std::nullopt});
  EXPECT_THROW(_epub_chapters(bomb, "Book"), EpubEntryReadError);
  std::string damaged = with_page({"a.xhtml", html, true});
  const std::size_t at = damaged.find("a.xhtml") + 7 + 4;  // inside the page's deflated data
  damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
  damaged[at + 1] = static_cast<char>(damaged[at + 1] ^ 0xA5);
  EXPECT_THROW(_epub_chapters(damaged, "Book"), EpubEntryReadError);
  // The same page, declared right, reads.
  EXPECT_EQ(_epub_chapters(with_page({"a.xhtml", html, true}), "Book").first.size(), 1u);
}

using test::libzip_epub;

TEST(EpubImport, PreviewOfAWholeBook) {
  const std::string opf = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/" version="3.0">
  <metadata><dc:title>Metadata title</dc:title></metadata>
  <manifest>
    <item id="cover" href="Text/cover.xhtml" media-type="application/xhtml+xml"/>
    <item id="one" href="Text/one.xhtml" media-type="application/xhtml+xml"/>
    <item id="two" href="Text/two.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine>
    <itemref idref="cover" linear="no"/>
    <itemref idref="one"/>
    <itemref idref="two"/>
  </spine>
</package>)";
  // Each page carries a document type and is still accepted: the refusal of DTDs covers the
  // container and package documents, not the pages.
  const auto xhtml = [](const std::string& title, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>" +
           title + "</title><style>p { margin: 0 }</style></head>\n<body>" + body +
           "</body></html>";
  };
  const std::string data = libzip_epub({
      {"mimetype", "application/epub+zip"},
      {"META-INF/container.xml", container_for("OEBPS/content.opf")},
      {"OEBPS/content.opf", opf},
      {"OEBPS/Text/cover.xhtml", xhtml("Cover", "<p>Cover text, not read aloud.</p>")},
      {"OEBPS/Text/one.xhtml",
       xhtml("Page one",
             "<h1>The Start</h1>\n<p>Salt &amp; pepper.</p>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Figure text</text></svg>\n"
             "<p>Second\n  paragraph.</p>")},
      {"OEBPS/Text/two.xhtml", xhtml("Page two", "<h1>The End</h1><p>Fin.</p>")},
  });
  // A local header has 30 fixed bytes before the name, so the first entry's name starts at offset
  // 30.
  ASSERT_EQ(data.substr(30, 8), "mimetype");  // stored first

  const auto preview = preview_import("Library/My Book.epub", data);
  // The title is the file name without folder and extension; the package's dc:title is not used.
  EXPECT_EQ(preview["title"], "My Book");
  EXPECT_EQ(preview["source_format"], "epub");
  EXPECT_TRUE(preview["encoding"].is_null());
  EXPECT_EQ(preview["warnings"], nlohmann::ordered_json::array());
  // Entities are decoded, a blank line joins paragraphs, and the line break and indent inside the
  // second paragraph survive.
  const nlohmann::ordered_json chapters = {
      {{"title", "The Start"},
       {"text", "Salt & pepper.\n\nSecond\n  paragraph."},
       {"included", true}},
      {{"title", "The End"}, {"text", "Fin."}, {"included", true}}};
  EXPECT_EQ(preview["chapters"], chapters);
  // Only chapter text is counted: 14 for the first paragraph, 2 line breaks, 19 for the second and
  // 4 for "Fin." make 39. Titles add nothing.
  EXPECT_EQ(preview["scalar_count"], 39);
  const std::string dump = preview.dump();
  // Searching the whole dump shows that head titles, styles, SVG text, the non-linear cover and
  // the metadata reach no field at all, not merely that the chapters lack them.
  for (const char* absent : {"Page one", "Figure", "Cover", "margin", "Metadata"}) {
    EXPECT_EQ(dump.find(absent), std::string::npos) << absent;
  }

  // A name ending ".txt.epub" is an EPUB; one chapter after the reader's warnings gets the
  // single-chapter warning last.
  const std::string single =
      epub({{"a.xhtml", page("<p>Only.</p>")}}, R"(<itemref idref="x"/><itemref idref="a"/>)",
           {{"a", "a.xhtml"}});
  const auto one = preview_import("archive.txt.epub", single);
  EXPECT_EQ(one["source_format"], "epub");
  // Only the last extension is removed.
  EXPECT_EQ(one["title"], "archive.txt");
  EXPECT_EQ(one["warnings"], nlohmann::ordered_json::array(
                                 {"epub_spine_manifest_refs_missing", "no_chapter_boundaries"}));
}

}  // namespace
}  // namespace ondara::sidecar::audiobooks::importing
