# Writes OUTPUT: a header line, then the engine's OmniVoice language table SOURCE unchanged.
file(READ ${SOURCE} rows)
file(WRITE ${OUTPUT}.tmp "language_id\tlanguage_name\tiso_639_3\ttrain_data_duration_hours\n${rows}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
