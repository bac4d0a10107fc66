#!/usr/bin/env bash
# Bounded fuzzing run of the configuration compiler: builds the libFuzzer target with clang in
# build-fuzz/ and runs it for about 60 seconds (FUZZ_SECONDS). Exits non-zero on a crash, a
# sanitizer report or a timeout of a single input.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$here/build-fuzz"

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON -DVX_BENCH=OFF \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target vxcustomizer_fuzz -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
# Seeds: the shipped configuration for the launcher's machine (first byte 3), and a few fragments.
{ printf '\003'; cat "$here/vx.cfg"; } >"$corpus/shipped"
printf '\000[98]\nX_sort = h1F\n![98]\nK_BS = X_swid[1] = 5 ^A\nA_main = {\nF1,EW,x %%C\n}\n' >"$corpus/small"
printf '\004F_main = %%R_CYA%% a %%_CYA\nX_view4 = c,tar.gz\nE_ret = {\n,,%%v\n}\n' >"$corpus/labels"

cd "$build"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/customizer/fuzz/vxcustomizer_fuzz" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
    -print_final_stats=1 "$corpus"
