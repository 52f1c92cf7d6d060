// foreign_signature.h - for the imports of formats without a header of their own: whether the input
// starts with another format's unmistakable signature (a compound file, a WordPerfect prefix, RTF,
// a zip archive, PDF, Ami Pro, a Word or Write ident), which such an import refuses rather than
// read as text.
#pragma once

// Reads the first bytes through the small_input_kit (bound and initialised) and steps back to the
// start of the input, its read status as before; returns what the input looks like ("a PDF
// document") or null when it carries no such signature.
const char* foreign_signature(void);
