// test_support.h - helpers shared by the tests: scratch folders, whole-file reads and writes,
// and conversions through the engine with the test build's filters.
#pragma once
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "engine.h"

// A fresh folder under the system's temporary folder, for one test.
std::string scratch_dir(const std::string& name);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The bytes of a list of byte values, and bytes as two hex digits each with a blank between.
std::string bytes(std::initializer_list<int> list);
std::string hex(const std::string& s);
// The trace lines the kits give for text: runs of at most 2048 bytes, each '-' a breakable hyphen
// of its own; appended to lines.
void add_text_run_lines(std::vector<std::string>& lines, const std::string& text);

// A request with the test build's filter folder, a fixed date and the upper-half status noise on.
ConversionRequest test_request(const std::string& from, const std::string& to, const std::string& input,
                               const std::string& output);

// The words of a reader's text with their counts: split at white space, the punctuation around each
// taken off; a token without a letter, a digit or a non-ASCII letter is none.
std::map<std::string, int> word_counts(const std::string& text);
// The share of ref's words (with their counts) that got has; the words short are added to *missing.
double word_count_share(const std::map<std::string, int>& ref, const std::map<std::string, int>& got, std::string* missing);

// Runs a command through the shell; returns its exit status and its standard output.
int run_command(const std::string& command, std::string* out = nullptr);
