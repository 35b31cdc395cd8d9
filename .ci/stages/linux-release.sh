#!/usr/bin/env bash
# Linux release: packs the portable archive from the default build (the README's, in build/),
# unpacks it in a clean folder, checks that its programs are fully static (no program
# interpreter, no shared library needed), and checks that the unpacked programs answer byte for
# byte as the build does: vexo on the packed database, and on one that the packed vexo-makedb
# builds from the published results. Then packs the Debian package, installs it with apt-get,
# checks that vexo from the PATH answers as the build does, and removes the package again.
set -euo pipefail
cd "$(dirname "$0")/../.."

build="$PWD/build"
[ -x "$build/vexo" ] || { echo "no default build in build/: run the README's commands first" >&2; exit 1; }
(cd "$build" && cpack -G TGZ >/dev/null)
archive=$(ls -t "$build"/vexo-*-linux-x86_64.tar.gz | head -n 1)
source .ci/lib/archive.sh
# The users' pages in the documentation folder, with what they link to.
docs=(share/doc/vexo/README.md share/doc/vexo/docs/database.md share/doc/vexo/docs/results-office.md
  share/doc/vexo/data/springboard-results.csv share/doc/vexo/data/schema.sql)
require_entries "$archive" bin/vexo bin/vexo-makedb bin/src/data/diving.db \
  share/man/man1/vexo.1 share/man/man1/vexo-makedb.1 "${docs[@]}"
echo "$(basename "$archive") holds:"
cmake -E tar tf "$archive" | sed 's/^/  /'

unpacked=$(mktemp -d)
installed=no
# The package comes off again whatever happens, so that the machine is left as it was found.
cleanup() {
  if [ "$installed" = yes ]; then
    apt-get remove -y -q -o DPkg::Lock::Timeout=120 vexo >/dev/null || true
  fi
  rm -rf "$unpacked"
}
trap cleanup EXIT
tar xzf "$archive" -C "$unpacked"
require_links_resolve "$unpacked"
bin=$(echo "$unpacked"/*/bin)
for program in "$bin/vexo" "$bin/vexo-makedb"; do
  if readelf -lW "$program" | grep -q 'Requesting program interpreter' ||
     readelf -dW "$program" | grep -q '(NEEDED)'; then
    echo "$(basename "$program") in the archive is not fully static:" >&2
    readelf -lW "$program" | grep -i interpreter >&2 || true
    readelf -dW "$program" | grep NEEDED >&2 || true
    exit 1
  fi
done
echo "vexo and vexo-makedb in $(basename "$archive") are fully static"

# Run with an empty environment, as on a machine that shares nothing with this one.
work="$unpacked/work"
mkdir -p "$work"
cp tests/data/london-2012-commands.txt "$work/commands.txt"
cp data/springboard-results.csv "$work/"
"$build/vexo" "$work/commands.txt" "$work/build.txt"
[ -s "$work/build.txt" ] || { echo "the build gave no answer" >&2; exit 1; }
(cd "$work" && env -i "$bin/vexo" commands.txt packed.txt)
cmp "$work/build.txt" "$work/packed.txt"
echo "the packed vexo gives the build's $(wc -c <"$work/build.txt") bytes"

(cd "$work" && env -i "$bin/vexo-makedb" imported.db springboard-results.csv &&
  env -i "$bin/vexo-makedb" --check imported.db | tail -n 1)
cp "$work/imported.db" "$bin/src/data/diving.db"
(cd "$work" && env -i "$bin/vexo" commands.txt imported.txt)
cmp "$work/build.txt" "$work/imported.txt"
cmp tests/data/london-2012-answers.txt "$work/imported.txt"
echo "the database the packed vexo-makedb built answers the same bytes"

# The Debian package: the programs in /opt/vexo with the database beside them, links in
# /usr/bin, the manual pages in /usr/share/man/man1.
(cd "$build" && cpack -G DEB >/dev/null)
package="$build/vexo_1.0.0_amd64.deb"
[ -f "$package" ] || { echo "cpack -G DEB did not make $(basename "$package")" >&2; exit 1; }
# dpkg-deb lists a mode, an owner, a size, a date and a time before each path.
contents=$(dpkg-deb -c "$package" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for entry in ./opt/vexo/vexo ./opt/vexo/vexo-makedb ./opt/vexo/src/data/diving.db \
    "./usr/bin/vexo -> /opt/vexo/vexo" "./usr/bin/vexo-makedb -> /opt/vexo/vexo-makedb" \
    ./usr/share/man/man1/vexo.1 ./usr/share/man/man1/vexo-makedb.1 "${docs[@]/#/./usr/}"; do
  if ! grep -qxF -- "$entry" <<<"$contents"; then
    echo "$(basename "$package") lacks $entry:" >&2
    echo "$contents" >&2
    exit 1
  fi
done
echo "$(basename "$package") holds:"
sed 's/^/  /' <<<"$contents"
# The pages' links resolve in the package's own tree, as they do once it is installed.
mkdir "$unpacked/debian"
dpkg-deb -x "$package" "$unpacked/debian"
require_links_resolve "$unpacked/debian"
if dpkg -s vexo >/dev/null 2>&1; then
  echo "a vexo package is installed already: this stage would replace and remove it" >&2
  exit 1
fi
apt-get install -y -q -o DPkg::Lock::Timeout=120 "$package" >/dev/null
installed=yes
[ "$(command -v vexo)" = /usr/bin/vexo ] || { echo "vexo from the PATH is $(command -v vexo)" >&2; exit 1; }
# /usr/bin/vexo is a link: vexo finds /opt/vexo/src/data/diving.db beside the real program.
(cd "$work" && env -i PATH=/usr/bin:/bin vexo commands.txt installed.txt)
cmp "$work/build.txt" "$work/installed.txt"
# An ordinary user reads the root-owned database as well.
if command -v setpriv >/dev/null; then
  # The command file is opened for update, so that user may write it too.
  chmod a+x "$unpacked" && chmod a+rwx "$work" && chmod a+rw "$work/commands.txt"
  (cd "$work" && env -i PATH=/usr/bin:/bin setpriv --reuid=nobody --regid=nogroup --clear-groups \
    vexo commands.txt installed-by-nobody.txt)
  cmp "$work/build.txt" "$work/installed-by-nobody.txt"
fi
env -i PATH=/usr/bin:/bin vexo-makedb --version >/dev/null
apt-get remove -y -q -o DPkg::Lock::Timeout=120 vexo >/dev/null
installed=no
[ ! -e /usr/bin/vexo ] && [ ! -e /opt/vexo ] || { echo "removing the package left files behind" >&2; exit 1; }
echo "the installed $(basename "$package") answers the build's bytes from the PATH, and is removed again"
