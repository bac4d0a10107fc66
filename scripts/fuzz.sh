#!/usr/bin/env bash
# Bounded fuzzing run: builds every libFuzzer target (the *_fuzz targets, configured with
# -DVX_FUZZ=ON and clang) in build-fuzz/ and runs each for about 60 seconds (FUZZ_SECONDS).
# Exits non-zero on a crash, a sanitizer report or a timeout of a single input.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build="$here/build-fuzz"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON -DVX_BENCH=OFF \
      -DCMAKE_CXX_COMPILER=clang++ >/dev/null
mapfile -t targets < <(cmake --build "$build" --target help | grep -oE '[A-Za-z0-9_]+_fuzz\b' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no fuzz targets configured" >&2
    exit 1
fi
cmake --build "$build" --target "${targets[@]}" -j"$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Seeds for the configuration compiler: the shipped configuration for the launcher's machine
# (first byte 3), and a few fragments.
mkdir -p "$work/vxcustomizer_fuzz"
{ printf '\003'; cat "$here/vx.cfg"; } >"$work/vxcustomizer_fuzz/shipped"
printf '\000[98]\nX_sort = h1F\n![98]\nK_BS = X_swid[1] = 5 ^A\nA_main = {\nF1,EW,x %%C\n}\n' \
    >"$work/vxcustomizer_fuzz/small"
printf '\004F_main = %%R_CYA%% a %%_CYA\nX_view4 = c,tar.gz\nE_ret = {\n,,%%v\n}\n' >"$work/vxcustomizer_fuzz/labels"

cd "$build"
for t in "${targets[@]}"; do
    exe=$(find "$build" -type f -name "$t" -perm -u+x | head -n 1)
    mkdir -p "$work/$t"
    echo "== $t for ${seconds}s"
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$exe" -max_total_time="$seconds" -timeout=10 -max_len=8192 -print_final_stats=1 "$work/$t"
done
