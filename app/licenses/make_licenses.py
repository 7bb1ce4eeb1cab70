#!/usr/bin/env python3
"""Writes the licences list the application shows, from what the build really ships.

Components: every shared library the given programs link (their NEEDED entries) and those
libraries' own NEEDED entries, each mapped to the Debian package that owns it; then every
package that scripts/deps.txt marks with "# licences: <use>" (compiled in, run, loaded, data).
Each package's licence is the "Files: *" licence of its machine-readable
/usr/share/doc/<package>/copyright, as an SPDX expression, shown by its full name when it names
one licence; a committed override table covers the copyright files that are not
machine-readable, and widens the licence of a machine-readable one whose shipped files another
paragraph names (a font under "Files: fonts/*"). A package with neither fails the run.

References: the Apache-2.0, BSD-3-Clause and MIT texts, GPL-3.0 (the application's own licence),
every other licence the list names that Debian ships in /usr/share/common-licenses, and the font
licence, whose text the copyright file of the first package naming it carries.

The output is deterministic (sorted, no dates) and written only when it changes. No network.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys

# Debian short licence names that differ from their SPDX identifiers (compared case-blind).
SPDX_NAMES = {
    "expat": "MIT", "mit": "MIT", "apache-2": "Apache-2.0", "apache-2.0": "Apache-2.0",
    "bsd-2-clause": "BSD-2-Clause", "bsd-3-clause": "BSD-3-Clause", "bsd-4-clause": "BSD-4-Clause",
    "zlib": "Zlib", "isc": "ISC", "curl": "curl", "x11": "X11", "openssl": "OpenSSL",
    "artistic": "Artistic-1.0", "artistic-1": "Artistic-1.0", "artistic-2": "Artistic-2.0",
    "artistic-2.0": "Artistic-2.0", "cc0": "CC0-1.0", "cc0-1.0": "CC0-1.0", "icu": "ICU",
    "mpl-1.1": "MPL-1.1", "mpl-2.0": "MPL-2.0", "bsl-1.0": "BSL-1.0", "unicode-dfs-2016":
    "Unicode-DFS-2016", "ftl": "FTL", "libpng": "Libpng", "libpng-2.0": "libpng-2.0",
    "public-domain": "public-domain", "pd": "public-domain",
    "bsd-2": "BSD-2-Clause", "bsd2": "BSD-2-Clause", "bsd-3": "BSD-3-Clause", "bsd3": "BSD-3-Clause", "python-2.0": "Python-2.0", "sgi-b-2.0": "SGI-B-2.0",
    "sil-1.1": "OFL-1.1", "ofl-1.1": "OFL-1.1",
}
# The GNU families: GPL-3 is GPL-3.0-only, GPL-3+ GPL-3.0-or-later.
GNU_FAMILY = re.compile(r"^(A?GPL|LGPL|GFDL)-(\d)(?:\.(\d))?(\+)?$", re.IGNORECASE)
OPERATORS = {"or": "OR", "and": "AND"}

# SPDX identifier prefix -> file in /usr/share/common-licenses, reference id and title.
COMMON_LICENSES = [
    ("Apache-2.0", "Apache-2.0", "apache-2.0", "Apache License 2.0"),
    ("GPL-1.0", "GPL-1", "gpl-1.0", "GNU General Public License v1.0"),
    ("GPL-2.0", "GPL-2", "gpl-2.0", "GNU General Public License v2.0"),
    ("GPL-3.0", "GPL-3", "gpl-3.0", "GNU General Public License v3.0"),
    ("LGPL-2.0", "LGPL-2", "lgpl-2.0", "GNU Library General Public License v2"),
    ("LGPL-2.1", "LGPL-2.1", "lgpl-2.1", "GNU Lesser General Public License v2.1"),
    ("LGPL-3.0", "LGPL-3", "lgpl-3.0", "GNU Lesser General Public License v3.0"),
    ("GFDL-1.2", "GFDL-1.2", "gfdl-1.2", "GNU Free Documentation License v1.2"),
    ("GFDL-1.3", "GFDL-1.3", "gfdl-1.3", "GNU Free Documentation License v1.3"),
    ("MPL-1.1", "MPL-1.1", "mpl-1.1", "Mozilla Public License 1.1"),
    ("MPL-2.0", "MPL-2.0", "mpl-2.0", "Mozilla Public License 2.0"),
    ("CC0-1.0", "CC0-1.0", "cc0-1.0", "Creative Commons Zero v1.0 Universal"),
    ("Artistic-1.0", "Artistic", "artistic-1.0", "Artistic License 1.0"),
]
# Texts the build carries itself: the published templates, placeholders kept.
OWN_TEXTS = [("BSD-3-Clause", "bsd-3-clause.txt", "bsd-3-clause", "BSD 3-Clause License"),
             ("MIT", "mit.txt", "mit", "MIT License")]
# Licences that neither Debian nor the build carries: SPDX identifier, reference id and title.
# The text is the stand-alone "License:" paragraph of a named package's copyright file.
COPYRIGHT_TEXTS = [("OFL-1.1", "ofl-1.1", "SIL Open Font License 1.1")]
FIRST_REFERENCES = ["apache-2.0", "bsd-3-clause", "mit", "gpl-3.0"]
USES = {"compiled in": "compiled", "run": "run", "loaded": "loaded", "data": "data"}
# What a component is to the programs, one sentence per use, after its own summary.
USE_SENTENCES = {
    "linked": "Linked by {programs}.", "compiled": "Compiled into the programs.",
    "run": "Run as a separate program.", "loaded": "Loaded at run time when installed.",
    "data": "Its data files are read at run time.",
}
# The name a row shows for a licence of one identifier: the title of its text where the list
# carries one, else its full name; a GNU licence reads "LGPL v2.1 or later".
OTHER_NAMES = {
    "BSD-2-Clause": "BSD 2-Clause License", "BSD-4-Clause": "BSD 4-Clause License",
    "Zlib": "zlib License", "ISC": "ISC License", "curl": "curl License", "X11": "X11 License",
    "BSL-1.0": "Boost Software License 1.0", "Artistic-2.0": "Artistic License 2.0",
    "Python-2.0": "Python License 2.0", "public-domain": "Public domain",
}
DISPLAY_NAMES = dict(
    [(spdx_id, title) for spdx_id, _, _, title in OWN_TEXTS]
    + [(spdx_id, title) for spdx_id, _, title in COPYRIGHT_TEXTS]
    + [(spdx_id, title) for spdx_id, _, _, title in COMMON_LICENSES
       if not GNU_FAMILY.match(spdx_id)]
    + list(OTHER_NAMES.items()))
SPDX_GNU = re.compile(r"^(A?GPL|LGPL|GFDL)-(\d\.\d)-(only|or-later)$")


class LicenseError(Exception):
    pass


def spdx_term(name):
    match = GNU_FAMILY.match(name)
    if match:
        family, major, minor, later = match.groups()
        return f"{family.upper()}-{major}.{minor or '0'}-{'or-later' if later else 'only'}"
    return SPDX_NAMES.get(name.lower(), name)


def display_name(expression):
    """What a row shows for an SPDX expression: the full name of a single licence; a compound
    expression as it is, since its operators carry its meaning."""
    if " " in expression:
        return expression
    gnu = SPDX_GNU.match(expression)
    if gnu:
        family, version, scope = gnu.groups()
        return f"{family} v{version} {'or later' if scope == 'or-later' else 'only'}"
    return DISPLAY_NAMES.get(expression, expression)


def spdx_expression(debian):
    """Turns a Debian licence short name or expression into SPDX form."""
    out, in_exception = [], False
    # A comma closes what comes before it: "A or B, and C" is (A OR B) AND C.
    for word in debian.replace(",", " , ").split():
        lower = word.lower()
        if word == ",":
            if any(w in ("OR", "AND") for w in out):
                out = ["(" + " ".join(out) + ")"]
            in_exception = False
        elif lower in OPERATORS:
            out.append(OPERATORS[lower])
            in_exception = False
        elif lower == "with":
            out += ["WITH", ""]
            in_exception = True
        elif in_exception:
            out[-1] = f"{out[-1]}-{word}" if out[-1] else word
        else:
            core = word.strip("()")
            head, tail = word[:len(word) - len(word.lstrip("("))], word[len(word.rstrip(")")):]
            out.append(head + spdx_term(core) + tail)
    return " ".join(out)


def licence_ids(expression):
    """The licence identifiers an SPDX expression names (exceptions left out)."""
    ids, skip = [], False
    for word in expression.split():
        if word in ("OR", "AND"):
            skip = False
        elif word == "WITH":
            skip = True
        elif not skip:
            ids.append(word.strip("()"))
    return ids


def paragraphs(text):
    """The paragraphs of a Debian control-style file, each a dict of lower-case field names."""
    result, current, field = [], {}, None
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if not line.strip():
            if current:
                result.append(current)
            current, field = {}, None
        elif line[0] in " \t":
            if field is None:
                raise LicenseError("continuation line outside a field")
            current[field] += "\n" + line.strip()
        elif ":" in line:
            name, value = line.split(":", 1)
            field = name.strip().lower()
            current[field] = value.strip()
        else:
            raise LicenseError(f"not a field line: {line[:60]!r}")
    if current:
        result.append(current)
    return result


def copyright_licence(text):
    """The SPDX licence of the "Files: *" paragraph of a machine-readable copyright file, or
    None when the file is not machine-readable or has no such paragraph."""
    if not re.match(r"\s*Format:\s*\S*(copyright-format|dep5)", text, re.IGNORECASE):
        return None
    try:
        paras = paragraphs(text)
    except LicenseError:
        return None
    for para in paras[1:]:
        if "*" in para.get("files", "").split() and para.get("license", "").strip():
            short = para["license"].split("\n", 1)[0].strip()
            if short:
                return spdx_expression(short)
    return None


def sentence(summary, package):
    """Debian's one-line summary of `package` as a sentence: ended by a full stop, and begun with
    a capital unless its first word is a name (the package's own, or one with a digit or a
    capital inside, such as "libfoo" or "x264")."""
    text = summary.strip()
    if not text:
        return text
    first = re.split(r"[\s:,]", text, maxsplit=1)[0]
    named = (len(first) >= 3 and package.lower().startswith(first.lower())) or any(
        c.isdigit() or c.isupper() for c in first[1:])
    if not named:
        text = text[0].upper() + text[1:]
    if not text.endswith((".", "!", "?")):
        text += "."
    return text


def row_summary(package, summary, uses, programs):
    """The text a row shows: the package's summary, then what it is to the programs."""
    told = [USE_SENTENCES[use].format(programs=", ".join(programs))
            for use in sorted(uses) if use in USE_SENTENCES]
    return " ".join([sentence(summary, package)] + told)


