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

echo "== plain build =="
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build =="
run build-asan -DCMAKE_BUILD_TYPE=Debug -DKX_SANITIZE=ON
echo "== windows build =="
JOBS=$jobs bash scripts/test-windows.sh build
