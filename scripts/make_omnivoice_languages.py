#!/usr/bin/env python3
"""Writes the OmniVoice language catalogue from Debian's iso-codes data (run once, output checked in).

One row per living or constructed language: the ISO 639-1 code where one exists, else the
639-3 code; the English name; the 639-3 code; the training hours, left empty.
Usage: make_omnivoice_languages.py > engine/assets/omnivoice/lang_id_name_map.tsv
"""
import json
import sys

SOURCE = "/usr/share/iso-codes/json/iso_639-3.json"

with open(SOURCE, encoding="utf-8") as source:
    languages = json.load(source)["639-3"]
for language in languages:
    if language["scope"] in ("I", "M") and language["type"] in ("L", "C"):
        code = language.get("alpha_2", language["alpha_3"])
        sys.stdout.write(f"{code}\t{language['name']}\t{language['alpha_3']}\t\n")
