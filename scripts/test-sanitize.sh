#!/bin/sh
# test-sanitize.sh - runs the test suite of a sanitizer build (make test-sanitize configures one).
#   scripts/test-sanitize.sh BUILD [JOBS]
# Any ASan, UBSan or LeakSanitizer report fails its test. The native build runs LeakSanitizer; the
# engine's own count of unreleased blocks and streams checks the filters besides.
set -e
build="${1:?usage: $0 BUILD [JOBS]}"
jobs="${2:-2}"
leaks=$(scripts/lsan-works.sh)
export ASAN_OPTIONS="detect_leaks=$leaks:abort_on_error=0:halt_on_error=1:quarantine_size_mb=32:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
echo "test-sanitize: ASan and UBSan on, LeakSanitizer $( [ "$leaks" = 1 ] && echo on || echo off)"
cd "$build"
ctest --output-on-failure -j"$jobs"
