// jwp_multifile_names.cpp - names of the companion files that sit beside a document: its extension
// replaced, or one appended to a name that has none.
#include "jwp_multifile_format.h"

#include <string.h>

bool jwp_companion_name(char* out, unsigned size, const char* path, const char* ext)
{
    size_t n = path ? strlen(path) : 0;
    size_t stem = n;
    for (size_t i = n; i > 0; i--) {
        char c = path[i - 1];
        if (c == '/' || c == '\\' || c == ':') break;
        if (c == '.') {
            stem = i - 1;
            break;
        }
    }
    size_t e = strlen(ext);
    if (n == 0 || stem + 1 + e + 1 > size) return false;
    memcpy(out, path, stem);
    out[stem] = '.';
    memcpy(out + stem + 1, ext, e + 1);
    return true;
}
