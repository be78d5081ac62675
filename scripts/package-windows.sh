#!/usr/bin/env bash
# The Windows zip: vexlor.exe (batch mode) and vexlor-cli.exe, cross-compiled with
# mingw-w64 and statically linked, with CHIPDEF.INI, the kernels, the samples and the
# help pages, laid out as a portable program directory: unpacked anywhere, the programs
# find their data beside themselves and keep their settings there.
#   ./scripts/package-windows.sh        -> build-windows/package/vexlor-VERSION-windows-x64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh windows
win_build=${WINDOWS_BUILD_DIR:-build-windows}
if [ ! -f "$win_build/build.ninja" ]; then
  cmake -S . -B "$win_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DVEXLOR_GUI=OFF -DVEXLOR_WERROR=ON >/dev/null
fi
cmake --build "$win_build" -j "$(nproc)" --target vexlor vexlor-cli vexlor_data

version=$(sed -n 's/^project(vexlor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=vexlor-$version-windows-x64
out=$PWD/$win_build/package
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage/help"

# The install of a Windows build is the program directory itself (programs and data in
# one folder).
cmake --install "$win_build" --prefix "$stage" --strip >/dev/null
cp docs/help/*.html docs/help/style.css "$stage/help/"
if command -v chmcmd >/dev/null; then
  cp docs/help/toc.hhc docs/help/vexlor_html.hhp "$stage/help/"
  (cd "$stage/help" && chmcmd vexlor_html.hhp >/dev/null 2>&1) && mv "$stage/help/vexlor_html.chm" "$stage/"
  rm -f "$stage/help/toc.hhc" "$stage/help/vexlor_html.hhp"
fi
cp packaging/copyright "$stage/COPYRIGHT.txt"
# Windows editors want CR LF.
sed 's/$/\r/' README.md >"$stage/README.txt"
rm -rf "$stage/share" "$stage/doc"

for f in vexlor.exe vexlor-cli.exe CHIPDEF.INI sample.mhx help/index.html; do
  [ -f "$stage/$f" ] || { echo "package-windows: $f is missing from the package" >&2; exit 1; }
done
# Nothing may need a DLL that a bare Windows lacks: only the system's own are imported.
for exe in "$stage"/*.exe; do
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | user32.dll | advapi32.dll | shell32.dll | setupapi.dll | msvcrt.dll | \
        ws2_32.dll | ole32.dll | api-ms-win-*) ;;
      *) echo "package-windows: $(basename "$exe") needs $dll, which a bare Windows lacks" >&2
         exit 1 ;;
    esac
  done
done

(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$out/$name.zip"
