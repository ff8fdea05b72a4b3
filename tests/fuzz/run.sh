#!/usr/bin/env bash
# Builds the fuzzers with Clang in build-fuzz, replays every input that once
# broke them, then fuzzes each for its share of the time: the option
# descriptor conversion, the recognition helper's answers, the layering
# helper's answers, the text layer of a PDF page, and the JBIG2 coder read
# back by its decoder. Exits non-zero on a crash.
#   tests/fuzz/run.sh [seconds]      default 60, shared between the fuzzers
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
build=${KORVI_FUZZ_BUILD:-build-fuzz}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVI_FUZZ=ON -DKORVI_BENCH=OFF >/dev/null
cmake --build "$build" --target option_model_fuzz recognition_answer_fuzz layering_answer_fuzz pdf_text_layer_fuzz \
  jbig2_fuzz
share=$(( seconds / 5 > 0 ? seconds / 5 : 1 ))

shopt -s nullglob
mkdir -p "$build/fuzz-artifacts"

# fuzz <name> <seed corpus> [regressions...]
fuzz() {
  local name=$1 seeds=$2
  shift 2
  local fuzzer=$build/tests/$name
  if [ $# -gt 0 ]; then
    "$fuzzer" -timeout=5 "$@"
  fi
  # New inputs go to a working corpus in the build tree; the seeds stay as they are.
  mkdir -p "$build/fuzz-corpus-$name"
  "$fuzzer" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$build/fuzz-corpus-$name" "$seeds"
}

fuzz option_model_fuzz tests/fuzz/corpus tests/fuzz/regressions/*
fuzz recognition_answer_fuzz tests/fuzz/recognition-answer-corpus
fuzz layering_answer_fuzz tests/fuzz/layering-answer-corpus tests/fuzz/layering-answer-corpus/*
fuzz pdf_text_layer_fuzz tests/fuzz/pdf_text_layer_corpus tests/fuzz/pdf_text_layer_corpus/*
fuzz jbig2_fuzz tests/fuzz/jbig2-corpus tests/fuzz/jbig2-corpus/*
