"""The licences-list generator on small fixtures and on real programs of this machine."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "make_licenses.py")
FIXTURES = os.path.join(HERE, "fixtures")
DOC = os.path.join(FIXTURES, "doc")
sys.path.insert(0, os.path.join(HERE, ".."))
import make_licenses as ml  # noqa: E402


def fixture(package):
    with open(os.path.join(DOC, package, "copyright"), encoding="utf-8") as source:
        return source.read()


class CopyrightFiles(unittest.TestCase):
    def test_files_star_licence_by_spdx_name(self):
        cases = [
            ("star-first", "MIT"),
            ("star-later", "(GPL-2.0-or-later OR LGPL-2.1-or-later) AND MIT"),
            ("font-family", "OFL-1.1"),
            ("no-star", None),
            ("plain", None),
            ("broken", None),
        ]
        for package, expected in cases:
            with self.subTest(package=package):
                self.assertEqual(ml.copyright_licence(fixture(package)), expected)

    def test_override_covers_only_files_that_are_not_machine_readable(self):
        cases = [
            # package, overrides, licence or the text of the failure
            ("star-first", {}, "MIT"),
            ("plain", {"plain": "GPL-3.0-or-later"}, "GPL-3.0-or-later"),
            ("no-star", {"no-star": "Zlib"}, "Zlib"),
            ("plain", {}, "not machine-readable"),
            ("missing", {}, "is missing"),
            ("missing", {"missing": "MIT"}, "MIT"),
            ("star-first", {"star-first": "MIT"}, "remove its override"),
            # A machine-readable file's licence may be widened, never replaced.
            ("star-first", {"star-first": "MIT AND OFL-1.1"}, "MIT AND OFL-1.1"),
            ("star-first", {"star-first": "OFL-1.1"}, "remove its override"),
        ]
        for package, overrides, expected in cases:
            with self.subTest(package=package, overrides=overrides):
                try:
                    self.assertEqual(ml.package_licence(package, DOC, overrides), expected)
                except ml.LicenseError as error:
                    self.assertIn(expected, str(error))
                    self.assertIn(package, str(error))

    def test_debian_names_become_spdx_expressions(self):
        cases = [
            ("Expat", "MIT"),
            ("GPL-3+", "GPL-3.0-or-later"),
            ("GPL-2", "GPL-2.0-only"),
            ("LGPL-2.1+", "LGPL-2.1-or-later"),
            ("BSD-3-clause", "BSD-3-Clause"),
            ("LGPL-3 or GPL-2", "LGPL-3.0-only OR GPL-2.0-only"),
            ("GPL-2+ with OpenSSL exception", "GPL-2.0-or-later WITH OpenSSL-exception"),
            ("GPL-2+ or AFL-2.1, and MIT", "(GPL-2.0-or-later OR AFL-2.1) AND MIT"),
            ("SIL-1.1", "OFL-1.1"),
            ("Some-Own-Licence", "Some-Own-Licence"),
        ]
        for debian, spdx in cases:
            with self.subTest(debian=debian):
                self.assertEqual(ml.spdx_expression(debian), spdx)

    def test_a_single_licence_shows_its_full_name(self):
        cases = [
            ("MIT", "MIT License"),
            ("Apache-2.0", "Apache License 2.0"),
            ("BSD-3-Clause", "BSD 3-Clause License"),
            ("LGPL-2.1-or-later", "LGPL v2.1 or later"),
            ("GPL-2.0-only", "GPL v2.0 only"),
            ("OFL-1.1", "SIL Open Font License 1.1"),
            ("Zlib", "zlib License"),
            # Unknown identifiers and compound expressions stay as they are.
            ("Some-Own-Licence", "Some-Own-Licence"),
            ("MIT AND OFL-1.1", "MIT AND OFL-1.1"),
            ("GPL-2.0-or-later WITH OpenSSL-exception", "GPL-2.0-or-later WITH OpenSSL-exception"),
        ]
        for spdx, shown in cases:
            with self.subTest(spdx=spdx):
                self.assertEqual(ml.display_name(spdx), shown)

    def test_a_summary_becomes_the_sentences_a_row_shows(self):
        cases = [
            # package, Debian summary, uses, programs, stored text
            ("libcurl4", "easy-to-use client-side URL transfer library", {"linked"}, ["A", "B"],
             "Easy-to-use client-side URL transfer library. Linked by A, B."),
            ("espeak-ng-data", "Speech data files.", {"data"}, [],
             "Speech data files. Its data files are read at run time."),
            ("ffmpeg", "  Tools for media  ", {"run", "linked"}, ["A"],
             "Tools for media. Linked by A. Run as a separate program."),
            # A name keeps how it is written.
            ("libfoo1", "libfoo runtime", {"compiled"}, [],
             "libfoo runtime. Compiled into the programs."),
            ("libx264-164", "x264 video coding library", {"loaded"}, [],
             "x264 video coding library. Loaded at run time when installed."),
            ("libbar", "iOS-style bar?", set(), [], "iOS-style bar?"),
        ]
        for package, summary, uses, programs, shown in cases:
            with self.subTest(package=package):
                self.assertEqual(ml.row_summary(package, summary, uses, programs), shown)

    def test_stand_alone_licence_paragraph_text(self):
        cases = [
            ("star-first", "MIT", "Permission is hereby granted, free of charge, to any person "
             "obtaining a copy\n\nof this software.\n"),
            ("font-family", "OFL-1.1",
             "SIL OPEN FONT LICENSE Version 1.1\n\nPREAMBLE\nThe goals of the Open Font License.\n"),
            # Named only by a Files paragraph, or not at all.
            ("star-first", "GPL-2.0-or-later", None),
            ("star-later", "MIT", None),
        ]
        for package, licence, expected in cases:
            with self.subTest(package=package, licence=licence):
                self.assertEqual(ml.stand_alone_licence_text(fixture(package), licence), expected)


class References(unittest.TestCase):
    TEXTS = os.path.join(HERE, "..", "texts")

    def ids_and_texts(self, components):
        documents = ml.references(components, "/usr/share/common-licenses", self.TEXTS, DOC)
        return {document["id"]: document["text"] for document in documents}

    def test_the_font_licence_text_comes_from_the_copyright_file_of_a_package_naming_it(self):
        texts = self.ids_and_texts([
            {"id": "font-family", "license": "OFL-1.1"},
            {"id": "star-first", "license": "MIT AND OFL-1.1"}])
        self.assertEqual(list(texts), ["apache-2.0", "bsd-3-clause", "mit", "gpl-3.0", "ofl-1.1"])
        self.assertTrue(texts["ofl-1.1"].startswith("SIL OPEN FONT LICENSE Version 1.1\n"))
        self.assertNotIn("ofl-1.1", self.ids_and_texts([{"id": "star-first", "license": "MIT"}]))

    def test_a_font_licence_without_its_text_fails(self):
        with self.assertRaisesRegex(ml.LicenseError, "star-later.*no stand-alone OFL-1.1"):
            self.ids_and_texts([{"id": "star-later", "license": "OFL-1.1"}])


class DepsMarks(unittest.TestCase):
    def test_marked_packages_and_their_uses(self):
        text = "\n".join([
            "# nlohmann-json3-dev  # licences: compiled in",
            "cmake",
            "nlohmann-json3-dev  # licences: compiled in",
            "ffmpeg # licences: run",
            "libwebrtc-audio-processing1  # licences: loaded",
            "  espeak-ng-data\t# licences: Data",
            "python3  # the scripts",
            "",
        ])
        self.assertEqual(ml.marked_packages(text), [
            ("nlohmann-json3-dev", "compiled"), ("ffmpeg", "run"),
            ("libwebrtc-audio-processing1", "loaded"), ("espeak-ng-data", "data")])

    def test_an_unknown_use_fails(self):
        with self.assertRaisesRegex(ml.LicenseError, "unknown licences use 'bundled'"):
            ml.marked_packages("ffmpeg  # licences: bundled\n")

    def test_overrides_table_rows(self):
        self.assertEqual(ml.read_overrides("# comment\n\nlibc6\tLGPL-2.1-or-later\twhy\n"),
                         {"libc6": "LGPL-2.1-or-later"})
        with self.assertRaisesRegex(ml.LicenseError, "line 1"):
            ml.read_overrides("libc6 LGPL-2.1-or-later\n")


class WholeRun(unittest.TestCase):
    """The script over /usr/bin/true (the C library) and one marked package of this machine."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.deps = self.path("deps.txt", "cmake\nzlib1g  # licences: data\n")
        self.output = os.path.join(self.folder.name, "licenses.json")

    def path(self, name, text):
        path = os.path.join(self.folder.name, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def run_script(self, overrides):
        table = self.path("overrides.tsv", overrides)
        return subprocess.run(
            [sys.executable, SCRIPT, "--program", "true=/usr/bin/true", "--deps", self.deps,
             "--overrides", table, "--texts", os.path.join(HERE, "..", "texts"),
             "--output", self.output], capture_output=True, text=True, check=False)

    def test_lists_the_linked_and_marked_packages_with_their_texts(self):
        result = self.run_script("libc6\tLGPL-2.1-or-later\tby hand\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output, encoding="utf-8") as source:
            listing = json.load(source)
        rows = {row["id"]: row for row in listing["components"]}
        self.assertEqual(rows["libc6"]["license"], "LGPL-2.1-or-later")
        self.assertEqual(rows["libc6"]["licenseName"], "LGPL v2.1 or later")
        self.assertEqual(rows["libc6"]["uses"], ["linked"])
        self.assertEqual(rows["libc6"]["programs"], ["true"])
        self.assertIn("libc.so.6", rows["libc6"]["files"])
        self.assertEqual(rows["zlib1g"]["license"], "Zlib")
        self.assertEqual(rows["zlib1g"]["uses"], ["data"])
        self.assertTrue(rows["zlib1g"]["summary"].endswith(". Its data files are read at run time."))
        self.assertTrue(rows["libc6"]["summary"].endswith(". Linked by true."))
        self.assertNotIn("cmake", rows)
        self.assertEqual([row["id"] for row in listing["components"]], sorted(rows))
        references = [document["id"] for document in listing["references"]]
        self.assertEqual(references, ["apache-2.0", "bsd-3-clause", "mit", "gpl-3.0", "lgpl-2.1"])
        with open("/usr/share/common-licenses/LGPL-2.1", encoding="utf-8") as source:
            self.assertEqual(listing["references"][-1]["text"], source.read())

    def test_lists_the_interface_fonts_with_the_font_licence_text(self):
        self.deps = self.path("deps.txt", "fonts-roboto-unhinted  # licences: data\n"
                              "fonts-noto-cjk  # licences: data\n"
                              "fonts-noto-color-emoji  # licences: data\n")
        result = self.run_script("libc6\tLGPL-2.1-or-later\t\n"
                                 "fonts-noto-color-emoji\tApache-2.0 AND OFL-1.1\tthe font\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output, encoding="utf-8") as source:
            listing = json.load(source)
        rows = {row["id"]: row for row in listing["components"]}
        self.assertEqual(rows["fonts-roboto-unhinted"]["license"], "Apache-2.0")
        self.assertEqual(rows["fonts-roboto-unhinted"]["uses"], ["data"])
        self.assertEqual(rows["fonts-noto-cjk"]["license"], "OFL-1.1")
        self.assertEqual(rows["fonts-noto-color-emoji"]["license"], "Apache-2.0 AND OFL-1.1")
        self.assertEqual(rows["fonts-noto-cjk"]["uses"], ["data"])
        texts = {document["id"]: document["text"] for document in listing["references"]}
        self.assertIn("SIL OPEN FONT LICENSE Version 1.1", texts["ofl-1.1"].split("\n", 3)[1])
        self.assertIn("PERMISSION & CONDITIONS", texts["ofl-1.1"])

    def test_a_second_run_leaves_the_output_as_it_is(self):
        self.assertEqual(self.run_script("libc6\tLGPL-2.1-or-later\t\n").returncode, 0)
        with open(self.output, "rb") as source:
            first = source.read()
        stamp = os.stat(self.output).st_mtime_ns
        self.assertEqual(self.run_script("libc6\tLGPL-2.1-or-later\t\n").returncode, 0)
        with open(self.output, "rb") as source:
            self.assertEqual(source.read(), first)
        self.assertEqual(os.stat(self.output).st_mtime_ns, stamp)

    def test_a_package_with_neither_licence_fails_and_writes_nothing(self):
        result = self.run_script("")
        self.assertEqual(result.returncode, 1)
        self.assertIn("libc6", result.stderr)
        self.assertIn("override table has no row", result.stderr)
        self.assertFalse(os.path.exists(self.output))

    def test_an_override_for_a_machine_readable_file_fails(self):
        result = self.run_script("libc6\tLGPL-2.1-or-later\t\nzlib1g\tZlib\t\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("zlib1g", result.stderr)
        self.assertIn("remove its override", result.stderr)


if __name__ == "__main__":
    unittest.main()