def marked_packages(deps_text):
    """Packages that deps.txt marks "# licences: <use>", in file order, with their use."""
    marked = []
    for line in deps_text.splitlines():
        package, _, comment = line.partition("#")
        package = package.strip()
        match = re.match(r"\s*licences:\s*(.+?)\s*$", comment)
        if not package or not match:
            continue
        use = USES.get(match.group(1).lower())
        if use is None:
            raise LicenseError(f"deps.txt: unknown licences use {match.group(1)!r} for {package}")
        marked.append((package, use))
    return marked


def read_overrides(text):
    overrides = {}
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) < 2 or not fields[0].strip() or not fields[1].strip():
            raise LicenseError(f"overrides line {number}: expected package<TAB>licence<TAB>reason")
        overrides[fields[0].strip()] = fields[1].strip()
    return overrides


def package_licence(package, doc_root, overrides):
    path = os.path.join(doc_root, package, "copyright")
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
    except OSError:
        text = None
    licence = copyright_licence(text) if text is not None else None
    if licence and package in overrides:
        # An override of a machine-readable file keeps its licence and adds to it.
        wider = overrides[package]
        if set(licence_ids(wider)) > set(licence_ids(licence)):
            return wider
        raise LicenseError(f"{package}: {path} is machine-readable ({licence}); remove its "
                           "override or make it add to that licence")
    if licence:
        return licence
    if package in overrides:
        return overrides[package]
    what = "missing" if text is None else "not machine-readable (no Files: * licence)"
    raise LicenseError(f"{package}: {path} is {what} and the override table has no row for it")


