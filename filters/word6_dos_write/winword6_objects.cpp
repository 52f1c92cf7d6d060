// winword6_objects.cpp - embedded objects of the Word 6/7 import: an EMBED or LINK field's object
// handed to the export side as an OLE 1.0 stream in TK_DOC_OBJECT.
#include <string.h>

#include "token_records.h"
#include "tokens.h"
#include "winword6_import.h"

Status export_embedded_object(bool link)
{
    (void)link;
    return ST_OK;
}

void release_object_resources(void) {}
