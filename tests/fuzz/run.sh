#!/usr/bin/env bash
# Builds the option descriptor and recognition answer fuzzers with Clang in
# build-fuzz, replays every input that once broke the first, then fuzzes each
# for a while. Exits non-zero on a crash.
#   tests/fuzz/run.sh [seconds]      default 60
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=${KORVI_FUZZ_BUILD:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVI_FUZZ=ON -DKORVI_BENCH=OFF >/dev/null
cmake --build "$build" --target option_model_fuzz recognition_answer_fuzz
fuzzer=$build/tests/option_model_fuzz

shopt -s nullglob
regressions=(tests/fuzz/regressions/*)
if [ ${#regressions[@]} -gt 0 ]; then
  "$fuzzer" -timeout=5 "${regressions[@]}"
fi

# New inputs go to a working corpus in the build tree; the seeds stay as they are.
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/fuzz-artifacts/" "$build/fuzz-corpus" tests/fuzz/corpus

# The recognition helper's answers, for the same while, from seeds of their own.
mkdir -p "$build/recognition-answer-corpus"
"$build/tests/recognition_answer_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$build/fuzz-artifacts/" "$build/recognition-answer-corpus" tests/fuzz/recognition-answer-corpus
