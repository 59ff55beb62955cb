#!/usr/bin/env bash
# Checks a built .deb without installing it: unpacks it into a scratch root,
# checks its contents, declared dependencies and menu entries, and runs the
# unpacked pkavra-run against the unpacked template (which it must find by
# itself in ../share/pkavra), with a scratch home for its per-user Data folder.
#   packaging/check-deb.sh build/pkavra_0.1.0_amd64.deb
set -euo pipefail
deb=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

depends=$(dpkg-deb --field "$deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
for package in libzip4 libpugixml1v5 libqt6widgets6 libqt6charts6 libc6 libstdc++6 qt6-qpa-plugins libnlopt-cxx0 libssl3 \
               python3 python3-numpy python3-pandas; do
  grep -qxF "$package" <<<"$depends" || fail "the package does not depend on $package"
done

dpkg -x "$deb" "$root/fs"
usr=$root/fs/usr
for f in bin/pkavra-run bin/pkavra bin/plotpick \
         "share/pkavra/Input Template.xlsx" "share/pkavra/Output Template.xlsx" share/pkavra/index.htm \
         share/doc/pkavra/README.md share/doc/pkavra/input-workbook.md \
         share/applications/pkavra.desktop share/applications/plotpick.desktop \
         share/icons/hicolor/scalable/apps/pkavra.svg share/icons/hicolor/scalable/apps/plotpick.svg; do
  [ -e "$usr/$f" ] || fail "the package lacks /usr/$f"
done
module=$(find "$usr/lib/python3/dist-packages" -maxdepth 1 -name 'pkavra.cpython-*.so' 2>/dev/null | head -n 1)
[ -n "$module" ] || fail "the package lacks the Python module in /usr/lib/python3/dist-packages"
[ -z "$(find "$root/fs" -path '*/bin/Data' -o -name '*_tests')" ] || fail "the package holds a Data folder or a test program"
desktop-file-validate "$usr/share/applications/pkavra.desktop" "$usr/share/applications/plotpick.desktop"

# The installed program finds its template by itself; a workbook it makes
# from the output template goes to the user's Data folder, not into /usr.
mkdir -p "$root/home" "$root/work"
(cd "$root/work" && HOME=$root/home XDG_DATA_HOME= "$usr/bin/pkavra-run" --years 5 --output out.xlsx >"$root/run.log") ||
  fail "the installed pkavra-run failed: $(cat "$root/run.log")"
[ -s "$root/work/out.xlsx" ] || fail "the installed pkavra-run wrote no output workbook"
grep -q "Input Template.xlsx" "$root/run.log" || fail "the run did not read the installed template: $(cat "$root/run.log")"
(cd "$root/work" && HOME=$root/home XDG_DATA_HOME= "$usr/bin/pkavra-run" --input "$usr/share/pkavra/Input Template.xlsx" \
   --years 3 --csv csv >/dev/null) || fail "the installed pkavra-run failed on the installed template"
[ -n "$(ls "$root/work/csv")" ] || fail "no CSV files written"
# The unpacked Python module finds the unpacked templates by itself.
(cd "$root/work" && HOME=$root/home PYTHONPATH=$usr/lib/python3/dist-packages /usr/bin/python3 -c '
import pathlib, sys, pkavra
example = pkavra.example_workbook()
assert example == pathlib.Path(sys.argv[1]), example
run = pkavra.Farm.from_workbook(example).run(years=3)
assert len([f for f in run.to_csv("py-csv") if f.name != "Manifest.csv"]) == 13
' "$usr/share/pkavra/Input Template.xlsx" >"$root/py.log" 2>&1) || fail "the installed Python module failed: $(cat "$root/py.log")"
echo "check-deb: $(basename "$deb") unpacks, declares its dependencies and runs"
