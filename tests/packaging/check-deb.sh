#!/usr/bin/env bash
# Builds the Debian package from a build folder into a scratch folder and checks
# what it holds: the files, the control fields, the desktop entry, the man pages.
# check-deb.sh <build folder> <version> <program>...
set -euo pipefail

build=$1
version=$2
shift 2
programs=("$@")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate gzip lintian; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
shopt -s nullglob
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one package, found ${#debs[@]}"
deb=${debs[0]}

# Exactly these files, nothing left out and nothing more.
expected=(
  ./usr/share/applications/tolvane.desktop
  ./usr/share/doc/tolvane/changelog.gz
  ./usr/share/doc/tolvane/copyright
  ./usr/share/icons/hicolor/scalable/apps/tolvane.svg
  ./usr/share/lintian/overrides/tolvane
)
icon_sizes=(16 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/tolvane.png")
done
for p in "${programs[@]}"; do
  expected+=("./usr/bin/$p" "./usr/share/man/man1/$p.1.gz")
done
listing=$(dpkg-deb -c "$deb")
actual=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "package files differ:"$'\n'"$(diff <(echo "$wanted") <(echo "$actual"))"
awk '$1 !~ /^d/ && $2 != "root/root" { bad = 1 } END { exit bad }' <<<"$listing" ||
  fail "files not owned by root:"$'\n'"$listing"
for p in "${programs[@]}"; do
  grep -q "^-rwxr-xr-x .* \./usr/bin/$p\$" <<<"$listing" || fail "/usr/bin/$p is not mode 755"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvane ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), not $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  grep -Eq "(^|, )${lib//+/\\+} \(>= [^)]+\)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/tolvane.desktop" ||
  fail "the desktop entry does not validate"
grep -qx 'Exec=tolvane' "$root/usr/share/applications/tolvane.desktop" || fail "desktop entry Exec"
grep -qx 'Icon=tolvane' "$root/usr/share/applications/tolvane.desktop" || fail "desktop entry Icon"

# Each picture a PNG of its folder's size: the signature, then the header's width and height.
for size in "${icon_sizes[@]}"; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/tolvane.png
  png=$(od -An -tx1 -N24 "$icon" | tr -d ' \n')
  [ "${png:0:16}" = 89504e470d0a1a0a ] || fail "the ${size} px icon is not a PNG"
  side=$(printf '%08x' "$size")
  [ "${png:32:16}" = "$side$side" ] || fail "the ${size} px icon is not $size x $size: ${png:32:16}"
done
grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/tolvane.svg" || fail "the scalable icon is no SVG"

changes=$(gzip -dc "$root/usr/share/doc/tolvane/changelog.gz" | head -n1)
[[ $changes == "tolvane ($version) "* ]] || fail "the changelog's last entry is not $version: $changes"

for p in "${programs[@]}"; do
  page=$(gzip -dc "$root/usr/share/man/man1/$p.1.gz") || fail "$p.1.gz is not gzip"
  title=$(grep -m1 '^\.TH' <<<"$page")
  name=$(tr '[:lower:]' '[:upper:]' <<<"$p" | sed 's/-/\\-/g')
  [[ $title == ".TH $name 1 "*"$version"* ]] || fail "$p.1 title: $title"
  grep -q '^\.SH NAME' <<<"$page" || fail "$p.1 has no NAME"
  grep -q '^\.SH FILES' <<<"$page" || fail "$p.1 has no FILES"
  grep -q '^\.SH ENVIRONMENT' <<<"$page" || fail "$p.1 has no ENVIRONMENT"
done

# The command-line programs' man pages name every option their --help lists,
# and the packaged programs run and say the package's version.
for p in tolvane-board tolvane-card; do
  exe="$root/usr/bin/$p"
  help=$("$exe" --help)
  page=$(gzip -dc "$root/usr/share/man/man1/$p.1.gz" | sed 's/\\-/-/g')
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$option" <<<"$page" || fail "$p.1 does not describe $option"
  done
  [ "$("$exe" --version)" = "$p $version" ] || fail "$p --version: $("$exe" --version)"
done

# Built as Debian builds its programs: every source compiled with the hardening flags
# (which the one override stands on), and lintian finds none of its hardening tags. (It
# runs as root in CI; lintian refuses that without --allow-root.)
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong; do
  unflagged=$(grep '"command"' "$build/compile_commands.json" | grep -vc -- "$flag" || true)
  [ "$unflagged" -eq 0 ] || fail "$unflagged sources compiled without $flag"
done
hardening=$(lintian -I --allow-root --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro "$deb" 2>&1) ||
  fail "lintian failed: $hardening"
[ -z "$hardening" ] || fail "lintian's hardening tags:"$'\n'"$hardening"

echo "package $(basename "$deb") checked"
