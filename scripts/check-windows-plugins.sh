#!/usr/bin/env bash
# Checks the Windows plug-ins against the Linux ones, from their files alone:
#   scripts/check-windows-plugins.sh [LINUX_PLUGIN_DIR] [WINDOWS_PLUGIN_DIR]
# (defaults build/plugins and build-windows/plugins). For each of the nine plug-ins:
# - the DLL exports one function, EntryPointFunc;
# - it imports only Windows' own DLLs (OPENGL32, USER32, GDI32, KERNEL32 and msvcrt);
# - it holds one resource, of the named type "PIPL", id 16000, language 1033, and its bytes
#   are those of the Linux plug-in's ".pipl" section;
# - it has no ".pipl" section of its own.
# Prints one line per plug-in and exits non-zero when any check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

linux_dir=${1:-build/plugins}
windows_dir=${2:-build-windows/plugins}
objdump=x86_64-w64-mingw32-objdump
pe_objcopy=x86_64-w64-mingw32-objcopy

plugins=(GaussianBlur LookUpImage HueAndSaturation Contrast Vignette Gamma BilateralBlur ChannelShift SuperGlitch)
allowed_imports="gdi32.dll kernel32.dll msvcrt.dll opengl32.dll user32.dll"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL KX$1: $2"
  failures=$((failures + 1))
}

for name in "${plugins[@]}"; do
  elf="$linux_dir/KX$name.aex"
  dll="$windows_dir/KX$name.aex"
  if [ ! -f "$elf" ] || [ ! -f "$dll" ]; then
    fail "$name" "missing $elf or $dll"
    continue
  fi
  headers="$scratch/$name.txt"
  "$objdump" -p "$dll" >"$headers"

  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$headers" | sed -n 's/^\s*\[ *[0-9]*\] //p' | tr '\n' ' ')
  [ "$exports" = "EntryPointFunc " ] || { fail "$name" "exports '${exports}', not only EntryPointFunc"; continue; }

  imports=$(sed -n 's/^\s*DLL Name: //p' "$headers" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  for dll_name in $imports; do
    case " $allowed_imports " in
      *" $dll_name "*) ;;
      *) fail "$name" "imports $dll_name"; continue 2 ;;
    esac
  done

  # The resource tree must be exactly: type name PIPL -> id 0x3e80 (16000) -> language 0x409 (1033) -> one leaf.
  tree=$(sed -n '/Resource Directory section:/,/String table starts/p' "$headers")
  [ "$(grep -c 'Entry:' <<<"$tree")" = 3 ] || { fail "$name" "resource tree is not one PIPL resource"; continue; }
  grep -q 'Entry: name: .*: PIPL, ' <<<"$tree" || { fail "$name" "no resource type named PIPL"; continue; }
  grep -q 'Entry: ID: 0x003e80,' <<<"$tree" || { fail "$name" "resource id is not 16000"; continue; }
  grep -q 'Entry: ID: 0x000409,' <<<"$tree" || { fail "$name" "resource language is not 1033"; continue; }
  leaf=$(sed -n 's/.*Leaf: Addr: \(0x[0-9a-f]*\), Size: \(0x[0-9a-f]*\),.*/\1 \2/p' <<<"$tree")
  section_rva=$(sed -n 's/^Entry 2 \([0-9a-f]*\) [0-9a-f]* Resource Directory.*/0x\1/p' "$headers")
  read -r leaf_rva leaf_size <<<"$leaf"
  "$pe_objcopy" -O binary --only-section=.rsrc "$dll" "$scratch/$name.rsrc"
  tail -c +$((leaf_rva - section_rva + 1)) "$scratch/$name.rsrc" | head -c $((leaf_size)) >"$scratch/$name.resource"

  objcopy -O binary --only-section=.pipl "$elf" "$scratch/$name.section"
  section_size=$(stat -c %s "$scratch/$name.section")
  [ "$section_size" -gt 0 ] || { fail "$name" "the Linux plug-in has no .pipl section"; continue; }
  cmp -s "$scratch/$name.resource" "$scratch/$name.section" ||
    { fail "$name" "PIPL resource ($((leaf_size)) bytes) differs from the ELF .pipl section ($section_size bytes)"; continue; }

  if "$objdump" -h "$dll" | grep -q ' \.pipl '; then
    fail "$name" "the DLL keeps a .pipl section"
    continue
  fi
  echo "ok   KX$name: exports EntryPointFunc; imports ${imports% }; PIPL 16000/1033, $section_size bytes = ELF .pipl"
done

[ "$failures" -eq 0 ] || { echo "$failures plug-in(s) failed"; exit 1; }
