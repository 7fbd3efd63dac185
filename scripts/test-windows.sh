#!/usr/bin/env bash
# The Windows build and its checks, after the Linux build LINUX_BUILD (default build):
#   scripts/test-windows.sh [LINUX_BUILD]
# 1. cross-builds build-windows/ with MinGW-w64 (the nine DLLs in build-windows/plugins/);
# 2. checks each DLL's exports, imports and PIPL resource against the Linux plug-in;
# 3. under one X server and one wineserver: runs every Windows test binary once (ctest), and
#    renders the sample pictures through the nine DLLs in every depth each declares;
# 4. compares those frames byte for byte with the same frames rendered by the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_build=${1:-build}
windows_build=build-windows
jobs=${JOBS:-$(nproc)}

# glbinding's archive is looked for beside the checkout (../shared/vendor) unless
# KX_GLBINDING_ARCHIVE names it.
cmake -S . -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/MinGW-w64.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KX_GLBINDING_ARCHIVE:+"-DKX_GLBINDING_ARCHIVE=$KX_GLBINDING_ARCHIVE"} >/dev/null
cmake --build "$windows_build" -j "$jobs"

bash scripts/check-windows-plugins.sh "$linux_build/plugins" "$windows_build/plugins"

# The same inputs for both systems, rendered on Linux first.
frames="$windows_build/frames-check"
rm -rf "$frames"
mkdir -p "$frames"
(
  export EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 MESA_LOADER_DRIVER_OVERRIDE=llvmpipe
  "$linux_build/kx_sample_inputs" samples "$frames/inputs"
  "$linux_build/kx_sample_frames" "$linux_build/plugins" "$frames/inputs" "$frames/linux" | grep -v '^OpenGL\|^$'
)

wine_dir=/usr/lib/wine
export WINEPREFIX="$PWD/$windows_build/wineprefix" WINEDEBUG=-all LIBGL_ALWAYS_SOFTWARE=1
export KX_WINE="$wine_dir/wine64" KX_WINESERVER="$wine_dir/wineserver" KX_WINDOWS_BUILD="$windows_build" KX_JOBS="$jobs"
# The prefix is made once, in a Wine session of its own that ends before the run (about 10 s);
# a prefix left half made by an interrupted start is made again.
if [ ! -d "$WINEPREFIX/drive_c/windows/system32" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  started=$SECONDS
  xvfb-run -a bash -c '"$KX_WINE" wineboot --init </dev/null >/dev/null 2>&1; "$KX_WINESERVER" -w'
  echo "Wine prefix made: $((SECONDS - started)) s"
fi
# One X server for everything Wine runs, and one persistent wineserver, so that the prefix and
# Wine's desktop process start once; the first start creates the prefix.
xvfb-run -a bash -c '
  set -euo pipefail
  "$KX_WINESERVER" -k 2>/dev/null || true  # a server left from another display
  "$KX_WINESERVER" -p
  trap "\"\$KX_WINESERVER\" -k || true" EXIT
  cd "$KX_WINDOWS_BUILD"
  # The frames first, alone: Wine starts its services and desktop for the first program, and
  # they keep that program'"'"'s output open, so it goes to a file rather than to a pipe or ctest.
  started=$(date +%s)
  status=0
  "$KX_WINE" ./kx_sample_frames.exe plugins frames-check/inputs frames-check/windows \
    >frames-check/windows.log 2>&1 </dev/null || status=$?
  grep -av "^OpenGL\|^\s*$" frames-check/windows.log || true
  echo "Windows frames under Wine: $(( $(date +%s) - started )) s"
  [ "$status" -eq 0 ]
  started=$(date +%s)
  # A binary that fails is run once more, and the failure is still printed: in about one
  # full run in six, Mesa under Wine has been seen to abort a multi-threaded suite with
  # "free(): invalid pointer" (not reproduced in 68 runs of that suite alone; cause not yet
  # found), and an aborted Wine process hangs until its timeout.
  ctest --output-on-failure -j "$KX_JOBS" --repeat until-pass:2
  echo "Windows tests under Wine: $(( $(date +%s) - started )) s"
'

compared=0
differing=0
for linux_frame in "$frames"/linux/*.world; do
  name=$(basename "$linux_frame")
  compared=$((compared + 1))
  if ! cmp -s "$linux_frame" "$frames/windows/$name"; then
    echo "differs: $name"
    differing=$((differing + 1))
  fi
done
windows_count=$(find "$frames/windows" -name '*.world' | wc -l)
echo "$compared frame(s) compared, $differing differ, $windows_count rendered on Windows"
[ "$compared" -gt 0 ] && [ "$differing" -eq 0 ] && [ "$windows_count" -eq "$compared" ]
