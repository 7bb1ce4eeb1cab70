// The export routes over HTTP on the engine binary: one export per idempotency key through
// either queueing route, the latest export and exports scoped to their book.

#include <set>

#include "ondara_sidecar/audiobooks/runs.hpp"
#include "support/audiobook_http.hpp"
#include "support/libzip_epub.hpp"

namespace ondara::sidecar {
namespace {

using nlohmann::ordered_json;
using test::Answer;
using test::AudiobookRoutesE2E;
using test::dump;
using test::libzip_epub;

// Packs a small EPUB whose parts lead to one another: the container names the package file, the
// manifest maps ids to pages, and the spine sets the reading order. It also holds text a reader
// should not hear: a cover marked linear="no", page titles that differ from the headings, and
// words drawn in an SVG.
std::string road_epub() {
  const std::string container = R"(<?xml version="1.0"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
  <rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles>
</container>)";
  // The href values are relative to the folder of the package file, so "one.xhtml" means
  // OEBPS/one.xhtml in the archive.
  const std::string opf = R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/" version="3.0">
  <metadata><dc:title>Harbour Stories</dc:title></metadata>
  <manifest>
    <item id="cover" href="cover.xhtml" media-type="application/xhtml+xml"/>
    <item id="one" href="one.xhtml" media-type="application/xhtml+xml"/>
    <item id="two" href="two.xhtml" media-type="application/xhtml+xml"/>
  </manifest>
  <spine><itemref idref="cover" linear="no"/><itemref idref="one"/><itemref idref="two"/></spine>
</package>)";
  // The title goes only into the head, so a chapter named after it can be told from one named
  // after the h1 in the body.
  auto page = [](const std::string& title, const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>)" +
           title + "</title></head><body>" + body + "</body></html>";
  };
  // The mimetype entry comes first, as the EPUB container format requires.
  return libzip_epub(
      {{"mimetype", "application/epub+zip"},
       {"META-INF/container.xml", container},
       {"OEBPS/content.opf", opf},
       {"OEBPS/cover.xhtml", page("Cover page", "<p>Cover words never read.</p>")},
       {"OEBPS/one.xhtml",
        page("Page title one",
             "<h1>The Quay</h1><p>Salt &amp; tar on the quay.</p>"
             "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>Drawn words</text></svg>")},
       {"OEBPS/two.xhtml", page("Page title two", "<h1>The Lighthouse</h1><p>A lamp turns.</p>")}});
}

