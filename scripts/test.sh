#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test three times: a plain build, one
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows build cross-compiled
# with MinGW-w64 and run under Wine (scripts/test-windows.sh), whose DLLs and frames are
# compared with the plain build's.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=${JOBS:-$(nproc)}
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

stage() {
  local name=$1; shift
  echo "== $name =="
  local started=$SECONDS
  "$@"
  echo "== $name: $((SECONDS - started)) s =="
}

stage "plain build" run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "sanitizer build" run build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
stage "windows build" env JOBS="$jobs" bash scripts/test-windows.sh build