def stand_alone_licence_text(text, spdx_id):
    """The text of the stand-alone "License:" paragraph of a copyright file whose short name is
    `spdx_id` in SPDX form, its "." lines blank; None when the file has none."""
    try:
        paras = paragraphs(text)
    except LicenseError:
        return None
    for para in paras[1:]:
        short, _, body = para.get("license", "").partition("\n")
        if "files" not in para and body and spdx_expression(short.strip()) == spdx_id:
            lines = ["" if line == "." else line for line in body.split("\n")]
            return "\n".join(lines) + "\n"
    return None


def run(argv):
    return subprocess.run(argv, capture_output=True, text=True, check=False,
                          env=dict(os.environ, LC_ALL="C"))


def needed(path):
    result = run(["readelf", "-d", "-W", path])
    if result.returncode != 0:
        raise LicenseError(f"readelf -d {path}: {result.stderr.strip()}")
    names = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", result.stdout)
    runpath = re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[([^\]]+)\]",
                         result.stdout)
    origin = os.path.dirname(os.path.abspath(path))
    dirs = [d.replace("$ORIGIN", origin) for entry in runpath for d in entry.split(":")]
    return names, dirs


def library_dirs():
    """The loader's default directories: ld.so.conf's, then the multiarch and plain ones."""
    dirs = []
    result = run(["/sbin/ldconfig", "-p"]) if os.path.exists("/sbin/ldconfig") else None
    if result and result.returncode == 0:
        for match in re.finditer(r"=> (\S+)", result.stdout):
            directory = os.path.dirname(match.group(1))
            if directory not in dirs:
                dirs.append(directory)
    for directory in ("/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib", "/usr/lib"):
        if directory not in dirs:
            dirs.append(directory)
    return dirs


