// foreign_signature.h - for the imports of formats without a header of their own: whether the input
// starts with another format's unmistakable signature (a compound file, a WordPerfect prefix, RTF,
// a zip archive, PDF, Ami Pro, a Word or Write ident), which such an import refuses rather than
// read as text.
#pragma once
#include "conv.h"

// Reads the first bytes through the small_input_kit (bound and initialised) and steps back to the
// start of the input, its read status as before; returns what the input looks like ("a PDF
// document") or null when it carries no such signature.
const char* foreign_signature(void);

// The refusal of a file whose header is not the format's, in words: "the file is empty", what
// another format's file looks like, else why. Reads the signature from the start of the input
// whatever ended the header's reading; returns ST_BAD_FORMAT.
Status refuse_header(ConvControl* cc, const char* why);
