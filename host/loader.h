// loader.h - finds a filter library by deliverable name and returns its entry point.
#pragma once
#include <string>

#include "conv.h"

// The entry point (XlatDrvrInitFr for an import filter, XlatDrvrInitTo for an export filter) of
// the library named for the deliverable in folder; null with *error set when it is missing.
DriverEntry load_filter_entry(const std::string& folder, const std::string& name, bool import,
                              std::string* error);