def resolve(soname, search):
    for directory in search:
        candidate = os.path.join(directory, soname)
        if os.path.exists(candidate):
            return candidate
    raise LicenseError(f"cannot find {soname} in {':'.join(search)}")


def spellings(path):
    """A library's path as dpkg may have recorded it: /lib and /usr/lib are one on Debian 12."""
    forms = []
    for form in (path, os.path.realpath(path)):
        swapped = form[len("/usr"):] if form.startswith("/usr/lib/") else (
            "/usr" + form if form.startswith("/lib/") else form)
        for candidate in (form, swapped):
            if candidate not in forms:
                forms.append(candidate)
    return forms


def owners(paths):
    """Debian package owning each path, trying every spelling; unowned paths fail."""
    forms = sorted({form for path in paths for form in spellings(path)})
    result = run(["dpkg-query", "-S"] + forms) if forms else None
    owned = {}
    for line in (result.stdout.splitlines() if result else []):
        packages, sep, path = line.partition(": ")
        if sep and not line.startswith("diversion "):
            owned[path.strip()] = packages.split(",")[0].strip().split(":")[0]
    found = {}
    for path in paths:
        package = next((owned[f] for f in spellings(path) if f in owned), None)
        if package is None:
            raise LicenseError(f"no Debian package owns {path}")
        found[path] = package
    return found


def summaries(packages):
    result = run(["dpkg-query", "-W", "-f", "${Package}\t${binary:Summary}\n"] + sorted(packages))
    known = {}
    for line in result.stdout.splitlines():
        name, _, summary = line.partition("\t")
        known[name.split(":")[0]] = summary.strip()
    missing = sorted(set(packages) - set(known))
    if missing:
        raise LicenseError("not installed: " + ", ".join(missing))
    return known


def linked_libraries(programs, builtin_dirs):
    """(program, library path) for every library a program names and those libraries name."""
    links = []
    for name, path in programs:
        names, runpath = needed(path)
        search = runpath + builtin_dirs
        for soname in names:
            library = resolve(soname, search)
            links.append((name, library))
            for inner in needed(library)[0]:
                links.append((name, resolve(inner, builtin_dirs)))
    return links