// Uses one key, "e1", for four calls: a first export, a repeat, the same export through the job
// route, and a different format. The first three must lead to one export and the last must be
// refused. The rest checks that an export is found only under its own book.
TEST_F(AudiobookRoutesE2E, ExportsAreQueuedOncePerKeyThroughEitherRoute) {
  const ordered_json record = book({"A book to deliver.", "Its second chapter."});
  const std::string id = record["id"];
  // An export needs a finished run, so the book is generated to the end before the first export
  // call.
  const ordered_json run = completed_run(record, "run-key");
  const std::string run_id = run["id"];
  const Answer ready =
      call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/delivery-preflight");
  EXPECT_EQ(ready.body["ready"], true) << dump(ready);

  const std::string exports = "/v1/audiobooks/" + id + "/runs/" + run_id + "/exports";
  const Answer queued = call("POST", exports, {{"format", "wav"}}, {{"Idempotency-Key", "e1"}});
  ASSERT_EQ(queued.status, 202) << dump(queued);
  EXPECT_TRUE(queued.body["id"].get<std::string>().starts_with("aexp_"));
  EXPECT_EQ(queued.body["project_id"], id);
  EXPECT_EQ(queued.body["run_id"], run_id);
  EXPECT_EQ(queued.body["format"], "wav");
  // The audit row is found by the request id of the answer, so each call is checked against its
  // own row and not just the newest.
  const ordered_json row = audit_row(queued.request_id);
  EXPECT_EQ(row["capability_id"], "audiobook.export.start");
  // Both sides are compared as text, so the order of the members counts as well as their values.
  EXPECT_EQ(row["input_summary"].dump(),
            ordered_json({{"project_id", id}, {"run_id", run_id}, {"format", "wav"}}).dump());

  // A repeat is answered with 202 like the first call; the equal export and job ids show that
  // nothing new was queued.
  const Answer again = call("POST", exports, {{"format", "wav"}}, {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(again.status, 202) << dump(again);
  EXPECT_EQ(again.body["id"], queued.body["id"]);
  EXPECT_EQ(again.body["job_id"], queued.body["job_id"]);
  // Here the book and run come in the body instead of the path. The key still matches, so both
  // routes share one set of keys.
  const Answer by_job = call("POST", "/v1/jobs/audio/audiobook/export",
                             {{"format", "wav"}, {"project_id", id}, {"run_id", run_id}},
                             {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(by_job.status, 202) << dump(by_job);
  EXPECT_EQ(by_job.body["id"], queued.body["id"]);
  // The job route takes all three summary values from its body.
  const ordered_json job_row = audit_row(by_job.request_id);
  EXPECT_EQ(job_row["capability_id"], "audiobook.export.start");
  EXPECT_EQ(job_row["input_summary"].dump(), row["input_summary"].dump());
  // The same key with another format asks for a different export, which is a conflict and not a
  // replay.
  const Answer conflict = call("POST", exports, {{"format", "mp3"}}, {{"Idempotency-Key", "e1"}});
  EXPECT_EQ(conflict.status, 409) << dump(conflict);
  EXPECT_EQ(conflict.code(), "idempotency_conflict");
  // A refused call is audited under the same capability as an accepted one.
  EXPECT_EQ(audit_row(conflict.request_id)["capability_id"], "audiobook.export.start");

  // The answer is a list in either case: one element for a book with an export, and empty for the
  // other book checked below.
  const Answer latest = call("GET", "/v1/audiobooks/" + id + "/exports/latest");
  ASSERT_EQ(latest.body["data"].size(), 1U) << dump(latest);
  EXPECT_EQ(latest.body["data"][0]["id"], queued.body["id"]);
  const std::string export_id = queued.body["id"];
  const Answer one = call("GET", "/v1/audiobooks/" + id + "/exports/" + export_id);
  EXPECT_EQ(one.status, 200) << dump(one);
  EXPECT_EQ(one.body["job_id"], queued.body["job_id"]);
  const std::string other = book()["id"];
  // The export exists, but the path names another book. The lookup takes both ids into account and
  // answers 404.
  const Answer foreign = call("GET", "/v1/audiobooks/" + other + "/exports/" + export_id);
  EXPECT_EQ(foreign.status, 404) << dump(foreign);
  EXPECT_EQ(foreign.message(), "Export not found in this book.");
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + other + "/exports/latest").body,
            ordered_json::parse(R"({"data":[]})"));
  EXPECT_EQ(call("GET", "/v1/audiobooks/" + id + "/exports/aexp_none").status, 404);
}

// The road through the API: a Markdown file previewed, made a book, given settings, planned,
// generated and delivered as WAV; both delivered files are served.
TEST_F(AudiobookRoutesE2E, AnImportedBookIsGeneratedAndDeliveredThroughTheRoutes) {
  // The file name travels percent-encoded in a header. Decoded and without its extension it
  // becomes the title, so "Road%20Book.md" gives "Road Book".
  const Answer preview =
      call("POST", "/v1/audiobooks/imports/preview", "# First\n\nOne line.\n\n# Second\n\nTwo.\n",
           {{"X-Ondara-Filename", "Road%20Book.md"}}, "text/markdown");
  ASSERT_EQ(preview.status, 200) << dump(preview);
  ASSERT_EQ(preview.body["chapters"].size(), 2U) << dump(preview);
  EXPECT_EQ(preview.body["chapters"][0]["title"], "First");
  // The previewed chapters are sent back as they came; the import builds the book from this body.
  const Answer made =
      call("POST", "/v1/audiobooks/imports",
           {{"title", preview.body["title"]}, {"chapters", preview.body["chapters"]}});
  ASSERT_EQ(made.status, 201) << dump(made);
  EXPECT_EQ(made.body["title"], "Road Book");
  const std::string id = made.body["id"];
  // The revision from the import answer is the one the change expects to find, so an edit in
  // between would not be overwritten unnoticed.
  const Answer settings =
      call("PATCH", "/v1/audiobooks/" + id + "/settings",
           {{"expected_revision", made.body["revision"]}, {"settings", {{"voice", "default"}}}});
  ASSERT_EQ(settings.status, 200) << dump(settings);
  // Read again so that the run starts from the book as it stands after the settings change, not
  // from the import answer.
  const ordered_json book = call("GET", "/v1/audiobooks/" + id).body;
  const ordered_json run = completed_run(book, "road-run");
  const std::string run_id = run["id"];
  // Each chapter holds one short paragraph, so two chapters give two fragments.
  EXPECT_EQ(run["total"], 2) << run.dump();
  const Answer ready =
      call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/delivery-preflight");
  EXPECT_EQ(ready.body["ready"], true) << dump(ready);

  const Answer queued = call("POST", "/v1/jobs/audio/audiobook/export",
                             {{"format", "wav"}, {"project_id", id}, {"run_id", run_id}},
                             {{"Idempotency-Key", "road-export"}});
  ASSERT_EQ(queued.status, 202) << dump(queued);
  const std::string path =
      "/v1/audiobooks/" + id + "/exports/" + queued.body["id"].get<std::string>();
  // Waits for either final status. A failed export ends the wait at once, and the assertion below
  // then prints its record instead of running into the 120 second limit.
  ASSERT_TRUE(test::eventually(
      [&] {
        // An answer without a status reads as an empty string, which keeps the poll going where a
        // plain lookup would throw.
        const std::string status = call("GET", path).body.value("status", "");
        return status == "completed" || status == "failed";
      },
      120));
  const ordered_json done = call("GET", path).body;
  ASSERT_EQ(done["status"], "completed") << done.dump();
  for (const char* key : {"audio_artifact_id", "manifest_artifact_id"}) {
    const std::string artifact = done["result"].value(key, "");
    // The recorded ids must lead to content over HTTP, for the audio and for the manifest alike.
    auto served = client().get("/v1/artifacts/" + artifact + "/content");
    EXPECT_EQ(test::status_of(served), 200) << key << " " << done.dump();
  }
  // Repeats the key through the other route after the work is done. The finished export comes
  // back; it is not queued again.
  const Answer replay = call("POST", "/v1/audiobooks/" + id + "/runs/" + run_id + "/exports",
                             {{"format", "wav"}}, {{"Idempotency-Key", "road-export"}});
  EXPECT_EQ(replay.status, 202) << dump(replay);
  EXPECT_EQ(replay.body["status"], "completed");
}

// The road from an EPUB over HTTP: its preview, the book made from it, a completed run and its
// deliveries as m4b, mp3 and wav.
TEST_F(AudiobookRoutesE2E, AnEpubBookIsPreviewedGeneratedAndDeliveredInEveryFormat) {
  // The body is the raw archive; the content type and the file name header tell the route what it
  // is.
  const Answer preview = call("POST", "/v1/audiobooks/imports/preview", road_epub(),
                              {{"X-Ondara-Filename", "harbour.epub"}}, "application/epub+zip");
  ASSERT_EQ(preview.status, 200) << dump(preview);
  EXPECT_EQ(preview.body["source_format"], "epub");
  EXPECT_TRUE(preview.body["encoding"].is_null());
  const ordered_json chapters = preview.body["chapters"];
  // The spine lists three pages, but the cover is not linear, so two chapters remain.
  ASSERT_EQ(chapters.size(), 2U) << dump(preview);
  // Chapters are named by their h1 headings and not by the "Page title" text in the head.
  EXPECT_EQ(chapters[0]["title"], "The Quay");
  EXPECT_EQ(chapters[1]["title"], "The Lighthouse");
  // Joined with a line break so that one search covers both chapters without finding a match
  // across their border.
  const std::string all_text =
      chapters[0]["text"].get<std::string>() + "\n" + chapters[1]["text"].get<std::string>();
  EXPECT_NE(all_text.find("Salt & tar on the quay."), std::string::npos) << all_text;
  // Each string stands for one thing that must not be read out: the head's title, the SVG text,
  // the skipped cover and an entity left undecoded.
  for (const char* absent : {"Page title", "Drawn words", "Cover words", "&amp;"}) {
    EXPECT_EQ(all_text.find(absent), std::string::npos) << absent << " in " << all_text;
  }

  const Answer made = call("POST", "/v1/audiobooks/imports",
                           {{"title", preview.body["title"]}, {"chapters", chapters}});
  ASSERT_EQ(made.status, 201) << dump(made);
  const std::string id = made.body["id"];
  ASSERT_EQ(
      call("PATCH", "/v1/audiobooks/" + id + "/settings",
           {{"expected_revision", made.body["revision"]}, {"settings", {{"voice", "default"}}}})
          .status,
      200);
  const ordered_json run = completed_run(call("GET", "/v1/audiobooks/" + id).body, "epub-run");
  const std::string run_id = run["id"];
  const Answer ready =
      call("GET", "/v1/audiobooks/" + id + "/runs/" + run_id + "/delivery-preflight");
  EXPECT_EQ(ready.body["ready"], true) << dump(ready);

  const std::string exports = "/v1/audiobooks/" + id + "/runs/" + run_id + "/exports";
  std::set<std::string> delivered;
  // All formats are made from the one finished run, each under its own key, so they become
  // separate exports. The loop variable is a std::string because the key below is built by joining
  // it to a literal.
  for (const std::string format : {"m4b", "mp3", "wav"}) {
    const Answer queued =
        call("POST", exports, {{"format", format}}, {{"Idempotency-Key", "epub-" + format}});
    ASSERT_EQ(queued.status, 202) << dump(queued);
    const std::string path =
        "/v1/audiobooks/" + id + "/exports/" + queued.body["id"].get<std::string>();
    // Ends on failure too, so a broken render is reported by the next assertion and not by the
    // time limit.
    ASSERT_TRUE(test::eventually(
        [&] {
          const std::string status = call("GET", path).body.value("status", "");
          return status == "completed" || status == "failed";
        },
        180));
    const ordered_json done = call("GET", path).body;
    ASSERT_EQ(done["status"], "completed") << done.dump();
    std::vector<std::string> keys;
    for (const auto& item : done["result"].items()) keys.push_back(item.key());
    // The eight are the format, the duration, the chapter count, the audio digest, and an id and a
    // path for both the audio and the manifest.
    EXPECT_EQ(keys.size(), 8U) << done["result"].dump();
    EXPECT_EQ(done["result"]["format"], format);
    EXPECT_EQ(done["result"]["chapter_count"], 2);
    for (const char* key : {"audio_artifact_id", "manifest_artifact_id"}) {
      const std::string artifact = done["result"].value(key, "");
      EXPECT_EQ(test::status_of(client().get("/v1/artifacts/" + artifact + "/content")), 200)
          << format << " " << key;
    }
    const std::string audio_path = done["result"]["audio_path"];
    if (format == "wav") {
      EXPECT_EQ(audiobooks::file_sha256(audio_path), done["result"]["audio_sha256"]);
    }
    // Gathers the audio and manifest names of each format, six in the end, for the comparison with
    // the folder.
    delivered.insert(std::filesystem::path(audio_path).filename().string());
    delivered.insert(
        std::filesystem::path(done["result"]["manifest_path"].get<std::string>()).filename());
    const Answer replay =
        call("POST", exports, {{"format", format}}, {{"Idempotency-Key", "epub-" + format}});
    EXPECT_EQ(replay.body["id"], queued.body["id"]) << dump(replay);
    // Picks a valid format other than the one the key was used for: m4a after wav, wav after the
    // others. The refusal therefore comes from the key and not from the format.
    const Answer other = call("POST", exports, {{"format", format == "wav" ? "m4a" : "wav"}},
                              {{"Idempotency-Key", "epub-" + format}});
    EXPECT_EQ(other.status, 409) << dump(other);
  }
  // Only the delivered files stay in the export folder.
  std::set<std::string> present;
  // The folder is compared as a whole, so a staging file left by a render, or audio made by a
  // replay or a refused call, would show up as an extra name.
  for (const auto& entry :
       std::filesystem::directory_iterator(home_.artifact_dir() / "audiobook-exports")) {
    present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(present, delivered);
}

}  // namespace
}  // namespace ondara::sidecar
