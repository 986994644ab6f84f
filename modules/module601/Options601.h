#pragma once

#include <string>

// What the init string of module 601 sets. Token names are compared
// ignoring case; when a thing is set twice, the last token wins.
struct Options601 {
    int debug_level = 0;                         // "debug"/"debug1" 1, "debug2" 2, "debug3" 3
    std::string serial;                          // "serial=..."; empty: any device
    std::string manufacturer = "VorlandQuistek"; // "manufacturer=..."; empty: any manufacturer
    bool report_register_writes = false;         // "prrsets"
};

// Never fails: tokens nobody knows are ignored.
Options601 parse_options601(const char* init);
