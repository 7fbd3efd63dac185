#!/usr/bin/env bash
# Installs what is missing, builds, then renders the bundled sample images through every
# plug-in that was built, one PNG per image and plug-in, into out/<image>/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

export EGL_PLATFORM=surfaceless

# Settings that show each effect clearly, one argument a line; a plug-in not named here
# renders with its defaults.
settings() {
  case "$1" in
    KXGamma)            printf '%s\n' --set "Gamma Value=2.2" ;;
    KXGaussianBlur)     printf '%s\n' --set "Blur Scale=8" ;;
    KXLookUpImage)      printf '%s\n' --layer "Look Up Layer=samples/lut_8x8_512.png" --set "Intensity=100" ;;
    KXHueAndSaturation) printf '%s\n' --set "Hue Value=90" --set "Saturation=0.6" ;;
    KXContrast)         printf '%s\n' --set "Contrast Value=1.5" --set "Brightness Value=10" ;;
    KXVignette)         printf '%s\n' --set "Start=20" --set "End=70" ;;
    KXBilateralBlur)    printf '%s\n' --set "Blur Scale=8" ;;
    KXChannelShift)     printf '%s\n' --set "Shift Distance=12" --set "Shift Angle=30" ;;
    KXSuperGlitch)      printf '%s\n' --set "Glitch Type=Bad TV" --time 1.5 ;;
  esac
}

# The four pictures; the two look-up tables are only layers.
inputs=(samples/card_640x360.png samples/soft_alpha_320x180.png samples/deep_320x180.png samples/detail_160x90.png)
shopt -s nullglob
plugins=(build/plugins/*.aex)
if [ ${#plugins[@]} -eq 0 ]; then
  echo "no plug-ins were built" >&2
  exit 1
fi
for input in "${inputs[@]}"; do
  folder="out/$(basename "$input" .png)"
  mkdir -p "$folder"
  depth=8
  [[ $input == *deep* ]] && depth=16   # 16-bit gradients stay 16-bit where the plug-in allows

  for plugin in "${plugins[@]}"; do
    name=$(basename "$plugin" .aex)
    mapfile -t args < <(settings "$name")
    ./build/kxhost render "$plugin" "$input" "$folder/$name.png" --depth "$depth" "${args[@]}"
  done
done
echo "rendered ${#inputs[@]} sample image(s) through ${#plugins[@]} plug-in(s) into out/<sample>/<plug-in>.png"
