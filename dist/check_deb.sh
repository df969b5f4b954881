#!/bin/sh
# The Debian package from outside: packed from the build tree, checked by
# lintian (no error), and, as root on a Debian system, installed with apt-get
# into the system paths, found there by lv2ls and run by the installed
# zrv-render against the installed CLAP module, then removed, leaving no file
# of it and no package it brought in. Whatever fails, the trap removes what
# the test installed.
#   check_deb.sh BUILD VERSION DEBARCH CPACK CLIP WORK
# Exit 77 (skipped) when not root or not on Debian, after the lintian check.
set -eu
build=$1 version=$2 arch=$3 cpack=$4 clip=$5 work=$6
deb=zrv100_${version}_${arch}.deb

rm -rf "$work"
mkdir -p "$work"
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
[ -f "$work/pack/$deb" ] || { echo "cpack made no $deb"; ls "$work/pack"; exit 1; }

# Every file where hosts and users look, nothing in a build folder's name.
dpkg-deb -c "$work/pack/$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/lib/clap/zrv.clap /usr/lib/clap/zrv-presets /usr/share/zrv100/presets/01-clean.zrvpreset \
         /usr/lib/vst3/zrv.vst3/Contents/ /usr/lib/lv2/zrv.lv2/zrv.so /usr/lib/lv2/zrv.lv2/manifest.ttl \
         /usr/bin/zrv-render /usr/bin/zrv100 /usr/share/applications/zrv100.desktop \
         /usr/share/doc/zrv100/copyright /usr/share/doc/zrv100/README.md /usr/share/doc/zrv100/changelog.gz \
         /usr/share/man/man1/zrv100.1.gz /usr/share/man/man1/zrv-render.1.gz; do
  grep -q "^$f" "$work/files" || { echo "the package has no $f:"; cat "$work/files"; exit 1; }
done
grep -v '^/usr/' "$work/files" | grep -v '^/$' && { echo "the package installs outside /usr"; exit 1; }
dpkg-deb -f "$work/pack/$deb" Depends | grep -q 'libc6' || { echo "no computed dependencies"; exit 1; }
dpkg-deb -f "$work/pack/$deb" Provides | grep -qx 'lv2-plugin' || { echo "the package does not provide lv2-plugin"; exit 1; }
# xz: the module's three copies compress away only in xz's window.
ar t "$work/pack/$deb" | grep -qx 'data.tar.xz' || { echo "the package's data is not xz-compressed:"; ar t "$work/pack/$deb"; exit 1; }
# The bundles' copies of the module are the module, permissions too.
modes=$(dpkg-deb -c "$work/pack/$deb" | awk '$6 ~ /zrv\.(clap|so)$/ {print $1}' | sort -u)
[ "$(echo "$modes" | wc -l)" -eq 1 ] ||
  { echo "the module's copies differ in permissions:"; dpkg-deb -c "$work/pack/$deb" | grep -E 'zrv\.(clap|so)$'; exit 1; }

# lintian, pedantic and with its informational tags: errors and warnings
# fail, and so does any missing hardening of a binary; the rest is printed.
lintian -I --pedantic --fail-on error,warning "$work/pack/$deb" >"$work/lintian" 2>&1 ||
  { cat "$work/lintian"; exit 1; }
grep -v 'running with root privileges' "$work/lintian" || true
if grep -q 'hardening-' "$work/lintian"; then echo "binaries built without Debian's hardening flags"; exit 1; fi

if [ "$(id -u)" -ne 0 ] || [ ! -f /etc/debian_version ] || ! command -v apt-get >/dev/null; then
  echo "skipped: installing the package needs root on a Debian system"
  exit 77
fi
if dpkg-query -W -f='${Status}' zrv100 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: zrv100 is installed on this machine already; the test leaves it as it is"
  exit 77
fi

# What was installed before, so that the trap takes away exactly what the
# test brought (the package and any dependency apt-get pulled in for it).
dpkg-query -W -f='${Package}:${Architecture}\n' | sort >"$work/before"
cleanup() {
  rc=$?
  trap - EXIT INT TERM
  # Purged too: dpkg keeps a removed package's record while it has a postrm.
  if dpkg-query -W zrv100 >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zrv100 >/dev/null 2>&1 || true
    dpkg --purge zrv100 >/dev/null 2>&1 || true
  fi
  dpkg-query -W -f='${Package}:${Architecture}\n' | sort >"$work/after"
  added=$(comm -13 "$work/before" "$work/after" | tr '\n' ' ')
  if [ -n "$added" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq $added >/dev/null 2>&1 || true
  fi
  exit $rc
}
trap cleanup EXIT INT TERM

cp "$work/pack/$deb" "$work/$deb"
(cd "$work" && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb") >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; exit 1; }

# Hosts find it in the system paths: lv2ls looking only there.
LV2_PATH=/usr/lib/lv2 lv2ls >"$work/lv2ls" 2>&1
for uri in urn:clap:com.quillfen.zrv100:mono urn:clap:com.quillfen.zrv100:stereo urn:clap:com.quillfen.zrv100:stereo-midi; do
  grep -qx "$uri" "$work/lv2ls" || { echo "lv2ls does not list $uri from /usr/lib/lv2:"; cat "$work/lv2ls"; exit 1; }
done

# The installed host renders half a second of the bundled clip (one second
# in, where it plays) through the installed module, and the module finds its
# factory presets beside itself.
le32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"
}
n=72000
{ printf RIFF; le32 $((36 + n)); head -c 40 "$clip" | tail -c 32; le32 $n; tail -c +$((45 + 144000)) "$clip" | head -c $n; } \
  >"$work/in.wav"
/usr/bin/zrv-render /usr/lib/clap/zrv.clap "$work/in.wav" "$work/out.wav"
[ "$(wc -c <"$work/out.wav")" -eq "$(wc -c <"$work/in.wav")" ] || { echo "zrv-render wrote a file of another length"; exit 1; }
HOME=$work XDG_DATA_HOME= /usr/bin/zrv-render --presets /usr/lib/clap/zrv.clap >"$work/presets"
grep -q "(factory) /usr/lib/clap/zrv-presets" "$work/presets" || { echo "no factory presets found:"; cat "$work/presets"; exit 1; }

# Removed cleanly: no package, no file of it left.
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq zrv100 >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
if dpkg-query -W -f='${Status}' zrv100 2>/dev/null | grep -q "ok installed"; then
  echo "zrv100 is still installed"; exit 1
fi
left=""
while read -r f; do
  case "$f" in */) ;; *) [ -e "$f" ] && left="$left $f" ;; esac
done <"$work/files"
for d in /usr/lib/clap/zrv-presets /usr/share/zrv100 /usr/lib/vst3/zrv.vst3 /usr/lib/lv2/zrv.lv2 /usr/share/doc/zrv100; do
  [ -e "$d" ] && left="$left $d"
done
[ -z "$left" ] || { echo "left after removal:$left"; exit 1; }
dpkg --purge zrv100 >/dev/null
echo "installed, found by lv2ls in /usr/lib/lv2, rendered through /usr/lib/clap/zrv.clap, removed cleanly"