def collect(programs, deps_text, overrides, doc_root, common_root, own_texts_dir,
            libraries=library_dirs):
    """The licences list as one JSON-ready dict."""
    links = linked_libraries(programs, libraries() if programs else [])
    owner = owners(sorted({library for _, library in links}))
    rows = collections.defaultdict(lambda: {"programs": set(), "files": set(), "uses": set()})
    for program, library in links:
        row = rows[owner[library]]
        row["programs"].add(program)
        row["files"].add(os.path.basename(library))
        row["uses"].add("linked")
    for package, use in marked_packages(deps_text):
        rows[package]["uses"].add(use)
    known = summaries(rows.keys()) if rows else {}
    components, problems = [], []
    for package in sorted(rows):
        row = rows[package]
        try:
            licence = package_licence(package, doc_root, overrides)
        except LicenseError as error:
            problems.append(str(error))
            continue
        components.append({
            "id": package, "name": package,
            "summary": row_summary(package, known[package], row["uses"], sorted(row["programs"])),
            "license": licence,
            "licenseName": display_name(licence), "uses": sorted(row["uses"]), "programs": sorted(row["programs"]),
            "files": sorted(row["files"])})
    if problems:
        raise LicenseError("\n  ".join(["copyright licences unknown:"] + problems))
    return {"components": components,
            "references": references(components, common_root, own_texts_dir, doc_root)}


def copyright_texts(components, doc_root):
    """(reference id, title, text) of each licence of COPYRIGHT_TEXTS a component names, from
    the copyright file of the first such component."""
    found = []
    for spdx_id, ref_id, title in COPYRIGHT_TEXTS:
        naming = [c["id"] for c in components if spdx_id in licence_ids(c["license"])]
        if not naming:
            continue
        path = os.path.join(doc_root, naming[0], "copyright")
        with open(path, encoding="utf-8", errors="replace") as source:
            text = stand_alone_licence_text(source.read(), spdx_id)
        if text is None:
            raise LicenseError(f"{path} holds no stand-alone {spdx_id} licence text")
        found.append((ref_id, title, text))
    return found


def references(components, common_root, own_texts_dir, doc_root):
    wanted = set(FIRST_REFERENCES)
    for component in components:
        for licence in licence_ids(component["license"]):
            for prefix, _, ref_id, _ in COMMON_LICENSES:
                if licence == prefix or licence.startswith(prefix + "-"):
                    wanted.add(ref_id)
    files = []
    for prefix, file_name, ref_id, title in COMMON_LICENSES:
        if ref_id in wanted:
            files.append((ref_id, title, os.path.join(common_root, file_name)))
    for prefix, file_name, ref_id, title in OWN_TEXTS:
        files.append((ref_id, title, os.path.join(own_texts_dir, file_name)))
    texts = copyright_texts(components, doc_root)
    for ref_id, title, path in files:
        try:
            with open(path, encoding="utf-8") as source:
                texts.append((ref_id, title, source.read()))
        except OSError as error:
            raise LicenseError(f"licence text {path}: {error.strerror}")
    order = {ref_id: index for index, ref_id in enumerate(FIRST_REFERENCES)}
    texts.sort(key=lambda t: (order.get(t[0], len(order)), t[0]))
    return [{"id": ref_id, "title": title, "text": text} for ref_id, title, text in texts]


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as current:
            if current.read() == text:
                return
    except OSError:
        pass
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("--deps", required=True)
    parser.add_argument("--overrides", required=True)
    parser.add_argument("--texts", required=True, help="folder of bsd-3-clause.txt and mit.txt")
    parser.add_argument("--doc-root", default="/usr/share/doc")
    parser.add_argument("--common-licenses", default="/usr/share/common-licenses")
    parser.add_argument("--output", required=True)
    args = parser.parse_args(argv)
    try:
        programs = []
        for entry in args.program:
            name, sep, path = entry.partition("=")
            if not sep:
                raise LicenseError(f"--program {entry!r}: expected NAME=PATH")
            programs.append((name, path))
        with open(args.deps, encoding="utf-8") as deps, \
                open(args.overrides, encoding="utf-8") as table:
            listing = collect(programs, deps.read(), read_overrides(table.read()), args.doc_root,
                              args.common_licenses, args.texts)
    except (LicenseError, OSError) as error:
        print(f"make_licenses: {error}", file=sys.stderr)
        return 1
    write_if_changed(args.output, json.dumps(listing, indent=1, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
